// The render folder's files, lists and mailboxes on their own, without running nodes.
#include <gtest/gtest.h>
#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "netrender/Mailbox.h"
#include "netrender/Submit.h"

namespace {

// Checks one by one the pieces that nodes share through the render folder: text files and their
// locking, job, task and node lists, time stamps, mailboxes, and the text of commands and
// messages. Two helpers read and write raw file bytes without going through the lists, so a test
// can plant a damaged or foreign file and compare exactly what is left, line ends included. The
// main fixture gives each test a temporary folder and short waits; a derived one adds a job with
// four tasks in memory for the message tests. Lists are loaded, changed and closed in that order,
// and closing is what puts the changes on disk. The tests of commands, frame ranges and class ids
// need no folder.
std::string FolderFileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces the whole file. The stream is a temporary that ends with the statement, so the text is
// flushed and the file closed before the caller opens it. Binary mode keeps each \r\n as written.
void PutFolderFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

class RenderFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zentora-folder-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder = std::string(pattern) + "/";
    node.SetNetPath(folder.c_str());
    // Several tests expect a busy file or a refused lock; short waits keep them from stalling the
    // run.
    node.timeouts.openTimeout = 200;
    node.timeouts.lockWait = 200;
  }
  void TearDown() override { std::system(("rm -rf '" + folder + "'").c_str()); }

  // Names in the folder that start with a dot: left-over temporary files of saves.
  int HiddenFiles() {
    int n = 0;
    DIR* dir = ::opendir(folder.c_str());
    while (const dirent* e = ::readdir(dir)) n += e->d_name[0] == '.' && std::string(e->d_name) != "." && std::string(e->d_name) != ".." ? 1 : 0;
    ::closedir(dir);
    return n;
  }

  std::string folder;
  RenderNode node;
};

TEST_F(RenderFolderTest, LinesAreReadInPiecesAndALastLineWithoutItsEndIsDelivered) {
  PutFolderFile(folder + "lines", std::string(300, 'x') + "\r\nlast");
  TextFile file;
  ASSERT_EQ(file.OpenExclusive(folder + "lines", 0), kNetOk);
  std::string line;
  ASSERT_EQ(file.ReadLine(line), kNetOk);
  // A line is handed over in pieces of at most 256 characters: 300 come as 256 and then 44. Both
  // calls return kNetOk, so the code alone does not tell a reader that the line goes on.
  EXPECT_EQ(line.size(), 256u);
  ASSERT_EQ(file.ReadLine(line), kNetOk);
  EXPECT_EQ(line, std::string(44, 'x'));
  ASSERT_EQ(file.ReadLine(line), kNetOk);
  // A last line without \r\n still counts as a line and returns kNetOk; only the call after it
  // gives kNetEnd.
  EXPECT_EQ(line, "last");
  EXPECT_EQ(file.ReadLine(line), kNetEnd);
  file.CloseFile();
}

TEST_F(RenderFolderTest, HexBlockIsTwoDigitsPerByte) {
  TextFile out;
  out.OpenMemory();
  // The block is written as its byte count on one line and the digits on the next. Both bytes are
  // above 0x7F, so printing them as signed values would give more than two digits each and break
  // the format.
  ASSERT_EQ(out.WriteHexBlock({0x80, 0xFF}), kNetOk);
  EXPECT_EQ(out.MemoryBytes(), "2\r\n80ff\r\n");
  PutFolderFile(folder + "hex", out.MemoryBytes());
  TextFile in;
  ASSERT_EQ(in.OpenExclusive(folder + "hex", 0), kNetOk);
  std::vector<uint8_t> block;
  ASSERT_EQ(in.ReadHexBlock(block), kNetOk);
  EXPECT_EQ(block, (std::vector<uint8_t>{0x80, 0xFF}));
  in.CloseFile();
}

TEST_F(RenderFolderTest, AHeldFileIsBusyAndTheFolderLockFailsWithoutWaiting) {
  TextFile holder;
  ASSERT_EQ(holder.OpenExclusive(folder + "sema.4", 0), kNetOk);
  TextFile other;
  // The hold works between two TextFile objects of one process as well, which is what lets these
  // tests play several machines.
  EXPECT_EQ(other.OpenExclusive(folder + "sema.4", 0), kNetBusy);
  // A busy file gives kNetBusy, but LockFolder turns it into kNetFailed, at once with 0 and after
  // a short wait with 100.
  EXPECT_EQ(node.LockFolder(0), kNetFailed);
  EXPECT_EQ(node.LockFolder(100), kNetFailed);
  holder.CloseFile();
  // Once the holder has closed the file, the first try succeeds without any waiting.
  EXPECT_EQ(node.LockFolder(0), kNetOk);
  node.UnlockFolder();
}

TEST_F(RenderFolderTest, AFileReplacedWhileHeldIsOpenedAnew) {
  PutFolderFile(folder + "list", "old\r\n");
  TextFile holder;
  ASSERT_EQ(holder.OpenExclusive(folder + "list", 0), kNetOk);
  // The holder puts new contents in place: the path now names a file nobody holds.
  ASSERT_EQ(holder.ReplaceContents("new\r\n"), kNetOk);
  TextFile next;
  ASSERT_EQ(next.OpenExclusive(folder + "list", 0), kNetOk);
  std::string line;
  ASSERT_EQ(next.ReadLine(line), kNetOk);
  // Reading "old" here would mean the opener had got the file that the path no longer names, and
  // its changes would be lost.
  EXPECT_EQ(line, "new");
  next.CloseFile();
  // Replacing contents goes through a temporary file, which must not stay behind.
  EXPECT_EQ(HiddenFiles(), 0);
}

TEST_F(RenderFolderTest, ListsLoadEmptyRefuseOtherVersionsAndAreRewrittenWithoutHoles) {
  JobQueue queue(folder);
  // A file of no length is an empty list and not one of a wrong version.
  PutFolderFile(folder + "job.q", "");
  ASSERT_EQ(queue.LoadList(0), kNetOk);
  EXPECT_EQ(queue.Count(), 0u);
  // Closing rewrites the file, so the next text is planted only after it.
  queue.CloseList();
  PutFolderFile(folder + "job.q", "Version: 3\r\n");
  EXPECT_EQ(queue.LoadList(0), kNetWrongVersion);
  // A refused load must leave the file as it was, since other programs may still be using that
  // version.
  EXPECT_EQ(FolderFileText(folder + "job.q"), "Version: 3\r\n");

  // A missing file also loads as an empty list, so the first machine to use a folder needs no
  // setup step.
  ASSERT_EQ(::unlink((folder + "job.q").c_str()), 0);
  ASSERT_EQ(queue.LoadList(0), kNetOk);
  queue.Append(std::make_unique<JobRecord>("One", "One", 0, 1));
  queue.Append(std::make_unique<JobRecord>("Two", "Two", 0, 2));
  ASSERT_EQ(queue.CloseList(), kNetOk);
  ASSERT_EQ(queue.LoadList(0), kNetOk);
  // The saved file holds just "Two", which is at index 0 after the reload. An index is therefore
  // not good across a save and a new load.
  queue.RemoveAt(0);
  ASSERT_EQ(queue.CloseList(), kNetOk);
  JobQueue again(folder);
  ASSERT_EQ(again.LoadList(0), kNetOk);
  ASSERT_EQ(again.Count(), 1u);
  EXPECT_EQ(again.Job(0)->name.Str(), "Two");
  again.CloseList();
  EXPECT_EQ(HiddenFiles(), 0);
}

TEST_F(RenderFolderTest, JobIdsComeFromTheGeneratorAndADamagedIndexIsRefused) {
  JobQueue queue(folder);
  queue.generatorIndex = 5;
  // Entry i holds 0x100 + i, so each changed entry can be traced. With the index at 5 the id is
  // entry 5, 0x105, and that value is XORed into the entries 17 and 23 places further on, wrapping
  // at 32.
  for (uint32_t i = 0; i < 32; ++i) queue.generator[i] = 0x100u + i;
  EXPECT_EQ(queue.NextJobId(), 0x105u);
  EXPECT_EQ(queue.generator[22], 0x116u ^ 0x105u);  // (5 + 17) mod 32
  EXPECT_EQ(queue.generator[28], 0x11Cu ^ 0x105u);  // (5 + 23) mod 32
  // The index moves on by one, and the entry that was handed out keeps its own value.
  EXPECT_EQ(queue.generatorIndex, 6u);
  EXPECT_EQ(queue.generator[5], 0x105u);

  // The index line is hexadecimal: 00000020 is 32, one past the last entry, 31. Taking it would
  // make the next job id come from outside the generator's table, so the load is refused although
  // all 32 entries are there.
  std::string text = "Version: 4\r\n00000020\r\n";
  for (int i = 0; i < 32; ++i) text += "00000001\r\n";
  PutFolderFile(folder + "job.q", text);
  EXPECT_EQ(queue.LoadList(0), kNetFailed);
}

TEST_F(RenderFolderTest, JobNamesAreFoundWithoutRegardToCaseAndMinimumMemoryOnlyRises) {
  JobQueue queue(folder);
  queue.Append(std::make_unique<JobRecord>("Scene", "Scene", 100, 7));
  EXPECT_EQ(queue.FindJobIndex("SCENE"), 0);
  EXPECT_EQ(queue.FindJobIndex("Other"), -1);
  // 50 is below the present 100 and changes nothing; 300 is above it and is taken. The name is
  // matched without regard to case here too.
  queue.RaiseJobMinMemory("scene", 50);
  EXPECT_EQ(queue.Job(0)->minMemory, 100u);
  queue.RaiseJobMinMemory("scene", 300);
  EXPECT_EQ(queue.Job(0)->minMemory, 300u);
}

TEST_F(RenderFolderTest, ATaskListBusyForAMomentKeepsItsJobAndAnEmptyOneDropsIt) {
  JobRecord busy("Busy", "Busy", 0, 1), empty("Empty", "Empty", 0, 2);
  ASSERT_EQ(NetMakeFolder(folder + "Busy", false), kNetOk);
  ASSERT_EQ(NetMakeFolder(folder + "Empty", false), kNetOk);
  TaskList tasks(busy, folder);
  auto task = std::make_unique<TaskRecord>();
  SetRenderCommand(*task, 0, 0.0, "job.mdl", "Busy.0000");
  tasks.Append(std::move(task));
  ASSERT_EQ(tasks.OpenList(0), kNetOk);
  ASSERT_EQ(tasks.CloseList(), kNetOk);
  PutFolderFile(folder + "Empty/task.q", "");
  node.Append(std::make_unique<JobRecord>("Busy", "Busy", 0, 1));
  node.Append(std::make_unique<JobRecord>("Empty", "Empty", 0, 2));
  // Another machine using the list at this moment is played by holding the file, so the load with
  // no wait finds it busy.
  TextFile holder;
  ASSERT_EQ(holder.OpenExclusive(folder + "Busy/task.q", 0), kNetOk);
  node.LoadJobTaskQueues(0);
  EXPECT_NE(node.Job(0), nullptr);
  // A busy list says nothing about its tasks, so that job is kept; an empty one is known to have
  // none, so its job goes.
  EXPECT_EQ(node.Job(1), nullptr);
  // The dropped job leaves a null slot and nothing moves up, so an index still means the same job
  // in the queue and in taskQueues.
  ASSERT_EQ(node.taskQueues.size(), 2u);
  EXPECT_EQ(node.FindJobIndex("Busy"), 0);
  holder.CloseFile();
}

TEST_F(RenderFolderTest, NodeNamesAreUniqueIgnoringCaseAndEveryNameGetsAMailbox) {
  struct Case {
    const char* requested;
    const char* name;
    const char* mailbox;
  };
  // The cases build on each other in one folder, so their order matters. A name already taken,
  // ignoring case, gets ":2", ":3" and so on. A mailbox name has at most eight characters and
  // leaves out blanks and signs: "Render Node 7" becomes "RenderNo". If that is taken, a digit
  // replaces the last character, giving "RenderN2". A name with nothing usable falls back to
  // "node", then "nod2".
  const Case cases[] = {{"Alpha", "Alpha", "Alpha"},           {"Alpha", "Alpha:2", "Alph2"},
                        {"alpha", "alpha:3", "alph3"},         {"Render Node 7", "Render Node 7", "RenderNo"},
                        {"Render Node 7", "Render Node 7:2", "RenderN2"}, {"***", "***", "node"},
                        {"*/*", "*/*", "nod2"}};
  for (const Case& c : cases) {
    NodeList list;
    list.SetNetPath(folder);
    // RegisterNode writes the name it settled on back into this string, so it must be a variable
    // of its own for each case.
    std::string name = c.requested;
    ASSERT_EQ(RegisterNode(list, name, {}), kNetOk) << c.requested;
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(list.ownRecord->mailboxName.Str(), c.mailbox);
  }
  NodeList list;
  list.SetNetPath(folder);
  ASSERT_EQ(list.LoadList(0), kNetOk);
  EXPECT_EQ(CountNodes(list), 7u);
  list.CloseList();
}

TEST_F(RenderFolderTest, NodeIdsFillTheLowestFreeSlot) {
  NodeList list;
  list.SetNetPath(folder);
  std::string a = "A", b = "B", c = "C";
  ASSERT_EQ(RegisterNode(list, a, {}), kNetOk);
  // Copied, because the next RegisterNode on the same list makes ownRecord stand for B.
  NodeRecord first = *list.ownRecord;
  ASSERT_EQ(RegisterNode(list, b, {}), kNetOk);
  ASSERT_EQ(list.LoadList(0), kNetOk);
  // RegisterNode loads and saves the list by itself, while RemoveNodeById works on a list that the
  // caller has loaded and closes afterwards.
  ASSERT_EQ(RemoveNodeById(list, first), kNetOk);
  ASSERT_EQ(list.CloseList(), kNetOk);
  ASSERT_EQ(RegisterNode(list, c, {}), kNetOk);
  // A had id 0 and B has 1. With A gone, C gets 0 again and not 2.
  EXPECT_EQ(list.ownRecord->id, 0);
}

TEST_F(RenderFolderTest, PickNodeTakesTheSmallestMemoryAboveTheMinimum) {
  ClassId writer;
  writer.data1 = 42;
  TaskList job;
  job.fileTypeKind = 2;
  job.fileType = writer;
  TaskRecord task;
  SetRenderCommand(task, 1, 0.0, "job.mdl", "Scen0001.png");
  for (uint32_t minimum : {100u, 300u}) {
    NodeListFile free;
    // With a minimum of 100, 64 is too small, and 128 wins over 256 although 256 comes first and
    // would do. With 300 none is enough.
    for (uint32_t memory : {256u, 64u, 128u}) {
      auto r = std::make_unique<NodeRecord>();
      r->name.Set("N" + std::to_string(memory));
      r->platform = kNodePlatformWin;
      r->memory = memory;
      r->classIds = {writer};
      free.Append(std::move(r));
    }
    NodeRecord picked;
    const bool found = PickNode(free, minimum, &picked, task, job);
    if (minimum == 100) {
      ASSERT_TRUE(found);
      EXPECT_EQ(picked.memory, 128u);
      // The chosen node is copied out and taken off the free list, three going down to two, so it
      // cannot be picked a second time.
      EXPECT_EQ(free.CountLive(), 2u);
    } else {
      EXPECT_FALSE(found);
    }
  }
  TaskRecord assemble;
  SetAssembleCommand(assemble, 1, "Scen0001.png", "clip.avi");
  NodeRecord any;
  any.platform = kNodePlatformWin;
  any.classIds = {writer};
  any.longNames = 1;
  // Having the platform, the job's class and longNames set is not enough for the assemble task of
  // this job.
  EXPECT_FALSE(NodeCanRunTask(assemble, any, job));
}

TEST_F(RenderFolderTest, StampsAgeInSecondsAcrossMidnight) {
  NodeList list;
  list.SetNetPath(folder);
  NodeRecord record;
  record.id = 1;
  // Each node has three bytes, seconds, minutes and hours, at three times its id, so id 1 uses the
  // second group. The lengths are given because a literal starting with a zero byte would
  // otherwise make an empty string.
  PutFolderFile(folder + "ping.bin", std::string("\0\0\0", 3) + std::string("\x3a\x3b\x17", 3));  // 23:59:58
  const uint8_t soon[3] = {1, 0, 0};                                                           // 00:00:01
  // From 23:59:58 to 00:00:01 is 3 s: within 5000 ms, beyond 2000 ms. Without the wrap at midnight
  // the age would come out negative or close to a day.
  EXPECT_FALSE(PingStampExpired(list, soon, record, 5000, false));
  EXPECT_TRUE(PingStampExpired(list, soon, record, 2000, false));
  // The same 3 s against 2000 ms does not expire the stamp when the last argument is true.
  EXPECT_FALSE(PingStampExpired(list, soon, record, 2000, true));
  const uint8_t later[3] = {59, 9, 0};  // ten minutes and a second on
  // 00:09:59 is 601 s after the stamp, just over the 600000 ms allowed.
  EXPECT_TRUE(PingStampExpired(list, later, record, 600000, false));
  // A node written now is fresh; one beyond the file's end is never timed out.
  ASSERT_EQ(WritePingStamp(folder, 1), kNetOk);
  uint8_t now[3];
  CurrentStampTime(now);
  EXPECT_FALSE(PingStampExpired(list, now, record, 5000, false));
  // Slot 9 would start at byte 27, far past the two slots in the file. Even a limit of 0 does not
  // expire a node that has no stamp.
  record.id = 9;
  EXPECT_FALSE(PingStampExpired(list, now, record, 0, false));
}

TEST_F(RenderFolderTest, TakingAMessageLeavesTheRestAndALastLineWithoutItsEnd) {
  PutFolderFile(folder + "Box.in", "one\r\ntwo\r\nthree");
  OwnedString message;
  ASSERT_EQ(TakeFromInbox(node, "Box", message), kNetOk);
  EXPECT_EQ(message.Str(), "one");
  // Only the first line is taken, and the rest goes back byte for byte, still without an end on
  // its last line.
  EXPECT_EQ(FolderFileText(folder + "Box.in"), "two\r\nthree");
  ASSERT_EQ(TakeFromInbox(node, "Box", message), kNetOk);
  ASSERT_EQ(TakeFromInbox(node, "Box", message), kNetOk);
  EXPECT_EQ(message.Str(), "three");
  EXPECT_FALSE(InboxHasMail(node, "Box"));
  // An emptied inbox answers kNetEnd, as a reader at the end of a file does, so having no mail can
  // be told from a failure.
  EXPECT_EQ(TakeFromInbox(node, "Box", message), kNetEnd);
  EXPECT_EQ(HiddenFiles(), 0);
}

// A job of four Render tasks in the node's lists, and an assignment of one of them.
class RenderFolderAnswerTest : public RenderFolderTest {
 protected:
  void SetUp() override {
    // Has to come first, since it makes the folder that the task queue below is built with.
    RenderFolderTest::SetUp();
    node.Append(std::make_unique<JobRecord>("Clip", "Clip", 0, 0x1234));
    JobRecord job("Clip", "Clip", 0, 0x1234);
    auto q = std::make_unique<TaskQueue>(job, folder);
    for (int32_t i = 0; i < 4; ++i) {
      auto t = std::make_unique<TaskRecord>();
      SetRenderCommand(*t, i, i / 24.0, "job.mdl", ("Clip." + std::to_string(i)).c_str());
      t->number = i;
      q->Append(std::move(t));
    }
    // The job and its tasks are both put at index 0 by hand, because the two are matched by
    // position. Nothing is written to disk.
    node.taskQueues.push_back(std::move(q));
    record.name.Set("Worker");
    record.mailboxName.Set("Worker");
  }
  // The argument is an index into the job's queue, which in this fixture equals the task's number.
  NetMessage Assignment(size_t task) { return NetMessage("Worker", "Clip", "Clip", *node.JobTasks(0), task); }
  NodeRecord record;
};

TEST_F(RenderFolderAnswerTest, AResultCountsOnlyForItsOwnTasks) {
  const NetMessage task1 = Assignment(1), task2 = Assignment(2);
  // The node reports task 2 first; the master waits for task 1.
  PutFolderFile(folder + "Worker.out", SetCompletedText(node, task2) + "\r\n" + SetCancelText(task2) + "\r\n" +
                                           SetCompletedText(node, task1) + "\r\nlater\r\n");
  // A value that no answer here carries, so the 0 checked below must have been set by the call.
  ResultCode code = 99;
  ASSERT_TRUE(WaitTaskResult(node, record, task1, &code, true));
  EXPECT_EQ(code, 0);
  // The answer stays until the lists are saved; what came before it is gone.
  EXPECT_EQ(FolderFileText(folder + "Worker.out"), SetCompletedText(node, task1) + "\r\nlater\r\n");
  // With false the answer itself is taken out as well, while the line after it is left for a later
  // read.
  ASSERT_TRUE(WaitTaskResult(node, record, task1, &code, false));
  EXPECT_EQ(FolderFileText(folder + "Worker.out"), "later\r\n");

  PutFolderFile(folder + "Worker.out", SetErrorText(task2, 10) + "\r\n" + SetErrorText(task1, 12) + "\r\n");
  ASSERT_TRUE(WaitTaskResult(node, record, task1, &code, false));
  // The error 10 belongs to task 2 and is passed over; task 1 gets its own 12.
  EXPECT_EQ(code, 12);
}

TEST_F(RenderFolderAnswerTest, AnAcceptNamesTheFolderAndTheTasksWithTheirStates) {
  NetMessage a = Assignment(3);
  const OwnedString accept(SetAcceptText(node, a).c_str());
  EXPECT_EQ(accept.Str(), "Accept job Clip task 3");
  EXPECT_TRUE(ParseAccept(accept, node, a));
  // The assignment now has its task processing while the node's queue still has it waiting. The
  // states are compared along with the numbers, so the same accept text no longer matches.
  a.tasks.Task(0)->state = kTaskProcessing;
  EXPECT_FALSE(ParseAccept(accept, node, a));
}

TEST_F(RenderFolderAnswerTest, TaskTextsNameOneOrSeveralTasks) {
  TaskList several(*node.JobTasks(0));
  several.RemoveAt(0);
  // Several tasks are written as their count and then their numbers; the removed task 0 appears in
  // neither.
  EXPECT_EQ(TaskText(several), "3 tasks 1,2,3");
  TaskList parsed;
  ParseTaskText(node, "CLIP", "3 tasks 1,2,3", parsed);
  EXPECT_TRUE(TaskListsEqual(parsed, several));
  // The same list object is filled again: the three earlier tasks must be replaced and not added
  // to.
  ParseTaskText(node, "Clip", "task 2", parsed);
  ASSERT_EQ(parsed.CountLive(), 1u);
  EXPECT_EQ(parsed.Task(0)->number, 2);
  TaskList one;
  // The long form with a count of one means the same as "task 2".
  ParseTaskText(node, "Clip", "1 tasks 2", one);
  EXPECT_TRUE(TaskListsEqual(parsed, one));
}

TEST(RenderFolderCommandTest, AssembleCommandsSplitAtTheJobsOwnName) {
  TaskRecord task;
  // The job's name contains the word "into" itself, so splitting at its first appearance would cut
  // the source down to "My clip". The name passed to the parser shows where the source really
  // ends.
  SetAssembleCommand(task, 3, "My clip into space.0003", "My clip into space.anim");
  int32_t frame = 0;
  OwnedString source, output;
  ASSERT_TRUE(ParseAssembleCommand(task, &frame, &source, &output, "My clip into space"));
  EXPECT_EQ(frame, 3);
  EXPECT_EQ(source.Str(), "My clip into space.0003");
  EXPECT_EQ(output.Str(), "My clip into space.anim");
  TaskRecord render;
  SetRenderCommand(render, 7, 0.5, "job.mdl", "My long scene.0007");
  double time = 0;
  ASSERT_TRUE(ParseRenderCommand(render, &frame, &time, &source, &output));
  EXPECT_EQ(frame, 7);
  EXPECT_DOUBLE_EQ(time, 0.5);
  EXPECT_EQ(source.Str(), "job.mdl");
  // The output name keeps its blanks, so it has to be read to the end of the command and not just
  // to the next blank.
  EXPECT_EQ(output.Str(), "My long scene.0007");
}

TEST(RenderFolderCommandTest, FramesOfARange) {
  const JobFrames forward = ComputeJobFrames(1.0, 3.0, 0.0, 0, 15.0);
  // Both ends are included: 2 s at 15 frames a second is 30 steps and so 31 frames, numbered from
  // 1.0 * 15 = 15.
  EXPECT_EQ(forward.count, 31);
  EXPECT_EQ(forward.firstFrame, 15);
  EXPECT_DOUBLE_EQ(forward.step, 1.0 / 15.0);
  const JobFrames backward = ComputeJobFrames(3.0, 1.0, 0.0, 0, 15.0);
  EXPECT_EQ(backward.count, 31);
  EXPECT_DOUBLE_EQ(backward.step, -1.0 / 15.0);
  // Times run backward, but the numbers still start from the earlier end of the range; counting
  // from 3.0 s would give 45.
  EXPECT_EQ(backward.firstFrame, 15);
  // With 1 as the fourth argument the range is ignored and the one frame lies at the third
  // argument, 2.0 s.
  const JobFrames current = ComputeJobFrames(1.0, 3.0, 2.0, 1, 15.0);
  EXPECT_EQ(current.count, 1);
  EXPECT_DOUBLE_EQ(current.firstTime, 2.0);
  // With true the name is stem, four digits and extension; with false it is the full name, a dot
  // and the digits, and the extension is left out.
  EXPECT_EQ(MakeFrameFileName("Scen", 0, ".png", true), "Scen0000.png");
  EXPECT_EQ(MakeFrameFileName("My long scene", 0, ".png", false), "My long scene.0000");
}

TEST(RenderFolderCommandTest, ClassIdTextRoundTripsAndRefusesOtherForms) {
  ClassId id;
  // Either case is read, but the text is always written in lower case, so ids should be compared
  // by value or after a round trip.
  ASSERT_EQ(ParseClassIdText("4AE48001-703F-11CF-A1-BA-00-AA-00-60-CA-A5", &id), 0);
  EXPECT_EQ(id.data1, 0x4ae48001u);
  EXPECT_EQ(id.data4[7], 0xa5);
  EXPECT_EQ(ClassIdText(id), "4ae48001-703f-11cf-a1-ba-00-aa-00-60-ca-a5");
  // One byte short at the end is refused, as is the braced form below, which runs the last bytes
  // together.
  EXPECT_EQ(ParseClassIdText("4ae48001-703f-11cf-a1-ba-00-aa-00-60-ca", &id), -1);
  EXPECT_EQ(ParseClassIdText("{4AE48001-703F-11CF-A1BA-00AA0060CAA5}", &id), -1);
  // The figure depends on the machine, so only its being above zero can be checked.
  EXPECT_GT(MemoryFigure(), 0u);
}

}  // namespace

namespace {
TEST(RenderFolderPathTest, TheRenderFolderAlwaysEndsWithASeparator) {
  RenderNode node;
  node.SetNetPath("/srv/farm");
  EXPECT_STREQ(node.GetNetPath(), "/srv/farm/");
  // Escaped in the source, this is a path with single separators after a leading pair. Backslashes
  // become slashes, and a separator already at the end is not doubled.
  node.SetNetPath("\\\\server\\farm\\");
  EXPECT_STREQ(node.GetNetPath(), "//server/farm/");
  // An empty path clears the one set before, and GetNetPath then gives null and not an empty
  // string.
  node.SetNetPath("");
  EXPECT_EQ(node.GetNetPath(), nullptr);
  // Without a render folder slave mode is refused and nothing is written.
  EXPECT_EQ(node.EnterSlaveMode({}), kNetFailed);
}
}  // namespace
