#pragma once
// Receives what happens in the render folder: the master's events as log lines, the
// node's own progress for the front end to show.

#include <cstdint>
#include <string>

#include "netrender/NodeList.h"

class RenderNode;

class NetListener {
 public:
  NetListener() = default;
  virtual ~NetListener();

  virtual ResultCode ReportError(ResultCode code);
  virtual ResultCode TaskCompleted(const NodeRecord& node, const NetMessage& assignment);
  virtual ResultCode TaskCancelled(const NodeRecord& node, const NetMessage& assignment);
  virtual ResultCode TaskAssigned(const NodeRecord& node, const NetMessage& assignment);
  virtual ResultCode TaskRefused(const NodeRecord& node, const NetMessage& assignment);
  virtual ResultCode NodeTimedOut(const NodeRecord& node);
  virtual ResultCode NodeNoReply(const NodeRecord& node);
  virtual void SlaveTaskStarted(RenderNode&, const NetMessage&) {}
  virtual void SlaveTaskDone(RenderNode&, const NetMessage&) {}
  virtual void SlaveTaskStopped(RenderNode&, const NetMessage&) {}
  virtual void SlaveMasterKnown(RenderNode&, const NodeRecord&) {}
  virtual void FolderLockChanged(int32_t) {}
  virtual void SlaveIdle() {}
  // Something the user must know about the render folder's lists (a damaged list
  // refused, a job gone from the queue): written to the log as it stands.
  virtual ResultCode ListNotice(const std::string& text) { return WriteEventLine(text); }

  // The log file: each line is appended to it and the file closed again, so that
  // the lines of several processes do not overwrite each other. No file, no log.
  void SetLogPath(const std::string& path) { logPath = path; }
  void CloseLog() {}
  // The last line written (also when no log is open).
  const std::string& LastLine() const { return lastLine; }

 protected:
  ResultCode WriteEventLine(const std::string& line);
  std::string logPath;
  std::string lastLine;
};

// The text of an error code in the log; null for 11 (the user's own cancel).
const char* NetErrorText(ResultCode code);
