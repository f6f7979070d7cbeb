// The started program's render queue window (Scene > Render Queue...) shows the
// render folder's nodes and the jobs that are ready, and its buttons act on the job
// or node chosen in the lists; Render Folder... sets the folder the node uses.
#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <filesystem>
#include <string>
#include <vector>

#include "app/Preferences.h"
#include "netrender/Submit.h"
#include "netrender/front/NetFrontEnd.h"
#include "netrender/front/NetJobs.h"
#include "platform/korvath/VarSet.h"
#include "platform/win/CommonDialogs.h"
#include "platform/win/ControlDefs.h"
#include "platform/win/WinTest.h"
#include "app/MainFrame.h"
#include "app/Menu.h"
#include "app/Item.h"
#include "tests/app/ScriptBodyRun.h"
#include "tests/app/ScriptedProgramTest.h"

namespace {

// Texts in quotes live only inside word bodies.
int32_t RunBody(const std::string& body) {
  // The body gets a space of its own, given back whether or not the script failed. A result of -1
  // means no space was had; otherwise it is the script's own error, which the callers expect to be
  // 0.
  const int32_t space = IntrprtSpaceNew(4096);
  if (space == 0) return -1;
  const ScriptBodyOutcome out = RunScriptBody(body, space);
  IntrprtSpaceFree(space);
  return out.error;
}

// A Scene menu item chosen, as a click on it would.
int32_t ChooseSceneItem(const char* name) {
  // An unknown name, or a template that is not a menu item, gives 1 here, so the caller's check
  // for 0 fails instead of a null item being read.
  MenuItem* item = AsMenuItem(FindTemplateByName(name));
  if (item == nullptr) return 1;
  // SendMessage returns only when the command has been handled. A modal dialog opened by the item
  // has therefore run and closed by then, so its actions or answers must be queued before this
  // call.
  SendMessage(MainFrameWindow(), WM_COMMAND, item->command, 0);
  return 0;
}

// A rectangle's current frame queued as a job of the name on the folder.
std::string QueueScript(const std::string& folder, const std::string& name, const std::string& range = "0.0",
                        int32_t rangeMode = 1, int32_t format = 2) {
  // Two view points are snapped to scene points and used as opposite corners of the rectangle. The
  // end of the range is script text: "0.2" at ten frames a second gives frames at 0.0, 0.1 and
  // 0.2, while the default "0.0" gives one. A name that JobNameIsOk turns down skips the queueing
  // without a script error, so callers must look at the queue itself to tell whether a job was
  // made.
  return "long p[2]; real a[3]; real b[3]; real rng[3]; long extra[2]; long s; long k;\n"
         "SetMVarText(GetPrefs(), \"" + folder + "\", \"NetPath\"); NetRendPathChanged();\n"
         "p[0] = 60; p[1] = 40; s = Snap(p, a); p[0] = 200; p[1] = 120; s = Snap(p, b);\n"
         "k = MakeRectangle(a, b, 0); AttachObj(k, 0);\n"
         "rng[0] = 0.0; rng[1] = " + range + "; rng[2] = 0.0; extra[0] = 0; extra[1] = 0;\n"
         "SetRenderAnimVars1(rng, 2, " + std::to_string(rangeMode) + ", extra); SetRenderAnimVars2(" +
         std::to_string(format) + ", 10, 0, 0);\n"
         "if (JobNameIsOk(\"" + name + "\") == 1) { QueueNetworkJob(); }\n";
}

// Stands in for the open document while FillFarm builds jobs outside the running program: the
// "copy" is a few bytes of text, enough because those jobs are listed, moved and deleted but never
// rendered.
class QueueTestSource : public NetJobSource {
 public:
  ResultCode SaveDocumentCopy(const std::string& path) override { return SafeWriteFile(path, "doc\r\n"); }
};

// What the dialog actions saw, each in its turn.
struct QueueSeen {
  std::vector<std::string> jobs;
  std::vector<std::string> nodes;
  // An empty choice reads as -1 (LB_ERR), so starting at -2 keeps a look that never took place
  // from passing as "no job chosen".
  LRESULT jobSelection = -2;
  bool toTopEnabled = false;
  bool toBottomEnabled = true;
  bool deleteEnabled = false;
  // Starts as the opposite of what the test expects for a waiting job, so that check passes only
  // if the button was really read.
  bool resetEnabled = true;
  std::string caption;
};

// Reads a list box entry by entry, in the order shown.
std::vector<std::string> QueueLines(HWND dialog, int32_t list) {
  std::vector<std::string> lines;
  // A count of zero or below skips the loop and gives no lines rather than an error. The test
  // without a render folder relies on this when it asks a plain message for the job list.
  const LRESULT n = SendDlgItemMessage(dialog, list, LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < n; ++i) {
    // LB_GETTEXT takes no buffer size, so an entry must fit in 511 characters and its closing
    // zero.
    char text[512] = {};
    SendDlgItemMessage(dialog, list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
    lines.emplace_back(text);
  }
  return lines;
}

// Clicks the middle of a control as a mouse would. GetWindowRect already answers in screen
// coordinates, so none are converted: edges at 100 and 180 give x = 140.
void ClickQueueItem(HWND dialog, int32_t id) {
  RECT r{};
  GetWindowRect(GetDlgItem(dialog, id), &r);
  WinTestClick((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

// Chooses a list entry, counted from 0, by clicking its middle. LB_GETITEMRECT answers in the list
// box's own coordinates, so unlike in ClickQueueItem the point must go through ClientToScreen
// first. The entry has to be in view, or the click lands outside the box.
void ClickQueueEntry(HWND dialog, int32_t list, int32_t entry) {
  RECT item{};
  const HWND box = GetDlgItem(dialog, list);
  SendMessage(box, LB_GETITEMRECT, static_cast<WPARAM>(entry), reinterpret_cast<LPARAM>(&item));
  POINT p{(item.left + item.right) / 2, (item.top + item.bottom) / 2};
  ClientToScreen(box, &p);
  WinTestClick(p.x, p.y);
}

// Records the window's state for checks made after it has closed. The control ids are 1306 for the
// nodes, 1307 for the jobs, 1308 to top, 1309 to bottom, 1310 reset and 1311 delete. An action
// calls this before its own clicks, so what it sees is the result of the action before it.
void LookAtQueue(HWND dialog, QueueSeen* seen) {
  seen->jobs = QueueLines(dialog, 1307);
  seen->nodes = QueueLines(dialog, 1306);
  seen->jobSelection = SendDlgItemMessage(dialog, 1307, LB_GETCURSEL, 0, 0);
  seen->toTopEnabled = IsWindowEnabled(GetDlgItem(dialog, 1308)) != 0;
  seen->toBottomEnabled = IsWindowEnabled(GetDlgItem(dialog, 1309)) != 0;
  seen->deleteEnabled = IsWindowEnabled(GetDlgItem(dialog, 1311)) != 0;
  seen->resetEnabled = IsWindowEnabled(GetDlgItem(dialog, 1310)) != 0;
}

// Gives each test a fresh render folder on disk, shared by the program's own node, by the nodes
// and queues the test makes itself, and by the direct looks at files.
class NetQueueWindowInProgramTest : public ScriptedProgramTest {
 protected:
  void SetUp() override {
    ScriptedProgramTest::SetUp();
    char pattern[] = "/tmp/zentora-queue-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    // mkdtemp fills in the X's in place, so the pattern must be a writable array. The closing
    // slash is needed because paths are made by plain joining, as in folder + "First/task.q".
    folder = std::string(pattern) + "/";
  }
  void TearDown() override {
    std::filesystem::remove_all(folder);
    ScriptedProgramTest::TearDown();
  }

  // Two ready jobs, "First" then "Second", a third still being prepared, and a
  // registered node "Worker".
  void FillFarm() {
    // The jobs come from a node separate from the program's, so the window has to find them
    // through the folder alone.
    RenderNode submitter;
    submitter.SetNetPath(folder.c_str());
    submitter.timeouts.lockWait = 1000;
    QueueTestSource source;
    // The order of building is the order in the queue, which the window test's entry numbers
    // depend on.
    for (const char* name : {"First", "Second"}) {
      NetJobRequest request;
      request.jobNameText = name;
      request.frames = ComputeJobFrames(0, 1, 0, 0, 2);
      request.extension = ".bmp";
      ASSERT_EQ(BuildNetworkJob(submitter, request, source), kNetOk) << name;
    }
    // The lock is held from loading the list to closing it, so no other node can change the queue
    // between the read and the write. It is let go before the worker below needs the folder.
    ASSERT_EQ(submitter.LockFolder(1000), kNetOk);
    ASSERT_EQ(submitter.LoadList(0), kNetOk);
    JobRecord* job = nullptr;
    // This record is made by hand and gets a folder but no tasks, unlike the two built by
    // BuildNetworkJob. It takes a place in the queue, yet the window must leave it out.
    submitter.CreateJobRecord("Halfway", &job);
    ASSERT_EQ(submitter.MakeJobFolder(*job), kNetOk);
    ASSERT_EQ(submitter.CloseList(), kNetOk);
    submitter.UnlockFolder();
    worker.SetNetPath(folder.c_str());
    worker.SetServerName("Worker");
    worker.timeouts.lockWait = 1000;
    // Registers the node in the folder, which is what puts "Worker" in the window's node list. The
    // test that calls FillFarm must end this with ExitSlaveMode.
    ASSERT_EQ(worker.EnterSlaveMode({ClassId{}}), kNetOk);
  }

  // Reads the queue from the folder through a JobQueue of its own, so it shows what was really
  // stored and not what the program holds in memory. Jobs still being prepared are included. A
  // list that cannot be loaded also comes back empty.
  std::vector<std::string> QueuedNames() const {
    JobQueue queue(folder);
    std::vector<std::string> names;
    if (queue.LoadList(1000) != kNetOk) return names;
    for (size_t i = 0; i < queue.Count(); ++i)
      if (const JobRecord* j = queue.Job(i)) names.push_back(j->name.Str());
    // The list was only read, so it is let go with Abandon; CloseList is for keeping changes, as
    // in FillFarm.
    queue.Abandon();
    return names;
  }

  std::string folder;
  // A member and not a local of FillFarm, because it must still be registered when the window
  // lists it and when the test reads its inbox.
  RenderNode worker;
};

TEST_F(NetQueueWindowInProgramTest, TheWindowListsReadyJobsAndItsButtonsActOnTheChosenOne) {
  // A failed ASSERT inside FillFarm ends only FillFarm, so this wrapper is needed to stop the test
  // as well.
  ASSERT_NO_FATAL_FAILURE(FillFarm());
  EXPECT_EQ(Run("",
                [this](Applicat* app) {
                  Settle(app);
                  EXPECT_EQ(RunBody("SetMVarText(GetPrefs(), \"" + folder +
                                      "\", \"NetPath\"); NetRendPathChanged();"),
                            0);
                  // The dialog actions are lambdas without captures, so they can reach these only
                  // because they are static.
                  static QueueSeen opened, moved, deleted;
                  // The second job is chosen and moved to the top.
                  WinTestQueueDialogAction([](HWND dialog, void*) {
                    LookAtQueue(dialog, &opened);
                    // The entry must be chosen before the button is clicked: with no job chosen
                    // the job buttons are disabled, as the checks below confirm.
                    ClickQueueEntry(dialog, 1307, 1);
                    ClickQueueItem(dialog, 1308);
                  });
                  // It stays chosen; the first job, now second, is chosen and deleted.
                  WinTestQueueDialogAction([](HWND dialog, void*) {
                    LookAtQueue(dialog, &moved);
                    // After the move the list reads Second, First, so entry 1 is now "First".
                    ClickQueueEntry(dialog, 1307, 1);
                    ClickQueueItem(dialog, 1311);
                  });
                  // The node is told to stop; the window closes.
                  WinTestQueueDialogAction([](HWND dialog, void*) {
                    LookAtQueue(dialog, &deleted);
                    ClickQueueEntry(dialog, 1306, 0);
                    // Button 1317 sends the stop order to the node chosen on the line before, the
                    // worker being the only one listed.
                    ClickQueueItem(dialog, 1317);
                  });
                  // Closing comes last, since the menu command below does not return while the
                  // window is open.
                  WinTestQueueDialogAction([](HWND dialog, void*) { ClickQueueItem(dialog, IDOK); });
                  // The four queued actions run inside this call, one after another; everything
                  // after it checks what they recorded.
                  EXPECT_EQ(ChooseSceneItem("SceneRenderQueue"), 0);

                  // The job being prepared is not listed, so entries and queue places differ.
                  EXPECT_EQ(opened.jobs.size(), 2u);
                  // EXPECT does not leave the function, so the body returns by itself before
                  // indexing a list that is too short. The nonzero result also fails the outer
                  // check on Run.
                  if (opened.jobs.size() != 2u) return 1;
                  // rfind with position 0 tests only how the entry begins, leaving room for
                  // further text after the name.
                  EXPECT_EQ(opened.jobs[0].rfind("First", 0), 0u) << opened.jobs[0];
                  EXPECT_EQ(opened.jobs[1].rfind("Second", 0), 0u) << opened.jobs[1];
                  EXPECT_EQ(opened.jobSelection, -1);
                  EXPECT_FALSE(opened.deleteEnabled) << "no job chosen, no job button";
                  EXPECT_FALSE(opened.toTopEnabled);
                  EXPECT_EQ(opened.nodes.size(), 1u);
                  if (opened.nodes.size() != 1u) return 1;
                  EXPECT_EQ(opened.nodes[0].rfind("Worker", 0), 0u) << opened.nodes[0];

                  EXPECT_EQ(moved.jobs.size(), 2u);
                  if (moved.jobs.size() != 2u) return 1;
                  EXPECT_EQ(moved.jobs[0].rfind("Second", 0), 0u) << moved.jobs[0];
                  EXPECT_EQ(moved.jobSelection, 0) << "the moved job stays chosen";
                  // "Second" is now the first entry, so it can go no higher, but "First" is still
                  // below it.
                  EXPECT_FALSE(moved.toTopEnabled);
                  EXPECT_TRUE(moved.toBottomEnabled);
                  EXPECT_FALSE(moved.resetEnabled) << "nothing to reset in a waiting job";

                  EXPECT_EQ(deleted.jobs.size(), 1u);
                  if (deleted.jobs.size() != 1u) return 1;
                  EXPECT_EQ(deleted.jobs[0].rfind("Second", 0), 0u) << deleted.jobs[0];
                  // Traced through the queue: First, Second, Halfway becomes Second, First,
                  // Halfway after the move, and Second, Halfway after the deletion. The unlisted
                  // job keeps its place throughout.
                  EXPECT_EQ(QueuedNames(), (std::vector<std::string>{"Second", "Halfway"}));
                  // Deleting removes the job's task file as well as its record in the queue.
                  EXPECT_FALSE(std::filesystem::exists(folder + "First/task.q"));
                  // The node reads its stop order at its next look at the inbox.
                  worker.ProcessInbox();
                  EXPECT_TRUE(worker.GetUserAbort());
                  return 0;
                }),
            0);
  // Drops the flag that the stop order set, then undoes FillFarm's EnterSlaveMode while the folder
  // still exists; TearDown removes it.
  worker.ClearUserAbort();
  EXPECT_EQ(worker.ExitSlaveMode(), kNetOk);
}

TEST_F(NetQueueWindowInProgramTest, WithoutARenderFolderTheQueueSaysSoAndTheChosenFolderIsKept) {
  EXPECT_EQ(Run("",
                [this](Applicat* app) {
                  Settle(app);
                  EXPECT_EQ(RunBody("SetMVarText(GetPrefs(), \"\", \"NetPath\"); NetRendPathChanged();"), 0);
                  static QueueSeen told;
                  WinTestQueueDialogAction([](HWND dialog, void*) {
                    char caption[128] = {};
                    GetWindowText(dialog, caption, sizeof caption);
                    told.caption = caption;
                    told.jobs = QueueLines(dialog, 1307);
                    // The message is modal, so without this click the script below would never
                    // return.
                    ClickQueueItem(dialog, IDOK);
                  });
                  EXPECT_EQ(RunBody("NetEditJobQueue();"), 0);
                  EXPECT_EQ(told.caption, "Network Rendering") << "the no-folder message, not the queue";
                  EXPECT_TRUE(told.jobs.empty());

                  // The folder chooser asks, titled for the render folder; a folder that
                  // is not there is refused, the one chosen next is taken with its separator.
                  RenderNode* node = AppRenderNode();
                  EXPECT_NE(node, nullptr);
                  if (node == nullptr) return 1;
                  // The log may already hold earlier dialogs, so the checks below count from here.
                  // Two more entries prove that the chooser came up for the refused folder as well
                  // as for the accepted one.
                  const size_t asked = WinTestCommonDialogs().size();
                  WinTestQueueFolderAnswer(folder + "none");
                  EXPECT_EQ(ChooseSceneItem("SceneRenderFolder"), 0);
                  EXPECT_EQ(node->GetNetPath(), nullptr);
                  // The answer is given without its closing slash, so the comparison with folder
                  // below shows that the program added it.
                  WinTestQueueFolderAnswer(folder.substr(0, folder.size() - 1));
                  EXPECT_EQ(ChooseSceneItem("SceneRenderFolder"), 0);
                  EXPECT_EQ(WinTestCommonDialogs().size(), asked + 2);
                  for (size_t i = asked; i < WinTestCommonDialogs().size(); ++i) {
                    EXPECT_EQ(WinTestCommonDialogs()[i].kind, "folder");
                    EXPECT_EQ(WinTestCommonDialogs()[i].title, "Choose the network render folder");
                  }
                  EXPECT_STREQ(node->GetNetPath(), folder.c_str());
                  char stored[264] = {};
                  // The stored preference must agree with the node's path, since the path has to
                  // outlast the node's own copy.
                  EXPECT_EQ(GetVarValue(GetPrefs(), "NetPath", kVarTEXT, stored), 0);
                  EXPECT_EQ(stored, folder);

                  // A cancelled choice changes nothing.
                  WinTestQueueFolderAnswer("");
                  EXPECT_EQ(RunBody("ChangeNetPath(\"\");"), 0);
                  EXPECT_STREQ(node->GetNetPath(), folder.c_str());
                  return 0;
                }),
            0);
}

// A node renders the job's frame at the job's size, not its view's.
TEST_F(NetQueueWindowInProgramTest, ANodeRendersTheFrameAtTheJobsSize) {
  EXPECT_EQ(Run("",
                [this](Applicat* app) {
                  Settle(app);
                  EXPECT_EQ(RunBody(QueueScript(folder, "Sized")), 0);
                  RenderNode* node = AppRenderNode();
                  // A loaded list stays with the node until Abandon below.
                  if (node == nullptr || node->GetNetPath() == nullptr || node->LoadList(1000) != kNetOk) return 1;
                  const int32_t at = node->FindJobIndex("Sized");
                  const JobRecord* job = at >= 0 ? node->Job(static_cast<size_t>(at)) : nullptr;
                  EXPECT_NE(job, nullptr);
                  if (job == nullptr) return 2;
                  // The job pointer leads into the node's loaded list, so the values needed later
                  // are copied before Abandon lets that list go.
                  const JobRecord record(job->name.Get(), job->folder.Get(), 0, job->id);
                  node->Abandon();
                  TaskQueue tasks(record, folder, 1000);
                  // A placeholder would mean that the job's real task list was not read.
                  EXPECT_FALSE(tasks.IsPlaceholder());
                  const std::string jobFolder = node->JobFolderPath(record.folder.Get());
                  struct Case {
                    int32_t width, height;
                    ResultCode result;
                  };
                  // A size read from the folder beyond reach is refused, not allocated.
                  const Case cases[] = {{160, 90, kNetOk}, {97, 203, kNetOk}, {40000, 40000, kNetFailed},
                                        {-5, 90, kNetFailed}};
                  // A width of 97 makes 291 bytes of 24-bit pixels, which a bitmap row pads to
                  // 292, so it covers rows that do not end on a multiple of four. 40000 by 40000
                  // would need 4,800,000,000 bytes, more than 32 bits can count.
                  for (const Case& c : cases) {
                    // The size is changed only on the loaded tasks, so one queued job serves all
                    // the cases.
                    tasks.width = c.width;
                    tasks.height = c.height;
                    const std::string out = jobFolder + "sized.bmp";
                    // Removes the picture of the case before, so that it cannot be read as the
                    // result of this one.
                    std::filesystem::remove(out);
                    EXPECT_EQ(ProgramTaskRenderer().RenderFrameToFile(*node, out, jobFolder, record.id, tasks, 0.0),
                              c.result)
                        << c.width << " x " << c.height;
                    if (c.result != kNetOk) continue;
                    std::ifstream in(out, std::ios::binary);
                    const std::vector<uint8_t> bmp{std::istreambuf_iterator<char>(in), {}};
                    // The two headers of a bitmap take 14 + 40 = 54 bytes, so a file with pixels
                    // must be longer. The reads at 18 and 22 below also depend on this.
                    EXPECT_GT(bmp.size(), 54u);
                    if (bmp.size() <= 54) continue;
                    // Bitmap numbers are stored lowest byte first: CB 00 00 00 reads as 203. The
                    // top byte is made unsigned before its shift so that it cannot overflow a
                    // signed int.
                    auto at32 = [&](size_t i) {
                      return static_cast<int32_t>(bmp[i] | (bmp[i + 1] << 8) | (bmp[i + 2] << 16) |
                                                  (static_cast<uint32_t>(bmp[i + 3]) << 24));
                    };
                    EXPECT_EQ(at32(18), c.width);
                    // A bitmap stored top row first carries a negative height, so only the size of
                    // the number is compared.
                    EXPECT_EQ(std::abs(at32(22)), c.height);
                  }
                  ProgramTaskRenderer().CloseJobDocuments(1);
                  return 0;
                }),
            0);
}

// A job queued again over its folder asks first: Yes queues it anew, No leaves no job.
TEST_F(NetQueueWindowInProgramTest, QueueingOverAJobsFolderAsksFirst) {
  EXPECT_EQ(Run("",
                [this](Applicat* app) {
                  Settle(app);
                  EXPECT_EQ(RunBody(QueueScript(folder, "Again")), 0);
                  EXPECT_EQ(QueuedNames(), std::vector<std::string>{"Again"});
                  // The question is modal, so its answer must be waiting before the script runs.
                  WinTestQueueMessageBoxAnswer(IDYES);
                  EXPECT_EQ(RunBody(QueueScript(folder, "Again")), 0);
                  // The new job replaces the old one: there is one entry, not two of the same
                  // name.
                  EXPECT_EQ(QueuedNames(), std::vector<std::string>{"Again"});
                  TaskQueue tasks(JobRecord("Again", "Again", 0, 0), folder, 1000);
                  // The job has a single frame, so one live task shows that the earlier job's task
                  // was not kept beside the new one.
                  EXPECT_EQ(tasks.CountLive(), 1u);
                  EXPECT_FALSE(tasks.IsPlaceholder());
                  EXPECT_TRUE(std::filesystem::exists(folder + "Again/job.mdl"));
                  WinTestQueueMessageBoxAnswer(IDNO);
                  // The script still ends with 0 after No, because JobNameIsOk then does not give
                  // 1 and queueing is skipped.
                  EXPECT_EQ(RunBody(QueueScript(folder, "Again")), 0);
                  // The earlier job is gone too, not just the second one refused.
                  EXPECT_TRUE(QueuedNames().empty());
                  return 0;
                }),
            0);
}

// Describes a movie as ffprobe sees it, one "name=value" a line. Counting frames makes ffprobe
// read through the stream instead of relying on a count in the header. Error output is joined in,
// so a broken file or a missing tool shows up in the failed comparison. The path stands in single
// quotes and so must not contain one.
std::string ProbeNetMovie(const std::string& path) {
  const std::string command = "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                              "stream=width,height,r_frame_rate,nb_read_frames -of default=noprint_wrappers=1 '" +
                              path + "' 2>&1";
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    pclose(pipe);
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  // If the command could not be started this is empty, which matches none of the expected texts.
  return out;
}

// A movie job: each render task writes its frame as a movie of one frame, and the
// Assemble tasks, in frame order, join them into the job's movie.
TEST_F(NetQueueWindowInProgramTest, AMovieJobsFramesAreAssembledIntoItsMovie) {
  EXPECT_EQ(Run("",
                [this](Applicat* app) {
                  Settle(app);
                  // The range ends at 0.2 in range mode 2, which at ten frames a second makes
                  // three frames; format 1 asks for a movie where the default 2 gives a bitmap.
                  EXPECT_EQ(RunBody(QueueScript(folder, "Reel", "0.2", 2, 1)), 0);
                  EXPECT_EQ(QueuedNames(), std::vector<std::string>{"Reel"});
                  RenderNode* node = AppRenderNode();
                  if (node == nullptr) return 1;
                  TaskQueue tasks(JobRecord("Reel", "Reel", 0, 0), folder, 1000);
                  // A small size set on the loaded tasks, which the probes below must find in each
                  // frame file and in the joined movie.
                  tasks.width = 96;
                  tasks.height = 64;
                  const std::string jobFolder = folder + "Reel/";
                  std::vector<std::string> frames;
                  for (size_t i = 0; i < tasks.Count(); ++i) {
                    int32_t frame = 0;
                    double time = 0;
                    OwnedString scene, output;
                    // The list holds render and assemble tasks together. The parser turns down the
                    // other kind, so each of the two loops picks out its own.
                    if (!ParseRenderCommand(*tasks.Task(i), &frame, &time, &scene, &output)) continue;
                    frames.push_back(jobFolder + output.Str());
                    EXPECT_EQ(ProgramTaskRenderer().RenderFrameToFile(*node, frames.back(), jobFolder, 1, tasks, time),
                              kNetOk);
                    // Each frame file must already be a whole movie with the job's size and rate,
                    // because that is what the assembling step joins.
                    EXPECT_EQ(ProbeNetMovie(frames.back()),
                              "width=96\nheight=64\nr_frame_rate=10/1\nnb_read_frames=1");
                  }
                  EXPECT_EQ(frames.size(), 3u);
                  int32_t assembled = 0;
                  for (size_t i = 0; i < tasks.Count(); ++i) {
                    int32_t frame = 0;
                    OwnedString source, output;
                    if (!ParseAssembleCommand(*tasks.Task(i), &frame, &source, &output, "Reel")) continue;
                    EXPECT_EQ(output.Str(), "Reel.avi");
                    // The source is the frame file that a render task wrote above, so every frame
                    // has to be rendered before this loop starts.
                    EXPECT_EQ(ProgramTaskRenderer().AssembleFrame(*node, jobFolder + source.Str(), frame,
                                                                  jobFolder + output.Str(), tasks),
                              kNetOk);
                    // The movie is probed after each join, and the expected count grows with it:
                    // 1, then 2, then 3. A frame lost or written over would show at the step where
                    // it happened.
                    EXPECT_EQ(ProbeNetMovie(jobFolder + "Reel.avi"),
                              "width=96\nheight=64\nr_frame_rate=10/1\nnb_read_frames=" + std::to_string(++assembled));
                  }
                  EXPECT_EQ(assembled, 3);
                  // Joining uses up its source: a frame file is removed once it is in the movie.
                  for (const std::string& f : frames) EXPECT_FALSE(std::filesystem::exists(f)) << f;
                  // A frame file that is not a whole movie is not appended, and stays.
                  std::ofstream(jobFolder + "Bad.avi") << "RIFF";
                  EXPECT_EQ(ProgramTaskRenderer().AssembleFrame(*node, jobFolder + "Bad.avi", 3, jobFolder + "Reel.avi",
                                                                tasks),
                            kNetFailed);
                  EXPECT_TRUE(std::filesystem::exists(jobFolder + "Bad.avi"));
                  // The refused join must leave the movie as it was, still readable and with its
                  // three frames.
                  EXPECT_EQ(ProbeNetMovie(jobFolder + "Reel.avi"),
                            "width=96\nheight=64\nr_frame_rate=10/1\nnb_read_frames=3");
                  ProgramTaskRenderer().CloseJobDocuments(1);
                  return 0;
                }),
            0);
}

}  // namespace
