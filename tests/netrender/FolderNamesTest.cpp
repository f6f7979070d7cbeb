// Names that become paths: task files, job folders and mailboxes as the shared lists
// give them, and names with nothing file-safe in them; and a mailbox left with a line
// cut short by a sender that died.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "netrender/Mailbox.h"

namespace {

std::string FolderNamesText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void FolderNamesPut(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Records what the node asks of the program's renderer.
class FolderNamesRenderer : public TaskRenderer {
 public:
  ResultCode RenderFrameToFile(RenderNode&, const std::string& outputPath, const std::string&, uint32_t,
                               const TaskList&, double) override {
    paths.push_back(outputPath);
    return kNetOk;
  }
  ResultCode AssembleFrame(RenderNode&, const std::string& sourcePath, int32_t, const std::string& outputPath,
                           const TaskList&) override {
    paths.push_back(sourcePath + " > " + outputPath);
    return kNetOk;
  }
  std::vector<std::string> paths;
};

class FolderNamesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zentora-names-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder = std::string(pattern) + "/";
    node.SetNetPath(folder.c_str());
    node.timeouts.openTimeout = 200;
    node.timeouts.lockWait = 200;
  }
  void TearDown() override { std::system(("rm -rf '" + folder + "'").c_str()); }

  std::string folder;
  RenderNode node;
};

TEST_F(FolderNamesTest, ATaskIsRenderedOrAssembledOnlyInsideItsJobFolder) {
  struct Case {
    bool render;
    const char* jobFolder;
    const char* source;  // assemble tasks only
    const char* output;
    ResultCode result;
    const char* asked;  // what the renderer was asked, "" for nothing
  };
  const Case cases[] = {
      {true, "Clip", "", "Clip.0000", kNetOk, "Clip/Clip.0000"},
      {true, "Clip", "", "My long scene.0007", kNetOk, "Clip/My long scene.0007"},
      {true, "Clip", "", "../../escape", kNetFailed, ""},
      {true, "Clip", "", "sub/frame", kNetFailed, ""},
      {true, "Clip", "", "..", kNetFailed, ""},
      {true, "Clip", "", "back\\slash", kNetFailed, ""},
      {true, "../up", "", "Clip.0000", kNetFailed, ""},
      {false, "Clip", "Clip.0001", "Clip.avi", kNetOk, "Clip/Clip.0001 > Clip/Clip.avi"},
      {false, "Clip", "../victim", "Clip.avi", kNetFailed, ""},
      {false, "Clip", "Clip.0001", "../../Clip.avi", kNetFailed, ""},
  };
  FolderNamesRenderer renderer;
  node.SetRenderer(&renderer);
  node.Append(std::make_unique<JobRecord>("Clip", "Clip", 0, 0x42));
  for (const Case& c : cases) {
    renderer.paths.clear();
    JobRecord job("Clip", c.jobFolder, 0, 0x42);
    TaskList tasks(job, folder);
    auto task = std::make_unique<TaskRecord>();
    if (c.render)
      SetRenderCommand(*task, 0, 0.0, "job.mdl", c.output);
    else
      SetAssembleCommand(*task, 1, c.source, c.output);
    tasks.Append(std::move(task));
    const NetMessage assignment("Worker", "Clip", c.jobFolder, tasks);
    EXPECT_EQ(node.RenderTask(assignment), c.result) << c.output;
    std::vector<std::string> want;
    if (const std::string asked = c.asked; !asked.empty()) {
      const size_t to = asked.find(" > ");
      want.push_back(to == std::string::npos ? folder + asked
                                             : folder + asked.substr(0, to) + " > " + folder + asked.substr(to + 3));
    }
    EXPECT_EQ(renderer.paths, want) << c.jobFolder << " " << c.source << " " << c.output;
  }
}

// A job folder or mailbox name in the shared lists that is not file-safe: the record
// is read past, so no path is ever made of it.
TEST_F(FolderNamesTest, AJobOrNodeWhoseNameIsNoFileSafeNameIsDroppedOnReading) {
  ASSERT_EQ(node.LockFolder(1000), kNetOk);
  ASSERT_EQ(node.LoadList(0), kNetOk);
  node.CreateJobRecord("Good", nullptr);
  ASSERT_EQ(node.CloseList(), kNetOk);
  node.UnlockFolder();
  std::string jobs = FolderNamesText(folder + "job.q");
  for (const char* bad : {"../x", "a/b", "", "TooLongName", "tab\there"})
    jobs += std::string("Evil\r\n00000007\r\n") + bad + "\r\n0\r\n";
  jobs += "Later\r\n00000009\r\nLater\r\n0\r\n";
  FolderNamesPut(folder + "job.q", jobs);
  JobQueue queue(folder);
  ASSERT_EQ(queue.LoadList(1000), kNetOk);
  EXPECT_EQ(queue.CountLive(), 2u);
  EXPECT_EQ(queue.FindJobIndex("Evil"), -1);
  EXPECT_GE(queue.FindJobIndex("Later"), 0) << "the records after a refused one are read";
  queue.Abandon();

  NodeList list;
  list.SetNetPath(folder);
  std::string name = "Alpha";
  ASSERT_EQ(RegisterNode(list, name, {}), kNetOk);
  std::string nodes = FolderNamesText(folder + "slave.lst");
  const size_t record = nodes.find("Alpha\r\nAlpha\r\n");
  ASSERT_NE(record, std::string::npos);
  std::string evil = nodes.substr(record);
  evil.replace(0, 14, "Evil\r\n../in\r\n");
  FolderNamesPut(folder + "slave.lst", nodes + evil);
  NodeList again;
  again.SetNetPath(folder);
  ASSERT_EQ(again.LoadList(1000), kNetOk);
  EXPECT_EQ(CountNodes(again), 1u);
  EXPECT_EQ(FindNodeByName(again, "Evil"), nullptr);
  EXPECT_NE(FindNodeByName(again, "Alpha"), nullptr);
  again.Abandon();
  again.assignments.Abandon();
}

// Names with no file-safe character, or only control characters besides, still give
// a job folder and a mailbox of their own.
TEST_F(FolderNamesTest, NamesWithNothingFileSafeGetAFolderAndAMailbox) {
  struct Case {
    const char* requested;
    const char* folder;
    const char* mailbox;
  };
  const Case cases[] = {{"***", "job", "node"}, {"\t\x01", "jo2", "nod2"}, {"\tTab", "Tab", "Tab"}};
  ASSERT_EQ(node.LockFolder(1000), kNetOk);
  ASSERT_EQ(node.LoadList(0), kNetOk);
  for (const Case& c : cases) {
    JobRecord* job = nullptr;
    ASSERT_EQ(node.CreateJobRecord(c.requested, &job), kNetOk);
    EXPECT_EQ(job->folder.Str(), c.folder);
    EXPECT_TRUE(IsFileSafeName(job->folder.Str(), 8));
    NodeList list;
    list.SetNetPath(folder);
    std::string name = c.requested;
    ASSERT_EQ(RegisterNode(list, name, {}), kNetOk);
    EXPECT_EQ(list.ownRecord->mailboxName.Str(), c.mailbox);
  }
  ASSERT_EQ(node.CloseList(), kNetOk);
  node.UnlockFolder();
  // Written and read back, every job and node is still there.
  JobQueue queue(folder);
  ASSERT_EQ(queue.LoadList(1000), kNetOk);
  EXPECT_EQ(queue.CountLive(), 3u);
  queue.Abandon();
  NodeList list;
  list.SetNetPath(folder);
  ASSERT_EQ(list.LoadList(1000), kNetOk);
  EXPECT_EQ(CountNodes(list), 3u);
  list.Abandon();
  list.assignments.Abandon();
}

// A sender that died mid-line left a piece without its line end: the next message,
// a line or an assignment, is not joined to it.
TEST_F(FolderNamesTest, AMessageAfterALineCutShortStandsOnItsOwnLine) {
  NodeRecord record;
  record.name.Set("Worker");
  record.mailboxName.Set("Box");
  FolderNamesPut(folder + "Box.in", "Stopping no");
  ASSERT_EQ(SendToNode(node, record, "Status request"), kNetOk);
  EXPECT_EQ(FolderNamesText(folder + "Box.in"), "Stopping no\r\nStatus request\r\n");
  OwnedString message;
  ASSERT_EQ(TakeFromInbox(node, "Box", message), kNetOk);
  EXPECT_EQ(message.Str(), "Stopping no");
  ASSERT_EQ(TakeFromInbox(node, "Box", message), kNetOk);
  EXPECT_TRUE(IsStatusRequest(message)) << message.Str();

  // An assignment after a piece: its first line is the assign line.
  FolderNamesPut(folder + "Box.in", "Cancel jo");
  JobRecord job("Clip", "Clip", 0, 0x42);
  TaskList tasks(job, folder);
  auto task = std::make_unique<TaskRecord>();
  SetRenderCommand(*task, 0, 0.0, "job.mdl", "Clip.0000");
  tasks.Append(std::move(task));
  ASSERT_EQ(SendAssignment(node, record, NetMessage("Worker", "Clip", "Clip", tasks)), kNetOk);
  ASSERT_EQ(TakeFromInbox(node, "Box", message), kNetOk);
  EXPECT_EQ(message.Str(), "Cancel jo");
  ASSERT_EQ(PeekInbox(node, "Box", message), kNetOk);
  EXPECT_TRUE(IsAssignTask(message)) << message.Str();
  // A mailbox whose last line is whole gets no empty line.
  FolderNamesPut(folder + "Box.in", "Status request\r\n");
  ASSERT_EQ(SendToNode(node, record, "Status request"), kNetOk);
  EXPECT_EQ(FolderNamesText(folder + "Box.in"), "Status request\r\nStatus request\r\n");
}

}  // namespace
