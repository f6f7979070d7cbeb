// Jobs between the user's questions and a node leaving: the lists must stay true to
// what happened in the render folder meanwhile.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "netrender/Mailbox.h"
#include "netrender/Submit.h"

namespace {

// Submits jobs, lets nodes join, tick and leave, all in one process against a temporary render
// folder on disk, and then reads the lists back through fresh objects, so that the checks see what
// was saved and not what a node remembers. Several RenderNode objects on the same path play the
// different machines. Tests that edit the lists by hand follow one order: lock the folder, load
// the list, change it, close it to save, unlock. The folder path and the answer to the overwrite
// question are globals because the callback that uses them is a free function with no access to
// the fixture.
std::string gJobTestFolder;
int32_t gJobTestAnswer = 0;

// While the question is open another machine queues a job.
int32_t AskWhileAnotherJobArrives(const char*, const char*) {
  // This second node can take the folder lock only if the submitting node does not hold it while
  // it asks. A failed lock is not reported here; the tests notice it because "Other" is then
  // missing from the queue.
  RenderNode other;
  other.SetNetPath(gJobTestFolder.c_str());
  if (other.LockFolder(1000) == kNetOk) {
    if (other.LoadList(0) == kNetOk) {
      other.CreateJobRecord("Other", nullptr);
      other.CloseList();
    }
    other.UnlockFolder();
  }
  // With 1 the submission goes on over the existing folder; with 0 BuildNetworkJob returns
  // kNetCancelled.
  return gJobTestAnswer;
}

class JobSourceForTest : public NetJobSource {
 public:
  ResultCode SaveDocumentCopy(const std::string& path) override { return SafeWriteFile(path, "doc\r\n"); }
};

// While the document is written, the job is deleted from another machine's queue window.
class JobDeletedWhileSaved : public NetJobSource {
 public:
  ResultCode SaveDocumentCopy(const std::string& path) override {
    RenderNode other;
    other.SetNetPath(gJobTestFolder.c_str());
    other.timeouts.lockWait = 1000;
    if (other.LoadList(1000) == kNetOk) {
      const int32_t i = other.FindJobIndex("Scene");
      // The index is looked up first and the list let go before DeleteJob is called. FindJobIndex
      // gives -1 for an unknown name, which the cast to size_t would turn into a huge index, hence
      // the check.
      other.Abandon();
      if (i >= 0) other.DeleteJob(static_cast<size_t>(i));
    }
    // The save itself succeeds, so a failed submission can be put down to the deleted job and not
    // to the document.
    return SafeWriteFile(path, "doc\r\n");
  }
};

class NetJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zentora-jobs-XXXXXX";
    // mkdtemp writes the final name over the X's, so the pattern has to be a writable array and
    // not a pointer to a literal.
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    // The tests build paths by plain concatenation, such as folder + "Scene", and rely on this
    // slash.
    folder = std::string(pattern) + "/";
    gJobTestFolder = folder;
    ops.askOverwriteFolder = &AskWhileAnotherJobArrives;
    node.SetNetPath(folder.c_str());
    node.SetFrontEnd(&ops);
    node.timeouts.lockWait = 1000;
  }
  // Runs also when an ASSERT ended the test early, so a failing test leaves no folder behind.
  void TearDown() override { std::system(("rm -rf '" + folder + "'").c_str()); }

  NetJobRequest Request() {
    NetJobRequest request;
    request.jobNameText = "Scene";
    // Both ends of the range count: 0 to 1 s at 2 frames a second gives frames at 0, 0.5 and 1 s,
    // so three tasks.
    request.frames = ComputeJobFrames(0, 1, 0, 0, 2);
    request.extension = ".png";
    return request;
  }

  // Reads the queue file through its own JobQueue. A failed load gives an empty vector as well,
  // the same result as an empty queue.
  std::vector<std::string> QueuedNames() {
    JobQueue queue(folder);
    std::vector<std::string> names;
    if (queue.LoadList(1000) != kNetOk) return names;
    // Count covers slots, and the slot of a removed job yields null, so each one is tested before
    // its name is read.
    for (size_t i = 0; i < queue.Count(); ++i)
      if (const JobRecord* j = queue.Job(i)) names.push_back(j->name.Str());
    queue.Abandon();
    return names;
  }

  std::string folder;
  // Declared before node and therefore destroyed after it, so the pointer passed to SetFrontEnd
  // stays good for the node's whole life.
  NetFrontEndOps ops;
  RenderNode node;
  JobSourceForTest source;
};

TEST_F(NetJobTest, AJobQueuedDuringTheOverwriteQuestionIsKept) {
  // A folder with the job's name that is there beforehand is what brings up the overwrite
  // question.
  ASSERT_EQ(NetMakeFolder(folder + "Scene", false), kNetOk);
  gJobTestAnswer = 1;
  ASSERT_EQ(BuildNetworkJob(node, Request(), source), kNetOk);
  // The vectors compare in order: Scene stands ahead of Other, and the submission's later saves
  // have not dropped the job that came in between.
  EXPECT_EQ(QueuedNames(), (std::vector<std::string>{"Scene", "Other"}));
  TaskQueue tasks(JobRecord("Scene", "Scene", 0, 0), folder, 1000);
  EXPECT_EQ(tasks.CountLive(), 3u);  // 1 s at 2 frames a second
}

TEST_F(NetJobTest, DecliningTheOverwriteLeavesOnlyTheOtherJob) {
  ASSERT_EQ(NetMakeFolder(folder + "Scene", false), kNetOk);
  gJobTestAnswer = 0;
  EXPECT_EQ(BuildNetworkJob(node, Request(), source), kNetCancelled);
  EXPECT_EQ(QueuedNames(), (std::vector<std::string>{"Other"}));
  // A lock kept on the cancel path would shut every other machine out of the folder.
  EXPECT_FALSE(node.HoldsFolderLock());
}

TEST_F(NetJobTest, ANodeLeavingAfterItsFrameDoesNotGiveTheFrameBack) {
  struct Case {
    bool reported;
    int32_t state;
  };
  // Both cases start from a task in state processing. If the node reported it, the task must stay
  // complete; if not, leaving puts it back to waiting for another node.
  for (const Case c : {Case{true, kTaskComplete}, Case{false, kTaskWaiting}}) {
    RenderNode solo;
    solo.SetNetPath(folder.c_str());
    solo.SetServerName("Solo");
    ASSERT_EQ(solo.EnterSlaveMode({}), kNetOk);
    ASSERT_EQ(solo.LockFolder(1000), kNetOk);
    ASSERT_EQ(solo.LoadList(0), kNetOk);
    JobRecord* job = nullptr;
    solo.CreateJobRecord(c.reported ? "Done" : "Open", &job);
    // The job pointer refers to an entry of the loaded list, so name, folder and id are copied out
    // before the list is closed, and only the copy is used from then on.
    const JobRecord record(job->name.Get(), job->folder.Get(), 0, job->id);
    ASSERT_EQ(NetMakeFolder(folder + record.folder.Str(), true), kNetOk);
    TaskList list(record, folder);
    auto task = std::make_unique<TaskRecord>();
    SetRenderCommand(*task, 0, 0.0, "job.mdl", "Frame.0000");
    task->state = kTaskProcessing;
    list.Append(std::move(task));
    // The task was appended before the file was opened: OpenList only gets hold of task.q, and
    // CloseList writes what is in memory.
    ASSERT_EQ(list.OpenList(0), kNetOk);
    ASSERT_EQ(list.CloseList(), kNetOk);
    ASSERT_EQ(solo.CloseList(), kNetOk);
    // JobTasks below has nothing to return until the task lists of the loaded jobs have been read.
    solo.LoadJobTaskQueues(0);
    const int32_t index = solo.FindJobIndex(record.name.Get());
    ASSERT_GE(index, 0);
    const NetMessage held(solo.nodeList.ownRecord->name.Get(), record.name.Get(), record.folder.Get(),
                          *solo.JobTasks(static_cast<size_t>(index)), 0);
    ASSERT_EQ(solo.nodeList.LoadList(0), kNetOk);
    ASSERT_EQ(AddAssignment(solo.nodeList, *solo.nodeList.ownRecord, held), kNetOk);
    ASSERT_EQ(solo.nodeList.CloseList(), kNetOk);
    solo.UnlockFolder();
    if (c.reported) {
      // No tick or poll runs between this report and ExitSlaveMode, so the task has to end up
      // complete through these two calls alone.
      ASSERT_EQ(SendCompleted(solo, held), kNetOk);
    }

    ASSERT_EQ(solo.ExitSlaveMode(), kNetOk);
    TaskQueue after(record, folder, 1000);
    ASSERT_EQ(after.CountLive(), 1u);
    EXPECT_EQ(after.Task(0)->state, c.state) << record.name.Str();
    NodeList nodes;
    nodes.SetNetPath(folder);
    ASSERT_EQ(nodes.LoadList(1000), kNetOk);
    EXPECT_EQ(nodes.assignments.CountLive(), 0u);
    EXPECT_EQ(CountNodes(nodes), 0u);
    nodes.Abandon();
    // LoadList on the node list fills the assignments too, but they are a list of their own and
    // are let go separately.
    nodes.assignments.Abandon();
  }
}

int gJobTestLockDialogs = 0;

TEST_F(NetJobTest, TheTasksOfANodeThatIsGoneGoBackToWaiting) {
  ASSERT_EQ(node.LockFolder(1000), kNetOk);
  ASSERT_EQ(node.LoadList(0), kNetOk);
  JobRecord* job = nullptr;
  node.CreateJobRecord("Ghostly", &job);
  const JobRecord record(job->name.Get(), job->folder.Get(), 0, job->id);
  ASSERT_EQ(NetMakeFolder(folder + record.folder.Str(), true), kNetOk);
  TaskList list(record, folder);
  auto task = std::make_unique<TaskRecord>();
  SetRenderCommand(*task, 0, 0.0, "job.mdl", "Ghost.0000");
  task->state = kTaskProcessing;
  list.Append(std::move(task));
  ASSERT_EQ(list.OpenList(0), kNetOk);
  ASSERT_EQ(list.CloseList(), kNetOk);
  ASSERT_EQ(node.CloseList(), kNetOk);
  node.LoadJobTaskQueues(0);
  ASSERT_EQ(node.nodeList.LoadList(0), kNetOk);
  // The assignment names "Ghost", a node that was never registered, so the poll meets work held by
  // nobody.
  node.nodeList.assignments.Append(std::make_unique<NetMessage>("Ghost", "Ghostly", record.folder.Get(), *node.JobTasks(0), 0));
  ASSERT_EQ(node.nodeList.CloseList(), kNetOk);
  // Called with the folder lock still held. One poll has to do both things: drop the assignment
  // and set its task back from processing to waiting.
  node.MasterPoll();
  node.UnlockFolder();
  TaskQueue after(record, folder, 1000);
  ASSERT_EQ(after.CountLive(), 1u);
  EXPECT_EQ(after.Task(0)->state, kTaskWaiting);
  NodeList nodes;
  nodes.SetNetPath(folder);
  ASSERT_EQ(nodes.LoadList(1000), kNetOk);
  EXPECT_EQ(nodes.assignments.CountLive(), 0u);
  nodes.Abandon();
  nodes.assignments.Abandon();
}

TEST_F(NetJobTest, ATickThatCannotHaveTheLockOpensNoDialog) {
  ops.showLockError = [] { ++gJobTestLockDialogs; };
  node.SetServerName("Unattended");
  ASSERT_EQ(node.EnterSlaveMode({}), kNetOk);
  // Shortened only after EnterSlaveMode and restored before ExitSlaveMode, so that just the tick
  // gives up early.
  node.timeouts.lockWait = 50;
  TextFile other;
  // Holding sema.4 exclusively is holding the folder lock: LockFolder fails for everyone else
  // until the file is closed.
  ASSERT_EQ(other.OpenExclusive(folder + "sema.4", 0), kNetOk);
  gJobTestLockDialogs = 0;
  node.SlaveTick();
  EXPECT_EQ(gJobTestLockDialogs, 0);
  other.CloseFile();
  node.timeouts.lockWait = 1000;
  EXPECT_EQ(node.ExitSlaveMode(), kNetOk);
}

// Takes the place of real rendering: it counts frames and assemblies alike and reports success
// without writing a file, so tests can tell whether and how often a task was run.
class CountingJobRenderer : public TaskRenderer {
 public:
  ResultCode RenderFrameToFile(RenderNode&, const std::string&, const std::string&, uint32_t, const TaskList&,
                               double) override {
    ++renders;
    return kNetOk;
  }
  ResultCode AssembleFrame(RenderNode&, const std::string&, int32_t, const std::string&, const TaskList&) override {
    ++renders;
    return kNetOk;
  }
  int renders = 0;
};

TEST_F(NetJobTest, AnAssignmentCutShortIsNotRendered) {
  CountingJobRenderer renderer;
  node.SetRenderer(&renderer);
  node.SetServerName("Cut");
  ASSERT_EQ(node.EnterSlaveMode({}), kNetOk);
  ASSERT_EQ(node.LockFolder(1000), kNetOk);
  ASSERT_EQ(node.LoadList(0), kNetOk);
  node.CreateJobRecord("Job", nullptr);
  ASSERT_EQ(node.CloseList(), kNetOk);
  node.UnlockFolder();
  // The mailbox name is settled when the node registers and may differ from the server name, so it
  // is read from the node after EnterSlaveMode.
  const std::string inbox = folder + node.mailboxName.Str() + ".in";
  ASSERT_EQ(SafeWriteFile(inbox, "Assign task to node Cut\r\nCut\r\nJob\r\nJob\r\n"
                                 "File type: 5a3e0c11-7d2b-4c19-8e-61-2f-a4-c0-93-d7-5b\r\n0\r\n0\r\n"),
            kNetOk);
  node.ProcessInbox();
  EXPECT_EQ(renderer.renders, 0);
  // The refused message must still be used up, or the node would meet it again at its next look.
  EXPECT_FALSE(InboxHasMail(node, node.mailboxName.Get()));
  EXPECT_EQ(node.ExitSlaveMode(), kNetOk);
}


// A node alone on the farm is its own master: the task its poll gives it is rendered
// in the same tick, and the poll that reads the job's last frame removes the job, so
// two frames take two ticks.
TEST_F(NetJobTest, ALoneNodeRendersWhatItsOwnPollGivesItInTheSameTick) {
  CountingJobRenderer renderer;
  node.SetRenderer(&renderer);
  node.SetServerName("Alone");
  NetJobRequest request = Request();
  request.frames = ComputeJobFrames(0, 0.5, 0, 0, 2);
  ASSERT_EQ(request.frames.count, 2);
  // Submitted before the node enters slave mode, so the job is already waiting when the first tick
  // polls.
  ASSERT_EQ(BuildNetworkJob(node, request, source), kNetOk);
  ASSERT_EQ(node.EnterSlaveMode({ClassId{}}), kNetOk);
  node.SlaveTick();
  EXPECT_EQ(renderer.renders, 1);
  node.SlaveTick();
  EXPECT_EQ(renderer.renders, 2);
  EXPECT_TRUE(QueuedNames().empty());
  // With the queue empty, another tick must not render anything again.
  node.SlaveTick();
  EXPECT_EQ(renderer.renders, 2);
  EXPECT_EQ(node.ExitSlaveMode(), kNetOk);
}

// A submitter killed after the job's document is saved leaves its job with the
// placeholder task list: its description names a renderer, yet it holds no render
// task, and no node is given anything for it.
TEST_F(NetJobTest, AJobWhoseSubmitterDiedBeforeItsTasksIsGivenToNoNode) {
  ASSERT_EQ(node.LockFolder(1000), kNetOk);
  ASSERT_EQ(node.LoadList(0), kNetOk);
  JobRecord* job = nullptr;
  node.CreateJobRecord("Halfway", &job);
  const JobRecord record(job->name.Get(), job->folder.Get(), 0, job->id);
  ASSERT_EQ(node.MakeJobFolder(*job), kNetOk);
  ASSERT_EQ(node.CloseList(), kNetOk);
  node.UnlockFolder();
  const std::string jobFolder = node.JobFolderPath(record.folder.Get());
  ASSERT_EQ(source.SaveDocumentCopy(jobFolder + "job.mdl"), kNetOk);

  TextFile tasks;
  ASSERT_EQ(tasks.OpenShared(jobFolder + "task.q"), kNetOk);
  std::string text;
  for (std::string line; tasks.ReadLine(line) == kNetOk;) text += line + "\n";
  tasks.CloseFile();
  EXPECT_NE(text.find("Renderer: "), std::string::npos) << text;
  EXPECT_EQ(text.find("Render frame"), std::string::npos) << text;

  // A node able to render anything ticks as the farm's master.
  node.SetServerName("Idle");
  ASSERT_EQ(node.EnterSlaveMode({ClassId{}}), kNetOk);
  // The placeholder is only moments old, so neither of the two polls may hand the job out or
  // remove it.
  node.SlaveTick();
  node.SlaveTick();
  EXPECT_EQ(QueuedNames(), std::vector<std::string>{"Halfway"});
  NodeList nodes;
  nodes.SetNetPath(folder);
  ASSERT_EQ(nodes.LoadList(1000), kNetOk);
  EXPECT_EQ(nodes.assignments.CountLive(), 0u);
  nodes.Abandon();
  nodes.assignments.Abandon();
  TaskQueue after(record, folder, 1000);
  EXPECT_TRUE(after.IsPlaceholder());
  EXPECT_EQ(node.ExitSlaveMode(), kNetOk);
}

TEST_F(NetJobTest, AJobLeftAsAPlaceholderPastTheNodeTimeOutIsRemoved) {
  ASSERT_EQ(node.LockFolder(1000), kNetOk);
  ASSERT_EQ(node.LoadList(0), kNetOk);
  JobRecord* job = nullptr;
  node.CreateJobRecord("Halfway", &job);
  const JobRecord record(job->name.Get(), job->folder.Get(), 0, job->id);
  ASSERT_EQ(node.MakeJobFolder(*job), kNetOk);
  ASSERT_EQ(node.CloseList(), kNetOk);
  node.UnlockFolder();
  const std::string jobFolder = node.JobFolderPath(record.folder.Get());
  ASSERT_EQ(source.SaveDocumentCopy(jobFolder + "job.mdl"), kNetOk);
  // The submitter died an hour ago; a fresh placeholder beside it is kept.
  namespace fs = std::filesystem;
  // Setting the modification time back makes the placeholder look old without waiting. It has to
  // come after the last write to task.q, since another write would make it fresh again.
  fs::last_write_time(jobFolder + "task.q", fs::file_time_type::clock::now() - std::chrono::hours(1));
  ASSERT_EQ(node.LockFolder(1000), kNetOk);
  ASSERT_EQ(node.LoadList(0), kNetOk);
  // The pointer is reused for the new job, while record and jobFolder still describe Halfway.
  node.CreateJobRecord("Fresh", &job);
  ASSERT_EQ(node.MakeJobFolder(*job), kNetOk);
  ASSERT_EQ(node.CloseList(), kNetOk);
  node.UnlockFolder();

  node.SetServerName("Idle");
  ASSERT_EQ(node.EnterSlaveMode({ClassId{}}), kNetOk);
  node.SlaveTick();
  EXPECT_EQ(QueuedNames(), std::vector<std::string>{"Fresh"});
  // Removing the job means its files go too, not just its entry in the queue.
  EXPECT_FALSE(fs::exists(jobFolder + "task.q"));
  EXPECT_FALSE(fs::exists(jobFolder + "job.mdl"));
  EXPECT_EQ(node.ExitSlaveMode(), kNetOk);
}

TEST_F(NetJobTest, ASubmissionWhoseJobWasDeletedMeanwhileFailsAndWritesNoTasks) {
  JobDeletedWhileSaved deleting;
  // The deletion happens inside SaveDocumentCopy, when the job is already queued but its tasks are
  // not yet written, so the submission has to notice afterwards that its job is gone.
  EXPECT_EQ(BuildNetworkJob(node, Request(), deleting), kNetFailed);
  EXPECT_TRUE(QueuedNames().empty());
  // A task.q here would belong to a job that no list names.
  EXPECT_FALSE(std::filesystem::exists(folder + "Scene/task.q"));
}

}  // namespace
