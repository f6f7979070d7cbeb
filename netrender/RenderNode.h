#pragma once
// The render node controller: the network-render settings, the in-memory copies of
// the shared lists, the folder lock, slave mode with its tick, the node's inbox, the
// master's scheduling (done by whichever node holds the folder lock) and the job
// operations of the queue window.

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "netrender/JobQueue.h"
#include "netrender/NetListener.h"
#include "netrender/NodeList.h"
#include "netrender/TaskList.h"

class RenderNode;

// What rendering a task needs from the program: the model's render view writing
// frames, and appending a frame to the job's output. Results are result codes (0, 8,
// 10 out of memory, 11 cancelled, 12 output not writable).
class TaskRenderer {
 public:
  virtual ~TaskRenderer() = default;
  virtual ResultCode RenderFrameToFile(RenderNode& node, const std::string& outputPath,
                                       const std::string& jobFolderPath, uint32_t jobId, const TaskList& job,
                                       double time) = 0;
  virtual ResultCode AssembleFrame(RenderNode& node, const std::string& sourcePath, int32_t frame,
                                   const std::string& outputPath, const TaskList& job) = 0;
  // Closes the documents opened for jobs: 1 when all closed.
  virtual int32_t CloseJobDocuments(int32_t discard) { return discard >= 0 ? 1 : 0; }
};

// The front end's part: dialogs, the message queue, the slave-mode dialog.
struct NetFrontEndOps {
  void (*showLockError)() = nullptr;
  void (*showNoNetPath)() = nullptr;
  void (*showServerBusy)() = nullptr;
  void (*peekMessageQueue)() = nullptr;
  // Runs the slave-mode status dialog with its timer until it closes.
  void (*runSlaveDialog)(RenderNode& node) = nullptr;
  // The abort poll while a renderer is current: 1 to stop.
  int32_t (*checkEscape)() = nullptr;
  // Yes/No questions: 1 for Yes.
  int32_t (*askOverwriteFolder)(const char* jobName, const char* path) = nullptr;
  // A command the user gave cannot be done because a list of the render folder is
  // damaged: the words say which and why.
  void (*showListDamaged)(const char* text) = nullptr;
};

struct NetTimeouts {
  uint32_t nodeTimeout = 600000;
  uint32_t idlePeriod = 6000;
  uint32_t openTimeout = 5000;
  uint32_t replyWait = 2000;
  uint32_t lockWait = 60000;
  uint32_t leaveLockWait = 180000;
  uint32_t busyPeriod = 125;
};

class RenderNode : public JobQueue {
 public:
  RenderNode();
  ~RenderNode() override;

  // ---- settings ----
  // The render folder; a separator is added when missing; empty for none.
  void SetNetPath(const char* path);
  const char* GetNetPath() const { return netPathText.Get(); }
  const std::string& Folder() const { return netPathText.Str(); }
  static char GetPathSeparator() { return '/'; }
  static const char* GetCodeName() { return "Zentora"; }
  void SetServerName(const char* name) { serverName.Set(name); }
  const OwnedString& ServerName() const { return serverName; }
  bool IsInSlaveMode() const { return inSlaveMode; }
  void SetUserAbort() { stopRequested = true; }
  void ClearUserAbort() { stopRequested = false; }
  bool GetUserAbort() const { return stopRequested; }
  int32_t CheckCancel();

  void SetListener(std::unique_ptr<NetListener> l) { listener = std::move(l); }
  NetListener* Listener() const { return listener.get(); }
  void SetRenderer(TaskRenderer* r) { renderer = r; }
  TaskRenderer* Renderer() const { return renderer; }
  void SetFrontEnd(const NetFrontEndOps* ops) { frontEnd = ops; }
  const NetFrontEndOps* FrontEnd() const { return frontEnd; }

  // ---- lookups ----
  TaskQueue* FindJobTasksByName(const char* name) const;
  TaskQueue* FindJobTasksByFolder(const char* folder) const;
  TaskRecord* FindTaskByFolder(const char* folder, int32_t index) const;
  ResultCode SetAssignmentTaskStates(const NetMessage& assignment, int32_t state);
  TaskQueue* JobTasks(size_t i) const { return i < taskQueues.size() ? taskQueues[i].get() : nullptr; }

  // ---- lock and lists ----
  ResultCode TryLockFolder();
  ResultCode LockFolder(uint32_t waitMs);
  void UnlockFolder();
  bool HoldsFolderLock() const { return lockFile.IsOpen(); }
  ResultCode LoadAll();
  ResultCode SaveAll();
  ResultCode LoadJobTaskQueues(uint32_t waitMs);
  ResultCode SaveJobTaskQueues();
  // Without `showDialog` a lock that cannot be had is only reported to the listener
  // (a node's tick runs unattended).
  ResultCode RefreshNetLists(bool showDialog = true);
  ResultCode ProbeFolderLock();
  // The job queue, read as its base reads it; a damaged one is refused and told.
  ResultCode LoadList(uint32_t waitMs) override;
  // The node list with the assignments, told when damaged.
  ResultCode LoadNodeList(uint32_t waitMs);
  // Writes every changed list it holds open (job queue, task lists, node list and
  // assignments) as one step: a process killed in the middle leaves the old lists
  // or, once the step is recorded, the new ones, never some of each. The lists are
  // closed afterwards. 0, or 8 when nothing could be written.
  ResultCode CommitLists();
  // Completes a commit whose process died after recording it; run by every process
  // that takes the folder lock, before it reads a list.
  void RecoverCommit();
  // After a load: a list refused as damaged is told to the user once (again only
  // when the file changes), in words.
  void NoteListRead(const NetListFile& list);
  // The words of the damage met by the last read of the lists, "" when none.
  const std::string& DamageText() const { return damageText; }
  // Shows the damage to the user of an interactive command; true when there was one.
  bool ShowDamage() const;

  // ---- slave mode ----
  // Registers, runs the front end's slave dialog, leaves. 0, 8 or a lock code.
  ResultCode RunSlaveMode(const std::vector<ClassId>& plugInIds);
  // The two halves of RunSlaveMode, for a driver without a dialog.
  ResultCode EnterSlaveMode(const std::vector<ClassId>& plugInIds);
  ResultCode ExitSlaveMode();
  ResultCode LeaveSlaveMode();
  void ReleaseAssignment(const NodeRecord& node, const NetMessage& assignment);
  // 1 busy, 0 idle.
  int32_t SlaveTick();
  int32_t ProcessInbox();
  int32_t NodeCheckCancel();
  // Writes this node's liveness stamp.
  void Ping();

  // ---- master ----
  int32_t MasterPoll();

  // ---- job operations ----
  ResultCode CreateJobRecord(const char* name, JobRecord** out);
  ResultCode WritePlaceholderTaskList(const JobRecord& job);
  ResultCode MakeJobFolder(JobRecord& job);
  ResultCode RemoveJob(const JobRecord& job);
  void RemoveJobLocked(size_t jobIndex);
  void MoveJobToTop(size_t jobIndex);
  void MoveJobToBottom(size_t jobIndex);
  void MoveJobUp(size_t jobIndex);
  void MoveJobDown(size_t jobIndex);
  void ResetJob(size_t jobIndex);
  void MarkErrorsComplete(size_t jobIndex);
  void DeleteJob(size_t jobIndex);
  void StopNode(size_t nodeIndex);
  void CancelNodeTask(size_t nodeIndex);
  std::string FormatJobLine(size_t jobIndex) const;
  std::string FormatNodeLine(size_t nodeIndex) const;

  // ---- rendering a task ----
  ResultCode RenderTask(const NetMessage& assignment);
  std::string JobFolderPath(const char* folder) const { return Folder() + (folder ? folder : "") + "/"; }

  NodeList nodeList;
  std::vector<std::unique_ptr<TaskQueue>> taskQueues;
  TextFile lockFile;
  // Held for a whole master poll: the poll lets go of the folder lock while it
  // waits for the nodes, and no other node may act as master meanwhile.
  TextFile masterLock;
  OwnedString mailboxName;
  NetTimeouts timeouts;
  bool timeoutsOff = false;
  const NetMessage* currentAssignment = nullptr;
  bool firstTick = true;
  int32_t busyCountdown = 0;

 private:
  // Tells the user the text once for the file at path while the file stays as it is.
  void TellOnce(const std::string& path, const std::string& text);
  // Jobs that left the queue without being finished or deleted are told.
  void NoteJobsRead();
  struct KnownJob {
    std::string name, folder;
  };
  std::map<std::string, std::string> toldFiles;  // path: the file's identity when told
  std::map<uint32_t, KnownJob> knownJobs;         // by id, as last read
  std::set<uint32_t> toldJobs;
  std::map<uint32_t, size_t> taskCounts;  // by job id: tasks its list has held
  std::string damageText;
  bool damageToldNow = false;  // the listener was told of it in this read
  // The plug-in classes this node registered with (a node timed out while it still
  // runs registers again with them).
  std::vector<ClassId> registeredIds;
  // Assignments this node took from its inbox while in slave mode, and the recorded
  // one it gave back (by their cancel texts).
  std::set<std::string> takenAssignments;
  std::string givenBack;

  bool inSlaveMode = false;
  bool stopRequested = false;
  OwnedString netPathText;
  OwnedString serverName;
  std::unique_ptr<NetListener> listener;
  TaskRenderer* renderer = nullptr;
  const NetFrontEndOps* frontEnd = nullptr;
  uint64_t lastPing = 0;
};
