// One render folder, four render nodes as separate processes (whichever holds the
// folder lock is the master), a 24-frame job with its frames assembled into one
// animation file: every frame must arrive once, in order, also when a node is
// killed in the middle of its task and when a dead process left the lock file behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "netrender/NodeList.h"
#include "netrender/Submit.h"
#include "tests/netrender/FarmFrames.h"

namespace {

class FarmJobSource : public NetJobSource {
 public:
  ResultCode SaveDocumentCopy(const std::string& path) override { return SafeWriteFile(path, "farm document\r\n"); }
};

bool FarmFileExists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

class FarmTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zentora-farm-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder = std::string(pattern) + "/";
  }

  void TearDown() override {
    SafeWriteFile(folder + "stop", "");
    for (auto& [name, pid] : nodes) WaitOrKill(pid, 30000);
    nodes.clear();
    if (!HasFailure()) std::system(("rm -rf '" + folder + "'").c_str());
  }

  static void WaitOrKill(pid_t pid, int ms) {
    for (int waited = 0; waited < ms; waited += 20) {
      if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
      ::usleep(20000);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }

  void StartNode(const std::string& name, uint32_t nodeTimeoutMs) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const std::string timeout = std::to_string(nodeTimeoutMs);
      ::execl(NETRENDER_NODE_PROGRAM, NETRENDER_NODE_PROGRAM, folder.c_str(), name.c_str(), "100", "20",
              timeout.c_str(), "4000", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    nodes[name] = pid;
  }

  ResultCode Submit(int32_t frames) {
    RenderNode submitter;
    submitter.SetNetPath(folder.c_str());
    NetJobRequest request;
    request.jobNameText = "Farm.anim";
    request.frames = ComputeJobFrames(0, (frames - 1) / farm_frames::kFarmFramesPerSecond, 0, 0,
                                   farm_frames::kFarmFramesPerSecond);
    request.width = farm_frames::kFarmWidth;
    request.height = farm_frames::kFarmHeight;
    request.fileType = farm_frames::FarmWriterClass();
    request.extension = ".png";
    request.animationWriter = true;
    FarmJobSource source;
    return BuildNetworkJob(submitter, request, source);
  }

  // The jobs still queued, -1 when the queue cannot be read now.
  int32_t QueuedJobs() {
    JobQueue queue(folder);
    if (queue.LoadList(5000) != kNetOk) return -1;
    const auto n = static_cast<int32_t>(queue.CountLive());
    queue.Abandon();
    return n;
  }

  bool WaitForEmptyQueue(int seconds) {
    for (int i = 0; i < seconds * 10; ++i) {
      if (QueuedJobs() == 0) return true;
      ::usleep(100000);
    }
    return false;
  }

  // The nodes in the node list, -1 when it cannot be read now. Read under the folder
  // lock, as a node does: a node registering meanwhile must not find the list held.
  int32_t CountListedNodes() {
    bool read = false;
    const auto n = static_cast<int32_t>(ListedNodes(&read).size());
    return read ? n : -1;
  }
  std::vector<std::string> ListedNodes(bool* read) {
    RenderNode reader;
    reader.SetNetPath(folder.c_str());
    std::vector<std::string> names;
    *read = false;
    if (reader.LockFolder(5000) != kNetOk) return names;
    *read = reader.nodeList.LoadList(0) == kNetOk;
    for (size_t i = 0; i < reader.nodeList.Count(); ++i)
      if (const NodeRecord* r = reader.nodeList.Node(i)) names.push_back(r->name.Str());
    reader.nodeList.Abandon();
    reader.nodeList.assignments.Abandon();
    reader.UnlockFolder();
    return names;
  }

  // The node that holds an assignment now, "" when none does.
  std::string BusyNode() {
    TaskQList assignments;
    assignments.SetNetPath(folder);
    if (assignments.LoadList(5000) != kNetOk) return "";
    std::string name;
    for (size_t i = 0; i < assignments.Count() && name.empty(); ++i)
      if (const NetMessage* a = assignments.Assignment(i); a && nodes.count(a->nodeName.Str())) name = a->nodeName.Str();
    assignments.Abandon();
    return name;
  }

  void ExpectWholeAnimation(int32_t frames) {
    const std::string job = folder + "Farm/";
    bool complete = false;
    const auto entries = farm_frames::ReadAnimation(farm_frames::ReadWholeFile(job + "Farm.anim"), &complete);
    EXPECT_TRUE(complete);
    ASSERT_EQ(entries.size(), static_cast<size_t>(frames));
    for (int32_t i = 0; i < frames; ++i) {
      EXPECT_EQ(entries[static_cast<size_t>(i)].frame, i);
      EXPECT_EQ(farm_frames::DecodeFrame(entries[static_cast<size_t>(i)].png), i) << "frame " << i;
      // Assembled frames leave the folder; so do the job's document and task list.
      char name[32];
      std::snprintf(name, sizeof name, "Farm.%04d", i);
      EXPECT_FALSE(FarmFileExists(job + name)) << name;
    }
    EXPECT_FALSE(FarmFileExists(job + "job.mdl"));
    EXPECT_FALSE(FarmFileExists(job + "task.q"));
  }

  std::string folder;
  std::map<std::string, pid_t> nodes;
};

TEST_F(FarmTest, FourNodesRenderAndAssembleEveryFrameOnce) {
  for (const char* name : {"Master", "NodeB", "NodeC", "NodeD"}) StartNode(name, 600000);
  ASSERT_EQ(Submit(24), kNetOk);
  ASSERT_TRUE(WaitForEmptyQueue(240));
  ExpectWholeAnimation(24);
}

TEST_F(FarmTest, KilledNodesTaskGoesToAnotherNode) {
  for (const char* name : {"Master", "NodeB", "NodeC", "NodeD"}) StartNode(name, 2500);
  ASSERT_EQ(Submit(24), kNetOk);
  std::string victim;
  for (int i = 0; i < 600 && victim.empty(); ++i) {
    victim = BusyNode();
    if (victim.empty()) ::usleep(20000);
  }
  ASSERT_FALSE(victim.empty());
  ::kill(nodes[victim], SIGKILL);
  ::waitpid(nodes[victim], nullptr, 0);
  nodes.erase(victim);
  ASSERT_TRUE(WaitForEmptyQueue(240));
  ExpectWholeAnimation(24);
  // The dead node was taken off the node list.
  NodeList list;
  list.SetNetPath(folder);
  ASSERT_EQ(list.LoadList(5000), kNetOk);
  EXPECT_EQ(FindNodeByName(list, victim.c_str()), nullptr);
  list.Abandon();
  list.assignments.Abandon();
}

// A node dies idle before the job comes; then the process that holds the folder lock
// is killed again and again (and a new node started in its place): the dead idle
// node is timed out, and every frame is assembled once.
TEST_F(FarmTest, KillingAnIdleNodeAndTheLockHolderAgainAndAgainLosesNoFrame) {
  for (const char* name : {"Master", "NodeB", "NodeC", "NodeD", "Idle"}) StartNode(name, 6000);
  for (int i = 0; i < 600 && CountListedNodes() != 5; ++i) ::usleep(20000);
  ASSERT_EQ(CountListedNodes(), 5);
  ::kill(nodes["Idle"], SIGKILL);
  ::waitpid(nodes["Idle"], nullptr, 0);
  nodes.erase("Idle");
  ASSERT_EQ(Submit(24), kNetOk);
  int kills = 0;
  for (int round = 0; kills < 30 && round < 3000 && QueuedJobs() != 0; ++round) {
    const std::vector<uint8_t> text = farm_frames::ReadWholeFile(folder + "holder");
    const pid_t holder = static_cast<pid_t>(std::atol(std::string(text.begin(), text.end()).c_str()));
    std::string victim;
    for (const auto& [name, pid] : nodes)
      if (pid == holder) victim = name;
    if (victim.empty()) {
      ::usleep(5000);
      continue;
    }
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    nodes.erase(victim);
    ++kills;
    StartNode("Again" + std::to_string(kills), 6000);
    ::usleep(150000);
  }
  EXPECT_GE(kills, 10);
  ASSERT_TRUE(WaitForEmptyQueue(300));
  ExpectWholeAnimation(24);
  // Each frame was appended by one Assemble task, once.
  std::map<int, int> finished;
  std::ifstream log(folder + "log.txt");
  for (std::string line; std::getline(log, line);) {
    int task = -1;
    if (line.find(" finished job Farm task ") != std::string::npos &&
        std::sscanf(line.c_str() + line.find(" task ") + 6, "%d", &task) == 1)
      ++finished[task];
  }
  for (int task = 1; task < 48; task += 2) EXPECT_EQ(finished[task], 1) << "assemble task " << task;
  // The idle node was taken off the list and its mailboxes with it.
  bool idleListed = true;
  for (int i = 0; i < 300 && idleListed; ++i) {
    bool read = false;
    const std::vector<std::string> names = ListedNodes(&read);
    idleListed = !read || std::find(names.begin(), names.end(), "Idle") != names.end();
    if (idleListed) ::usleep(100000);
  }
  EXPECT_FALSE(idleListed);
  EXPECT_FALSE(FarmFileExists(folder + "Idle.in"));
}

// The job queue is cut inside its job under a running farm: the farm stops, each node
// says so once and nothing more, the file stays as it was cut; put back whole, the
// job is finished with every frame.
TEST_F(FarmTest, ADamagedJobQueueStopsTheFarmQuietlyUntilItIsRepaired) {
  for (const char* name : {"Master", "NodeB", "NodeC", "NodeD"}) StartNode(name, 600000);
  ASSERT_EQ(Submit(24), kNetOk);
  ::usleep(500000);
  RenderNode editor;
  editor.SetNetPath(folder.c_str());
  ASSERT_EQ(editor.LockFolder(5000), kNetOk);
  const std::vector<uint8_t> whole = farm_frames::ReadWholeFile(folder + "job.q");
  const std::string original(whole.begin(), whole.end());
  const std::string damaged = original.substr(0, original.size() - 5);
  ASSERT_EQ(SafeWriteFile(folder + "job.q", damaged), kNetOk);
  editor.UnlockFolder();
  auto count = [&](const char* text) {
    int n = 0;
    std::ifstream log(folder + "log.txt");
    for (std::string line; std::getline(log, line);) n += line.find(text) != std::string::npos ? 1 : 0;
    return n;
  };
  const int errorsBefore = count("error");
  ::usleep(2500000);
  const int told = count("job.q is damaged");
  ::usleep(2500000);
  EXPECT_GE(told, 1);
  EXPECT_LE(told, 4);
  EXPECT_EQ(count("job.q is damaged"), told);
  EXPECT_EQ(count("error"), errorsBefore);
  const std::vector<uint8_t> now = farm_frames::ReadWholeFile(folder + "job.q");
  EXPECT_EQ(std::string(now.begin(), now.end()), damaged);
  ASSERT_EQ(editor.LockFolder(5000), kNetOk);
  ASSERT_EQ(SafeWriteFile(folder + "job.q", original), kNetOk);
  editor.UnlockFolder();
  ASSERT_TRUE(WaitForEmptyQueue(240));
  ExpectWholeAnimation(24);
}

TEST_F(FarmTest, LockLeftByADeadProcessDoesNotStopTheFarm) {
  // A process dies holding the folder lock and the job queue, and leaves the
  // temporary file of a save it did not finish.
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    TextFile lock, queue;
    lock.OpenExclusive(folder + "sema.4", 0);
    queue.OpenExclusive(folder + "job.q", 0);
    ::pause();
    ::_exit(0);
  }
  ::usleep(200000);
  {
    TextFile probe;
    EXPECT_EQ(probe.OpenExclusive(folder + "sema.4", 0), kNetBusy);
  }
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  ASSERT_EQ(SafeWriteFile(folder + ".job.q.zsave-999999-1", "Version: 4\r\n"), kNetOk);
  for (const char* name : {"Master", "NodeB", "NodeC", "NodeD"}) StartNode(name, 600000);
  ASSERT_EQ(Submit(24), kNetOk);
  ASSERT_TRUE(WaitForEmptyQueue(240));
  ExpectWholeAnimation(24);
}

}  // namespace
