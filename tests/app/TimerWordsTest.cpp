// Window timers of templates started and stopped from scripts: each tick runs the
// panel's Timer word, two timers run side by side with ids of their own, and
// TimerOff stops them all.
#include <string>

#include "ScriptBodyRun.h"
#include "UITestSupport.h"
#include "platform/korvath/ObjectRegistry.h"

namespace uitest {
namespace {

using TimerWords = UIFixture;

const char* const kApplication =
    "languages \"English\"\napplication Test\n  screen 1024 768\n  windows\n    include \"Pane.zui\"\n  end\nend\n";
const char* const kPane =
    "window Pane\n"
    "  kind modeless\n"
    "  bounds 100 100 299 249\n"
    "  script\n"
    "void TimerPane() { DoCommand(1010); }\n"
    "  end-script\n"
    "end\n";

int32_t RunText(const std::string& text) { return RunScriptBody(text, 2).error; }

TEST_F(TimerWords, TicksRunTheTimerWordUntilTimerOff) {
  LoadUIDescription(CompileText({{"application.zui", kApplication}, {"Pane.zui", kPane}}, folder).c_str());
  ASSERT_FALSE(ErrAnyPending()) << PendingErrors();
  auto* pane = AsWndTmplt(FindTemplateByName("Pane"));
  ASSERT_NE(pane, nullptr);
  const std::string id = std::to_string(RegisterObject(pane));
  // No panel yet: no timer.
  RunText("TimerOn(" + id + ", 100);");
  EXPECT_EQ(pane->heldIdBits, 0u);
  pane->OpenAll();
  ASSERT_NE(WintFirstInstance(pane), nullptr);
  WinTestPump();
  Host().gopherCommands.clear();
  EXPECT_EQ(RunText("TimerOn(" + id + ", 100); TimerOn(" + id + ", 300);"), 0);
  EXPECT_EQ(__builtin_popcount(pane->heldIdBits), 2);
  WinTestAdvanceClock(310);
  WinTestPump();
  // The 100 ms timer and the 300 ms timer both ticked.
  EXPECT_GE(Host().gopherCommands.size(), 2u);
  for (int32_t command : Host().gopherCommands) EXPECT_EQ(command, 1010);
  RunText("TimerOff(" + id + ");");
  EXPECT_EQ(pane->heldIdBits, 0u);
  Host().gopherCommands.clear();
  WinTestAdvanceClock(1000);
  WinTestPump();
  EXPECT_TRUE(Host().gopherCommands.empty());
}

}  // namespace
}  // namespace uitest
