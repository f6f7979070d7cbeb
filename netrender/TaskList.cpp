/*
 * Holds a job's task list and moves it to and from the text file "task.q": a job description, then
 * one record per task. Reading and writing mirror each other line for line, so a change to one
 * side has to be made on the other too. A task's work travels as a plain sentence, composed by the
 * Set...Command functions and taken apart again by the Parse...Command functions. Copied lists are
 * rebuilt from the description and the live tasks, leaving empty slots behind.
 */
#include "netrender/TaskList.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "platform/korvath/Text.h"

namespace {
// Indexed by TaskState and also the words stored in "task.q": the order must follow the enum, and
// after a change of wording ParseTaskState no longer knows the states in lists already written.
const char* const kTaskStateNames[] = {"Waiting", "Processing", "Error", "Complete"};
constexpr const char* kRenderDisplayText = "Render";
constexpr const char* kAssembleDisplayText = "Assemble";

// A text shorter than the prefix does not match, so callers may step past the prefix once this is
// true.
bool StartsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}
}  // namespace

const char* TaskStateName(int32_t state) {
  return state >= 0 && state <= 3 ? kTaskStateNames[state] : "Unknown";
}

// A null text gives 4 too. TaskStateName(4) is "Unknown", itself none of the four names, so that
// state survives being written and read back.
int32_t ParseTaskState(const char* text) {
  for (int32_t i = 0; i < 4; ++i)
    if (text != nullptr && NetNamesEqual(text, kTaskStateNames[i])) return i;
  return 4;
}

TaskRecord::TaskRecord(const TaskRecord& other)
    : OwnedObject(),
      command(other.command),
      displayText(other.displayText),
      state(other.state),
      number(other.number),
      dependencies(other.dependencies) {}

// Renderer, size and writer keep their defaults until ReadDescription fills them in.
TaskList::TaskList(const JobRecord& record, const std::string& renderFolder)
    : job(record.name.Get(), record.folder.Get(), record.minMemory, record.id), netPath(renderFolder) {}

TaskList::TaskList(const JobDescriptionRecord& d, const std::string& renderFolder)
    : netPath(renderFolder),
      renderer(d.renderer),
      width(d.width),
      height(d.height),
      fileTypeKind(d.fileTypeKind),
      fileType(d.fileType),
      settings(d.settings),
      vextIds(d.vextIds) {
  // Without a job the default record stays. Otherwise only name, folder, minimum memory and id are
  // carried over.
  if (d.job != nullptr) job = JobRecord(d.job->name.Get(), d.job->folder.Get(), d.job->minMemory, d.job->id);
}

// Takes everything but the tasks, which the copying constructors add. A new description field must
// be added here as well, or copies lose it.
void TaskList::CopyDescription(const TaskList& o) {
  job = JobRecord(o.job.name.Get(), o.job.folder.Get(), o.job.minMemory, o.job.id);
  netPath = o.netPath;
  renderer = o.renderer;
  width = o.width;
  height = o.height;
  fileTypeKind = o.fileTypeKind;
  fileType = o.fileType;
  settings = o.settings;
  vextIds = o.vextIds;
}

TaskList::TaskList(const TaskList& other) : NetListFile() {
  CopyDescription(other);
  // Empty slots are skipped, so indexes can shift: {A, empty, B} becomes {A, B}.
  for (size_t i = 0; i < other.Count(); ++i)
    if (const TaskRecord* t = other.Task(i)) items.push_back(std::make_unique<TaskRecord>(*t));
}

TaskList::TaskList(const TaskList& other, size_t onlyIndex) : NetListFile() {
  CopyDescription(other);
  // An empty slot gives a list with the description and no task.
  if (const TaskRecord* t = other.Task(onlyIndex)) items.push_back(std::make_unique<TaskRecord>(*t));
}

TaskQueue::TaskQueue(const JobRecord& record, const std::string& renderFolder, uint32_t waitMs, ResultCode* loaded)
    : TaskList(record, renderFolder) {
  // The base constructor has already set the job and folder that GetListPath joins, so the load
  // can start here.
  const ResultCode rc = LoadList(waitMs);
  if (loaded != nullptr) *loaded = rc;
}

bool TaskQueue::IsPlaceholder() const {
  // The task has to sit in slot 0; a single task left in a later slot does not count as the
  // placeholder.
  return CountLive() == 1 && Task(0) != nullptr && Task(0)->command.IsNull();
}

// No separator is added after netPath, so it must bring its own: "/net/" and folder "J1" give
// "/net/J1/task.q".
std::string TaskList::GetListPath() const { return netPath + job.folder.Str() + "/task.q"; }

ResultCode TaskList::ReadElement(TextFile& from, std::unique_ptr<OwnedObject>& out) {
  auto task = std::make_unique<TaskRecord>();
  // The code goes on unchanged, which keeps a clean end between records distinct from a failure.
  // `out` is set only for a whole record.
  if (const ResultCode rc = ReadTaskRecord(*task, from); rc != kNetOk) return rc;
  out = std::move(task);
  return kNetOk;
}

ResultCode TaskList::WriteElement(TextFile& to, const OwnedObject& record) {
  // The cast is unchecked: nothing but a TaskRecord may be put into the list.
  return WriteTaskRecord(static_cast<const TaskRecord&>(record), to);
}

ResultCode TaskList::ReadBody(TextFile& from) {
  // The description stands first in the file and has to be consumed before the base class reads
  // tasks.
  if (const ResultCode rc = ReadDescription(from); rc != kNetOk) return rc;
  return NetListFile::ReadBody(from);
}

ResultCode TaskList::WriteBody(TextFile& to) {
  if (const ResultCode rc = WriteDescription(to); rc != kNetOk) return rc;
  return NetListFile::WriteBody(to);
}

// The order is the one ReadDescription expects: writer class, settings, id count, ids, renderer,
// width, height. fileTypeKind is not stored.
ResultCode TaskList::WriteDescription(TextFile& to) {
  std::string line = "File type: " + ClassIdText(fileType);
  if (const ResultCode rc = to.WriteLine(line); rc != kNetOk) return rc;
  if (const ResultCode rc = to.WriteHexBlock(settings); rc != kNetOk) return rc;
  char text[64];
  std::snprintf(text, sizeof text, "%ld", static_cast<long>(vextIds.size()));
  if (const ResultCode rc = to.WriteLine(text); rc != kNetOk) return rc;
  for (const ClassId& id : vextIds)
    if (const ResultCode rc = to.WriteLine("Vext ID: " + ClassIdText(id)); rc != kNetOk) return rc;
  // Any kind other than interactive is written as final.
  if (const ResultCode rc = to.WriteLine(renderer == kRendererInteractive ? "Renderer: Interactive" : "Renderer: Final");
      rc != kNetOk)
    return rc;
  std::snprintf(text, sizeof text, "Width: %ld", static_cast<long>(width));
  if (const ResultCode rc = to.WriteLine(text); rc != kNetOk) return rc;
  std::snprintf(text, sizeof text, "Height: %ld", static_cast<long>(height));
  return to.WriteLine(text);
}

ResultCode TaskList::ReadDescription(TextFile& from) {
  std::string line;
  if (const ResultCode rc = from.ReadLine(line); rc != kNetOk) return rc;
  // 11 is the length of "File type: "; the class id starts right behind it.
  if (!StartsWith(line, "File type: ") || ParseClassIdText(line.c_str() + 11, &fileType) != 0) return kNetFailed;
  // The file carries no kind, so a list read from one gets 2 whatever it had before.
  fileTypeKind = 2;
  // A file that ends inside the settings keeps its end code; other trouble becomes kNetFailed.
  if (const ResultCode rc = from.ReadHexBlock(settings); rc != kNetOk) return rc == kNetEnd ? rc : kNetFailed;
  if (const ResultCode rc = from.ReadLine(line); rc != kNetOk) return rc;
  long count = 0;
  // Bounded before the vector is sized by it: -1 or 5000 fails, 0 means no ids.
  if (std::sscanf(line.c_str(), "%ld", &count) != 1 || count < 0 || count > 4096) return kNetFailed;
  vextIds.assign(static_cast<size_t>(count), ClassId{});
  for (ClassId& id : vextIds) {
    if (const ResultCode rc = from.ReadLine(line); rc != kNetOk) return rc;
    // A line without the prefix still uses up its place in the count, and its id stays blank.
    if (StartsWith(line, "Vext ID: ")) ParseClassIdText(line.c_str() + 9, &id);
  }
  if (const ResultCode rc = from.ReadLine(line); rc != kNetOk) return rc;
  if (line == "Renderer: Final")
    renderer = kRendererFinal;
  else if (line == "Renderer: Interactive")
    renderer = kRendererInteractive;
  else
    return kNetFailed;
  long value = 0;
  if (const ResultCode rc = from.ReadLine(line); rc != kNetOk) return rc;
  // A line that does not match leaves the width as it was and is no error; the height below works
  // alike.
  if (std::sscanf(line.c_str(), "Width: %ld", &value) == 1) width = static_cast<int32_t>(value);
  if (const ResultCode rc = from.ReadLine(line); rc != kNetOk) return rc;
  if (std::sscanf(line.c_str(), "Height: %ld", &value) == 1) height = static_cast<int32_t>(value);
  return kNetOk;
}

// Frame 7 at time 0.28 gives "Render frame 7 time 0.280000 job.mdl to file clip.0007". The wording
// must fit the pattern in ParseRenderCommand, and the time keeps six decimals.
void SetRenderCommand(TaskRecord& task, int32_t frame, double time, const char* sceneFile, const char* outputFile) {
  char text[512];
  std::snprintf(text, sizeof text, "Render frame %ld time %lf %s to file %s", static_cast<long>(frame), time,
                sceneFile != nullptr ? sceneFile : "", outputFile != nullptr ? outputFile : "");
  // Commands are held to 255 characters; a longer one loses its tail.
  text[255] = 0;
  task.command.Set(text);
  task.displayText.Set(kRenderDisplayText);
}

void SetAssembleCommand(TaskRecord& task, int32_t frame, const char* source, const char* output) {
  char text[512];
  std::snprintf(text, sizeof text, "Assemble frame %ld %s into %s", static_cast<long>(frame),
                source != nullptr ? source : "", output != nullptr ? output : "");
  text[255] = 0;
  task.command.Set(text);
  task.displayText.Set(kAssembleDisplayText);
}

bool ParseRenderCommand(const TaskRecord& task, int32_t* frame, double* time, OwnedString* sceneFile,
                        OwnedString* outputFile) {
  const std::string& c = task.command.Str();
  long f = 0;
  double t = 0;
  char scene[257] = {};
  int used = 0;
  // %256s stops at a blank, so the scene name cannot hold one, while the output is the rest of the
  // line and may. sscanf does not count %n: `used` still being 0 is the sign that " to file " was
  // not there.
  if (std::sscanf(c.c_str(), "Render frame %ld time %lf %256s to file %n", &f, &t, scene, &used) < 3 || used == 0)
    return false;
  if (frame != nullptr) *frame = static_cast<int32_t>(f);
  if (time != nullptr) *time = t;
  if (sceneFile != nullptr) sceneFile->Set(scene);
  if (outputFile != nullptr) outputFile->Set(c.c_str() + used);
  return true;
}

bool ParseAssembleCommand(const TaskRecord& task, int32_t* frame, OwnedString* source, OwnedString* output,
                          const char* jobName) {
  const std::string& c = task.command.Str();
  long f = 0;
  int used = 0;
  if (std::sscanf(c.c_str(), "Assemble frame %ld %n", &f, &used) < 1 || used == 0) return false;
  const std::string rest = c.substr(static_cast<size_t>(used));
  size_t split = std::string::npos;
  for (size_t at = rest.find(" into "); at != std::string::npos; at = rest.find(" into ", at + 1)) {
    // The first " into " is the fallback when no job name is given or none matches.
    if (split == std::string::npos) split = at;
    // With job "clip", "a into b into clip.avi" passes over the first hit, which "b in" follows,
    // and splits at the second: source "a into b", output "clip.avi". A hit is six characters
    // long, so at + 6 cannot lie beyond the end.
    if (jobName != nullptr && *jobName != 0 &&
        NetNamesEqual(rest.substr(at + 6, std::strlen(jobName)).c_str(), jobName)) {
      split = at;
      break;
    }
  }
  if (split == std::string::npos) return false;
  if (frame != nullptr) *frame = static_cast<int32_t>(f);
  if (source != nullptr) source->Set(rest.substr(0, split));
  if (output != nullptr) output->Set(rest.substr(split + 6));
  return true;
}

int32_t GetTaskFrame(const TaskRecord& task) {
  long f = 0;
  // Both commands have the frame as their third word, so two words are skipped unread. A command
  // without a number there, such as the placeholder's empty one, gives 0.
  std::sscanf(task.command.Str().c_str(), "%*s %*s %ld", &f);
  return static_cast<int32_t>(f);
}

// Dependencies are not compared: records that differ only there count as equal.
bool TaskRecordEqual(const TaskRecord& a, const TaskRecord& b) {
  return a.command.Str() == b.command.Str() && a.displayText.Str() == b.displayText.Str() && a.state == b.state &&
         a.number == b.number;
}

// Compares the live tasks in order, stepping over empty slots on both sides; the job descriptions
// are not looked at.
bool TaskListsEqual(const TaskList& a, const TaskList& b) {
  if (a.CountLive() != b.CountLive()) return false;
  size_t j = 0;
  for (size_t i = 0; i < a.Count(); ++i) {
    const TaskRecord* ta = a.Task(i);
    if (ta == nullptr) continue;
    while (j < b.Count() && b.Task(j) == nullptr) ++j;
    if (j >= b.Count() || !TaskRecordEqual(*ta, *b.Task(j))) return false;
    ++j;
  }
  return true;
}

ResultCode WriteTaskRecord(const TaskRecord& task, TextFile& to) {
  if (const ResultCode rc = to.WriteLine(task.command.Get()); rc != kNetOk) return rc;
  // The conversion works in place, so it gets a copy, cut to the line limit, and the task keeps
  // its own text.
  char display[kNetLineLimit + 1];
  std::snprintf(display, sizeof display, "%s", task.displayText.Str().c_str());
  TextWinToMac(display);
  if (const ResultCode rc = to.WriteLine(display); rc != kNetOk) return rc;
  if (const ResultCode rc = to.WriteLine(TaskStateName(task.state)); rc != kNetOk) return rc;
  char line[32];
  std::snprintf(line, sizeof line, "%ld", static_cast<long>(task.number));
  if (const ResultCode rc = to.WriteLine(line); rc != kNetOk) return rc;
  for (const NamedValue& d : task.dependencies) {
    // The name must not be empty, since an empty one marks the end of the record.
    if (const ResultCode rc = to.WriteLine(d.name.Get()); rc != kNetOk) return rc;
    std::snprintf(line, sizeof line, "%ld", static_cast<long>(d.value));
    if (const ResultCode rc = to.WriteLine(line); rc != kNetOk) return rc;
  }
  // The reader takes lines in pairs: the first blank is the ending name, the second fills its
  // value's place. Without it the next task's command would be swallowed.
  if (const ResultCode rc = to.WriteLine(""); rc != kNetOk) return rc;
  return to.WriteLine("");
}

ResultCode ReadTaskRecord(TaskRecord& task, TextFile& from) {
  char line[kNetLineLimit + 1];
  if (const ResultCode rc = from.ReadLine(line); rc != kNetOk) return rc;
  task.command.Set(line);
  // Past the command, the end of the file is a record cut short (8): only a clean
  // end between records (9) ends a list.
  if (const ResultCode rc = from.ReadLine(line); rc != kNetOk) return NetRecordCut(rc);
  TextMacToWin(line);
  task.displayText.Set(line);
  if (const ResultCode rc = from.ReadLine(line); rc != kNetOk) return NetRecordCut(rc);
  // An unknown word gives state 4 and does not fail the record.
  task.state = ParseTaskState(line);
  if (const ResultCode rc = from.ReadLine(line); rc != kNetOk) return NetRecordCut(rc);
  long number = 0;
  if (std::sscanf(line, "%ld", &number) != 1) return kNetFailed;
  task.number = static_cast<int32_t>(number);
  task.dependencies.clear();
  for (;;) {
    char name[kNetLineLimit + 1];
    if (const ResultCode rc = from.ReadLine(name); rc != kNetOk) return NetRecordCut(rc);
    if (const ResultCode rc = from.ReadLine(line); rc != kNetOk) return NetRecordCut(rc);
    // Tested after both lines are read, so the next read starts at a new record.
    if (name[0] == 0) break;
    long value = 0;
    if (std::sscanf(line, "%ld", &value) != 1) return kNetFailed;
    task.dependencies.emplace_back(name, static_cast<int32_t>(value));
  }
  return kNetOk;
}

std::string TaskText(const TaskList& queue) {
  std::vector<int32_t> numbers;
  for (size_t i = 0; i < queue.Count(); ++i)
    if (const TaskRecord* t = queue.Task(i)) numbers.push_back(t->number);
  if (numbers.size() == 1) return "task " + std::to_string(numbers[0]);
  // An empty list gives "0 tasks " with its trailing blank.
  std::string text = std::to_string(numbers.size()) + " tasks ";
  for (size_t i = 0; i < numbers.size(); ++i) text += (i == 0 ? "" : ",") + std::to_string(numbers[i]);
  return text;
}
