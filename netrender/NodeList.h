#pragma once
// The node list "slave.lst", the assignments "taskq.lst", registration of nodes, the
// liveness stamps of "ping.bin" and the matching of tasks to nodes.

#include <cstdint>
#include <string>
#include <vector>

#include "netrender/NetMessage.h"

enum NodePlatform : int32_t { kNodePlatformOther = 0, kNodePlatformWin = 1, kNodePlatformMac = 2 };

class NodeRecord : public OwnedObject {
 public:
  NodeRecord() = default;
  NodeRecord(const NodeRecord& other) = default;
  NodeRecord& operator=(const NodeRecord&) = default;

  OwnedString name;
  int32_t platform = kNodePlatformOther;
  OwnedString mailboxName;
  int32_t id = -1;
  std::vector<ClassId> classIds;
  int32_t longNames = 0;
  uint32_t memory = 0;
};

class NodeListFile : public NetListFile {
 public:
  NodeListFile() = default;
  explicit NodeListFile(std::string renderFolder) : netPath(std::move(renderFolder)) {}
  void SetNetPath(const std::string& path) { netPath = path; }
  NodeRecord* Node(size_t i) const { return static_cast<NodeRecord*>(At(i)); }

  std::string GetListPath() const override { return netPath + "slave.lst"; }
  ResultCode ReadElement(TextFile& file, std::unique_ptr<OwnedObject>& out) override;
  ResultCode WriteElement(TextFile& file, const OwnedObject& record) override;

 protected:
  std::string netPath;
};

class TaskQList : public NetListFile {
 public:
  void SetNetPath(const std::string& path) { netPath = path; }
  NetMessage* Assignment(size_t i) const { return static_cast<NetMessage*>(At(i)); }
  std::string GetListPath() const override { return netPath + "taskq.lst"; }
  ResultCode ReadElement(TextFile& file, std::unique_ptr<OwnedObject>& out) override;
  ResultCode WriteElement(TextFile& file, const OwnedObject& record) override;

 private:
  std::string netPath;
};

class NodeList : public NodeListFile {
 public:
  NodeList() = default;
  void SetNetPath(const std::string& path) {
    NodeListFile::SetNetPath(path);
    assignments.SetNetPath(path);
  }
  ResultCode OpenList(uint32_t waitMs) override;
  ResultCode LoadList(uint32_t waitMs) override;
  ResultCode CloseList() override;

  std::string listName = "slave.lst";
  std::string stampFileName = "ping.bin";
  std::unique_ptr<NodeRecord> ownRecord;
  TaskQList assignments;
  const std::string& NetPath() const { return netPath; }
};

// Registers this machine under `name` (made unique: name, name:2, name:3 ...); the
// caller holds the folder lock. The unique name goes back into `name`.
ResultCode RegisterNode(NodeList& list, std::string& name, const std::vector<ClassId>& classIds);
ResultCode UnregisterNode(NodeList& list);
ResultCode RemoveNodeById(NodeList& list, const NodeRecord& record);
void RemoveAssignmentsOfNode(NodeList& list, const NodeRecord& record);
void RemoveAssignmentsOfJob(NodeList& list, const char* jobName);
ResultCode AddAssignment(NodeList& list, const NodeRecord& record, const NetMessage& assignment);
NetMessage* FindAssignmentOfNode(const NodeList& list, const NodeRecord& record);
NetMessage* FindAssignmentOfTask(const NodeList& list, const TaskRecord& task);
NodeRecord* FindNodeByName(const NodeListFile& list, const char* name);
size_t CountNodes(const NetListFile& list);

// Liveness stamps: three bytes (seconds, minutes, hours of the time of day) at byte
// 3 x id of "ping.bin". Nodes write theirs while they run; the master compares.
void CurrentStampTime(uint8_t now[3]);
ResultCode WritePingStamp(const std::string& renderFolder, int32_t id);
bool PingStampExpired(const NodeList& list, const uint8_t now[3], const NodeRecord& record, uint32_t timeoutMs,
                      bool timeoutsOff);

bool NodeHasClass(const NodeRecord& record, const ClassId& id);
bool NodeCanRunTask(const TaskRecord& task, const NodeRecord& node, const TaskList& job);
// Takes the fitting node with the least memory above `minimum` out of `freeNodes`.
bool PickNode(NodeListFile& freeNodes, uint32_t minimum, NodeRecord* out, const TaskRecord& task,
              const TaskList& job);

std::string StripNameChars(const std::string& text);
// The same, control characters taken out as well: the base of a folder or mailbox name.
std::string FileSafeNameChars(const std::string& text);
std::string TruncateName(const std::string& text, size_t bytes);
bool IsNot83Name(const char* name);
bool HasIllegalNameChar(const char* text, size_t length);
// A job folder or mailbox name as read from the render folder: one to `maxBytes`
// bytes, none of them unsafe in a file name nor a control character. Such names
// become paths, so anything else in a shared list is refused.
bool IsFileSafeName(const std::string& name, size_t maxBytes);
// A task's frame or output file: a name inside the job folder, never a path out of it
// (no separator, not "." or "..", no control character).
bool IsPlainFileName(const std::string& name);
