// DoDialogReturn clicks the panel's default button, or its first button when none
// is the default, and nothing for a panel without buttons or a foreign id.
#include <string>

#include "ScriptBodyRun.h"
#include "UITestSupport.h"
#include "platform/korvath/ObjectRegistry.h"

namespace uitest {
namespace {

using DialogReturn = UIFixture;

const char* const kApplication =
    "languages \"English\"\napplication Test\n  screen 1024 768\n  windows\n    include \"Pane.zui\"\n  end\nend\n";

// The flags text is put between the second button's bounds and its "end", so it must be whole
// lines or empty. An empty text leaves the panel with no default button.
std::string Pane(const char* secondFlags) {
  return std::string(
             "window Pane\n"
             "  kind modeless\n"
             "  bounds 100 100 299 249\n"
             "  script\n"
             "void ClickFirst() { DoCommand(2001); }\n"
             "void ClickSecond() { DoCommand(2002); }\n"
             "  end-script\n"
             "  item First\n    kind button\n    bounds 10 10 89 33\n  end\n"
             "  item Second\n    kind button\n    bounds 100 10 179 33\n") +
         secondFlags + "  end\nend\n";
}

TEST_F(DialogReturn, ClicksTheDefaultButtonElseTheFirst) {
  const struct {
    const char* flags;
    int32_t command;
  } rows[] = {{"    flags shown default\n", 2002}, {"", 2001}};
  for (const auto& row : rows) {
    LoadUIDescription(CompileText({{"application.zui", kApplication}, {"Pane.zui", Pane(row.flags)}}, folder).c_str());
    ASSERT_FALSE(ErrAnyPending()) << PendingErrors();
    auto* pane = AsWndTmplt(FindTemplateByName("Pane"));
    ASSERT_NE(pane, nullptr);
    // Scripts name a panel by its registered number, so the template is registered before any
    // script can point at it.
    const std::string id = std::to_string(RegisterObject(pane));
    // Closed: no button to click.
    Host().gopherCommands.clear();
    EXPECT_EQ(RunScriptBody("DoDialogReturn(" + id + ");", 2).error, 0);
    EXPECT_TRUE(Host().gopherCommands.empty());
    pane->OpenAll();
    WinTestPump();
    // Cleared again so that commands sent while the panel opened don't count.
    Host().gopherCommands.clear();
    // Neither 0 nor 987654 names a panel. The list must hold exactly one command, so a click or an
    // error caused by either would show.
    EXPECT_EQ(RunScriptBody("DoDialogReturn(" + id + "); DoDialogReturn(0); DoDialogReturn(987654);", 2).error, 0);
    EXPECT_EQ(Host().gopherCommands, std::vector<int32_t>{row.command}) << row.flags;
    // The next row loads another panel of the same name, so this one's tree is closed first.
    CloseTemplateTree(static_cast<Link*>(GetTemplate()));
  }
}

}  // namespace
}  // namespace uitest
