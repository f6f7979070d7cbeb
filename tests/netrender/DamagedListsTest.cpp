// The render folder's lists when something outside the farm damages them or a
// process dies in the middle of its work: a damaged list is refused whole and told
// once, a node that died idle goes, and the lists written together stay together.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "netrender/Mailbox.h"
#include "netrender/Submit.h"

namespace {

class DamagedSource : public NetJobSource {
 public:
  ResultCode SaveDocumentCopy(const std::string& path) override { return SafeWriteFile(path, "doc\r\n"); }
};

class DamagedRenderer : public TaskRenderer {
 public:
  ResultCode RenderFrameToFile(RenderNode&, const std::string& output, const std::string&, uint32_t, const TaskList&,
                               double) override {
    ++renders;
    return SafeWriteFile(output, "frame");
  }
  ResultCode AssembleFrame(RenderNode&, const std::string&, int32_t, const std::string&, const TaskList&) override {
    return kNetOk;
  }
  int renders = 0;
};

struct DamagedEvents {
  std::vector<std::string> notices;
  int errors = 0;
  std::vector<std::string> timedOut;
};

class DamagedListener : public NetListener {
 public:
  explicit DamagedListener(DamagedEvents* e) : events(e) {}
  ResultCode ListNotice(const std::string& text) override {
    events->notices.push_back(text);
    return kNetOk;
  }
  ResultCode ReportError(ResultCode) override {
    ++events->errors;
    return kNetOk;
  }
  ResultCode NodeTimedOut(const NodeRecord& node) override {
    events->timedOut.push_back(node.name.Str());
    return kNetOk;
  }
  DamagedEvents* events;
};

std::string DamagedFileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class DamagedListsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zentora-damaged-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder = std::string(pattern) + "/";
    node.SetNetPath(folder.c_str());
    node.SetServerName("Worker");
    node.SetRenderer(&renderer);
    node.SetListener(std::make_unique<DamagedListener>(&events));
    node.timeouts.lockWait = 1000;
  }
  void TearDown() override { std::system(("rm -rf '" + folder + "'").c_str()); }

  // A job of `frames` frames, 2 a second.
  void Queue(const char* name, int32_t frames) {
    NetJobRequest request;
    request.jobNameText = name;
    request.frames = ComputeJobFrames(0, (frames - 1) / 2.0, 0, 0, 2);
    request.extension = ".png";
    DamagedSource source;
    RenderNode submitter;
    submitter.SetNetPath(folder.c_str());
    ASSERT_EQ(BuildNetworkJob(submitter, request, source), kNetOk);
  }

  std::vector<std::string> QueuedJobNames() {
    JobQueue queue(folder);
    std::vector<std::string> names;
    if (queue.LoadList(1000) == kNetOk)
      for (size_t i = 0; i < queue.Count(); ++i)
        if (const JobRecord* j = queue.Job(i)) names.push_back(j->name.Str());
    queue.Abandon();
    return names;
  }

  std::string folder;
  DamagedRenderer renderer;
  DamagedEvents events;
  RenderNode node;
};

TEST_F(DamagedListsTest, EachRenderTaskNamesItsJobsFolderAsItsScene) {
  Queue("My scene", 3);
  TaskQueue tasks(JobRecord("My scene", "Myscene", 0, 0), folder, 1000);
  ASSERT_EQ(tasks.CountLive(), 3u);
  for (size_t i = 0; i < tasks.Count(); ++i) {
    OwnedString scene, output;
    ASSERT_TRUE(ParseRenderCommand(*tasks.Task(i), nullptr, nullptr, &scene, &output));
    EXPECT_EQ(scene.Str(), "Myscene");
  }
}

// Each list damaged in turn under a node that could render the jobs: nothing is
// rendered from it, the file keeps its bytes, the node tells it once and logs no
// error on every tick, and no job leaves the queue.
TEST_F(DamagedListsTest, ADamagedListIsRefusedWholeAndToldOnce) {
  struct Case {
    const char* what;
    const char* file;
    // The damaged bytes from the whole ones.
    std::string (*damage)(const std::string& whole);
    // Frames rendered meanwhile: those of the job whose own list is whole.
    int renders = 0;
    // Damaged before the node starts, so that its first reading meets it.
    bool beforeStart = false;
  } cases[] = {
      {"job.q cut inside its second job", "job.q", [](const std::string& w) { return w.substr(0, w.size() - 5); }},
      {"job.q overwritten", "job.q", [](const std::string&) { return std::string("\x89PNG\r\n\x1a\nnot a list"); }},
      {"job.q left with one line", "job.q", [](const std::string& w) { return w.substr(0, w.find('\n') + 1); }},
      {"job.q with a job id that is no number", "job.q",
       [](const std::string& w) { return w.substr(0, w.find("Later\r\n") + 7) + "zz\r\nLater\r\n0\r\n"; }},
      {"slave.lst cut inside its node", "slave.lst", [](const std::string& w) { return w.substr(0, w.size() / 2); }},
      {"task.q cut inside its second task", "First/task.q",
       [](const std::string& w) { return w.substr(0, w.size() - 10); }, 2},
      {"task.q cut before the node starts", "First/task.q",
       [](const std::string& w) { return w.substr(0, w.size() - 10); }, 2, true},
      {"job.q cut before the node starts", "job.q", [](const std::string& w) { return w.substr(0, w.size() - 5); }, 0,
       true},
      {"taskq.lst cut inside an assignment", "taskq.lst",
       [](const std::string&) { return std::string("Version: 4\r\nWorker\r\nFirst\r\n"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    Queue("First", 2);
    Queue("Later", 2);
    const std::string path = folder + c.file;
    std::string damaged;
    if (c.beforeStart) {
      damaged = c.damage(DamagedFileText(path));
      ASSERT_EQ(SafeWriteFile(path, damaged), kNetOk);
    }
    ASSERT_EQ(node.EnterSlaveMode({ClassId{}}), kNetOk);
    if (!c.beforeStart) {
      // The node's own entry is in the node list only once it has started.
      damaged = c.damage(DamagedFileText(path));
      ASSERT_EQ(SafeWriteFile(path, damaged), kNetOk);
    }
    for (int tick = 0; tick < 4; ++tick) node.SlaveTick();
    EXPECT_EQ(renderer.renders, c.renders);
    EXPECT_EQ(DamagedFileText(path), damaged);
    ASSERT_EQ(events.notices.size(), 1u);
    EXPECT_NE(events.notices[0].find(c.file), std::string::npos) << events.notices[0];
    EXPECT_EQ(events.errors, 0);
    node.ExitSlaveMode();
    EXPECT_EQ(DamagedFileText(path), damaged);
    if (std::string(c.file) != "job.q") {
      EXPECT_EQ(QueuedJobNames(), c.renders == 0 ? (std::vector<std::string>{"First", "Later"})
                                                 : (std::vector<std::string>{"First"}));
    }
    renderer.renders = 0;
    events = DamagedEvents{};
  }
}

// A node that cannot render the jobs watches the queue; the queue is emptied behind
// its back: each job that went is named.
TEST_F(DamagedListsTest, AJobQueueEmptiedBehindTheFarmsBackIsToldJobByJob) {
  Queue("First", 2);
  Queue("Later", 2);
  ASSERT_EQ(node.EnterSlaveMode({}), kNetOk);
  node.SlaveTick();
  EXPECT_TRUE(events.notices.empty());
  ASSERT_EQ(SafeWriteFile(folder + "job.q", ""), kNetOk);
  node.SlaveTick();
  node.SlaveTick();
  ASSERT_EQ(events.notices.size(), 2u);
  const std::string both = events.notices[0] + events.notices[1];
  EXPECT_NE(both.find("job First "), std::string::npos) << both;
  EXPECT_NE(both.find("job Later "), std::string::npos) << both;
  node.ExitSlaveMode();
}

// A node registers and dies without a word; a master's poll finds its stamp an hour
// old and takes it off the list, with or without a job queued, busy or not.
TEST_F(DamagedListsTest, ANodeThatDiedIsTimedOutWithOrWithoutAnAssignment) {
  struct Case {
    const char* what;
    bool job;
  } cases[] = {{"idle, no job", false}, {"idle, a job it cannot render", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    if (c.job) Queue("First", 2);
    {
      RenderNode dead;
      dead.SetNetPath(folder.c_str());
      dead.SetServerName("Dead");
      ASSERT_EQ(dead.EnterSlaveMode({}), kNetOk);
      uint8_t now[3];
      CurrentStampTime(now);
      const uint8_t old[3] = {now[0], now[1], static_cast<uint8_t>((now[2] + 23) % 24)};
      TextFile stamps;
      ASSERT_EQ(stamps.OpenShared(folder + "ping.bin"), kNetOk);
      stamps.SeekFile(3 * dead.nodeList.ownRecord->id);
      ASSERT_EQ(stamps.WriteRaw(old, 3), kNetOk);
      stamps.CloseFile();
    }  // gone without leaving slave mode
    node.timeouts.nodeTimeout = 60000;
    ASSERT_EQ(node.EnterSlaveMode({}), kNetOk);
    node.SlaveTick();
    EXPECT_EQ(events.timedOut, (std::vector<std::string>{"Dead"}));
    NodeList list;
    list.SetNetPath(folder);
    ASSERT_EQ(list.LoadList(1000), kNetOk);
    EXPECT_EQ(FindNodeByName(list, "Dead"), nullptr);
    EXPECT_NE(FindNodeByName(list, "Worker"), nullptr);
    list.Abandon();
    list.assignments.Abandon();
    EXPECT_FALSE(InboxHasMail(node, "Dead"));
    node.ExitSlaveMode();
    events = DamagedEvents{};
  }
}

// Lists written together: a process that died after recording its step has the step
// completed by the next one to take the lock; new contents it wrote without the
// record are not taken.
TEST_F(DamagedListsTest, ACommitRecordedByAProcessThatDiedIsCompletedByTheNextLock) {
  ASSERT_EQ(SafeWriteFile(folder + "job.q", "Version: 4\r\n"), kNetOk);
  ASSERT_EQ(SafeWriteFile(folder + "slave.lst", "Version: 4\r\n"), kNetOk);
  ASSERT_EQ(SafeWriteFile(folder + "job.q.commit", ""), kNetOk);
  ASSERT_EQ(SafeWriteFile(folder + "slave.lst.commit", "Version: 4\r\nstale\r\n"), kNetOk);
  ASSERT_EQ(SafeWriteFile(folder + "commit.lst", "job.q\r\n../outside\r\n"), kNetOk);
  ASSERT_EQ(node.TryLockFolder(), kNetOk);
  node.UnlockFolder();
  EXPECT_EQ(DamagedFileText(folder + "job.q"), "");
  EXPECT_EQ(DamagedFileText(folder + "slave.lst"), "Version: 4\r\n");
  EXPECT_FALSE(std::ifstream(folder + "commit.lst").good());
  EXPECT_FALSE(std::ifstream(folder + "job.q.commit").good());
}

// A task left Processing with no assignment of any node (its master died between the
// two lists) is given out again, and an assignment recorded for a node that never
// received it is given back by that node and rendered after all.
TEST_F(DamagedListsTest, TasksOrphanedByADeadMasterAreRenderedAfterAll) {
  struct Case {
    const char* what;
    bool recorded;
  } cases[] = {{"Processing without an assignment", false}, {"an assignment never sent", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    Queue("First", 1);
    ASSERT_EQ(node.EnterSlaveMode({ClassId{}}), kNetOk);
    ASSERT_EQ(node.LoadAll(), kNetOk);
    TaskQueue* q = node.JobTasks(0);
    ASSERT_NE(q, nullptr);
    q->Task(0)->state = kTaskProcessing;
    q->MarkModified();
    if (c.recorded) {
      const NetMessage held(node.nodeList.ownRecord->name.Get(), "First", "First", *q, 0);
      ASSERT_EQ(AddAssignment(node.nodeList, *node.nodeList.ownRecord, held), kNetOk);
    }
    node.SaveAll();
    for (int tick = 0; tick < 6 && renderer.renders == 0; ++tick) node.SlaveTick();
    EXPECT_EQ(renderer.renders, 1);
    node.SlaveTick();
    EXPECT_TRUE(QueuedJobNames().empty());
    node.ExitSlaveMode();
    renderer.renders = 0;
  }
}

}  // namespace
