/*
 * Checks the class table for inner consistency and then through the functions that read it: the
 * kind test, the display names and the conversion between tags and signatures. Kind tests go
 * through TaggedObject, which can pose as any class, so no real class has to be built. Display
 * names come from a numbered string loader, which makes the string id of a row visible in the
 * text. The last tests cover the root object itself, its copy and a failed allocation.
 */
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "core/CObject.h"
#include "core/ClassTable.h"
#include "core/TypeTag.h"
#include "platform/korvath/Text.h"
#include "CoreTestSupport.h"

namespace {

std::string TagText(TypeTag tag) {
  // Five zeroed bytes, because TagToSignature writes four and no terminator; the fifth ends the
  // string.
  char s[5] = {};
  TagToSignature(tag, s);
  return s;
}

// An object that answers whatever tag it is given, to put any class to the test.
class TaggedObject : public CObject {
 public:
  // The tag is fixed when the object is made, so each class under test needs an object of its own.
  explicit TaggedObject(TypeTag tag) : tag_(tag) {}
  TypeTag GetTag() const override { return tag_; }
  CObject* Clone() const override { return CloneBlock(*this); }

 private:
  TypeTag tag_;
};

using ClassTableTest = CoreTest;

TEST_F(ClassTableTest, EveryRowHasAUniqueTagAndReachesTheRootThroughItsParents) {
  std::set<TypeTag> tags;
  for (const ClassTableRow& row : kClassTable) {
    SCOPED_TRACE(TagText(row.tag));
    EXPECT_TRUE(tags.insert(row.tag).second) << "duplicate tag";
    EXPECT_GE(row.stringId, 192);
    EXPECT_LE(row.stringId, 331);
    // Compares addresses, not contents: the lookup must end at this very row.
    EXPECT_EQ(FindClassRow(row.tag), &row);
    // Every parent has a row, and the chain ends at "????" without a loop.
    TypeTag t = row.tag;
    int32_t steps = 0;
    // The step count bounds the walk. If parents formed a loop, it would stop with t still at some
    // class, and the check for kTagEnd below would fail instead of the test hanging.
    while (t != kTagEnd && steps <= kClassTableRows) {
      const ClassTableRow* r = FindClassRow(t);
      ASSERT_NE(r, nullptr) << "no row for " << TagText(t);
      t = r->parent;
      ++steps;
    }
    EXPECT_EQ(t, kTagEnd);
    // Each class is of its own kind, its parent's and the root's.
    EXPECT_TRUE(TagDerivesFrom(row.tag, row.tag));
    // The root row passes these checks too, being of its own kind.
    EXPECT_TRUE(TagDerivesFrom(row.tag, row.parent));
    EXPECT_TRUE(TagDerivesFrom(row.tag, kTagEnd));
  }
  // The set holds distinct tags, so a row added to or dropped from the table shows up here and the
  // number has to be changed with it.
  EXPECT_EQ(tags.size(), 132u);
  EXPECT_EQ(kClassTable[0].tag, kTagEnd);
  EXPECT_EQ(kClassTable[0].stringId, 192);
  EXPECT_EQ(kClassTable[1].tag, kTagBase);
  EXPECT_EQ(kClassTable[1].parent, kTagEnd);
  EXPECT_EQ(kClassTable[1].stringId, 193);
}

struct DerivesCase {
  const char* tag;
  const char* kind;
  bool is;
};

TEST_F(ClassTableTest, ClassTestWalksParents) {
  const DerivesCase cases[] = {
      {"LINE", "OBJT", true},  {"LINE", "CURV", true},  {"LINE", "CGLK", true},  {"LINE", "TNOD", true},
      {"LINE", "DDNO", true},  {"LINE", "BASE", true},  {"LINK", "CGLK", false}, {"LINK", "TNOD", true},
      {"BEVL", "SURF", true},  {"BEVL", "CSRF", true},  {"BEVL", "CURV", false}, {"STRM", "PLIN", true},
      {"TBOL", "TRAK", true},  {"TBOL", "DDNO", false}, {"EHPR", "ECTL", true},  {"EDVW", "EPAN", true},
      {"ETIM", "EREL", true},  {"ETIM", "EENC", false}, {"CLST", "CCLS", true},  {"CCLS", "CLST", false},
      {"OBJT", "LINE", false}, {"BASE", "????", true},  {"APPG", "BURO", true},  {"JRNL", "LLST", true},
      // Classes without a row only know themselves.
      {"CGTM", "CGTM", true},  {"CGTM", "BASE", false}, {"BEHV", "????", false}, {"NURB", "CURV", false},
  };
  for (const DerivesCase& c : cases) {
    SCOPED_TRACE(std::string(c.tag) + " is " + c.kind);
    auto* object = CObject::New<TaggedObject>(SignatureToTag(c.tag));
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(ObjectDerivesFrom(object, SignatureToTag(c.kind)), c.is);
    object->Delete();
  }
}

TEST_F(ClassTableTest, NullAndStaleObjectsAreOfNoKind) {
  // The rows include the root, so null is refused even for the kind that every class with a row
  // has.
  for (const ClassTableRow& row : kClassTable) EXPECT_FALSE(ObjectDerivesFrom(nullptr, row.tag));
  auto* object = CObject::New<TaggedObject>(MakeTag("LINE"));
  // The pointer is kept past Delete on purpose. Its old tag would answer yes to LINE, so a false
  // answer shows that validity is checked as well.
  const CObject* stale = object;
  object->Delete();
  EXPECT_FALSE(ObjectDerivesFrom(stale, MakeTag("LINE")));
}

// Resource strings as "S<id>", standing in for the resource library.
int32_t NumberedStrings(int32_t id, char* buffer, int32_t size, void*) {
  // snprintf cuts the text to size and ends it, but returns the length of the uncut text.
  return std::snprintf(buffer, static_cast<size_t>(size), "S%d", static_cast<int>(id));
}

TEST_F(ClassTableTest, DisplayNamesComeFromTheRowsStringAndQuestionMarkWithoutRow) {
  SetStringLoader(NumberedStrings, nullptr);
  char a[32];
  char b[32];
  // Shared strings give equal names.
  LoadClassDisplayName(MakeTag("EDOC"), a, sizeof a);
  LoadClassDisplayName(MakeTag("EDVW"), b, sizeof b);
  EXPECT_STREQ(a, "S253");
  EXPECT_STREQ(b, "S253");
  LoadClassDisplayName(MakeTag("ETMB"), a, sizeof a);
  LoadClassDisplayName(MakeTag("ETIM"), b, sizeof b);
  EXPECT_STREQ(a, "S313");
  EXPECT_STREQ(b, "S313");
  LoadClassDisplayName(MakeTag("LINE"), b, sizeof b);
  EXPECT_STREQ(b, "S264");
  LoadClassDisplayName(MakeTag("CGTM"), a, sizeof a);
  EXPECT_STREQ(a, "?");
  // Cut to the buffer.
  LoadClassDisplayName(MakeTag("LINE"), a, 3);
  // Three bytes hold two characters of "S264" and the terminator.
  EXPECT_STREQ(a, "S2");
  // The loader is set for the whole process, so it is taken out again for the tests that follow.
  SetStringLoader(nullptr, nullptr);
}

TEST_F(ClassTableTest, DisplayNameIntoATinyBufferLeavesItUntouched) {
  // A size of 1 would have room for a terminator alone, and not even that is written: all three
  // calls must leave "xyz" standing.
  char buffer[4] = {'x', 'y', 'z', '\0'};
  LoadClassDisplayName(MakeTag("LINE"), buffer, 1);
  LoadClassDisplayName(MakeTag("CGTM"), buffer, 0);
  LoadClassDisplayName(MakeTag("LINE"), nullptr, 32);
  EXPECT_STREQ(buffer, "xyz");
}

TEST_F(ClassTableTest, SignaturesKeepReadingOrderOnEveryHost) {
  EXPECT_EQ(SignatureToTag("LDMP"), MakeTag("LDMP"));
  // PMDL is LDMP read backwards, which is what a mix-up of byte order would give.
  EXPECT_NE(SignatureToTag("LDMP"), MakeTag("PMDL"));
  // The first character sits in the highest byte: T is 0x54, then N 0x4E, O 0x4F and D 0x44.
  EXPECT_EQ(MakeTag("TNOD"), 0x544E4F44u);
  unsigned char bytes[5] = {0, 0, 0, 0, 0x7F};
  TagToSignature(MakeTag("PMDL"), bytes);
  EXPECT_EQ(std::memcmp(bytes, "PMDL", 4), 0);
  EXPECT_EQ(bytes[4], 0x7F) << "no terminator is written";
}

TEST_F(ClassTableTest, RootObjectAnswersBaseAndClonesAsItsOwnObject) {
  auto* object = CObject::New<CObject>();
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->GetTag(), kTagBase);
  CObject* copy = object->Clone();
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, object);
  // The copy gets an identity of its own; a shared id would let a kept reference to one object
  // match the other.
  EXPECT_NE(copy->GetObjectId(), object->GetObjectId());
  EXPECT_TRUE(ObjectDerivesFrom(copy, kTagBase));
  copy->Delete();
  object->Delete();
}

TEST_F(ClassTableTest, AllocationFailureGivesNullObject) {
  // Memory test mode outlives this test body; CoreTest::TearDown switches it off again.
  MemSetTest(1);
  MemSetFailure(0, 0.0);
  EXPECT_EQ(CObject::New<CObject>(), nullptr);
  EXPECT_NE(ErrGet(kErrMemory), 0);
}

}  // namespace
