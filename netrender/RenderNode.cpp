#include "netrender/RenderNode.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "netrender/Mailbox.h"

namespace {
// The record of a commit of several lists: their names, one a line, while their new
// contents wait beside them under the name with ".commit" added.
constexpr const char* kCommitRecord = "commit.lst";
constexpr const char* kCommitSuffix = ".commit";

// A name a commit record may hold: one of the folder's lists, or a job's task list.
bool IsCommitName(const std::string& name) {
  if (name == "job.q" || name == "slave.lst" || name == "taskq.lst") return true;
  const size_t slash = name.find('/');
  return slash != std::string::npos && name.substr(slash) == "/task.q" && IsFileSafeName(name.substr(0, slash), 8);
}

// What tells one state of a file from another: its inode, size and time of change.
std::string FileIdentity(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return "gone";
  return std::to_string(info.st_ino) + ":" + std::to_string(info.st_size) + ":" +
         std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec);
}
}  // namespace

RenderNode::RenderNode() : listener(std::make_unique<NetListener>()) {}

RenderNode::~RenderNode() {
  listener.reset();
  lockFile.CloseFile();
}

void RenderNode::SetNetPath(const char* path) {
  std::string text = path != nullptr ? path : "";
  if (text.size() > 255) text.resize(255);
  for (char& c : text)
    if (c == '\\') c = '/';
  if (!text.empty() && text.back() != '/') text += '/';
  netPathText.Set(text);
  JobQueue::SetNetPath(text);
  nodeList.SetNetPath(text);
}

int32_t RenderNode::CheckCancel() {
  if (NodeCheckCancel() != 0) return 1;
  if (frontEnd != nullptr && frontEnd->checkEscape != nullptr) return frontEnd->checkEscape();
  return 0;
}

// ---- lookups ----

TaskQueue* RenderNode::FindJobTasksByName(const char* name) const {
  for (size_t i = 0; i < Count(); ++i)
    if (const JobRecord* job = Job(i); job != nullptr && NetNamesEqual(job->name.Get(), name)) return JobTasks(i);
  return nullptr;
}

TaskQueue* RenderNode::FindJobTasksByFolder(const char* folder) const {
  for (size_t i = 0; i < Count(); ++i)
    if (const JobRecord* job = Job(i); job != nullptr && NetNamesEqual(job->folder.Get(), folder)) return JobTasks(i);
  return nullptr;
}

TaskRecord* RenderNode::FindTaskByFolder(const char* folder, int32_t index) const {
  const TaskQueue* q = FindJobTasksByFolder(folder);
  if (q == nullptr || index < 0) return nullptr;
  return q->Task(static_cast<size_t>(index));
}

ResultCode RenderNode::SetAssignmentTaskStates(const NetMessage& a, int32_t state) {
  const int32_t i = FindJobIndex(a.jobName.Get());
  if (i < 0 || static_cast<size_t>(i) >= taskQueues.size() || taskQueues[static_cast<size_t>(i)] == nullptr)
    return kNetFailed;
  TaskQueue& q = *taskQueues[static_cast<size_t>(i)];
  for (size_t t = 0; t < a.tasks.Count(); ++t) {
    const TaskRecord* carried = a.tasks.Task(t);
    if (carried == nullptr || carried->number < 0) continue;
    if (TaskRecord* task = q.Task(static_cast<size_t>(carried->number))) task->state = state;
  }
  q.MarkModified();
  return kNetOk;
}

void ParseTaskText(const RenderNode& node, const char* jobFolder, const char* text, TaskList& out) {
  out.Clear();
  if (text == nullptr) return;
  auto add = [&](long index) {
    if (const TaskRecord* t = node.FindTaskByFolder(jobFolder, static_cast<int32_t>(index)))
      out.Append(std::make_unique<TaskRecord>(*t));
  };
  if (!std::isdigit(static_cast<unsigned char>(text[0]))) {
    long index = 0;
    if (std::sscanf(text, "%*s %ld", &index) == 1) add(index);
    return;
  }
  long count = 0;
  if (std::sscanf(text, "%ld", &count) != 1) return;
  const char* at = text;
  for (int blanks = 0; blanks < 2; ++blanks) {
    at = std::strchr(at, ' ');
    if (at == nullptr) return;
    ++at;
  }
  for (long i = 0; i < count; ++i) {
    long index = 0;
    if (std::sscanf(at, "%ld", &index) != 1) return;
    add(index);
    if (i + 1 < count) {
      at = std::strchr(at, ',');
      if (at == nullptr) return;
      ++at;
    }
  }
}

const TaskRecord* ResolveDependency(const NamedValue& pair, const RenderNode& node) {
  const TaskQueue* q = node.FindJobTasksByName(pair.name.Get());
  if (q == nullptr || pair.value < 0) return nullptr;
  return q->Task(static_cast<size_t>(pair.value));
}

// ---- lock and lists ----

ResultCode RenderNode::TryLockFolder() {
  if (lockFile.IsOpen()) return kNetOk;
  const ResultCode rc = lockFile.OpenExclusive(Folder() + "sema.4", 0);
  if (rc == kNetOk) {
    RecoverCommit();
    if (listener != nullptr) listener->FolderLockChanged(1);
  }
  return rc;
}

void RenderNode::RecoverCommit() {
  const std::string record = Folder() + kCommitRecord;
  std::ifstream in(record, std::ios::binary);
  if (!in) return;
  // The record is whole (it was put in place by a rename): every list it names
  // whose new contents still wait takes them now.
  for (std::string name; std::getline(in, name);) {
    if (!name.empty() && name.back() == '\r') name.pop_back();
    if (!IsCommitName(name)) continue;
    const std::string path = Folder() + name;
    ::rename((path + kCommitSuffix).c_str(), path.c_str());
  }
  in.close();
  NetDeleteFile(record);
}

ResultCode RenderNode::CommitLists() {
  struct Part {
    NetListFile* list;
    std::string path;
    std::string bytes;
    bool write;
  };
  std::vector<Part> parts;
  auto add = [&](NetListFile& list) {
    if (!list.IsOpened()) return;
    Part part{&list, list.GetListPath(), "", false};
    part.write = list.CommitBytes(&part.bytes);
    parts.push_back(std::move(part));
  };
  ResultCode result = kNetOk;
  add(*this);
  for (auto& q : taskQueues) {
    if (q == nullptr || q->CountLive() == 0 || !q->IsModified()) continue;
    // A list that cannot be had now fails the whole step: none is written.
    if (const ResultCode rc = q->OpenList(timeouts.openTimeout); rc != kNetOk) {
      result = rc;
      break;
    }
    add(*q);
  }
  add(static_cast<NetListFile&>(nodeList));
  add(nodeList.assignments);
  std::vector<Part*> writes;
  for (Part& part : parts)
    if (part.write) writes.push_back(&part);
  bool ok = result == kNetOk;
  for (Part* part : writes)
    if (SafeWriteFile(part->path + kCommitSuffix, part->bytes, false) != kNetOk) {
      ok = false;
      break;
    }
  // From the record on the step is done: whoever takes the lock next completes it.
  bool recorded = false;
  if (ok && writes.size() > 1) {
    std::string names;
    for (const Part* part : writes) names += part->path.substr(Folder().size()) + "\r\n";
    ok = recorded = SafeWriteFile(Folder() + kCommitRecord, names, false) == kNetOk;
  }
  if (ok)
    for (const Part* part : writes)
      if (::rename((part->path + kCommitSuffix).c_str(), part->path.c_str()) != 0) ok = false;
  if (recorded && ok) NetDeleteFile(Folder() + kCommitRecord);
  if (!ok && !recorded)
    for (const Part* part : writes) NetDeleteFile(part->path + kCommitSuffix);
  for (Part& part : parts) part.list->EndCommit(ok && part.write);
  return ok ? result : kNetFailed;
}

void RenderNode::TellOnce(const std::string& path, const std::string& text) {
  damageText = text;
  damageToldNow = false;
  const std::string identity = FileIdentity(path);
  auto told = toldFiles.find(path);
  if (told != toldFiles.end() && told->second == identity) return;
  toldFiles[path] = identity;
  damageToldNow = listener != nullptr;
  if (listener != nullptr) listener->ListNotice(text);
}

void RenderNode::NoteListRead(const NetListFile& list) {
  const std::string path = list.GetListPath();
  if (!list.Refused()) {
    toldFiles.erase(path);
    return;
  }
  const std::string name = path.compare(0, Folder().size(), Folder()) == 0 ? path.substr(Folder().size()) : path;
  TellOnce(path, "The render folder's list " + name +
                     " is damaged and cannot be read. Nothing is taken from it until it is repaired or "
                     "removed; the file is left as it is.");
}

bool RenderNode::ShowDamage() const {
  if (damageText.empty()) return false;
  // Told by the listener in this very read: once is enough.
  if (!damageToldNow && frontEnd != nullptr && frontEnd->showListDamaged != nullptr)
    frontEnd->showListDamaged(damageText.c_str());
  return true;
}

ResultCode RenderNode::LoadList(uint32_t waitMs) {
  const ResultCode rc = JobQueue::LoadList(waitMs);
  NoteListRead(*this);
  if (rc == kNetOk) NoteJobsRead();
  return rc;
}

ResultCode RenderNode::LoadNodeList(uint32_t waitMs) {
  const ResultCode rc = nodeList.LoadList(waitMs);
  NoteListRead(static_cast<const NetListFile&>(nodeList));
  NoteListRead(nodeList.assignments);
  return rc;
}

void RenderNode::NoteJobsRead() {
  std::map<uint32_t, KnownJob> now;
  for (size_t i = 0; i < Count(); ++i)
    if (const JobRecord* job = Job(i)) now[job->id] = KnownJob{job->name.Str(), job->folder.Str()};
  for (const auto& [id, seen] : knownJobs) {
    if (now.count(id) != 0 || toldJobs.count(id) != 0) continue;
    // A job that was finished or deleted took its task list with it; one whose folder
    // a queued job uses now was replaced.
    bool folderUsed = false;
    for (const auto& [otherId, other] : now) folderUsed = folderUsed || NetNamesEqual(other.folder.c_str(), seen.folder.c_str());
    int64_t size = 0;
    if (folderUsed || NetFileSize(JobFolderPath(seen.folder.c_str()) + "task.q", &size) != kNetOk || size == 0)
      continue;
    toldJobs.insert(id);
    if (listener != nullptr)
      listener->ListNotice("The job " + seen.name + " has gone from the job queue job.q without being finished or "
                           "deleted: its frames are not rendered. Its folder " + seen.folder + " is left as it is.");
  }
  knownJobs = std::move(now);
}

ResultCode RenderNode::LockFolder(uint32_t waitMs) {
  const uint64_t start = NetClockMs();
  for (;;) {
    if (waitMs != 0 && CheckCancel() != 0) return kNetCancelled;
    const ResultCode rc = TryLockFolder();
    if (rc == kNetOk) return kNetOk;
    if (rc != kNetBusy) return rc;
    if (waitMs == 0 || NetClockMs() - start >= waitMs) return kNetFailed;
    if (frontEnd != nullptr && frontEnd->peekMessageQueue != nullptr) frontEnd->peekMessageQueue();
    NetPause();
  }
}

void RenderNode::UnlockFolder() {
  lockFile.CloseFile();
  if (listener != nullptr) listener->FolderLockChanged(0);
}

ResultCode RenderNode::LoadAll() {
  if (const ResultCode rc = LockFolder(timeouts.lockWait); rc != kNetOk) return rc;
  damageText.clear();
  damageToldNow = false;
  LoadNodeList(timeouts.openTimeout);
  LoadList(timeouts.openTimeout);
  LoadJobTaskQueues(timeouts.openTimeout);
  return kNetOk;
}

ResultCode RenderNode::SaveAll() {
  CommitLists();
  UnlockFolder();
  return kNetOk;
}

ResultCode RenderNode::LoadJobTaskQueues(uint32_t waitMs) {
  taskQueues.clear();
  for (size_t i = 0; i < Count(); ++i) {
    const JobRecord* job = Job(i);
    if (job == nullptr) {
      taskQueues.push_back(nullptr);
      continue;
    }
    ResultCode loaded = kNetOk;
    auto q = std::make_unique<TaskQueue>(*job, Folder(), waitMs, &loaded);
    NoteListRead(*q);
    // Tasks are never taken out of a job's list: one that holds fewer than it did
    // was cut at a record's end, and is refused as damaged.
    size_t& seen = taskCounts[job->id];
    if (loaded == kNetOk && q->CountLive() > 0 && q->CountLive() < seen) {
      TellOnce(q->GetListPath(), "The task list " + job->folder.Str() + "/task.q of the job " + job->name.Str() +
                                     " has lost tasks and is not read: the job is not rendered until it is "
                                     "repaired. The file is left as it is.");
      loaded = kNetFailed;
    } else if (loaded == kNetOk) {
      seen = std::max(seen, q->CountLive());
    }
    // Only a list that was read and holds nothing drops its job: a list that is
    // busy for a moment, or damaged, keeps the job (and is not written back).
    if (loaded == kNetOk && q->CountLive() == 0) {
      q->Abandon();
      const std::string folder = job->folder.Str(), name = job->name.Str();
      // An empty list holds nothing to keep (the load makes a missing one).
      if (int64_t size = 0; NetFileSize(q->GetListPath(), &size) == kNetOk && size == 0)
        NetDeleteFile(q->GetListPath());
      RemoveAt(i);
      TellOnce(q->GetListPath(), "The job " + name + " was taken off the job queue: its task list " + folder +
                                     "/task.q holds no task.");
    } else if (loaded != kNetOk) {
      q->Abandon();
      q->Clear();
      q.reset();
    } else {
      // The list's file is not held past the load.
      q->Abandon();
    }
    taskQueues.push_back(std::move(q));
  }
  return kNetOk;
}

ResultCode RenderNode::SaveJobTaskQueues() {
  ResultCode last = kNetOk;
  for (auto& q : taskQueues) {
    if (q == nullptr || q->CountLive() == 0 || !q->IsModified()) continue;
    const ResultCode opened = q->OpenList(0);
    if (opened != kNetOk) {
      last = opened;
      continue;
    }
    if (const ResultCode closed = q->CloseList(); closed != kNetOk) last = closed;
  }
  return last;
}

ResultCode RenderNode::RefreshNetLists(bool showDialog) {
  if (const ResultCode rc = LockFolder(timeouts.lockWait); rc != kNetOk) {
    if (rc == kNetCancelled) return rc;
    if (showDialog && frontEnd != nullptr && frontEnd->showLockError != nullptr)
      frontEnd->showLockError();
    else if (listener != nullptr)
      listener->ReportError(kNetFailed);
    return kNetFailed;
  }
  damageText.clear();
  damageToldNow = false;
  const ResultCode nodes = LoadNodeList(timeouts.openTimeout);
  const ResultCode jobs = LoadList(timeouts.openTimeout);
  const ResultCode tasks = LoadJobTaskQueues(timeouts.openTimeout);
  const ResultCode saved = CommitLists();
  UnlockFolder();
  for (ResultCode rc : {saved, tasks, jobs, nodes})
    if (rc != kNetOk) return rc;
  return kNetOk;
}

ResultCode RenderNode::ProbeFolderLock() {
  const ResultCode rc = LockFolder(timeouts.lockWait);
  if (rc == kNetOk) UnlockFolder();
  return rc;
}

// ---- slave mode ----

void RenderNode::Ping() {
  if (nodeList.ownRecord == nullptr) return;
  WritePingStamp(Folder(), nodeList.ownRecord->id);
  lastPing = NetClockMs();
}

ResultCode RenderNode::EnterSlaveMode(const std::vector<ClassId>& plugInIds) {
  if (GetNetPath() == nullptr) {
    if (frontEnd != nullptr && frontEnd->showNoNetPath != nullptr) frontEnd->showNoNetPath();
    return kNetFailed;
  }
  if (const ResultCode rc = LockFolder(timeouts.lockWait); rc != kNetOk) {
    if (frontEnd != nullptr && frontEnd->showLockError != nullptr) frontEnd->showLockError();
    return rc;
  }
  std::string name = serverName.Str();
  damageText.clear();
  damageToldNow = false;
  if (const ResultCode rc = RegisterNode(nodeList, name, plugInIds); rc != kNetOk) {
    UnlockFolder();
    NoteListRead(static_cast<const NetListFile&>(nodeList));
    NoteListRead(nodeList.assignments);
    if (!ShowDamage() && frontEnd != nullptr && frontEnd->showLockError != nullptr) frontEnd->showLockError();
    return rc;
  }
  CreateNodeMailboxes(*this, *nodeList.ownRecord);
  UnlockFolder();
  registeredIds = plugInIds;
  takenAssignments.clear();
  givenBack.clear();
  inSlaveMode = true;
  firstTick = true;
  busyCountdown = 0;
  return kNetOk;
}

ResultCode RenderNode::ExitSlaveMode() {
  inSlaveMode = false;
  if (nodeList.ownRecord == nullptr) return kNetOk;
  SendStoppingToMaster(*this, *nodeList.ownRecord);
  // The lists change only under the lock: without it the node stays listed and its
  // stamps stop, so a master times it out and gives its task to another node.
  if (LockFolder(timeouts.leaveLockWait) != kNetOk) return kNetFailed;
  const std::string box = mailboxName.Str();
  LeaveSlaveMode();
  DeleteNodeMailboxes(*this, box.c_str());
  UnlockFolder();
  firstTick = true;
  return kNetOk;
}

ResultCode RenderNode::RunSlaveMode(const std::vector<ClassId>& plugInIds) {
  if (const ResultCode rc = EnterSlaveMode(plugInIds); rc != kNetOk) return rc;
  if (frontEnd != nullptr && frontEnd->runSlaveDialog != nullptr) frontEnd->runSlaveDialog(*this);
  ExitSlaveMode();
  return kNetOk;
}

ResultCode RenderNode::LeaveSlaveMode() {
  if (const ResultCode rc = LoadNodeList(0); rc != kNetOk) return rc;
  if (const ResultCode rc = LoadList(0); rc != kNetOk) {
    nodeList.CloseList();
    return rc;
  }
  LoadJobTaskQueues(0);
  if (nodeList.ownRecord != nullptr) {
    if (NetMessage* held = FindAssignmentOfNode(nodeList, *nodeList.ownRecord)) {
      const NetMessage copy(*held);
      // A result this node sent but no master has read yet still counts: a finished
      // task is not handed out again.
      ResultCode code = 0;
      if (WaitTaskResult(*this, *nodeList.ownRecord, copy, &code, false) && code != kNetCancelled) {
        SetAssignmentTaskStates(copy, code == 0 ? kTaskComplete : kTaskError);
        RemoveAssignmentsOfNode(nodeList, *nodeList.ownRecord);
        if (listener != nullptr && code == 0) listener->TaskCompleted(*nodeList.ownRecord, copy);
      } else {
        ReleaseAssignment(*nodeList.ownRecord, copy);
      }
    }
  }
  // The node leaves the list together with the task states it gave back.
  if (nodeList.ownRecord != nullptr) {
    RemoveNodeById(nodeList, *nodeList.ownRecord);
    nodeList.ownRecord.reset();
  }
  CommitLists();
  return kNetOk;
}

void RenderNode::ReleaseAssignment(const NodeRecord& node, const NetMessage& assignment) {
  SetAssignmentTaskStates(assignment, kTaskWaiting);
  RemoveAssignmentsOfNode(nodeList, node);
  if (listener != nullptr) listener->TaskCancelled(node, assignment);
}

int32_t RenderNode::SlaveTick() {
  Ping();
  if (firstTick) {
    if (listener != nullptr && nodeList.ownRecord != nullptr) listener->SlaveMasterKnown(*this, *nodeList.ownRecord);
    firstTick = false;
  }
  const ResultCode refreshed = RefreshNetLists(false);
  const NodeRecord* own = nodeList.ownRecord.get();
  // A node that a master timed out while it still runs registers again.
  if (refreshed == kNetOk && own != nullptr && FindNodeByName(nodeList, own->name.Get()) == nullptr &&
      LockFolder(timeouts.lockWait) == kNetOk) {
    std::string name = serverName.Str();
    if (RegisterNode(nodeList, name, registeredIds) == kNetOk) CreateNodeMailboxes(*this, *nodeList.ownRecord);
    UnlockFolder();
    own = nodeList.ownRecord.get();
  }
  std::unique_ptr<NetMessage> recorded;
  if (refreshed == kNetOk && own != nullptr)
    if (const NetMessage* held = FindAssignmentOfNode(nodeList, *own)) recorded = std::make_unique<NetMessage>(*held);
  int32_t a = ProcessInbox();
  // An assignment the lists give this node that never reached it (its master died
  // between recording and sending it) is given back, once, so that it is not
  // waited for while this node runs. One it took and answered is not.
  const std::string identity = recorded != nullptr ? SetCancelText(*recorded) : std::string();
  if (recorded == nullptr) {
    givenBack.clear();
  } else if (!stopRequested && identity != givenBack && takenAssignments.count(identity) == 0 &&
             !InboxHasMail(*this, mailboxName.Str().c_str())) {
    SendCancelToMaster(*this, *recorded);
    givenBack = identity;
  }
  for (int32_t round = 0; round < 2; ++round) {
    bool polled = false;
    if (TryLockFolder() == kNetOk) {
      if (masterLock.OpenExclusive(Folder() + "master.lock", 0) == kNetOk) {
        if (MasterPoll() == 1 && a == 0) a = 1;
        masterLock.CloseFile();
        polled = true;
      }
      UnlockFolder();
    }
    // A poll that gave this node a task: it is rendered now, with the lists the poll
    // has just read, not a timer period and a reload later; the poll after it reports
    // the frame and hands out the next at once.
    if (round > 0 || !polled || stopRequested || !InboxHasMail(*this, mailboxName.Str().c_str())) break;
    const int32_t again = ProcessInbox();
    if (again > a) a = again;
    if (again != 8) break;
  }
  if (busyCountdown > 0) {
    --busyCountdown;
    return 1;
  }
  if (a != 0)
    busyCountdown = a;
  else if (listener != nullptr)
    listener->SlaveIdle();
  return a != 0 ? 1 : 0;
}

int32_t RenderNode::ProcessInbox() {
  int32_t result = 0;
  const std::string box = mailboxName.Str();
  while (InboxHasMail(*this, box.c_str())) {
    OwnedString message;
    // A take that fails ends the pass; the mail stays for the next tick.
    if (TakeFromInbox(*this, box.c_str(), message) != kNetOk) break;
    if (IsAssignTask(message)) {
      NetMessage assignment;
      if (TakeAssignment(*this, box.c_str(), assignment) != kNetOk) break;
      // The lists may predate the job: read them again before refusing it.
      if (FindJobIndex(assignment.jobName.Get()) < 0) RefreshNetLists(false);
      const ResultCode accepted = AcceptAssignment(*this, assignment);
      if (accepted != kNetOk) {
        // Tell the master, so that the tasks do not wait for this node for ever.
        if (accepted == kNetFailed) SendCancelToMaster(*this, assignment);
        return result;
      }
      // Accepted: this node answers for it (Completed, Error or Cancel).
      takenAssignments.insert(SetCancelText(assignment));
      if (listener != nullptr) listener->SlaveTaskStarted(*this, assignment);
      currentAssignment = &assignment;
      const ResultCode c = RenderTask(assignment);
      if (c == kNetOk) {
        if (listener != nullptr) listener->SlaveTaskDone(*this, assignment);
        SendCompleted(*this, assignment);
        result = 8;
      } else if (c == kNetNoMemory) {
        if (listener != nullptr) {
          listener->ReportError(c);
          listener->SlaveTaskStopped(*this, assignment);
        }
        SendCancelToMaster(*this, assignment);
        if (TryLockFolder() == kNetOk) {
          if (LoadList(0) == kNetOk) {
            if (FindJobIndex(assignment.jobName.Get()) >= 0 && nodeList.ownRecord != nullptr)
              RaiseJobMinMemory(assignment.jobName.Get(), nodeList.ownRecord->memory);
            CloseList();
          }
          UnlockFolder();
        }
        result = 8;
      } else if (c == kNetCancelled) {
        if (listener != nullptr) listener->SlaveTaskStopped(*this, assignment);
        SendCancelToMaster(*this, assignment);
      } else {
        if (listener != nullptr) {
          listener->ReportError(c);
          listener->SlaveTaskStopped(*this, assignment);
        }
        SendErrorToMaster(*this, assignment, c);
        result = 8;
      }
      currentAssignment = nullptr;
    } else if (IsStatusRequest(message)) {
      SendStatusReply(*this, GetCodeName());
      if (result == 0) result = 1;
    } else if (nodeList.ownRecord != nullptr && ParseStopping(message, *nodeList.ownRecord)) {
      SetUserAbort();
    }
    if (stopRequested) break;
  }
  return result;
}

int32_t RenderNode::NodeCheckCancel() {
  if (!inSlaveMode) return 0;
  // A long render keeps the node's stamp fresh.
  if (NetClockMs() - lastPing >= 1000) Ping();
  // Outside a render the inbox is the tick's to read: a wait for the folder lock
  // must not eat the master's status requests.
  if (currentAssignment == nullptr) return stopRequested ? 1 : 0;
  int32_t result = 0;
  const std::string box = mailboxName.Str();
  while (InboxHasMail(*this, box.c_str())) {
    OwnedString message;
    if (PeekInbox(*this, box.c_str(), message) != kNetOk) return result;
    if (IsAssignTask(message)) return result;
    if (TakeFromInbox(*this, box.c_str(), message) != kNetOk) return result;
    if (currentAssignment != nullptr && IsCancelFor(message, *currentAssignment)) {
      result = 1;
    } else if (nodeList.ownRecord != nullptr && ParseStopping(message, *nodeList.ownRecord)) {
      result = 1;
      stopRequested = true;
    }
  }
  return result;
}
