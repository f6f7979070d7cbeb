// Link templates on their own: names, captions with caret markup, id bits, the
// accessors, editing keys and what happens when no unique name can be found. The
// script operations are a fake here; the real ones are tested with the script
// language.

#include <cstring>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "core/GlobVars.h"
#include "core/Journal.h"
#include "core/LanguageName.h"
#include "core/LnkTmplt.h"
#include "platform/korvath/Beeper.h"
#include "platform/korvath/Folders.h"
#include "platform/korvath/Text.h"
#include "LinkTestSupport.h"

namespace {

// A template whose tag is a constructor argument, so Factory can make APPL, WINH and WINT from one
// class.
class Template : public LnkTmplt {
 public:
  explicit Template(TypeTag t) : tag(t) {}
  TypeTag GetTag() const override { return tag; }
  void Init() override { InitTemplateLink(this, nullptr); }
  CObject* Clone() const override { return CloneLinkAs(*this); }
  TypeTag tag;
};

// A template with bounds and a record of its own.
class BoxTemplate : public Template {
 public:
  BoxTemplate() : Template(MakeTag("WINT")) {}
  CObject* Clone() const override { return CloneLinkAs(*this); }
  // The 16 bytes are four int32_t, so b must have room for four values.
  void GetBounds(int32_t* b) override { std::memcpy(b, box, 16); }
  void SetBounds(const int32_t* b, int32_t, int32_t) override { std::memcpy(box, b, 16); }
  int32_t Write(int32_t) override { return WriteLongs(&userValue, 1); }
  int32_t Read(int32_t) override { return ReadLongs(&userValue, 1); }
  void Open() override { ++opens; }
  int32_t box[4] = {};
  // Shows the undo tests how often a step has opened the box again.
  int32_t opens = 0;
};

// Tags such as OBJT get null here and so still come from the constructors LinkFixture registered;
// AccessorsActOnTemplatesOnly needs that for its plain link.
CObject* Factory(TypeTag tag) {
  if (tag == MakeTag("APPL") || tag == MakeTag("WINH") || tag == MakeTag("WINT")) return CObject::New<Template>(tag);
  if (tag == kTagImageHdr) return NewImageHdr();
  return nullptr;
}

// Fake script operations: a set of names that are script words.
std::set<std::string> gWords;
int32_t gSelected = 1;
// The entries are positional and must keep the order of the fields in TemplateScriptOps. The tests
// steer the name lookup: it gives a nonzero number for a name in gWords and 0 for others, so
// putting a name into the set makes it count as taken.
const TemplateScriptOps kFakeOps = {
    [](int32_t) -> int32_t { return 0; },
    [](int32_t) {},
    [](int32_t index) -> int32_t { return gSelected = index; },
    [] {},
    [] {},
    [](const char* name) -> uint32_t { return gWords.count(name) ? 0x01000001u : 0u; },
    [](const char*) {},
    [](const char*, int32_t) {},
    [](uint32_t) {},
    [](const char*, char* path, int32_t size) -> int32_t { return CopyOut("/nowhere/x.YES", path, size); },
    [](const char*) { return false; },
};

// Tpl is the stem of the default names, which is why the tests below expect Tpl0, Tpl1 and so on.
// Other ids give 0 and leave the buffer alone.
int32_t Strings(int32_t id, char* buffer, int32_t size, void*) {
  if (id == kDefaultNameStringId) return CopyOut("Tpl", buffer, size);
  if (id == kImageHdrNameStringId) return CopyOut("Images", buffer, size);
  return 0;
}

class LnkTmpltTest : public LinkFixture {
 protected:
  void SetUp() override {
    LinkFixture::SetUp();
    // The tests count on a fresh start: the first id bit has to be 1 and the first default name
    // Tpl0, whatever ran before.
    ResetTemplateState();
    gWords.clear();
    previous = SetUIElementFactory(Factory);
    SetTemplateScriptOps(&kFakeOps);
    SetStringLoader(Strings, nullptr);
  }
  void TearDown() override {
    SetStringLoader(nullptr, nullptr);
    SetTemplateScriptOps(nullptr);
    SetUIElementFactory(previous);
    ResetTemplateState();
    LinkFixture::TearDown();
  }
  // The cast is unchecked and right only for the three tags Factory turns into a Template. The
  // image header is another class, so its test calls CreateByTag itself.
  Template* New(const char (&tag)[5], const char* name = nullptr) {
    auto* t = static_cast<Template*>(CreateByTag(MakeTag(tag)));
    if (name) t->SetName(name);
    return t;
  }
  static std::string Name(const CObject* t) {
    // Filled beforehand so that a call which leaves the buffer alone can be told from one that
    // writes an empty name.
    char buffer[kLinkNameSize] = "unchanged";
    GetInterpName(t, buffer);
    return buffer;
  }
  ElementFactory previous = nullptr;
};

TEST(CaretMarkup, Table) {
  // The cases show the rule: a caret and the character after it open a run, and the next caret
  // closes it. A run opened with 2 is shown, those opened with x, 1 or 9 are hidden. So "Open^2
  // File^" keeps " File", while "Save^1(old)^" loses "(old)". A run without a closing caret
  // reaches to the end of the text, shown or hidden by the same rule, and a lone caret at the end
  // just disappears.
  struct Case {
    const char* source;
    const char* shown;
  } cases[] = {
      {"Open^2 File^", "Open File"}, {"A^x hidden^B", "AB"},     {"Save^1(old)^", "Save"},
      {"plain", "plain"},            {"", ""},                   {"^2both^^2 ways^", "both ways"},
      {"cut^", "cut"},               {"open^2 to the end", "open to the end"},
      {"^9never closed", ""},
  };
  for (const Case& c : cases) {
    char out[64];
    StripCaretMarkup(out, c.source, sizeof out);
    EXPECT_STREQ(out, c.shown) << c.source;
  }
  // The destination is never overrun and always terminated.
  char small[5];
  // Five bytes hold four characters and the terminator, so the cut falls right behind "Open".
  StripCaretMarkup(small, "Open^2 File^", sizeof small);
  EXPECT_STREQ(small, "Open");
}

TEST_F(LnkTmpltTest, InterpreterNameIsCutTo32AndCaptionsUseTheMarkup) {
  // The name has 36 characters, 26 letters and 10 digits. Cut to 32 it keeps six of the digits, up
  // to 5.
  Template* t = New("WINH", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
  EXPECT_EQ(Name(t), "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345");
  char buffer[kLinkTextSize];
  t->GetName(buffer);
  EXPECT_STREQ(buffer, "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345");
  t->SetCaption("Open^2 File^");
  t->GetCaption(buffer);
  EXPECT_STREQ(buffer, "Open File");
  t->GetRawCaption(buffer);
  EXPECT_STREQ(buffer, "Open^2 File^");
  // A null name clears the name, and GetInterpName then writes an empty string instead of leaving
  // the buffer as it was.
  t->SetName(nullptr);
  EXPECT_EQ(Name(t), "");
  t->Delete();
}

TEST_F(LnkTmpltTest, AccessorsActOnTemplatesOnly) {
  Template* t = New("WINH");
  TestLink* other = Make("OBJT");
  SetScriptSpaceSize(t, 4000);
  SetCodeSpace(t, 7);
  SetFreezeCount(t, 2);
  SetScripted(t, 1);
  SetInterpName(t, "Win");
  EXPECT_EQ(GetScriptSpaceSize(t), 4000);
  EXPECT_EQ(GetCodeSpace(t), 7);
  EXPECT_EQ(GetFreezeCount(t), 2);
  EXPECT_EQ(IsScripted(t), 1);
  // The same calls on a link that is no template: the setters have no effect, the number getters
  // give 0, and GetInterpName doesn't touch the buffer.
  SetScriptSpaceSize(other, 4000);
  SetCodeSpace(other, 7);
  SetScripted(other, 1);
  SetInterpName(other, "Other");
  EXPECT_EQ(GetScriptSpaceSize(other), 0);
  EXPECT_EQ(GetCodeSpace(other), 0);
  EXPECT_EQ(IsScripted(other), 0);
  EXPECT_EQ(Name(other), "unchanged");
  EXPECT_EQ(GetTemplateDirty(other), 0);
  t->codeSpace = 0;  // no space of its own to free
  t->Delete();
  other->Delete();
}

TEST_F(LnkTmpltTest, CloneOwnsItsNameCopy) {
  Template* t = New("WINH", "Original");
  t->SetCaption("Caption");
  auto* copy = static_cast<Template*>(t->Clone());
  ASSERT_NE(copy, nullptr);
  // The original goes before the copy is read, so a text shared by the two would show up here as
  // freed memory.
  t->Delete();
  EXPECT_EQ(Name(copy), "Original");
  char buffer[kLinkTextSize];
  copy->GetCaption(buffer);
  EXPECT_STREQ(buffer, "Caption");
  copy->Delete();
}

TEST_F(LnkTmpltTest, IdBitsBehaveAsAStackPerTemplate) {
  Template* a = New("WINH");
  EXPECT_EQ(a->AllocIdBit(), 1);
  EXPECT_EQ(a->AllocIdBit(), 2);
  EXPECT_EQ(a->AllocIdBit(), 3);
  EXPECT_EQ(a->ReleaseIdBit(), 3);
  EXPECT_EQ(a->GetIdBit(), 2);
  // Bits 1 and 2 are still held after the release above, so this takes the other thirty. The next
  // request finds none of the 32 free and gets 0, and GetIdBit then answers 0 as well.
  for (int32_t i = 3; i <= 32; ++i) EXPECT_EQ(a->AllocIdBit(), i);
  EXPECT_EQ(a->AllocIdBit(), 0);
  EXPECT_EQ(a->GetIdBit(), 0);
  a->Delete();
  // The template was deleted without releasing its bits one by one, and the part below expects to
  // start at bit 1 again.
  ResetTemplateState();

  // Releasing gives back the template's own bit, never another template's.
  Template* b = New("WINH");
  Template* c = New("WINH");
  EXPECT_EQ(b->AllocIdBit(), 1);
  EXPECT_EQ(c->AllocIdBit(), 2);
  EXPECT_EQ(b->ReleaseIdBit(), 1);
  EXPECT_EQ(b->ReleaseIdBit(), 0);
  EXPECT_EQ(c->GetIdBit(), 2);
  EXPECT_EQ(c->ReleaseIdBit(), 2);
  EXPECT_EQ(b->AllocIdBit(), 1);  // the lowest free bit again
  b->Delete();
  c->Delete();
}

TEST_F(LnkTmpltTest, DefaultNamesCountUpUntilOneIsFree) {
  Template* t = New("WINH", "Taken");
  // The template's present name is among the words too, so it counts as taken and has to change.
  // Tpl0 and Tpl1 are then passed over, which leaves Tpl2.
  gWords = {"Taken", "Tpl0", "Tpl1"};
  EXPECT_TRUE(MakeUniqueInterpName(t));
  EXPECT_EQ(Name(t), "Tpl2");
  // A name no word has stays.
  EXPECT_TRUE(MakeUniqueInterpName(t));
  EXPECT_EQ(Name(t), "Tpl2");
  t->Delete();
}

TEST_F(LnkTmpltTest, DuplicateWithoutAUniqueNameIsDropped) {
  Template* root = New("APPL", "App");
  Template* win = New("WINH", "Win");
  win->Attach(root, kAttachLast);
  New("WINT", "Inner")->Attach(win, kAttachLast);
  // Every name is taken: 16 tries fail, the copy and its subtree go.
  for (int32_t i = 0; i < 16; ++i) gWords.insert("Tpl" + std::to_string(i));
  // Without this the copy could keep the name Win, as a name no word has stays, and the 16 tries
  // would not be reached.
  gWords.insert("Win");
  EXPECT_EQ(win->Duplicate(), nullptr);
  EXPECT_EQ(CountNodeChildren(root), 1);
  // The counter went on: the next try finds a free name and the copy stays right
  // behind the original.
  Link* copy = win->Duplicate();
  // Tpl0 to Tpl15 are still taken and a call gives up after 16 tries, so this one succeeds only
  // because counting resumes at 16 instead of 0.
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(Name(copy), "Tpl16");
  EXPECT_EQ(win->next, copy);
  // Inner is not among the words, so the child in the copied subtree keeps its name.
  EXPECT_EQ(Name(copy->firstChild), "Inner");
  root->DeleteTree();
}

TEST_F(LnkTmpltTest, EditingKeysAreRefusedWhileFrozen) {
  Template* root = New("APPL", "App");
  Template* win = New("WINH", "Win");
  win->Attach(root, kAttachLast);
  SetEditUI("test", 1);
  win->freezeCount = 1;
  // Cleared right before the key, so the one beep counted below belongs to the refusal of this
  // key.
  pBeeperReset();
  win->EditKey('0');
  EXPECT_EQ(win->parent, root);
  EXPECT_EQ(pBeeperCount(), 1);
  win->freezeCount = 0;
  // '3' adds the first child type the containment table allows.
  win->EditKey('3');
  ASSERT_NE(win->firstChild, nullptr);
  EXPECT_EQ(win->firstChild->GetTag(), MakeTag("WINT"));
  // Outside edit mode keys do nothing.
  SetEditUI("test", 0);
  static_cast<Template*>(win->firstChild)->EditKey('0');
  EXPECT_NE(win->firstChild, nullptr);
  root->DeleteTree();
}

class LnkTmpltUndoTest : public LnkTmpltTest {
 protected:
  void SetUp() override {
    LnkTmpltTest::SetUp();
    journal = NewJournal(kJournalCapacity);
    SetJournal("test", journal);
    // Made directly because Factory answers WINT with a plain Template. CreateByTag is not
    // involved, so Init is called by hand.
    box = CObject::New<BoxTemplate>();
    box->Init();
  }
  void TearDown() override {
    // The journal is unhooked before it is deleted, and the box goes after it, since the recorded
    // steps refer to the box.
    SetJournal("test", nullptr);
    journal->Delete();
    box->Delete();
    LnkTmpltTest::TearDown();
  }
  Journal* journal = nullptr;
  BoxTemplate* box = nullptr;
};

TEST_F(LnkTmpltUndoTest, BoundsUndoRecordsOnceAndSwaps) {
  const int32_t first[4] = {1, 2, 3, 4}, moved[4] = {10, 20, 30, 40};
  std::memcpy(box->box, first, 16);
  RecordBoundsUndo(box, 7);
  RecordBoundsUndo(box, 7);  // the newest step holds these bounds already
  int32_t kind = 0;
  EXPECT_EQ(GetLastUndoStep(journal, &kind), box);
  EXPECT_EQ(kind, 3);
  std::memcpy(box->box, moved, 16);
  // The step was recorded with 1, 2, 3, 4 only. Undo swaps: it puts those back and keeps 10, 20,
  // 30, 40 in their place, which is where redo gets the moved bounds from.
  UndoStep(journal);
  EXPECT_EQ(std::memcmp(box->box, first, 16), 0);
  RedoStep(journal);
  EXPECT_EQ(std::memcmp(box->box, moved, 16), 0);
  // One step only: a second undo goes back to the first bounds, no further.
  UndoStep(journal);
  UndoStep(journal);
  EXPECT_EQ(std::memcmp(box->box, first, 16), 0);
}

TEST_F(LnkTmpltUndoTest, SnapshotSwapsTheRecordAndReopens) {
  box->userValue = 5;
  // Taken while userValue is 5. Undo brings the 5 back and keeps the 8 for redo, and each of the
  // two opens the box once, so opens goes to 1 and then 2.
  ASSERT_EQ(box->SaveUndoSnapshot(12, 9), 0);
  int32_t kind = 0;
  EXPECT_EQ(GetLastUndoStep(journal, &kind), box);
  EXPECT_EQ(kind, 2);  // outside 0..3
  box->userValue = 8;
  UndoStep(journal);
  EXPECT_EQ(box->userValue, 5);
  EXPECT_EQ(box->opens, 1);
  RedoStep(journal);
  EXPECT_EQ(box->userValue, 8);
  EXPECT_EQ(box->opens, 2);
}

TEST_F(LnkTmpltTest, SnapshotWithoutAJournalFails) {
  Template* t = New("WINH");
  EXPECT_NE(t->SaveUndoSnapshot(12, 0), 0);
  EXPECT_NE(ErrGet(kErrStreamFormat), 0);
  // The error was expected; it is cleared so that it is not still pending when the fixture is
  // taken down.
  ResetErrorHandler(kErrStreamFormat);
  t->Delete();
}

// Opening goes parents first, closing children first.
class OrderTemplate : public Template {
 public:
  // The name must fit label, seven characters and the terminator. The log belongs to the test and
  // has to outlive the nodes' Open and Close calls.
  OrderTemplate(const char* n, std::string* l) : Template(MakeTag("WINH")), log(l) { std::strcpy(label, n); }
  CObject* Clone() const override { return CloneLinkAs(*this); }
  void Open() override { *log += std::string("+") + label; }
  void Close() override { *log += std::string("-") + label; }
  char label[8];
  std::string* log;
};

TEST_F(LnkTmpltTest, OpenAndCloseOrders) {
  std::string log;
  auto make = [&](const char* n, Link* parent) {
    auto* t = CObject::New<OrderTemplate>(n, &log);
    InitTemplateLink(t, nullptr);
    if (parent) t->Attach(parent, kAttachLast);
    return t;
  };
  OrderTemplate* a = make("a", nullptr);
  OrderTemplate* b = make("b", a);
  make("c", b);
  make("d", a);
  // The tree is a with the children b and d, and c below b. Opening visits a node before its
  // children, closing visits it after them, and both take siblings in order.
  a->OpenAll();
  EXPECT_EQ(log, "+a+b+c+d");
  log.clear();
  CloseTemplateTree(a);
  EXPECT_EQ(log, "-c-b-d-a");
  log.clear();
  // Closes and opens the subtree of b alone; a and d don't appear in the log.
  b->Reopen();
  EXPECT_EQ(log, "-c-b+b+c");
  log.clear();
  // Starts at b and goes on to the siblings behind it, each with its subtree: b, c, then d. The
  // parent a is left out.
  OpenTemplateChain(b);
  EXPECT_EQ(log, "+b+c+d");
  a->DeleteTree();
}

TEST_F(LnkTmpltTest, ImageHeaderTakesItsNameFromTheResources) {
  LnkTmplt* images = static_cast<LnkTmplt*>(CreateByTag(kTagImageHdr));
  ASSERT_NE(images, nullptr);
  EXPECT_EQ(images->GetTag(), kTagImageHdr);
  EXPECT_TRUE(ObjectDerivesFrom(images, kTagLnkTmplt));
  // The name comes from Strings, which answers kImageHdrNameStringId with this text.
  EXPECT_EQ(Name(images), "Images");
  images->Delete();
}

}  // namespace
