// Jobs: creating, preparing, removing and reordering them, and the queue window's
// commands on jobs and nodes.
#include <cstdio>

#include "netrender/Mailbox.h"
#include "netrender/RenderNode.h"

// A job of the same name is replaced: its files and record go first, which also frees its folder
// name for the new job. The record starts with no memory minimum, and no folder is made on disk
// here.
ResultCode RenderNode::CreateJobRecord(const char* name, JobRecord** out) {
  if (const int32_t old = FindJobIndex(name); old >= 0) {
    const JobRecord* job = Job(static_cast<size_t>(old));
    // RemoveJob gets a temporary copy, because the record job points at is taken out of the list
    // during the call.
    RemoveJob(JobRecord(job->name.Get(), job->folder.Get(), job->minMemory, job->id));
  }
  std::string folder = TruncateName(FileSafeNameChars(name != nullptr ? name : ""), 8);
  if (folder.empty()) folder = "job";
  const std::string base = folder;
  auto taken = [&](const std::string& f) {
    for (size_t i = 0; i < Count(); ++i)
      if (const JobRecord* job = Job(i); job != nullptr && NetNamesEqual(job->folder.Get(), f.c_str())) return true;
    return false;
  };
  // Digits replace the end of the base name to keep it within eight characters: "kitchens" becomes
  // "kitchen2", later "kitche10". When the digits are as long as the base, they follow its first
  // letter, so "job" gives "jo2", "j10" and then "j100".
  for (long n = 2; taken(folder); ++n) {
    const std::string digits = std::to_string(n);
    folder = digits.size() < base.size() ? base.substr(0, base.size() - digits.size()) + digits
                                         : TruncateName(base.substr(0, 1) + digits, 8);
  }
  const uint32_t id = NextJobId();
  // The list owns the record; the pointer given out is valid only while the record stays in the
  // list.
  auto* job = static_cast<JobRecord*>(Append(std::make_unique<JobRecord>(name, folder.c_str(), 0, id)));
  if (out != nullptr) *out = job;
  return kNetOk;
}

ResultCode RenderNode::WritePlaceholderTaskList(const JobRecord& job) {
  TaskList list(job, Folder());
  auto task = std::make_unique<TaskRecord>();
  // The single task is marked as processing, not waiting, so it does not look like work to be
  // handed out.
  task->state = kTaskProcessing;
  list.Append(std::move(task));
  if (const ResultCode rc = list.OpenList(timeouts.openTimeout); rc != kNetOk) return rc;
  return list.CloseList();
}

// Makes the job's folder and a first task list in it. If the folder exists, the user is asked with
// the lock released, and the queue must then be locked, read again and searched for the job. After
// that path the caller's reference may be stale, so look the job up again.
ResultCode RenderNode::MakeJobFolder(JobRecord& job) {
  const std::string path = Folder() + job.folder.Str();
  ResultCode rc = NetMakeFolder(path, false);
  if (rc == kNetFolderExists) {
    // Both names are copied now because reloading the list may destroy the record behind job.
    const std::string jobName = job.name.Str();
    const std::string folder = job.folder.Str();
    // The new job is saved so that it shows while the question is open.
    if (!IsOpened()) OpenList(0);
    CloseList();
    WritePlaceholderTaskList(job);
    UnlockFolder();
    // Without a front end there is nobody to ask, and the answer counts as no.
    const int32_t yes = frontEnd != nullptr && frontEnd->askOverwriteFolder != nullptr
                            ? frontEnd->askOverwriteFolder(jobName.c_str(), path.c_str())
                            : 0;
    // The queue in memory is stale after the question: it is read again under the
    // lock before anything else is written.
    if (LockFolder(timeouts.lockWait) != kNetOk) return kNetFailed;
    if (LoadList(0) != kNetOk) return kNetFailed;
    // The refusal is acted on after the reload, so the caller gets kNetCancelled with the lock
    // held and a current queue. The job saved for the question is still in the list then, unless
    // someone else removed it.
    if (yes == 0) return kNetCancelled;
    rc = NetMakeFolder(path, true);
    if (rc != kNetOk) return rc;
    // The job may have moved or gone while the question was open. Name and folder must both match;
    // if no job does, the result is kNetFailed.
    for (size_t i = 0; i < Count(); ++i)
      if (JobRecord* j = Job(i); j != nullptr && j->name.Str() == jobName && j->folder.Str() == folder) {
        return WritePlaceholderTaskList(*j);
      }
    return kNetFailed;
  }
  if (rc != kNetOk) return rc;
  return WritePlaceholderTaskList(job);
}

ResultCode RenderNode::RemoveJob(const JobRecord& job) {
  const std::string folder = JobFolderPath(job.folder.Get());
  // A job without a folder name has no files of its own to delete, but its record is still looked
  // for. Results of the deletes are not examined, so an absent file does not stop the removal.
  if (!job.folder.IsNull()) {
    NetDeleteFile(folder + "task.q");
    NetDeleteFile(folder + "task.q.commit");
    NetDeleteFile(folder + "job.mdl");
    NetDeleteTextureFiles(folder);
  }
  for (size_t i = 0; i < Count(); ++i)
    if (const JobRecord* j = Job(i);
        j != nullptr && j->name.Str() == job.name.Str() && j->folder.Str() == job.folder.Str()) {
      RemoveAt(i);
      if (i < taskQueues.size()) taskQueues[i].reset();
      break;
    }
  return kNetOk;
}

void RenderNode::RemoveJobLocked(size_t jobIndex) {
  const JobRecord* job = Job(jobIndex);
  if (job == nullptr) return;
  // LoadAll reads the lists again, so the record is copied while the pointer is still good.
  const JobRecord copy(job->name.Get(), job->folder.Get(), job->minMemory, job->id);
  if (LoadAll() != kNetOk) return;
  const int32_t now = FindJobIndex(copy.name.Get());
  if (now >= 0) {
    // The nodes' assignments go before the job, so none is saved that names a job no longer in the
    // queue.
    RemoveAssignmentsOfJob(nodeList, copy.name.Get());
    const JobRecord* current = Job(static_cast<size_t>(now));
    RemoveJob(JobRecord(current->name.Get(), current->folder.Get(), current->minMemory, current->id));
  }
  SaveAll();
}

namespace {
// The queue commands act on the job by name: the lists are read again under the
// lock, and the index the window had may have moved.
template <class Act>
void WithJob(RenderNode& rn, size_t jobIndex, Act act) {
  const JobRecord* shown = rn.Job(jobIndex);
  if (shown == nullptr) return;
  const std::string name = shown->name.Str();
  if (rn.LoadAll() != kNetOk) return;
  const int32_t i = rn.FindJobIndex(name.c_str());
  if (i >= 0) act(static_cast<size_t>(i));
  // The save also runs when the job has gone, so a successful LoadAll is always followed by
  // SaveAll.
  rn.SaveAll();
}
}  // namespace

void RenderNode::MoveJobToTop(size_t jobIndex) {
  WithJob(*this, jobIndex, [&](size_t i) {
    MoveItem(i, 0);
    // taskQueues runs parallel to the jobs by index and must make the same move. With jobs A, B,
    // C, D and i = 2 both orders become C, A, B, D. It can be shorter than the job list, hence the
    // size test.
    if (i < taskQueues.size()) {
      auto q = std::move(taskQueues[i]);
      taskQueues.erase(taskQueues.begin() + static_cast<std::ptrdiff_t>(i));
      taskQueues.insert(taskQueues.begin(), std::move(q));
    }
  });
}

void RenderNode::MoveJobToBottom(size_t jobIndex) {
  WithJob(*this, jobIndex, [&](size_t i) {
    // Count() is at least 1 here, because WithJob calls back only for a job it has found.
    MoveItem(i, Count() - 1);
    if (i < taskQueues.size()) {
      auto q = std::move(taskQueues[i]);
      taskQueues.erase(taskQueues.begin() + static_cast<std::ptrdiff_t>(i));
      taskQueues.push_back(std::move(q));
    }
  });
}

void RenderNode::MoveJobUp(size_t jobIndex) {
  WithJob(*this, jobIndex, [&](size_t i) {
    // This tests the position after the reload, not the one the window showed.
    if (i == 0) return;
    SwapItems(i, i - 1);
    MarkModified();
    if (i < taskQueues.size()) std::swap(taskQueues[i], taskQueues[i - 1]);
  });
}

void RenderNode::MoveJobDown(size_t jobIndex) {
  WithJob(*this, jobIndex, [&](size_t i) {
    if (i + 1 >= Count()) return;
    SwapItems(i, i + 1);
    MarkModified();
    // Both neighbours must have an entry before they are swapped.
    if (i + 1 < taskQueues.size()) std::swap(taskQueues[i], taskQueues[i + 1]);
  });
}

// Puts failed and processing tasks back to waiting and leaves completed ones alone, so finished
// work is kept.
void RenderNode::ResetJob(size_t jobIndex) {
  WithJob(*this, jobIndex, [&](size_t i) {
    TaskQueue* q = JobTasks(i);
    if (q == nullptr) return;
    bool changed = false;
    for (size_t t = 0; t < q->Count(); ++t) {
      TaskRecord* task = q->Task(t);
      if (task == nullptr) continue;
      if (task->state == kTaskError) {
        task->state = kTaskWaiting;
        changed = true;
      } else if (task->state == kTaskProcessing) {
        // The node holding the task is told to cancel before the task becomes waiting again. A
        // processing task that no node holds is reset just the same.
        if (const NetMessage* held = FindAssignmentOfTask(nodeList, *task)) {
          if (const NodeRecord* node = FindNodeByName(nodeList, held->nodeName.Get()))
            SendCancelToNode(*this, *node, *held);
        }
        task->state = kTaskWaiting;
        changed = true;
      }
    }
    if (changed) q->MarkModified();
  });
}

// Counts failed tasks as done. With 7 of 10 complete and 2 failed, FormatJobLine goes from 70%
// with 2 errors to 90% with none.
void RenderNode::MarkErrorsComplete(size_t jobIndex) {
  WithJob(*this, jobIndex, [&](size_t i) {
    TaskQueue* q = JobTasks(i);
    if (q == nullptr) return;
    for (size_t t = 0; t < q->Count(); ++t)
      if (TaskRecord* task = q->Task(t); task != nullptr && task->state == kTaskError) task->state = kTaskComplete;
    q->MarkModified();
  });
}

void RenderNode::DeleteJob(size_t jobIndex) {
  const JobRecord* job = Job(jobIndex);
  if (job == nullptr) return;
  // The path is built first, since the record is gone after RemoveJobLocked. The later delete also
  // covers the case where that call returned early because the lists could not be loaded.
  const std::string taskFile = JobFolderPath(job->folder.Get()) + "task.q";
  RemoveJobLocked(jobIndex);
  NetDeleteFile(taskFile);
}

void RenderNode::StopNode(size_t nodeIndex) {
  if (const NodeRecord* node = nodeList.Node(nodeIndex)) SendStoppingToNode(*this, *node);
}

void RenderNode::CancelNodeTask(size_t nodeIndex) {
  const NodeRecord* node = nodeList.Node(nodeIndex);
  if (node == nullptr) return;
  // An idle node holds no assignment and gets no message.
  if (const NetMessage* held = FindAssignmentOfNode(nodeList, *node)) SendCancelToNode(*this, *node, *held);
}

std::string RenderNode::FormatJobLine(size_t jobIndex) const {
  const JobRecord* job = Job(jobIndex);
  const TaskQueue* q = JobTasks(jobIndex);
  if (job == nullptr) return "";
  size_t done = 0, errors = 0, total = 0;
  if (q != nullptr)
    for (size_t t = 0; t < q->Count(); ++t)
      if (const TaskRecord* task = q->Task(t)) {
        ++total;
        done += task->state == kTaskComplete ? 1 : 0;
        errors += task->state == kTaskError ? 1 : 0;
      }
  char line[512];
  // A done count above zero means total is above zero too, so the division is sound. Two of three
  // tasks give "67% done"; a job with errors but nothing complete still reads "waiting", with the
  // errors added below.
  if (done > 0)
    std::snprintf(line, sizeof line, "%s: %.0f%% done", job->name.Str().c_str(),
                  static_cast<double>(done) / static_cast<double>(total) * 100.0);
  else
    std::snprintf(line, sizeof line, "%s: waiting", job->name.Str().c_str());
  std::string text = line;
  if (job->minMemory != 0) text += ", needs more than " + std::to_string(job->minMemory) + " MB";
  if (errors > 0) text += ", " + std::to_string(errors) + (errors == 1 ? " error" : " errors");
  return text;
}

std::string RenderNode::FormatNodeLine(size_t nodeIndex) const {
  const NodeRecord* node = nodeList.Node(nodeIndex);
  if (node == nullptr) return "";
  std::string text = node->name.Str();
  if (const NetMessage* held = FindAssignmentOfNode(nodeList, *node))
    text += ": " + held->jobName.Str() + " " + DescribeAssignment(*held);
  else
    text += ": idle";
  return text + " (" + std::to_string(node->memory) + " MB)";
}
