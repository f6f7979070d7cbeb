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

// Nobody sees a box without a display: its caption and text go to the error
// output, so that a run that ends on one says why. A scripted box stays quiet.
TEST_F(MessageBoxTest, AnUnansweredBoxWithoutADisplayIsWrittenToTheErrorOutput) {
  ::testing::internal::CaptureStderr();
  MessageBox(0, "The file default.ztx is missing.", "Zentora Error", MB_OK);
  WinTestQueueMessageBoxAnswer(IDOK);
  MessageBox(0, "Scripted.", "Zentora", MB_OK);
  MessageBox(0, "Two\r\nlines.", nullptr, MB_OK);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Zentora Error: The file default.ztx is missing.\nError: Two\r\nlines.\n");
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

// On a display a box is a modal dialog the person answers. The display here is a
// stand-in whose every wait performs the next action of the person; when none is
// left the display has gone.
class ShownMessageBoxTest : public WinTestBase {
 protected:
  using Action = void (*)();
  static std::vector<Action>& Actions() {
    static std::vector<Action> actions;
    return actions;
  }
  void SetUp() override {
    WinTestBase::SetUp();
    Actions().clear();
    WinDisplayHooks hooks;
    hooks.poll = [](void*) {};
    hooks.wait = [](int32_t, void*) {
      if (Actions().empty()) return false;
      const Action next = Actions().front();
      Actions().erase(Actions().begin());
      next();
      return true;
    };
    WinSetDisplayHooks(hooks);
  }
  void TearDown() override {
    WinSetDisplayHooks(WinDisplayHooks{});
    WinTestBase::TearDown();
  }
  static HWND Box() { return FindWindow("#32770", nullptr); }
  static void Press(int32_t id) {
    RECT r;
    GetWindowRect(GetDlgItem(Box(), id), &r);
    WinTestClick((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  }
};

TEST_F(ShownMessageBoxTest, ThePersonAnswersWithTheButtonsOrTheKeys) {
  struct Case {
    const char* name;
    UINT type;
    std::vector<Action> actions;
    int32_t answer;
  } cases[] = {
      {"a click on No", MB_YESNOCANCEL, {[] { Press(IDNO); }}, IDNO},
      {"Enter takes the default button", MB_OKCANCEL | MB_DEFBUTTON2, {[] { WinTestKeyStroke(VK_RETURN); }}, IDCANCEL},
      {"Escape answers a lone OK", MB_OK, {[] { WinTestKeyStroke(VK_ESCAPE); }}, IDOK},
      {"Escape is Cancel", MB_RETRYCANCEL, {[] { WinTestKeyStroke(VK_ESCAPE); }}, IDCANCEL},
      // Yes/No has no Cancel: Escape does nothing, then a click answers.
      {"Escape leaves a Yes/No box open", MB_YESNO, {[] { WinTestKeyStroke(VK_ESCAPE); }, [] { Press(IDNO); }}, IDNO},
      {"the display going away answers the default", MB_YESNO | MB_DEFBUTTON2, {}, IDNO},
  };
  const HWND owner = Top();
  for (const Case& c : cases) {
    Actions() = c.actions;
    EXPECT_EQ(MessageBox(owner, "Save the changes to \"Untitled\"?", "Zentora", c.type), c.answer) << c.name;
    EXPECT_EQ(Box(), 0u) << c.name << ": the box went";
    EXPECT_TRUE(IsWindowEnabled(owner)) << c.name << ": its owner is usable again";
    EXPECT_FALSE(WinTestMessageBoxes().back().scripted);
    EXPECT_EQ(WinTestMessageBoxes().back().answer, c.answer);
  }
}

TEST_F(ShownMessageBoxTest, TheBoxShowsItsTextAndCaptionOverADisabledOwner) {
  const HWND owner = Top();
  Actions() = {[] {
                 char text[128] = {};
                 GetWindowText(GetDlgItem(Box(), 0xFFFF), text, sizeof text);
                 EXPECT_STREQ(text, "Disk full.\nThe document was not saved.");
                 GetWindowText(Box(), text, sizeof text);
                 EXPECT_STREQ(text, "Zentora \"quoted\"");
                 EXPECT_FALSE(IsWindowEnabled(GetWindow(Box(), GW_OWNER))) << "the owner waits for the answer";
                 EXPECT_TRUE(IsWindowVisible(Box()));
               },
               [] { Press(IDOK); }};
  EXPECT_EQ(MessageBox(owner, "Disk full.\nThe document was not saved.", "Zentora \"quoted\"", MB_OK), IDOK);
  EXPECT_TRUE(Actions().empty());
  EXPECT_TRUE(IsWindowEnabled(owner));
}

}  // namespace
}  // namespace wintest
