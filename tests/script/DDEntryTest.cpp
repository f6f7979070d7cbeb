// Dictionary entries: set-up, insertion order, field walks with inherited class
// fields, lookups, bounded setters, and the stream record of every entry class.

#include <cstring>
#include <string>
#include <vector>

#include "DictTestSupport.h"
#include "core/Link.h"
#include "script/DDBitmap.h"
#include "script/DDByte.h"
#include "script/DDClass.h"
#include "script/DDColor.h"
#include "script/DDEnum.h"
#include "script/DDLong.h"
#include "script/DDMat.h"
#include "script/DDPrs.h"
#include "script/DDReal.h"
#include "script/DDTabSheet.h"

namespace {

// Builds small trees of dictionary entries and checks where entries land, how fields are walked
// and found, how setters limit their input and what survives a trip through the stream. Field
// hangs an entry below a parent, Written collects the bytes a call writes, and Reading plays bytes
// back to a call. Ownership runs through all of it: single entries are removed with Delete and
// trees read back with DeleteTree, while entries held in roots_ are not deleted by the tests
// unless Forget is called first.
std::string Name(const DDNode* node) {
  // A null node, or one that is no DDEntry, becomes "<null>", so a walk that stops early shows as
  // a wrong list instead of a crash.
  const auto* e = dynamic_cast<const DDEntry*>(node);
  return e != nullptr ? e->GetEntryName() : std::string("<null>");
}

std::vector<std::string> ChildNames(const DDEntry* parent) {
  std::vector<std::string> names;
  // IsNodeLink decides where the children end; the loop does not rely on a null next pointer.
  for (TNode* c = parent->firstChild; IsNodeLink(c); c = c->next) names.push_back(Name(dynamic_cast<DDEntry*>(c)));
  return names;
}

using DictEntryTest = DictTest;

TEST_F(DictEntryTest, SetUpGivesRunningNamesAndDefaults) {
  DDEntry* a = NewEntry(kTagDDEntry);
  DDReal* b = NewEntry<DDReal>(kTagDDReal);
  // The number depends on how many entries the process has made before, so it is read from the
  // first name, behind the eight letters of "DataDict", and only the step to the next entry is
  // checked.
  const int32_t first = std::stoi(std::string(a->GetEntryName()).substr(8));
  EXPECT_EQ(std::string(a->GetEntryName()), "DataDict" + std::to_string(first));
  EXPECT_EQ(std::string(b->GetEntryName()), "DataDict" + std::to_string(first + 1));
  char caption[kLinkNameSize];
  b->GetCaption(caption);
  EXPECT_STREQ(caption, b->GetEntryName());
  EXPECT_EQ(a->kind, kDictFolder);
  EXPECT_EQ(a->flags, 0);  // a plain entry
  EXPECT_EQ(b->kind, kDictReal);
  EXPECT_EQ(b->flags, kDictNewEntryFlags);
  // Unset is -1 and not 0, because 0 is a real offset: the first field of a record sits there.
  EXPECT_EQ(b->size, -1);
  EXPECT_EQ(b->offset, -1);
  a->Delete();
  b->Delete();
}

// R is added first, yet ends up last: a class goes behind the classes at the head of the list and
// before the first entry of another kind. B still follows A, so classes keep their order among
// themselves.
TEST_F(DictEntryTest, ClassEntriesGoAfterTheLeadingClassRun) {
  DDEntry* parent = Root("parent");
  Field(parent, kTagDDReal, kDictReal, 1, 0, 8, "R");
  Field<DDClass>(parent, kTagDDClass, kDictClass, 2, -1, -1, "A");
  Field<DDClass>(parent, kTagDDClass, kDictClass, 3, -1, -1, "B");
  EXPECT_EQ(ChildNames(parent), (std::vector<std::string>{"A", "B", "R"}));
}

TEST_F(DictEntryTest, NamesAreCutAndNullClears) {
  DDEntry* e = Root("x");
  e->SetEntryName("abcdefghijklmnopqrstuvwxyz0123456789");
  // 36 characters go in and 31 stay: the 26 letters and the digits 0 to 4.
  EXPECT_EQ(std::string(e->GetEntryName()), "abcdefghijklmnopqrstuvwxyz01234");
  e->SetEntryName(nullptr);
  // A null name is stored as an empty text, so GetEntryName can still be used as a string.
  EXPECT_STREQ(e->GetEntryName(), "");
}

// base class [f1, f2]  >  derived class [g1, g2, g3]
struct ClassTree {
  DDClass* base;
  DDClass* derived;
  DDEntry* f1;
  DDEntry* g1;
};

class ClassFieldTest : public DictTest {
 protected:
  // Inheritance is nesting in the tree: Derived is a child of Base, next to Base's own fields. A
  // walk of Base must therefore pass over Derived, and a walk of Derived must climb to its parent.
  ClassTree Build() {
    DDEntry* dict = Root("DDBuiltins");
    ClassTree t{};
    t.base = Field<DDClass>(dict, kTagDDClass, kDictClass, 100, -1, -1, "Base");
    t.derived = Field<DDClass>(t.base, kTagDDClass, kDictClass, 200, -1, -1, "Derived");
    // The three numbers after the kind are the entry's own key, its offset and its size.
    t.f1 = Field(t.base, kTagDDReal, kDictReal, 1, 0, 8, "f1");
    Field(t.base, kTagDDLong, kDictLong, 2, 8, 4, "f2");
    t.g1 = Field(t.derived, kTagDDReal, kDictReal, 3, 0, 8, "g1");
    Field(t.derived, kTagDDEntry, kDictFolder, 9, -1, -1, "folder");  // not a field
    Field(t.derived, kTagDDLong, kDictLong, 4, 8, 4, "g2");
    Field(t.derived, kTagDDEnum, kDictEnum, 5, 12, 4, "g3");
    return t;
  }
};

TEST_F(ClassFieldTest, DerivedClassCountsInheritedFieldsBaseFirst) {
  ClassTree t = Build();
  EXPECT_EQ(t.base->CountDictFields(), 2);
  // Two inherited fields and three own ones; the folder does not count. Base gives 2 above, so
  // neither Derived nor its fields count for the parent.
  EXPECT_EQ(t.derived->CountDictFields(), 5);
  // Index 0 is the class itself and fields run from 1 to the count. With five fields, 6 is past
  // the end and gives null, as does -1.
  EXPECT_EQ(t.derived->GetDictField(0), t.derived);
  EXPECT_EQ(t.derived->GetDictField(1), t.f1);
  std::vector<std::string> walk;
  for (int32_t i = 1; i <= 5; ++i) walk.push_back(Name(t.derived->GetDictField(i)));
  EXPECT_EQ(walk, (std::vector<std::string>{"f1", "f2", "g1", "g2", "g3"}));
  EXPECT_EQ(t.derived->GetDictField(6), nullptr);
  EXPECT_EQ(t.derived->GetDictField(-1), nullptr);
}

TEST_F(ClassFieldTest, ForEachFieldVisitsBaseClassesFirstWithDepth) {
  ClassTree t = Build();
  std::vector<std::string> seen;
  t.derived->ForEachField(
      [](DDEntry* f, void* user, int32_t depth) {
        // The lambda captures nothing, so the list it fills has to come in through the user
        // pointer.
        static_cast<std::vector<std::string>*>(user)->push_back(std::string(f->GetEntryName()) + ":" +
                                                                 std::to_string(depth));
      },
      &seen);
  // Inherited fields come with the same depth as own ones: the depth does not tell which class a
  // field belongs to.
  EXPECT_EQ(seen, (std::vector<std::string>{"f1:1", "f2:1", "g1:1", "g2:1", "g3:1"}));
}

TEST_F(ClassFieldTest, ClassLookupByTag) {
  ClassTree t = Build();
  t.base->classTag = MakeTag("OBJT");
  t.derived->classTag = MakeTag("LINE");
  // Build does not return the dictionary, but it is the first root the test made.
  DDEntry* dict = roots_.front();
  // LINE belongs to a class inside another class, so the search has to go below the dictionary's
  // direct children.
  EXPECT_EQ(FindDictClassForTag(dict, MakeTag("LINE")), t.derived);
  EXPECT_EQ(FindDictClassForTag(dict, MakeTag("OBJT")), t.base);
  EXPECT_EQ(FindDictClassForTag(dict, MakeTag("MESH")), nullptr);
  EXPECT_EQ(FindDictClassForTag(nullptr, MakeTag("OBJT")), nullptr);
}

TEST_F(DictEntryTest, RecordFieldsWalkChildrenBeforeParents) {
  DDEntry* record = Root("rec");
  record->kind = kDictRecord;
  DDEntry* inner = Field(record, kTagDDEntry, kDictRecord, 1, 0, 16, "inner");
  Field(inner, kTagDDReal, kDictReal, 2, 0, 8, "a");
  Field(inner, kTagDDReal, kDictReal, 3, 8, 8, "b");
  DDEntry* folder = Field(record, kTagDDEntry, kDictFolder, 4, -1, -1, "folder");
  Field(folder, kTagDDReal, kDictReal, 5, 0, 8, "hidden");  // below a non-field
  Field(record, kTagDDLong, kDictLong, 6, 16, 4, "c");
  std::vector<std::string> walk;
  // The walk goes down to the deepest first field and ends by coming back to the record it started
  // from, so the loop compares with record and not with null.
  for (DDEntry* f = record->FirstFieldNode(); f != record; f = f->NextFieldNode()) walk.push_back(f->GetEntryName());
  // The inner record is a field too and comes after its own fields a and b. The folder is none,
  // and it hides the field below it.
  EXPECT_EQ(walk, (std::vector<std::string>{"a", "b", "inner", "c"}));
  EXPECT_EQ(record->CountDictFields(), 4);
  // This call stays among the direct children, while FirstFieldNode above went down to a.
  EXPECT_EQ(Name(record->FirstFieldChild()), "inner");
}

TEST_F(DictEntryTest, LookupsByKeyKindAndName) {
  DDEntry* dict = Root("dict");
  DDEntry* r1 = Field(dict, kTagDDEntry, kDictRecord, 10, -1, 8, "same");
  DDEntry* x = Field(r1, kTagDDReal, kDictReal, 11, 0, 8, "x");
  DDEntry* r2 = Field(dict, kTagDDEntry, kDictRecord, 20, -1, 8, "same");
  // The first half is the one shared by the entries Field makes; the second is the number given to
  // each of them, here that of x.
  int32_t key[2] = {0x7001, 11};
  EXPECT_EQ(dict->FindEntryByKey(key), x);
  key[1] = 99;
  EXPECT_EQ(dict->FindEntryByKey(key), nullptr);
  EXPECT_EQ(dict->FindEntryOfKind(kDictRecord), r1);
  // The search goes on from r1 through the rest of the tree, past x, which is of another kind.
  EXPECT_EQ(r1->FindNextOfKind(), r2);
  EXPECT_EQ(r2->FindNextOfKind(), nullptr);
  EXPECT_EQ(dict->FindEntryByName("same"), r1);
  EXPECT_EQ(r1->FindNextByName(), r2);
  EXPECT_EQ(dict->FindEntryByName("dict"), dict);  // the entry itself, last
}

TEST_F(DictEntryTest, EnumSettersAreBounded) {
  auto* e = NewEntry<DDEnum>(kTagDDEnum);
  roots_.push_back(e);
  // An enum takes 1 to 20 items. A refused count answers 0 and leaves the old count alone. These
  // setters answer 1 for success, the reverse of the stream calls, where 0 is success.
  EXPECT_EQ(e->SetItemCount(21), 0);
  EXPECT_EQ(e->SetItemCount(0), 0);
  EXPECT_EQ(e->GetItemCount(), 0);
  ASSERT_EQ(e->SetItemCount(2), 1);
  EXPECT_EQ(e->SetItemText(3, "three"), 0);
  // Items are numbered from 1, so with two items both 0 and 3 are out of range.
  EXPECT_EQ(e->SetItemText(0, "zero"), 0);
  EXPECT_EQ(e->SetItemText(2, "a very long item text that is cut at thirty-one"), 1);
  char text[kDictNameSize] = "untouched";
  // A refused reading must not touch the caller's buffer.
  EXPECT_EQ(e->GetItemText(3, text), 0);
  EXPECT_STREQ(text, "untouched");
  EXPECT_EQ(e->GetItemText(2, text), 1);
  EXPECT_STREQ(text, "a very long item text that is c");
}

TEST_F(DictEntryTest, DeletingARegisteredDictionaryUnregistersIt) {
  DDEntry* app = Root("AppDataDict");
  SetAppDataDict(app);
  // The test deletes this tree itself, so it first takes it off the list of roots; otherwise it
  // would be deleted twice.
  Forget(app);
  app->DeleteTree();
  // The registration is a bare pointer, which would point to freed memory if deleting did not
  // clear it.
  EXPECT_EQ(GetAppDataDict(), nullptr);
}

// ---- Stream record ----

class DictStreamTest : public DictTest {
 protected:
  // Writes the tree, reads it back and hands over a second, separate tree, which the caller must
  // delete. The answer is null if the stream's root is not a dictionary entry.
  DDEntry* RoundTrip(DDEntry* root) {
    // Starts at a failing value, so the 0 checked below must come from the write.
    int32_t result = -1;
    const std::string bytes = Written([&] { return root->WriteTree(0); }, &result);
    EXPECT_EQ(result, 0);
    bool complete = false;
    auto* read = dynamic_cast<DDEntry*>(Reading(bytes, kLinkStreamVersion, [&] {
      return ReadLinkStream(0, &complete);
    }));
    EXPECT_TRUE(complete);
    return read;
  }
};

TEST_F(DictStreamTest, EveryEntryClassKeepsItsDataThroughTheStream) {
  DDEntry* app = Root("AppDataDict");
  DDEntry* builtins = Field(app, kTagDDEntry, kDictFolder, 1, -1, -1, "DDBuiltins");
  auto* cls = Field<DDClass>(builtins, kTagDDClass, kDictClass, 2, -1, -1, "Cls");
  cls->classTag = MakeTag("OBJT");
  auto* real = Field<DDReal>(cls, kTagDDReal, kDictReal, 3, 0, 8, "real");
  real->minimum = -1.5;
  real->maximum = 2.25;
  real->SetHelpText("help text");
  real->controlType = 7;
  auto* lng = Field<DDLong>(cls, kTagDDLong, kDictLong, 4, 8, 4, "long");
  lng->minimum = -3;
  lng->maximum = 9;
  Field<DDColor>(cls, kTagDDColor, kDictColor, 5, 16, 32, "colour")->value = 0x1234;
  Field<DDByte>(cls, kTagDDByte, kDictByte, 6, -1, -1, "byte")->value = 7;
  Field<DDPrs>(cls, kTagDDPrs, kDictPrs, 7, -1, -1, "prs")->value = 8;
  Field<DDTabSheet>(cls, kTagDDTabSheet, kDictTabSheet, 8, -1, -1, "tab")->SetText("Tab");
  auto* bmp = Field<DDBitmap>(cls, kTagDDBitmap, kDictBitmap, 9, 48, 12, "bmp");
  bmp->bitmap = 55;
  bmp->SetBitmapName("pic");
  auto* mat = Field<DDMat>(cls, kTagDDMat, kDictMat, 10, -1, -1, "mat");
  mat->rows = 3;
  mat->columns = 2;
  auto* en = Field<DDEnum>(cls, kTagDDEnum, kDictEnum, 11, 60, 4, "enum");
  en->SetItemCount(2);
  en->SetItemText(1, "one");
  en->SetItemText(2, "two");
  en->value = 2;

  DDEntry* read = RoundTrip(app);
  ASSERT_NE(read, nullptr);
  // The test never called SetAppDataDict: reading registers the new root, and its DDBuiltins child
  // becomes both the built-in and the class dictionary.
  EXPECT_EQ(GetAppDataDict(), read);
  auto* readBuiltins = read->FindEntryByName("DDBuiltins");
  EXPECT_EQ(GetBuiltinsDict(), readBuiltins);
  EXPECT_EQ(GetClassDict(), readBuiltins);
  auto* readCls = dynamic_cast<DDClass*>(FindDictClassForTag(readBuiltins, MakeTag("OBJT")));
  ASSERT_NE(readCls, nullptr);
  // All nine entry kinds below the class count as fields, even those without an offset, such as
  // byte and mat.
  EXPECT_EQ(readCls->CountDictFields(), 9);
  auto* r = dynamic_cast<DDReal*>(read->FindEntryByName("real"));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->minimum, -1.5);
  EXPECT_EQ(r->maximum, 2.25);
  EXPECT_STREQ(r->GetHelpText(), "help text");
  EXPECT_EQ(r->controlType, 7);
  EXPECT_EQ(r->key[1], 3);
  EXPECT_EQ(r->offset, 0);
  EXPECT_EQ(r->size, 8);
  EXPECT_EQ(r->flags, kDictNewEntryFlags);
  auto* l = dynamic_cast<DDLong*>(read->FindEntryByName("long"));
  EXPECT_EQ(l->minimum, -3);
  EXPECT_EQ(l->maximum, 9);
  EXPECT_EQ(dynamic_cast<DDColor*>(read->FindEntryByName("colour"))->value, 0x1234);
  EXPECT_EQ(dynamic_cast<DDByte*>(read->FindEntryByName("byte"))->value, 7);
  EXPECT_EQ(dynamic_cast<DDPrs*>(read->FindEntryByName("prs"))->value, 8);
  EXPECT_STREQ(dynamic_cast<DDTabSheet*>(read->FindEntryByName("tab"))->text, "Tab");
  auto* b = dynamic_cast<DDBitmap*>(read->FindEntryByName("bmp"));
  EXPECT_EQ(b->bitmap, 0u);  // a bitmap belongs to the run that made it
  auto* m = dynamic_cast<DDMat*>(read->FindEntryByName("mat"));
  EXPECT_EQ(m->rows, 3);
  EXPECT_EQ(m->columns, 2);
  auto* e = dynamic_cast<DDEnum*>(read->FindEntryByName("enum"));
  EXPECT_EQ(e->value, 2);
  EXPECT_EQ(e->itemCount, 2);
  char text[kDictNameSize];
  e->GetItemText(2, text);
  EXPECT_STREQ(text, "two");
  // The same tree writes the same bytes again (but for the run-time bitmap).
  bmp->bitmap = 0;
  // Comparing the bytes also covers what the checks above leave out, such as the bitmap's name and
  // the first item's text.
  EXPECT_EQ(Written([&] { return read->WriteTree(0); }), Written([&] { return app->WriteTree(0); }));
  read->DeleteTree();
}

// Hand-made enum records: value, count, texts.
std::string EnumClassData(int32_t count, int32_t texts) {
  // The count and the number of texts are given separately, so that a record can claim more items
  // than it holds.
  std::string bytes;
  auto put = [&](int32_t v) { bytes.append(reinterpret_cast<const char*>(&v), 4); };
  put(1);
  put(count);
  for (int32_t i = 0; i < texts; ++i) {
    // Each text is its length, here 1, followed by one letter. Item 20 has i = 19 and so the text
    // "t".
    put(1);
    bytes.push_back(static_cast<char>('a' + i % 26));
  }
  return bytes;
}

TEST_F(DictStreamTest, EnumReaderKeepsTwentyItemsAndRefusesBadCounts) {
  auto* e = NewEntry<DDEnum>(kTagDDEnum);
  roots_.push_back(e);
  // More than 20 items is no error: the reader takes in the record, answers 0 and keeps the first
  // twenty.
  EXPECT_EQ(Reading(EnumClassData(25, 25), kLinkStreamVersion, [&] { return e->ReadClassData(); }), 0);
  EXPECT_EQ(e->itemCount, 20);
  char text[kDictNameSize];
  EXPECT_EQ(e->GetItemText(20, text), 1);
  EXPECT_STREQ(text, "t");

  EXPECT_NE(Reading(EnumClassData(-1, 0), kLinkStreamVersion, [&] { return e->ReadClassData(); }), 0);
  // A negative count is a fault of the format, while a count too large for the data shows below as
  // a stream error.
  EXPECT_NE(ErrGet(kErrStreamFormat), 0);
  ResetErrorHandler(kErrStreamFormat);
  // A count the stream cannot hold fails at the stream's end.
  EXPECT_NE(Reading(EnumClassData(1000000, 3), kLinkStreamVersion, [&] { return e->ReadClassData(); }), 0);
  EXPECT_NE(ErrGet(kErrStreamIO), 0);
  ResetErrorHandler(kErrStreamIO);
}

TEST_F(DictStreamTest, TruncatedEntryRecordFails) {
  DDEntry* app = Root("AppDataDict");
  std::string bytes = Written([&] { return app->Write(0); });
  // The last cut lacks a single byte, so even the end of the record is checked and not only its
  // head.
  for (size_t cut : {size_t{3}, size_t{12}, bytes.size() - 1}) {
    // Each cut gets a new entry, so nothing half read carries over to the next.
    DDEntry* e = NewEntry(kTagDDEntry);
    EXPECT_NE(Reading(bytes.substr(0, cut), kLinkStreamVersion, [&] { return e->Read(0); }), 0) << cut;
    // A failed reading must not register the entry, which is about to be deleted.
    EXPECT_EQ(GetAppDataDict(), nullptr);
    ResetErrorHandler(kErrStreamIO);
    e->Delete();
  }
}

TEST_F(DictStreamTest, PlugInEntriesAreNotWrittenWithTheirDescription) {
  DDEntry* dict = Root("dict");
  Field(dict, kTagDDReal, kDictReal, 1, 0, 8, "own");
  Field(dict, kTagDDReal, kDictReal, 2, 8, 8, "merged")->SetPluginMark(1);
  Field(dict, kTagDDReal, kDictReal, 3, 16, 8, "after");
  DDEntry* read = RoundTrip(dict);
  ASSERT_NE(read, nullptr);
  // The entry "after" has no mark of its own, yet it is missing too: writing the children stops at
  // the first marked entry. Entries that are to be saved must therefore stand before the merged
  // ones.
  EXPECT_EQ(ChildNames(read), (std::vector<std::string>{"own"}));
  read->DeleteTree();
}

TEST_F(DictStreamTest, HelpAsTextMarksMissingHelp) {
  DDEntry* e = Root("e");
  // Without a help text a fixed marker is written in its place, so the line keeps its form. Lines
  // end in carriage return and line feed.
  EXPECT_EQ(Written([&] { return e->WriteHelpAsText(); }),
            "Help Localized: MISSING_DATA_DICTIONARY_HELP_STRING\r\n");
  e->SetHelpText("Moves it");
  EXPECT_EQ(Written([&] { return e->WriteHelpAsText(); }), "Help Localized: Moves it\r\n");
}

TEST_F(DictEntryTest, CloneOwnsItsTexts) {
  auto* e = NewEntry<DDEnum>(kTagDDEnum);
  e->SetEntryName("orig");
  e->SetItemCount(1);
  e->SetItemText(1, "item");
  auto* copy = dynamic_cast<DDEnum*>(e->Clone());
  ASSERT_NE(copy, nullptr);
  // The original goes first on purpose: had the copy only shared its texts, the checks below would
  // read freed memory.
  e->Delete();  // the copy's texts stay
  EXPECT_STREQ(copy->GetEntryName(), "orig");
  char text[kDictNameSize];
  copy->GetItemText(1, text);
  EXPECT_STREQ(text, "item");
  copy->Delete();
}

}  // namespace
