/*
 * Carries one node's assignment between memory and line-based files: the constructors gather node,
 * job, folder and tasks, WriteAssignment puts them out and ReadAssignment takes them back. Both
 * keep one order of lines (node name, job name, job folder, task description, task count, task
 * records), so a change to one needs the same change in the other.
 */
#include "netrender/NetMessage.h"

#include <cstdio>

NetMessage::NetMessage(const char* node, const char* job, const char* folder, const TaskList& all)
    : nodeName(node), jobName(job), jobFolder(folder), tasks(all) {}

NetMessage::NetMessage(const char* node, const char* job, const char* folder, const TaskList& all, size_t onlyIndex)
    : nodeName(node), jobName(job), jobFolder(folder), tasks(all, onlyIndex) {}

NetMessage::NetMessage(const NetMessage& o)
    : OwnedObject(), nodeName(o.nodeName), jobName(o.jobName), jobFolder(o.jobFolder), tasks(o.tasks) {}

ResultCode WriteAssignment(const NetMessage& a, TextFile& to) {
  ResultCode rc = to.WriteLine(a.nodeName.Get());
  if (rc == kNetOk) rc = to.WriteLine(a.jobName.Get());
  if (rc == kNetOk) rc = to.WriteLine(a.jobFolder.Get());
  if (rc == kNetOk) rc = const_cast<TaskQueue&>(a.tasks).WriteDescription(to);
  char line[32];
  // The loop below skips null slots, so this line gives the live tasks and not Count(); the reader
  // takes exactly that many records.
  std::snprintf(line, sizeof line, "%ld", static_cast<long>(a.tasks.CountLive()));
  if (rc == kNetOk) rc = to.WriteLine(line);
  for (size_t i = 0; rc == kNetOk && i < a.tasks.Count(); ++i)
    if (const TaskRecord* t = a.tasks.Task(i)) rc = WriteTaskRecord(*t, to);
  return rc;
}

ResultCode ReadAssignment(NetMessage& a, TextFile& from) {
  std::string line;
  // This code goes back unchanged, since no record has begun yet.
  if (const ResultCode rc = from.ReadLine(line); rc != kNetOk) return rc;
  a.nodeName.Set(line);
  // Past the first line a record cut short is reported (8): a half-read assignment
  // must not be rendered, and a list holding one is damaged.
  if (const ResultCode rc = from.ReadLine(line); rc != kNetOk) return NetRecordCut(rc);
  a.jobName.Set(line);
  if (const ResultCode rc = from.ReadLine(line); rc != kNetOk) return NetRecordCut(rc);
  a.jobFolder.Set(line);
  if (const ResultCode rc = a.tasks.ReadDescription(from); rc != kNetOk) return kNetFailed;
  if (const ResultCode rc = from.ReadLine(line); rc != kNetOk) return NetRecordCut(rc);
  long count = 0;
  if (std::sscanf(line.c_str(), "%ld", &count) != 1 || count < 0 || count > 100000) return kNetFailed;
  a.tasks.Clear();
  for (long i = 0; i < count; ++i) {
    auto task = std::make_unique<TaskRecord>();
    if (const ResultCode rc = ReadTaskRecord(*task, from); rc != kNetOk) return NetRecordCut(rc);
    // Whatever state the file held is replaced: a task inside an assignment counts as being
    // processed.
    task->state = kTaskProcessing;
    a.tasks.Append(std::move(task));
  }
  // Set last, so that the assignment's own names replace whatever the description left in the job.
  a.tasks.job.name.Set(a.jobName.Str());
  a.tasks.job.folder.Set(a.jobFolder.Str());
  return kNetOk;
}
