// The master's work for the whole farm, done by the node that holds the folder lock.
// The lock is held only while the lists are read and written: the waits for the
// nodes' replies run without it, so nodes can take the lock for their own list work
// meanwhile, and whatever the master sends is recorded in the lists before it waits.
#include <sys/stat.h>

#include <cstring>
#include <ctime>

#include "netrender/Mailbox.h"
#include "netrender/RenderNode.h"

namespace {

struct SentAssignment {
  NodeRecord node;
  NetMessage assignment;
};

bool IsAssembleTask(const TaskRecord& t) { return t.command.Str().compare(0, 8, "Assemble") == 0; }

bool MasterIsOwnNode(const RenderNode& rn, const NodeRecord& node) {
  return rn.nodeList.ownRecord != nullptr && NetNamesEqual(rn.nodeList.ownRecord->name, node.name);
}

bool DependenciesCompleteAt(const RenderNode& rn, const TaskRecord& task, int depth) {
  if (depth > 64) return false;
  for (const NamedValue& d : task.dependencies) {
    const TaskRecord* needed = ResolveDependency(d, rn);
    if (needed == nullptr || needed->state != kTaskComplete) return false;
    if (!(TaskRecordEqual(*needed, task)) && !DependenciesCompleteAt(rn, *needed, depth + 1)) return false;
  }
  return true;
}

ResultCode LoadMasterLists(RenderNode& rn) {
  ResultCode rc = rn.LoadNodeList(0);
  if (rc == kNetOk) {
    rc = rn.LoadList(0);
    if (rc != kNetOk) rn.nodeList.Abandon(), rn.nodeList.assignments.Abandon();
  }
  if (rc == kNetOk) rn.LoadJobTaskQueues(rn.timeouts.openTimeout);
  return rc;
}

// A list that cannot be read ends the poll. A damaged one was told once already
// (it stays as it is until repaired): the log is not filled with it every tick.
void ReportLoadFailure(RenderNode& rn, ResultCode rc) {
  const bool damaged = rn.Refused() || rn.nodeList.Refused() || rn.nodeList.assignments.Refused();
  if (!damaged && rn.Listener() != nullptr) rn.Listener()->ReportError(rc);
}

ResultCode SaveMasterLists(RenderNode& rn) { return rn.CommitLists(); }

// Tasks left Processing with no node's assignment holding them are given out again.
void PutBackUnassignedTasks(RenderNode& rn) {
  const TaskQList& held = rn.nodeList.assignments;
  for (size_t j = 0; j < rn.Count(); ++j) {
    const JobRecord* job = rn.Job(j);
    TaskQueue* q = rn.JobTasks(j);
    if (job == nullptr || q == nullptr || q->IsPlaceholder()) continue;
    for (size_t t = 0; t < q->Count(); ++t) {
      TaskRecord* task = q->Task(t);
      if (task == nullptr || task->state != kTaskProcessing) continue;
      bool assigned = false;
      for (size_t i = 0; i < held.Count() && !assigned; ++i) {
        const NetMessage* a = held.Assignment(i);
        if (a == nullptr || !NetNamesEqual(a->jobName.Get(), job->name.Get())) continue;
        for (size_t k = 0; k < a->tasks.Count() && !assigned; ++k)
          if (const TaskRecord* carried = a->tasks.Task(k)) assigned = carried->number == task->number;
      }
      if (assigned) continue;
      task->state = kTaskWaiting;
      q->MarkModified();
    }
  }
}

// Assignments whose node is no longer registered give their tasks back.
void ReleaseOrphanAssignments(RenderNode& rn) {
  TaskQList& list = rn.nodeList.assignments;
  for (size_t i = 0; i < list.Count(); ++i) {
    const NetMessage* a = list.Assignment(i);
    if (a == nullptr || FindNodeByName(rn.nodeList, a->nodeName.Get()) != nullptr) continue;
    rn.SetAssignmentTaskStates(*a, kTaskWaiting);
    list.RemoveAt(i);
  }
}

void CleanUpFinishedJobs(RenderNode& rn) {
  for (size_t i = 0; i < rn.Count(); ++i) {
    const JobRecord* job = rn.Job(i);
    const TaskQueue* q = rn.JobTasks(i);
    if (job == nullptr || q == nullptr) continue;
    bool done = true;
    for (size_t t = 0; t < q->Count(); ++t)
      if (const TaskRecord* task = q->Task(t); task != nullptr && task->state != kTaskComplete) done = false;
    if (!done) continue;
    const JobRecord copy(job->name.Get(), job->folder.Get(), job->minMemory, job->id);
    rn.taskQueues[i].reset();
    rn.RemoveJob(copy);
  }
}

// A job whose submitter went away between its placeholder and its tasks would stay
// queued, hidden and untouchable, for ever: once its placeholder list has not
// changed for longer than a silent node is given, the job goes.
void CleanUpAbandonedJobs(RenderNode& rn) {
  if (rn.timeoutsOff) return;
  for (size_t i = 0; i < rn.Count(); ++i) {
    const JobRecord* job = rn.Job(i);
    const TaskQueue* q = rn.JobTasks(i);
    if (job == nullptr || q == nullptr || !q->IsPlaceholder()) continue;
    struct stat info {};
    if (::stat(q->GetListPath().c_str(), &info) != 0) continue;
    const double age = std::difftime(std::time(nullptr), info.st_mtime);
    if (age * 1000.0 <= static_cast<double>(rn.timeouts.nodeTimeout)) continue;
    const JobRecord copy(job->name.Get(), job->folder.Get(), job->minMemory, job->id);
    rn.taskQueues[i].reset();
    rn.RemoveJob(copy);
  }
}

}  // namespace

bool DependenciesComplete(const RenderNode& rn, const TaskRecord& task) { return DependenciesCompleteAt(rn, task, 0); }

int32_t RenderNode::MasterPoll() {
  // ---- Results and questions, under the lock ----
  if (const ResultCode rc = LoadMasterLists(*this); rc != kNetOk) {
    ReportLoadFailure(*this, rc);
    return 0;
  }
  ReleaseOrphanAssignments(*this);
  PutBackUnassignedTasks(*this);
  CreateMasterMailboxes(*this);
  while (MasterInboxHasMail(*this)) {
    OwnedString message;
    if (TakeFromMasterInbox(*this, message) != kNetOk) break;
    ParseQueueJob(message, nullptr);
  }
  NodeListFile askList, freeList;
  std::vector<SentAssignment> answered;
  const bool haveJobs = CountLive() > 0;
  if (haveJobs) {
    CleanUpFinishedJobs(*this);
    CleanUpAbandonedJobs(*this);
    uint8_t now[3];
    CurrentStampTime(now);
    for (size_t n = 0; n < nodeList.Count(); ++n) {
      const NodeRecord* node = nodeList.Node(n);
      if (node == nullptr) continue;
      bool isFree = true;
      if (const NetMessage* held = FindAssignmentOfNode(nodeList, *node)) {
        // The tasks of a job whose list cannot be read now keep their node: its
        // answer waits in its outbox until the list can record it.
        if (const int32_t j = FindJobIndex(held->jobName.Get()); j >= 0 && JobTasks(static_cast<size_t>(j)) == nullptr)
          continue;
        isFree = false;
        const NetMessage assignment(*held);
        ResultCode code = 0;
        if (WaitTaskResult(*this, *node, assignment, &code, true)) {
          // The answer leaves the outbox only once the lists that record it are saved.
          answered.push_back({*node, NetMessage(assignment)});
          if (code == 0) {
            SetAssignmentTaskStates(assignment, kTaskComplete);
            RemoveAssignmentsOfNode(nodeList, *node);
            if (listener != nullptr) listener->TaskCompleted(*node, assignment);
            isFree = true;
          } else if (code == kNetCancelled) {
            ReleaseAssignment(*node, assignment);
          } else {
            SetAssignmentTaskStates(assignment, kTaskError);
            RemoveAssignmentsOfNode(nodeList, *node);
            isFree = true;
          }
        } else if (PingStampExpired(nodeList, now, *node, timeouts.nodeTimeout, timeoutsOff)) {
          const NodeRecord gone(*node);
          SetAssignmentTaskStates(assignment, kTaskWaiting);
          RemoveAssignmentsOfNode(nodeList, gone);
          RemoveNodeById(nodeList, gone);
          DeleteNodeMailboxes(*this, gone.mailboxName.Get());
          if (listener != nullptr) listener->NodeTimedOut(gone);
          continue;
        }
      }
      if (!isFree) continue;
      // A node that died idle is timed out by its stamp as a busy one is.
      if (!MasterIsOwnNode(*this, *node) && PingStampExpired(nodeList, now, *node, timeouts.nodeTimeout, timeoutsOff)) {
        const NodeRecord gone(*node);
        RemoveNodeById(nodeList, gone);
        DeleteNodeMailboxes(*this, gone.mailboxName.Get());
        if (listener != nullptr) listener->NodeTimedOut(gone);
        continue;
      }
      if (MasterIsOwnNode(*this, *node)) {
        freeList.Append(std::make_unique<NodeRecord>(*node));
      } else {
        SendStatusRequest(*this, *node);
        askList.Append(std::make_unique<NodeRecord>(*node));
      }
    }
  } else {
    // With nothing to render, nodes that died are still taken off the list.
    uint8_t now[3];
    CurrentStampTime(now);
    for (size_t n = 0; n < nodeList.Count(); ++n) {
      const NodeRecord* node = nodeList.Node(n);
      if (node == nullptr || MasterIsOwnNode(*this, *node) || FindAssignmentOfNode(nodeList, *node) != nullptr ||
          !PingStampExpired(nodeList, now, *node, timeouts.nodeTimeout, timeoutsOff))
        continue;
      const NodeRecord gone(*node);
      RemoveNodeById(nodeList, gone);
      DeleteNodeMailboxes(*this, gone.mailboxName.Get());
      if (listener != nullptr) listener->NodeTimedOut(gone);
    }
  }
  // A job whose last frame has just been reported goes now, not a poll later.
  if (!answered.empty()) CleanUpFinishedJobs(*this);
  // The answers leave the outboxes only once the lists record them.
  if (SaveMasterLists(*this) == kNetOk)
    for (SentAssignment& a : answered) WaitTaskResult(*this, a.node, a.assignment, nullptr, false);
  if (!haveJobs) {
    if (listener != nullptr) listener->CloseLog();
    return 0;
  }
  UnlockFolder();

  // ---- Status replies, without the lock ----
  const uint64_t askStart = NetClockMs();
  while (askList.CountLive() > 0) {
    for (size_t i = 0; i < askList.Count(); ++i) {
      const NodeRecord* node = askList.Node(i);
      if (node == nullptr) continue;
      std::string word;
      int32_t answer = 0;
      if (!WaitStatusReply(*this, *node, &word, &answer)) continue;
      if (answer == 1 && word == GetCodeName()) freeList.Append(std::make_unique<NodeRecord>(*node));
      askList.RemoveAt(i);
    }
    if (frontEnd != nullptr && frontEnd->peekMessageQueue != nullptr) frontEnd->peekMessageQueue();
    // The master is alive while it waits: its stamp says so.
    Ping();
    if (NetClockMs() - askStart >= timeouts.replyWait) break;
    NetPause();
  }
  for (size_t i = 0; i < askList.Count(); ++i)
    if (const NodeRecord* node = askList.Node(i); node != nullptr && listener != nullptr) listener->NodeNoReply(*node);

  // ---- Scheduling, under the lock ----
  if (LockFolder(timeouts.lockWait) != kNetOk) return 0;
  if (const ResultCode rc = LoadMasterLists(*this); rc != kNetOk) {
    ReportLoadFailure(*this, rc);
    return 0;
  }
  // Another master may have used a node meanwhile.
  for (size_t i = 0; i < freeList.Count(); ++i) {
    const NodeRecord* node = freeList.Node(i);
    if (node == nullptr) continue;
    const NodeRecord* listed = FindNodeByName(nodeList, node->name.Get());
    if (listed == nullptr || FindAssignmentOfNode(nodeList, *listed) != nullptr) freeList.RemoveAt(i);
  }
  std::vector<SentAssignment> sent;
  auto assign = [&](const NodeRecord& node, NetMessage&& assignment) {
    // Recorded before it is sent: a master that dies now leaves the tasks with their
    // node, whose answer (or time-out) a later master reads.
    SetAssignmentTaskStates(assignment, kTaskProcessing);
    for (size_t t = 0; t < assignment.tasks.Count(); ++t)
      if (TaskRecord* task = assignment.tasks.Task(t)) task->state = kTaskProcessing;
    AddAssignment(nodeList, node, assignment);
    sent.push_back({node, std::move(assignment)});
  };
  for (size_t j = 0; j < Count() && freeList.CountLive() > 0; ++j) {
    const JobRecord* job = Job(j);
    TaskQueue* q = JobTasks(j);
    if (job == nullptr || q == nullptr || q->IsPlaceholder()) continue;
    bool assembling = false;
    for (size_t t = 0; t < q->Count(); ++t)
      if (const TaskRecord* task = q->Task(t); task && IsAssembleTask(*task) && task->state == kTaskProcessing)
        assembling = true;
    if (!assembling) {
      int32_t last = 0;
      bool first = true;
      for (size_t t = 0; t < q->Count(); ++t) {
        const TaskRecord* task = q->Task(t);
        if (task == nullptr || !IsAssembleTask(*task)) continue;
        if (first) last = GetTaskFrame(*task) - 1, first = false;
        if (task->state == kTaskComplete && GetTaskFrame(*task) > last) last = GetTaskFrame(*task);
      }
      TaskList ready;
      ready.CopyDescription(*q);
      for (size_t t = 0; t < q->Count(); ++t) {
        const TaskRecord* task = q->Task(t);
        if (task != nullptr && IsAssembleTask(*task) && task->state == kTaskWaiting && GetTaskFrame(*task) == last + 1 &&
            DependenciesComplete(*this, *task))
          ready.Append(std::make_unique<TaskRecord>(*task));
      }
      if (ready.CountLive() > 0 && q->Task(0) != nullptr) {
        NodeRecord picked;
        if (!PickNode(freeList, 0, &picked, *q->Task(0), *q)) break;
        NetMessage assignment(picked.name.Get(), job->name.Get(), job->folder.Get(), ready);
        assign(picked, std::move(assignment));
      }
    }
    for (size_t t = 0; t < q->Count() && freeList.CountLive() > 0; ++t) {
      const TaskRecord* task = q->Task(t);
      if (task == nullptr || IsAssembleTask(*task) || task->state != kTaskWaiting || !DependenciesComplete(*this, *task))
        continue;
      NodeRecord picked;
      if (!PickNode(freeList, job->minMemory, &picked, *task, *q)) break;
      assign(picked, NetMessage(picked.name.Get(), job->name.Get(), job->folder.Get(), *q, t));
    }
  }
  // Recorded first, sent after, both under the lock: a node reads its lists only
  // with the lock, so an assignment it finds recorded is in its inbox already, or
  // never will be (its master died between the two) and is given back.
  // Assignments that could not be recorded are not sent.
  if (SaveMasterLists(*this) != kNetOk || sent.empty()) {
    if (listener != nullptr) listener->CloseLog();
    if (!sent.empty()) UnlockFolder();
    return 0;
  }
  for (SentAssignment& s : sent) {
    // A cancel this node gave back for the same tasks earlier is no answer to these.
    DropFromOutbox(*this, s.node, SetCancelText(s.assignment));
    SendAssignment(*this, s.node, s.assignment);
  }
  UnlockFolder();

  // ---- Accepts, without the lock ----
  std::vector<bool> accepted(sent.size(), false);
  size_t waiting = sent.size();
  const uint64_t acceptStart = NetClockMs();
  while (waiting > 0) {
    for (size_t i = 0; i < sent.size(); ++i) {
      if (accepted[i]) continue;
      if (MasterIsOwnNode(*this, sent[i].node) || WaitAccept(*this, sent[i].node, sent[i].assignment)) {
        accepted[i] = true;
        --waiting;
      }
    }
    if (frontEnd != nullptr && frontEnd->peekMessageQueue != nullptr) frontEnd->peekMessageQueue();
    Ping();
    if (waiting == 0 || NetClockMs() - acceptStart >= timeouts.replyWait) break;
    NetPause();
  }

  // ---- Refusals, under the lock ----
  if (LockFolder(timeouts.lockWait) != kNetOk) return 1;
  if (LoadMasterLists(*this) != kNetOk) return 1;
  int32_t result = 0;
  for (size_t i = 0; i < sent.size(); ++i) {
    if (accepted[i]) {
      if (listener != nullptr) listener->TaskAssigned(sent[i].node, sent[i].assignment);
      result = 1;
      continue;
    }
    SendCancelToNode(*this, sent[i].node, sent[i].assignment);
    const NetMessage* held = FindAssignmentOfNode(nodeList, sent[i].node);
    if (held != nullptr && TaskListsEqual(held->tasks, sent[i].assignment.tasks)) {
      SetAssignmentTaskStates(sent[i].assignment, kTaskWaiting);
      RemoveAssignmentsOfNode(nodeList, sent[i].node);
    }
    if (listener != nullptr) listener->TaskRefused(sent[i].node, sent[i].assignment);
  }
  SaveMasterLists(*this);
  if (listener != nullptr) listener->CloseLog();
  return result;
}
