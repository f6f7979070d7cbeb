// The Edit menu while a field is the gopher: cut, copy and clear follow the field's
// selection, paste the clipboard's text; a number field refuses paste while an
// animation plays.
#include "ControlsTestSupport.h"
#include "app/MainFrame.h"
#include "app/WindowProc.h"
#include "core/GlobVars.h"
#include "platform/korvath/Memory.h"
#include "ui/EEdit.h"
#include "ui/EReal.h"

namespace uitest {
namespace {

// One text field and one number field, because the two differ only in whether they paste during an
// animation.
const char* const kFieldsPane =
    "window Pane\n"
    "  kind modeless\n"
    "  bounds 100 100 499 399\n"
    "  item Name\n    kind edit\n    bounds 10 10 209 29\n  end\n"
    "  item Size\n    kind real\n    bounds 10 40 109 59\n  end\n"
    "end\n";

// Adds a desktop and the program's window classes to the fixture, so that a click can make a field
// the gopher and the commands can be asked for.
class FieldEditMenu : public ControlsFixture {
 protected:
  void SetUp() override {
    ControlsFixture::SetUp();
    ASSERT_TRUE(RegisterWindowClasses());
    desktop = CreateDesktop(nullptr, "Test");
    ASSERT_NE(desktop, nullptr);
    SetDesktop("test", desktop);
    LoadPane(kFieldsPane);
    OpenPane();
  }
  // Undoes SetUp backwards: the gopher is dropped before its window closes, and the desktop is
  // withdrawn before it is deleted.
  void TearDown() override {
    SetGopher("test", nullptr);
    // The last case leaves the animation playing, which would otherwise carry over into later
    // tests.
    SetAnimPlaying(0);
    if (pane != nullptr) CloseTemplateTree(pane);
    SetDesktop("test", nullptr);
    if (desktop != nullptr) desktop->Delete();
    // The window system is made afresh for the next test; the classes with it.
    UnregisterWindowClasses();
    ControlsFixture::TearDown();
  }
  // Null leaves the clipboard empty, since emptying comes before the test for text.
  void PutClipboardText(const char* text) {
    ASSERT_TRUE(OpenClipboard(0));
    EmptyClipboard();
    if (text != nullptr) {
      // CF_TEXT ends at a zero byte, so the terminator is copied too.
      const size_t n = std::strlen(text) + 1;
      const MemHandle h = MemGlobalAlloc(GMEM_MOVEABLE, static_cast<int32_t>(n));
      std::memcpy(MemHandleLock(h), text, n);
      MemHandleUnlock(h);
      // The clipboard owns the memory from here on, so it is not freed.
      SetClipboardData(CF_TEXT, static_cast<HANDLE>(h));
    }
    CloseClipboard();
  }

  CObject* desktop = nullptr;
};

// Each case sets selection, clipboard and animation afresh, so none depends on the one before.
TEST_F(FieldEditMenu, CutCopyAndPasteFollowTheFieldAndTheClipboard) {
  auto* name = Element<EEdit>("Name");
  auto* size = Element<EReal>("Size");
  ASSERT_NE(name, nullptr);
  ASSERT_NE(size, nullptr);
  SetWindowText(name->window, "Hello");
  struct Case {
    const char* what;
    EWindow* field;
    int32_t from, to;      // the selection made in the field
    const char* clipboard; // null: empty
    bool playing;
    bool cut, paste;
  };
  const Case cases[] = {
      {"text selected, text to paste", name, 0, 3, "x", false, true, true},
      {"nothing selected, empty clipboard", name, 2, 2, nullptr, false, false, false},
      {"a text field pastes while playing", name, 0, 5, "x", true, true, true},
      {"a number field pastes when still", size, 0, 3, "1", false, true, true},
      {"a number field does not paste while playing", size, 0, 3, "1", true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The click comes first because it moves the caret and would undo a selection already made.
    ClickOn(c.field->window);
    SendMessage(c.field->window, EM_SETSEL, static_cast<WPARAM>(c.from), c.to);
    PutClipboardText(c.clipboard);
    SetAnimPlaying(c.playing ? 1 : 0);
    EXPECT_EQ(GetGopher(), c.field);
    // Cut, copy and clear share one answer, the selection; 47 is paste and is checked apart.
    for (int32_t command : {45, 46, 48}) EXPECT_EQ(IsCommandAvailable(command), c.cut) << command;
    EXPECT_EQ(IsCommandAvailable(47), c.paste);
  }
}

}  // namespace
}  // namespace uitest
