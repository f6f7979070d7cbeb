#pragma once
// Task records, a job's task list "task.q" with the job description at its head, and
// the task text by which messages name tasks.

#include <cstdint>
#include <string>
#include <vector>

#include "netrender/JobQueue.h"

class RenderNode;

enum TaskState : int32_t { kTaskWaiting = 0, kTaskProcessing = 1, kTaskError = 2, kTaskComplete = 3 };
const char* TaskStateName(int32_t state);
// 0 to 3, or 4 for a text that is none of the four names.
int32_t ParseTaskState(const char* text);

// One dependency: a job's name and the number of one of its tasks.
class NamedValue : public OwnedObject {
 public:
  NamedValue() = default;
  NamedValue(const char* n, int32_t v) : name(n), value(v) {}
  OwnedString name;
  int32_t value = 0;
};

class TaskRecord : public OwnedObject {
 public:
  TaskRecord() = default;
  TaskRecord(const TaskRecord& other);
  TaskRecord& operator=(const TaskRecord&) = delete;

  OwnedString command;
  OwnedString displayText;
  int32_t state = kTaskWaiting;
  int32_t number = 0;
  std::vector<NamedValue> dependencies;
};

inline constexpr int32_t kRendererInteractive = 1;
inline constexpr int32_t kRendererFinal = 2;

// What the job front end hands over to build a job's task list.
struct JobDescriptionRecord {
  const JobRecord* job = nullptr;
  int32_t renderer = kRendererFinal;
  int32_t width = 0;
  int32_t height = 0;
  int32_t fileTypeKind = 2;
  ClassId fileType;
  std::vector<uint8_t> settings;
  std::vector<ClassId> vextIds;
};

class TaskList : public NetListFile {
 public:
  TaskList() = default;
  TaskList(const JobRecord& record, const std::string& renderFolder);
  TaskList(const JobDescriptionRecord& description, const std::string& renderFolder);
  TaskList(const TaskList& other);
  TaskList(const TaskList& other, size_t onlyIndex);
  TaskList& operator=(const TaskList&) = delete;

  TaskRecord* Task(size_t i) const { return static_cast<TaskRecord*>(At(i)); }
  void CopyDescription(const TaskList& other);

  std::string GetListPath() const override;
  ResultCode ReadElement(TextFile& file, std::unique_ptr<OwnedObject>& out) override;
  ResultCode WriteElement(TextFile& file, const OwnedObject& record) override;
  ResultCode ReadBody(TextFile& file) override;
  ResultCode WriteBody(TextFile& file) override;
  ResultCode ReadDescription(TextFile& file);
  ResultCode WriteDescription(TextFile& file);

  JobRecord job;
  std::string netPath;
  int32_t renderer = kRendererInteractive;
  int32_t width = 0;
  int32_t height = 0;
  int32_t fileTypeKind = 1;
  ClassId fileType;
  // The renderer's settings in their flattened form; empty for none.
  std::vector<uint8_t> settings;
  std::vector<ClassId> vextIds;
};

// A task list that a PtrArray-like list can own.
class TaskQueue : public TaskList {
 public:
  using TaskList::TaskList;
  TaskQueue() = default;
  explicit TaskQueue(const TaskList& other) : TaskList(other) {}
  TaskQueue(const TaskList& other, size_t onlyIndex) : TaskList(other, onlyIndex) {}
  TaskQueue(const TaskQueue& other) : TaskList(other) {}
  // Built from the job and loaded at once (the load's result is not looked at).
  TaskQueue(const JobRecord& record, const std::string& renderFolder, uint32_t waitMs, ResultCode* loaded = nullptr);
  // The placeholder written while a job is prepared: one task with an empty command.
  bool IsPlaceholder() const;
};

void SetRenderCommand(TaskRecord& task, int32_t frame, double time, const char* sceneFile, const char* outputFile);
void SetAssembleCommand(TaskRecord& task, int32_t frame, const char* source, const char* output);
bool ParseRenderCommand(const TaskRecord& task, int32_t* frame, double* time, OwnedString* sceneFile,
                        OwnedString* outputFile);
// The output of an Assemble command is the whole job name text; `jobName` (when
// given) picks the " into " that starts it, so blanks in names do not split wrong.
bool ParseAssembleCommand(const TaskRecord& task, int32_t* frame, OwnedString* source, OwnedString* output,
                          const char* jobName = nullptr);
int32_t GetTaskFrame(const TaskRecord& task);
bool TaskRecordEqual(const TaskRecord& a, const TaskRecord& b);
bool TaskListsEqual(const TaskList& a, const TaskList& b);
ResultCode ReadTaskRecord(TaskRecord& task, TextFile& file);
ResultCode WriteTaskRecord(const TaskRecord& task, TextFile& file);
// "task 7" or "3 tasks 4,5,6".
std::string TaskText(const TaskList& queue);
// Copies of the tasks the text names, from the job with that folder.
void ParseTaskText(const RenderNode& node, const char* jobFolder, const char* text, TaskList& out);
// The task a dependency names, or null.
const TaskRecord* ResolveDependency(const NamedValue& pair, const RenderNode& node);
