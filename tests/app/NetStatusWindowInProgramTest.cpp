// The started program as a render node: its status window names the node, says
// what the node does with each task of a queued job, and ends slave mode when it is
// closed or the node is told to stop.
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "model/EscapeCheck.h"
#include "netrender/Mailbox.h"
#include "netrender/RenderNode.h"
#include "netrender/front/NetFrontEnd.h"
#include "netrender/front/NetJobs.h"
#include "platform/win/ControlDefs.h"
#include "platform/win/WinTest.h"
#include "tests/app/ScriptBodyRun.h"
#include "tests/app/ScriptedProgramTest.h"

namespace {

int32_t RunStatusBody(const std::string& body) {
  const int32_t space = IntrprtSpaceNew(4096);
  if (space == 0) return -1;
  const ScriptBodyOutcome out = RunScriptBody(body, space);
  IntrprtSpaceFree(space);
  return out.error;
}

// The folder and node name set, and a rectangle's current frame queued as a job.
std::string StatusQueueScript(const std::string& folder, const std::string& name) {
  return "long p[2]; real a[3]; real b[3]; real rng[3]; long extra[2]; long s; long k;\n"
         "SetMVarText(GetPrefs(), \"" + folder + "\", \"NetPath\"); NetRendPathChanged();\n"
         "SetMVarText(GetPrefs(), \"Studio\", \"ServerName\");\n"
         "p[0] = 60; p[1] = 40; s = Snap(p, a); p[0] = 200; p[1] = 120; s = Snap(p, b);\n"
         "k = MakeRectangle(a, b, 0); AttachObj(k, 0);\n"
         "rng[0] = 0.0; rng[1] = 0.0; rng[2] = 0.0; extra[0] = 0; extra[1] = 0;\n"
         "SetRenderAnimVars1(rng, 2, 1, extra); SetRenderAnimVars2(2, 10, 0, 0);\n"
         "if (JobNameIsOk(\"" + name + "\") == 1) { QueueNetworkJob(); }\n";
}

// The window's four lines as one look saw them.
struct StatusLook {
  std::string status, job, task, node;
};

std::string StatusItem(HWND dialog, int32_t id) {
  char text[512] = {};
  GetDlgItemText(dialog, id, text, static_cast<int32_t>(sizeof text));
  return text;
}

std::vector<StatusLook> gLooks;
std::string gCaption;

// Each look lets the node's timer run out once, so the next tick comes before it.
void LookAndWait(HWND dialog, void*) {
  gLooks.push_back({StatusItem(dialog, 1300), StatusItem(dialog, 1301), StatusItem(dialog, 1302),
                    StatusItem(dialog, 1304)});
  char caption[128] = {};
  GetWindowText(dialog, caption, sizeof caption);
  gCaption = caption;
  WinTestAdvanceClock(7000);
}

void ClickStop(HWND dialog, void*) {
  RECT r{};
  GetWindowRect(GetDlgItem(dialog, IDCANCEL), &r);
  WinTestClick((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

// Another machine's queue window tells the node "Studio" to stop.
std::string gStopFolder;
void StopStudioAndWait(HWND dialog, void*) {
  RenderNode other;
  other.SetNetPath(gStopFolder.c_str());
  other.timeouts.lockWait = 1000;
  if (other.RefreshNetLists(false) == kNetOk)
    for (size_t i = 0; i < other.nodeList.Count(); ++i)
      if (const NodeRecord* r = other.nodeList.Node(i); r != nullptr && r->name.Str() == "Studio") other.StopNode(i);
  LookAndWait(dialog, nullptr);
}

class NetStatusWindowInProgramTest : public ScriptedProgramTest {
 protected:
  void SetUp() override {
    ScriptedProgramTest::SetUp();
    char pattern[] = "/tmp/zentora-status-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder = std::string(pattern) + "/";
    gLooks.clear();
    gCaption.clear();
  }
  void TearDown() override {
    std::filesystem::remove_all(folder);
    ScriptedProgramTest::TearDown();
  }
  std::string folder;
};

TEST_F(NetStatusWindowInProgramTest, TheStatusWindowFollowsTheNodeThroughATask) {
  EXPECT_EQ(Run("",
                [this](Applicat* app) {
                  Settle(app);
                  EXPECT_EQ(RunStatusBody(StatusQueueScript(folder, "Shot")), 0);
                  ProgramTaskRenderer().CloseJobDocuments(1);
                  for (int32_t i = 0; i < 16; ++i) WinTestQueueDialogAction(LookAndWait);
                  WinTestQueueDialogAction(ClickStop);
                  EXPECT_EQ(RunStatusBody("NetEnterSlaveMode();"), 0);
                  return 0;
                }),
            0);
  EXPECT_EQ(gCaption, "Render Node");
  ASSERT_EQ(gLooks.size(), 16u);
  // Before the first tick the window waits; the first tick names the node.
  EXPECT_EQ(gLooks[0].status, "Waiting for work");
  EXPECT_EQ(gLooks[0].node, "");
  EXPECT_EQ(gLooks[1].node, "Node: Studio");
  // The task is shown done with its job and frame, then the next idle tick says
  // the node waits and empties the task lines.
  size_t done = gLooks.size();
  for (size_t i = 0; i < gLooks.size(); ++i)
    if (gLooks[i].status == "Done") {
      done = i;
      break;
    }
  ASSERT_LT(done, gLooks.size()) << "the task was never shown done";
  EXPECT_EQ(gLooks[done].job, "Job: Shot");
  EXPECT_NE(gLooks[done].task.find(" frame 0"), std::string::npos) << gLooks[done].task;
  EXPECT_EQ(gLooks.back().status, "Waiting for work");
  EXPECT_EQ(gLooks.back().job, "");
  EXPECT_EQ(gLooks.back().task, "");
  EXPECT_TRUE(std::filesystem::exists(folder + "Shot")) << "the job folder";
  // Slave mode ended with the window: the node left the node list.
  RenderNode reader;
  reader.SetNetPath(folder.c_str());
  ASSERT_EQ(reader.nodeList.LoadList(1000), kNetOk);
  EXPECT_EQ(reader.nodeList.Count(), 0u);
  reader.nodeList.CloseList();
}

// Told to stop, the node closes its window and leaves slave mode; without a render
// folder slave mode does not start and the no-folder message is shown instead.
TEST_F(NetStatusWindowInProgramTest, AStopOrderClosesTheWindowAndNoFolderKeepsItShut) {
  gStopFolder = folder;
  EXPECT_EQ(Run("",
                [this](Applicat* app) {
                  Settle(app);
                  EXPECT_EQ(RunStatusBody("SetMVarText(GetPrefs(), \"" + folder +
                                          "\", \"NetPath\"); NetRendPathChanged();"
                                          "SetMVarText(GetPrefs(), \"Studio\", \"ServerName\");"),
                            0);
                  WinTestQueueDialogAction(StopStudioAndWait);
                  // Left for the next window when the stop closes this one.
                  WinTestQueueDialogAction(LookAndWait);
                  EXPECT_EQ(RunStatusBody("NetEnterSlaveMode();"), 0);
                  EXPECT_EQ(gLooks.size(), 1u) << "the window stayed open after the stop order";
                  EXPECT_EQ(gCaption, "Render Node");
                  EXPECT_EQ(RunStatusBody("SetMVarText(GetPrefs(), \"\", \"NetPath\"); NetRendPathChanged();"
                                          "NetEnterSlaveMode();"),
                            0);
                  EXPECT_EQ(gCaption, "Network Rendering") << "the no-folder message";
                  return 0;
                }),
            0);
  RenderNode reader;
  reader.SetNetPath(folder.c_str());
  ASSERT_EQ(reader.nodeList.LoadList(1000), kNetOk);
  EXPECT_EQ(reader.nodeList.Count(), 0u) << "the node is still listed";
  reader.nodeList.CloseList();
}

// While the node renders, the abort poll hears the node's stop, and Escape marks it.
TEST_F(NetStatusWindowInProgramTest, TheAbortPollHearsTheNodeAndEscapeStopsIt) {
  EXPECT_EQ(Run("",
                [this](Applicat* app) {
                  Settle(app);
                  RenderNode* node = AppRenderNode();
                  EXPECT_NE(node, nullptr);
                  if (node == nullptr) return 1;
                  node->SetNetPath(folder.c_str());
                  node->SetServerName("Studio");
                  EXPECT_EQ(node->EnterSlaveMode({ClassId{}}), kNetOk);
                  const auto poll = [] {
                    ResetEscape();
                    WinTestAdvanceClock(2000);
                    return CheckEscape();
                  };
                  EXPECT_EQ(poll(), 0);
                  node->SetUserAbort();
                  EXPECT_EQ(poll(), 1) << "a stop order read by the node stops the render";
                  node->ClearUserAbort();
                  EXPECT_EQ(poll(), 0);
                  WinTestKeyStroke(VK_ESCAPE);
                  EXPECT_EQ(poll(), 1);
                  EXPECT_TRUE(node->GetUserAbort()) << "Escape during a render ends slave mode";
                  node->ClearUserAbort();
                  ResetEscape();
                  EXPECT_EQ(node->ExitSlaveMode(), kNetOk);
                  return 0;
                }),
            0);
}

}  // namespace
