/*
 * Turns events of the render folder into single text lines and appends them to a log file. The
 * event methods build their text and pass it to WriteEventLine, which locks, appends and closes
 * the log for each line.
 */
#include "netrender/NetListener.h"

#include <cstdio>

NetListener::~NetListener() = default;

const char* NetErrorText(ResultCode code) {
  switch (code) {
    case 1: return "Error while creating mailboxes.";
    case 2: return "Error opening mailbox.";
    case 6: return "Node not found.";
    case 8: return "Unspecific error.";
    case 10: return "Out of memory.";
    case 11: return nullptr;
    case 12: return "Out of disk space.";
    default: return "Unknown error code.";
  }
}

ResultCode NetListener::WriteEventLine(const std::string& line) {
  // Kept before anything can fail, so LastLine is current even without a log file or when the log
  // stays busy.
  lastLine = line.substr(0, 255);
  if (logPath.empty()) return kNetOk;
  TextFile log;
  if (const ResultCode rc = log.OpenExclusive(logPath, 1000); rc != kNetOk) return rc;
  // The end is looked up after the lock is held, so lines that others added during the wait are
  // not overwritten.
  log.SeekFile(-1);
  const ResultCode written = log.WriteLine(lastLine);
  // The line usually sits in the buffer until this close writes it, so its result counts as well.
  const ResultCode closed = log.CloseFile();
  return written != kNetOk ? written : closed;
}

namespace {
std::string TaskLine(const char* format, const NodeRecord& node, const NetMessage& a) {
  char line[768];
  // `format` must hold exactly three %s, for node, job and tasks in that order. Longer text is cut
  // to 767 characters here and to 255 in WriteEventLine.
  std::snprintf(line, sizeof line, format, node.name.Str().c_str(), a.jobName.Str().c_str(),
                TaskText(a.tasks).c_str());
  return line;
}
}  // namespace

ResultCode NetListener::ReportError(ResultCode code) {
  const char* text = NetErrorText(code);
  // A code without text counts as handled: nothing is logged and the last line stays.
  return text == nullptr ? kNetOk : WriteEventLine(text);
}
ResultCode NetListener::TaskCompleted(const NodeRecord& n, const NetMessage& a) {
  return WriteEventLine(TaskLine("Node %s completed job %s task %s.", n, a));
}
ResultCode NetListener::TaskCancelled(const NodeRecord& n, const NetMessage& a) {
  return WriteEventLine(TaskLine("Node %s cancelled job %s task %s.", n, a));
}
ResultCode NetListener::TaskAssigned(const NodeRecord& n, const NetMessage& a) {
  return WriteEventLine(TaskLine("Node %s assigned job %s task %s.", n, a));
}
ResultCode NetListener::TaskRefused(const NodeRecord& n, const NetMessage& a) {
  return WriteEventLine(TaskLine("Node %s did not accept job %s task %s.", n, a));
}
ResultCode NetListener::NodeTimedOut(const NodeRecord& n) {
  return WriteEventLine("Node " + n.name.Str() + " timed out.");
}
ResultCode NetListener::NodeNoReply(const NodeRecord& n) {
  return WriteEventLine("Node " + n.name.Str() + " did not reply.");
}
