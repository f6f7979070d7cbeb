// The model-setting words run from scripts: the current object's transform ranges
// and the model colour with undo restoring the document byte for byte, the
// automatic working plane held off by the lock, the selection and view queries,
// and the refusal of bad arguments.
#include <string>

#include "core/Journal.h"
#include "model/CGSelect.h"
#include "tests/model/WordTestSupport.h"

namespace {

const std::vector<ScriptWordSlot> kSlots = {
    {"SetObjectXRange", "pr,i", nullptr},  {"GetObjectXRange", "pr,pi", nullptr},
    {"SetObjectScaleRange", "pr,i", nullptr}, {"GetObjectScaleRange", "pr,pi", nullptr},
    {"SetModelColor", "pr", nullptr},     {"GetModelColor", "pr", nullptr},
    {"SetAutoWPtoView", "i", nullptr},    {"GetAutoWPtoView", "", "i"},
    {"SetWPlaneLock", "i", nullptr},      {"SingleObjectSelect", "", "i"},
    {"VectXform", "pr,pr,pr", nullptr},   {"GetModelNamePicture", "pc", nullptr},
    {"SetModelNamePicture", "pc", nullptr}, {"GetFinalRenderLevel", "", "i"},
    {"SetFinalRenderLevel", "i", nullptr},
};

class ViewWordsTest : public WordTest {
 protected:
  void SetUp() override {
    WordTest::SetUp();
    box = Add(model->objectRoot, "box");
    model->currentObject = box;
    StartWords(kSlots);
  }
  CGObj* box = nullptr;
};

TEST_F(ViewWordsTest, RangesAndColourAreEditsThatUndoByteForByte) {
  struct Case {
    const char* set;
    const char* read;
    const char* output;
  } cases[] = {
      {"real r[2]; r[0] = 0.0 - 2.0; r[1] = 3.0; SetObjectXRange(r, 1);",
       "real r[2]; long on[1]; GetObjectXRange(r, on); Print(r[0]); Print(r[1]); Print(on[0]);",
       "-2.000000\r\n3.000000\r\n1\r\n"},
      {"real r[2]; r[0] = 0.5; r[1] = 2.0; SetObjectScaleRange(r, 0);",
       "real r[2]; long on[1]; GetObjectScaleRange(r, on); Print(r[1]); Print(on[0]);", "2.000000\r\n0\r\n"},
      {"real c[3]; c[0] = 0.5; c[1] = 0.25; SetModelColor(c);", "real c[3]; GetModelColor(c); Print(c[0] + c[1] + c[2]);",
       "0.750000\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set);
    const std::string before = Document();
    ASSERT_EQ(Run(c.set).error, 0);
    const WordOutcome read = Run(c.read);
    EXPECT_EQ(read.error, 0);
    EXPECT_EQ(read.output, c.output);
    ExpectUndoRedo(before);
  }
}

TEST_F(ViewWordsTest, SettingsAndQueries) {
  ExpectPrinted({
      // A locked plane keeps the automatic alignment off.
      {"SetAutoWPtoView(0); SetWPlaneLock(1); SetAutoWPtoView(1); Print(GetAutoWPtoView());"
       "SetWPlaneLock(0); SetAutoWPtoView(1); Print(GetAutoWPtoView()); SetAutoWPtoView(0);",
       "0\r\n1\r\n"},
      {"Print(SingleObjectSelect());", "0\r\n"},
      {"real p[3]; real m[16]; real o[3]; m[0] = 2.0; m[5] = 1.0; m[10] = 1.0; m[15] = 1.0; m[13] = 5.0;"
       "p[0] = 1.0; p[1] = 1.0; VectXform(p, m, o); Print(o[0]); Print(o[1]);",
       "2.000000\r\n6.000000\r\n"},
      {"char n[] = \"sky.bmp\"; char t[16]; SetModelNamePicture(n); GetModelNamePicture(t); Print(t);",
       "sky.bmp\r\n"},
      {"SetFinalRenderLevel(3); Print(GetFinalRenderLevel());", "3\r\n"},
  });
  model->selection->AddObj(box, 1);
  EXPECT_EQ(Run("Print(SingleObjectSelect());").output, "1\r\n");
}

TEST_F(ViewWordsTest, BadArgumentsAnswerAScriptErrorAndChangeNothing) {
  const std::string before = Document();
  ExpectRefused({
      "real c[3]; c[0] = 2.0; SetModelColor(c); Print(1);",
      "real c[3]; c[1] = 0.0 - 0.5; SetModelColor(c); Print(1);",
      "real r[2]; r[0] = 1000000000.0 * 10.0; SetObjectXRange(r, 1); Print(1);",
      "real r[2]; real on[1]; GetObjectXRange(r, on); Print(1);",
      "char n[] = \"a long picture name\"; char t[4]; SetModelNamePicture(n); GetModelNamePicture(t); Print(1);",
  });
  EXPECT_EQ(box->GetLock(0), 0);
  SetPictureName("");
  EXPECT_EQ(Document(), before);
}

}  // namespace
