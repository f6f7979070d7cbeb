// Message boxes answer from the scripted queue or their default button, and
// every box and beep is recorded.

#include "tests/platform/win/WinFixture.h"

namespace wintest {
namespace {

using MessageBoxTest = WinTestBase;

TEST_F(MessageBoxTest, DefaultButtonAnswersWithoutAScript) {
  struct Case {
    UINT type;
    int32_t answer;
  } cases[] = {
      {MB_OK, IDOK},
      {MB_OKCANCEL, IDOK},
      {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
      {MB_YESNOCANCEL | MB_ICONQUESTION, IDYES},
      {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
      {MB_YESNO | MB_DEFBUTTON2 | MB_ICONEXCLAMATION, IDNO},
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, IDRETRY},
      {MB_RETRYCANCEL, IDRETRY},
      {MB_OK | MB_DEFBUTTON3, IDOK},  // a default past the last button: the last
  };
  for (const Case& c : cases) EXPECT_EQ(MessageBox(0, "text", "caption", c.type), c.answer) << c.type;
  EXPECT_EQ(WinTestMessageBoxes().size(), std::size(cases));
}

TEST_F(MessageBoxTest, ScriptedAnswersAreUsedOnlyWhenTheBoxOffersThem) {
  const HWND top = Top();
  WinTestQueueMessageBoxAnswer(IDNO);
  WinTestQueueMessageBoxAnswer(IDRETRY);  // a Yes/No box has no Retry
  WinTestQueueMessageBoxAnswer(IDCANCEL);
  EXPECT_EQ(MessageBox(top, "Save changes?", "Zentora", MB_YESNOCANCEL | MB_TASKMODAL), IDNO);
  EXPECT_EQ(MessageBox(top, "Really?", "Zentora", MB_YESNO | MB_DEFBUTTON2), IDNO);
  EXPECT_EQ(MessageBox(0, "Go on?", nullptr, MB_OKCANCEL), IDCANCEL);
  EXPECT_EQ(MessageBox(0, "Done.", "Zentora", MB_OK), IDOK) << "queue used up";
  const auto& boxes = WinTestMessageBoxes();
  ASSERT_EQ(boxes.size(), 4u);
  EXPECT_EQ(boxes[0].owner, top);
  EXPECT_EQ(boxes[0].text, "Save changes?");
  EXPECT_EQ(boxes[0].caption, "Zentora");
  EXPECT_EQ(boxes[0].type, UINT{MB_YESNOCANCEL | MB_TASKMODAL});
  EXPECT_TRUE(boxes[0].scripted);
  EXPECT_FALSE(boxes[1].scripted);
  EXPECT_EQ(boxes[2].caption, "Error") << "the caption of a box without one";
  EXPECT_FALSE(boxes[3].scripted);
}

TEST_F(MessageBoxTest, AStaleOwnerIsDropped) {
  const HWND top = Top();
  DestroyWindow(top);
  MessageBox(top, "late", "Zentora", MB_OK);
  EXPECT_EQ(WinTestMessageBoxes().back().owner, 0u);
}

TEST_F(MessageBoxTest, BeepsAreRecorded) {
  MessageBeep(MB_OK);
  MessageBeep(MB_ICONHAND);
  const std::vector<UINT> expected = {MB_OK, MB_ICONHAND};
  EXPECT_EQ(WinTestBeeps(), expected);
  WinReset();
  EXPECT_TRUE(WinTestBeeps().empty());
}

}  // namespace
}  // namespace wintest
