#pragma once
// The assignment: which node renders which tasks of which job. It follows the line
// "Assign task to node %s" in a node's inbox and is kept per busy node in "taskq.lst".

#include <string>

#include "netrender/TaskList.h"

class NetMessage : public OwnedObject {
 public:
  NetMessage() = default;
  NetMessage(const char* node, const char* job, const char* folder, const TaskList& all);
  NetMessage(const char* node, const char* job, const char* folder, const TaskList& all, size_t onlyIndex);
  NetMessage(const NetMessage& other);
  NetMessage& operator=(const NetMessage&) = delete;

  OwnedString nodeName;
  OwnedString jobName;
  OwnedString jobFolder;
  TaskQueue tasks;
};

ResultCode WriteAssignment(const NetMessage& assignment, TextFile& file);
ResultCode ReadAssignment(NetMessage& assignment, TextFile& file);
