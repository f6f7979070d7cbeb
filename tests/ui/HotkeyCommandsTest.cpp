// A hot-key field with the focus hands the commands given meanwhile to the active
// document's active view, and takes them back when it loses the focus.
#include <vector>

#include "ControlsTestSupport.h"
#include "app/EDocView.h"
#include "app/EDocumnt.h"
#include "ui/EHotkey.h"

namespace uitest {
namespace {

class RecordingView : public EDocView {
 public:
  void HandleCommand(int32_t command) override { commands.push_back(command); }
  std::vector<int32_t> commands;
};

const char* const kKeys =
    "window Pane\n"
    "  kind modeless\n"
    "  bounds 100 100 499 399\n"
    "  item Key\n    kind hotkey\n    bounds 10 10 109 29\n  end\n"
    "  item Other\n    kind edit\n    bounds 10 100 109 119\n  end\n"
    "end\n";

using HotkeyCommands = ControlsFixture;

TEST_F(HotkeyCommands, CommandsGoToTheActiveViewWhileTheFieldHasTheFocus) {
  LoadPane(kKeys);
  OpenPane();
  auto* field = Element<EHotkey>("Key");
  auto* other = Element<EWindow>("Other");
  ASSERT_NE(field, nullptr);
  ASSERT_NE(other, nullptr);
  SetFocus(other->window);
  WinTestPump();
  auto* view = CObject::New<RecordingView>();
  auto* document = CObject::New<EDocumnt>();
  ASSERT_NE(view, nullptr);
  ASSERT_NE(document, nullptr);
  DocSetActiveView(document, view);
  DocActivate(document, 1);
  ASSERT_EQ(GetActiveDocument(), document);

  struct Step {
    EWindow* focus;
    int32_t command;
    bool toView;
  };
  const Step steps[] = {{other, 76, false}, {field, 77, true}, {other, 78, false}, {field, 79, true}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.command);
    SetFocus(s.focus->window);
    WinTestPump();
    view->commands.clear();
    field->HandleCommand(s.command);
    EXPECT_EQ(view->commands, s.toView ? std::vector<int32_t>{s.command} : std::vector<int32_t>{});
  }
  // A view that has gone takes nothing: the command goes up as usual.
  DocActivate(document, 0);
  DocSetActiveView(document, nullptr);
  view->Delete();
  field->HandleCommand(80);
  document->Delete();
}

}  // namespace
}  // namespace uitest
