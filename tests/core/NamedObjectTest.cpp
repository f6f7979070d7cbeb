/*
 * Checks how a NamedObject holds its name: as a copy of its own in the string table, or as a
 * pointer lent by a caller and marked by the borrowed flag. SetUp starts the string table and
 * TearDown requires it to be empty, so a test must delete its objects and erase the text it saved
 * before it ends. GetName copies the name into a buffer, while GetNameText gives the pointer
 * itself, which lets the tests tell a copy from a loan.
 */
#include <string>

#include <gtest/gtest.h>

#include "core/EditorWords.h"
#include "core/NamedObject.h"
#include "platform/korvath/Text.h"
#include "CoreTestSupport.h"

namespace {

class Track : public NamedObject {
 public:
  TypeTag GetTag() const override { return MakeTag("TRAK"); }
  CObject* Clone() const override { return CloneNamedAs(*this); }
};

class NamedObjectTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    StrTblInit(0);
  }
  void TearDown() override {
    EXPECT_EQ(StrTblCount(), 0) << "owned names left in the string table";
    StrTblQuit();
    SetEditorWordsRunner(nullptr);
    CoreTest::TearDown();
  }
  static std::string Name(const NamedObject* object) {
    char buffer[kNamedObjectNameSize];
    object->GetName(buffer);
    return buffer;
  }
};

TEST_F(NamedObjectTest, ANewObjectHasNoName) {
  auto* object = CObject::New<NamedObject>();
  EXPECT_EQ(object->GetTag(), MakeTag("NOBJ"));
  EXPECT_EQ(Name(object), "");
  EXPECT_EQ(object->GetNameText(), nullptr);
  object->Delete();
}

TEST_F(NamedObjectTest, SetNameOwnsACopyAndAnswersTheOldBorrowedFlag) {
  auto* object = CObject::New<NamedObject>();
  char text[] = "Position";
  EXPECT_EQ(SetNamedObjectName(object, text), 0);
  text[0] = 'X';
  EXPECT_EQ(Name(object), "Position") << "the object keeps its own copy";
  object->SetNameRef(text, 1);
  EXPECT_EQ(object->GetNameText(), text);
  EXPECT_EQ(StrTblCount(), 0) << "the owned copy was released";
  // The argument is the lent text itself. The answer 1 is the flag as it stood before the call;
  // the object then owns a copy, so the same call two lines on answers 0.
  EXPECT_EQ(SetNamedObjectName(object, object->GetNameText()), 1);
  EXPECT_EQ(Name(object), "Xosition");
  EXPECT_EQ(SetNamedObjectName(object, object->GetNameText()), 0) << "renaming to its own text is safe";
  EXPECT_EQ(Name(object), "Xosition");
  object->Delete();
}

TEST_F(NamedObjectTest, DroppingABorrowedNameDoesNotReleaseIt) {
  const char* shared = StrTblSave("Shared");
  auto* object = CObject::New<NamedObject>();
  object->SetNameRef(shared, 1);
  object->SetName(nullptr);
  EXPECT_EQ(object->GetNameText(), nullptr);
  EXPECT_EQ(StrTblCount(), 1) << "the borrowed text is still the lender's";
  object->SetNameRef(shared, 1);
  object->Delete();
  EXPECT_EQ(StrTblCount(), 1);
  StrTblErase(shared);
}

TEST_F(NamedObjectTest, ACloneOfABorrowedNameOwnsItsOwnCopy) {
  std::string lender = "Rotation";
  auto* source = CObject::New<Track>();
  source->SetNameRef(lender.c_str(), 1);
  auto* copy = static_cast<NamedObject*>(source->Clone());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetTag(), MakeTag("TRAK"));
  EXPECT_EQ(copy->borrowed, 0);
  EXPECT_NE(copy->GetNameText(), source->GetNameText());
  source->Delete();
  // With the source deleted and the lender's text changed, the clone can still read "Rotation"
  // only from its own copy.
  lender = "gone";
  EXPECT_EQ(Name(copy), "Rotation");
  copy->Delete();
}

TEST_F(NamedObjectTest, EditRunsTheWordOfTheTagBytesLeastSignificantFirst) {
  // Static, because a lambda without captures can't reach an ordinary local.
  static std::string word;
  SetEditorWordsRunner([](const char* w, CObject*) -> int32_t {
    word = w;
    return 1;
  });
  auto* track = CObject::New<Track>();
  track->Edit();
  // The word is "Edit" plus the tag's bytes from the low end up, so TRAK comes out as KART.
  EXPECT_EQ(word, "EditKART");
  track->Delete();
}

}  // namespace
