/*
 * Keeps the node list and the assignments as a pair that is loaded and closed together, and does
 * the work on them: registering nodes, stamping and testing their liveness, and matching tasks to
 * nodes. Nodes are removed by id, but an assignment is tied to its node by name, which is why
 * RegisterNode makes names unique ignoring case. The id also fixes where a node's stamp lies in
 * the stamp file. Mailbox names, which become paths, are filtered when they are made and checked
 * again when they are read from the shared list.
 */
#include "netrender/NodeList.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>

namespace {
// One set serves both the functions that strip characters and those that refuse a name. It holds
// the dot and both slashes, so a name without these characters can neither be ".." nor lead into
// another folder.
constexpr const char* kNodeIllegalChars = " \"*+,./:;<=>?[\\]|";

// A number line inside a record: missing or not a number is damage.
ResultCode ReadLongLine(TextFile& from, long* value) {
  std::string line;
  if (const ResultCode rc = from.ReadLine(line); rc != kNetOk) return NetRecordCut(rc);
  *value = 0;
  return std::sscanf(line.c_str(), "%ld", value) == 1 ? kNetOk : kNetFailed;
}
}  // namespace

// Reads the lines in the order in which WriteElement puts them out. Only the first line's code is
// returned as it came; from there on a missing line means a record cut short.
ResultCode NodeListFile::ReadElement(TextFile& from, std::unique_ptr<OwnedObject>& out) {
  auto record = std::make_unique<NodeRecord>();
  std::string line;
  if (const ResultCode rc = from.ReadLine(line); rc != kNetOk) return rc;
  record->name.Set(line);
  if (const ResultCode rc = from.ReadLine(line); rc != kNetOk) return NetRecordCut(rc);
  // The mailbox name becomes the paths of the node's two mailboxes.
  const bool safeMailbox = IsFileSafeName(line, 8);
  record->mailboxName.Set(line);
  if (const ResultCode rc = from.ReadLine(line); rc != kNetOk) return NetRecordCut(rc);
  record->platform = line == "Win" ? kNodePlatformWin : line == "Mac" ? kNodePlatformMac : kNodePlatformOther;
  long id = 0, memory = 0, count = 0;
  if (const ResultCode rc = ReadLongLine(from, &id); rc != kNetOk) return rc;
  if (const ResultCode rc = ReadLongLine(from, &memory); rc != kNetOk) return rc;
  if (const ResultCode rc = ReadLongLine(from, &count); rc != kNetOk) return rc;
  // Checked before the vector is sized, so that a damaged count cannot ask for a huge allocation.
  if (count < 0 || count > 4096) return kNetFailed;
  record->id = static_cast<int32_t>(id);
  record->memory = static_cast<uint32_t>(memory);
  record->classIds.assign(static_cast<size_t>(count), ClassId{});
  for (ClassId& classId : record->classIds) {
    if (const ResultCode rc = from.ReadLine(line); rc != kNetOk) return NetRecordCut(rc);
    if (ParseClassIdText(line.c_str(), &classId) != 0) return kNetFailed;
  }
  if (const ResultCode rc = from.ReadLine(line); rc != kNetOk) return NetRecordCut(rc);
  // Anything but the two naming words is a damaged record.
  if (line == "Mac Names")
    record->longNames = 1;
  else if (line == "8.3 Names")
    record->longNames = 0;
  else
    return kNetFailed;
  // A record whose mailbox name is not file-safe is read past and dropped: no path
  // is ever made of it, and the next save of the list leaves it out.
  if (!safeMailbox) {
    out.reset();
    return kNetOk;
  }
  out = std::move(record);
  return kNetOk;
}

// Each write runs only while rc is still kNetOk, so the first failure is the code returned. The
// number of class ids stands before the ids because the reader needs it to know where they end.
ResultCode NodeListFile::WriteElement(TextFile& to, const OwnedObject& item) {
  const auto& r = static_cast<const NodeRecord&>(item);
  char line[64];
  ResultCode rc = to.WriteLine(r.name.Get());
  if (rc == kNetOk) rc = to.WriteLine(r.mailboxName.Get());
  if (rc == kNetOk)
    rc = to.WriteLine(r.platform == kNodePlatformWin ? "Win" : r.platform == kNodePlatformMac ? "Mac" : "Unknown");
  std::snprintf(line, sizeof line, "%ld", static_cast<long>(r.id));
  if (rc == kNetOk) rc = to.WriteLine(line);
  std::snprintf(line, sizeof line, "%ld", static_cast<long>(r.memory));
  if (rc == kNetOk) rc = to.WriteLine(line);
  std::snprintf(line, sizeof line, "%ld", static_cast<long>(r.classIds.size()));
  if (rc == kNetOk) rc = to.WriteLine(line);
  for (const ClassId& id : r.classIds)
    if (rc == kNetOk) rc = to.WriteLine(ClassIdText(id));
  if (rc == kNetOk) rc = to.WriteLine(r.longNames == 1 ? "Mac Names" : "8.3 Names");
  return rc;
}

// The code of ReadAssignment is passed on unchanged, which keeps its distinction between a failure
// on the first line and a record cut short.
ResultCode TaskQList::ReadElement(TextFile& from, std::unique_ptr<OwnedObject>& out) {
  auto message = std::make_unique<NetMessage>();
  if (const ResultCode rc = ReadAssignment(*message, from); rc != kNetOk) return rc;
  out = std::move(message);
  return kNetOk;
}

ResultCode TaskQList::WriteElement(TextFile& to, const OwnedObject& record) {
  return WriteAssignment(static_cast<const NetMessage&>(record), to);
}

// Assignments of nodes that are gone are not dropped here: their tasks must go back
// to Waiting first, which only the owner of the task lists can do.
ResultCode NodeList::OpenList(uint32_t waitMs) {
  const ResultCode nodes = NodeListFile::OpenList(waitMs);
  const ResultCode tasks = assignments.OpenList(waitMs);
  return tasks != kNetOk ? tasks : nodes;
}

// Both lists are loaded or neither is kept: when one fails, the other is abandoned. A caller that
// gets an error therefore has nothing to close, and RegisterNode simply returns.
ResultCode NodeList::LoadList(uint32_t waitMs) {
  const ResultCode nodes = NodeListFile::LoadList(waitMs);
  const ResultCode tasks = assignments.LoadList(waitMs);
  if (tasks != kNetOk) {
    if (IsOpened()) Abandon();
    return tasks;
  }
  if (nodes != kNetOk) assignments.Abandon();
  return nodes;
}

// The assignments are closed even when closing the node list failed; if both fail, the code of the
// assignments is the one returned.
ResultCode NodeList::CloseList() {
  const ResultCode nodes = NodeListFile::CloseList();
  const ResultCode tasks = assignments.CloseList();
  return tasks != kNetOk ? tasks : nodes;
}

std::string StripNameChars(const std::string& text) {
  std::string out;
  // strchr also finds the closing zero of the set, so without the test for 0 a zero byte in the
  // text would count as illegal. It is kept here, and FileSafeNameChars takes it out with the
  // other control characters.
  for (char c : text)
    if (std::strchr(kNodeIllegalChars, c) == nullptr || c == 0) out += c;
  return out;
}

std::string FileSafeNameChars(const std::string& text) {
  std::string out;
  for (char c : StripNameChars(text))
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) out += c;
  return out;
}

// Cuts to at most the given number of bytes, stepping back while the first byte left out is a
// UTF-8 continuation byte. With a limit of 8, seven letters and a two-byte character (9 bytes)
// become the seven letters alone.
std::string TruncateName(const std::string& text, size_t bytes) {
  if (text.size() <= bytes) return text;
  size_t cut = bytes;
  // Keep UTF-8 characters whole.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut);
}

bool HasIllegalNameChar(const char* text, size_t length) {
  for (size_t i = 0; i < length && text[i] != 0; ++i)
    if (std::strchr(kNodeIllegalChars, text[i]) != nullptr) return true;
  return false;
}

// HasIllegalNameChar stops at a zero byte, but the loop after it goes over the whole string and
// refuses that byte as a control character.
bool IsFileSafeName(const std::string& name, size_t maxBytes) {
  if (name.empty() || name.size() > maxBytes || HasIllegalNameChar(name.c_str(), name.size())) return false;
  for (char c : name)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  return true;
}

// Dots within the name are allowed here, unlike in IsFileSafeName, because frame files need an
// extension.
bool IsPlainFileName(const std::string& name) {
  if (name.empty() || name.size() > 255 || name == "." || name == "..") return false;
  for (char c : name)
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  return true;
}

// True when the name needs more than eight characters, a dot and three more. "frame001.tif" fits;
// "frame0001.tif" has nine before the dot and "frame.tiff" four after it, so neither does. A
// second dot or an illegal character also makes it true, while a null name gives false.
bool IsNot83Name(const char* name) {
  if (name == nullptr) return false;
  const char* dot = std::strchr(name, '.');
  const size_t n = std::strlen(name);
  if (dot == nullptr) return n > 8 || HasIllegalNameChar(name, n);
  if (std::strchr(dot + 1, '.') != nullptr) return true;
  const size_t before = static_cast<size_t>(dot - name);
  const size_t after = n - before - 1;
  return after > 3 || before > 8 || HasIllegalNameChar(name, before) || HasIllegalNameChar(dot + 1, after);
}

// Works on freshly loaded lists, so that the name, mailbox and id are compared with the nodes
// listed now. The caller's folder lock keeps another machine from choosing the same ones before
// the list is closed.
ResultCode RegisterNode(NodeList& list, std::string& name, const std::vector<ClassId>& classIds) {
  const std::string requested = name.empty() ? std::string("Node") : name.substr(0, 240);
  if (const ResultCode rc = list.LoadList(0); rc != kNetOk) return rc;
  // Names are looked up ignoring case, so they are unique ignoring case.
  std::string candidate = requested;
  auto nameTaken = [&](const std::string& n) {
    for (size_t i = 0; i < list.Count(); ++i)
      if (const NodeRecord* r = list.Node(i); r != nullptr && NetNamesEqual(r->name.Get(), n.c_str())) return true;
    return false;
  };
  for (long counter = 2; nameTaken(candidate); ++counter) candidate = requested + ":" + std::to_string(counter);
  // The mailbox name: file-safe and short; a name with nothing file-safe in it
  // still gets one, and the counter never stands in front of the name.
  std::string mailbox = TruncateName(FileSafeNameChars(requested), 8);
  if (mailbox.empty()) mailbox = "node";
  const std::string mailboxBase = mailbox;
  auto mailboxTaken = [&](const std::string& n) {
    for (size_t i = 0; i < list.Count(); ++i)
      if (const NodeRecord* r = list.Node(i); r != nullptr && NetNamesEqual(r->mailboxName.Get(), n.c_str()))
        return true;
    return false;
  };
  // The number replaces the end of the name, so that the result stays within 8 bytes: if
  // "renderbo" is taken, "renderb2" is tried, and at ten "render10". A base no longer than the
  // digits keeps just its first byte, as in "a2" for "a".
  for (long counter = 2; mailboxTaken(mailbox); ++counter) {
    const std::string digits = std::to_string(counter);
    if (digits.size() < mailboxBase.size())
      mailbox = mailboxBase.substr(0, mailboxBase.size() - digits.size()) + digits;
    else
      mailbox = TruncateName(mailboxBase.substr(0, 1) + digits, 8);
  }
  name = candidate;
  int32_t id = 0;
  // Finds the lowest id not in use: with 0, 1 and 3 listed it gives 2. The break matters, because
  // the loop's own increment would otherwise step past the free id. Reusing low ids keeps the
  // stamp file short.
  for (bool taken = true; taken; ++id) {
    taken = false;
    for (size_t i = 0; i < list.Count(); ++i)
      if (const NodeRecord* r = list.Node(i); r != nullptr && r->id == id) taken = true;
    if (!taken) break;
  }
  auto record = std::make_unique<NodeRecord>();
  record->name.Set(candidate);
  record->mailboxName.Set(mailbox);
  record->platform = kNodePlatformWin;
  record->id = id;
  record->memory = MemoryFigure();
  record->classIds = classIds;
  // An 8.3 name takes up to 12 bytes, so a folder that allows more has long names. When pathconf
  // fails it gives -1, and the node counts as having short names only.
  const long longest = ::pathconf(list.NetPath().empty() ? "." : list.NetPath().c_str(), _PC_NAME_MAX);
  record->longNames = longest > 12 ? 1 : 0;
  // The list gets a copy and ownRecord keeps another, so the node still knows its name and id
  // after a reload, even if a master has taken it off the list. SlaveTick relies on this to
  // register again.
  list.Append(std::make_unique<NodeRecord>(*record));
  list.ownRecord = std::move(record);
  // A fresh stamp, so that the stamp of an earlier node of the same slot does not
  // make this one look dead.
  WritePingStamp(list.NetPath(), id);
  return list.CloseList();
}

// The removal comes before the reset because it reads the id from ownRecord. A node that is not
// registered has nothing to do and gets kNetOk.
ResultCode UnregisterNode(NodeList& list) {
  if (list.ownRecord == nullptr) return kNetOk;
  RemoveNodeById(list, *list.ownRecord);
  list.ownRecord.reset();
  list.OpenList(0);
  return list.CloseList();
}

ResultCode RemoveNodeById(NodeList& list, const NodeRecord& record) {
  for (size_t i = 0; i < list.Count(); ++i)
    if (const NodeRecord* r = list.Node(i); r != nullptr && r->id == record.id) {
      list.RemoveAt(i);
      return kNetOk;
    }
  return kNetFailed;
}

// An assignment holds no node id, so the node is matched by its name, ignoring case.
void RemoveAssignmentsOfNode(NodeList& list, const NodeRecord& record) {
  for (size_t i = 0; i < list.assignments.Count(); ++i)
    if (const NetMessage* a = list.assignments.Assignment(i);
        a != nullptr && NetNamesEqual(a->nodeName.Get(), record.name.Get()))
      list.assignments.RemoveAt(i);
}

void RemoveAssignmentsOfJob(NodeList& list, const char* jobName) {
  for (size_t i = 0; i < list.assignments.Count(); ++i)
    if (const NetMessage* a = list.assignments.Assignment(i);
        a != nullptr && NetNamesEqual(a->jobName.Get(), jobName))
      list.assignments.RemoveAt(i);
}

// The node's earlier assignment goes first, since FindAssignmentOfNode returns the first match and
// would otherwise find the old one. The list receives its own copy; the caller keeps the original.
ResultCode AddAssignment(NodeList& list, const NodeRecord& record, const NetMessage& assignment) {
  RemoveAssignmentsOfNode(list, record);
  return list.assignments.Append(std::make_unique<NetMessage>(assignment)) != nullptr ? kNetOk : kNetFailed;
}

// The result still belongs to the list. LeaveSlaveMode copies it before removing it, and other
// callers that need it past a removal or reload must do the same.
NetMessage* FindAssignmentOfNode(const NodeList& list, const NodeRecord& record) {
  for (size_t i = 0; i < list.assignments.Count(); ++i)
    if (NetMessage* a = list.assignments.Assignment(i); a != nullptr && NetNamesEqual(a->nodeName, record.name))
      return a;
  return nullptr;
}

// A task number is only an index within its job, so the command text must match too, with case
// counted.
NetMessage* FindAssignmentOfTask(const NodeList& list, const TaskRecord& task) {
  for (size_t i = 0; i < list.assignments.Count(); ++i) {
    NetMessage* a = list.assignments.Assignment(i);
    if (a == nullptr) continue;
    for (size_t t = 0; t < a->tasks.Count(); ++t)
      if (const TaskRecord* r = a->tasks.Task(t); r != nullptr && r->number == task.number &&
                                                  r->command.Str() == task.command.Str())
        return a;
  }
  return nullptr;
}

NodeRecord* FindNodeByName(const NodeListFile& list, const char* name) {
  for (size_t i = 0; i < list.Count(); ++i)
    if (NodeRecord* r = list.Node(i); r != nullptr && NetNamesEqual(r->name.Get(), name)) return r;
  return nullptr;
}

size_t CountNodes(const NetListFile& list) { return list.CountLive(); }

// UTC is used, so that a node and a master in different time zones write and compare the same time
// of day.
void CurrentStampTime(uint8_t now[3]) {
  const std::time_t t = std::time(nullptr);
  std::tm parts{};
  ::gmtime_r(&t, &parts);
  now[0] = static_cast<uint8_t>(parts.tm_sec);
  now[1] = static_cast<uint8_t>(parts.tm_min);
  now[2] = static_cast<uint8_t>(parts.tm_hour);
}

// Each id owns three bytes: id 5 writes bytes 15 to 17, so nodes do not overwrite each other's
// stamps. The folder must end in a slash, because the file name is added directly to it.
ResultCode WritePingStamp(const std::string& renderFolder, int32_t id) {
  if (id < 0) return kNetFailed;
  TextFile stamps;
  if (const ResultCode rc = stamps.OpenShared(renderFolder + "ping.bin"); rc != kNetOk) return rc;
  uint8_t now[3];
  CurrentStampTime(now);
  stamps.SeekFile(3 * static_cast<int64_t>(id));
  const ResultCode rc = stamps.WriteRaw(now, 3);
  stamps.CloseFile();
  return rc;
}

// Every doubt counts in the node's favour: with timeouts off, no valid id, a file that does not
// open or a stamp that is not all there, the node is not called expired.
bool PingStampExpired(const NodeList& list, const uint8_t now[3], const NodeRecord& record, uint32_t timeoutMs,
                      bool timeoutsOff) {
  if (timeoutsOff || record.id < 0) return false;
  TextFile stamps;
  if (stamps.OpenShared(list.NetPath() + list.stampFileName) != kNetOk) return false;
  stamps.SeekFile(3 * static_cast<int64_t>(record.id));
  uint8_t s = 0, m = 0, h = 0;
  if (stamps.ReadChar(&s) != kNetOk || stamps.ReadChar(&m) != kNetOk || stamps.ReadChar(&h) != kNetOk) {
    stamps.CloseFile();
    return false;
  }
  stamps.CloseFile();
  // A stamp of 23:59:50 compared at 00:00:05 first gives -86385 seconds; adding a day makes it 15.
  int64_t elapsed = ((int64_t{now[2]} - h) * 60 + (int64_t{now[1]} - m)) * 60 + (int64_t{now[0]} - s);
  // The stamp holds the time of day: a stamp from before midnight is not in the future.
  if (elapsed < 0) elapsed += 24 * 3600;
  return elapsed * 1000 > int64_t{timeoutMs};
}

bool NodeHasClass(const NodeRecord& record, const ClassId& id) {
  for (const ClassId& c : record.classIds)
    if (c == id) return true;
  return false;
}

// The node needs every class id the job lists (an empty list asks for nothing) and the class of
// its file type, and its platform must be one of the two known ones. A command shorter than
// "Render" fails the prefix test.
bool NodeCanRunTask(const TaskRecord& task, const NodeRecord& node, const TaskList& job) {
  for (const ClassId& id : job.vextIds)
    if (!NodeHasClass(node, id)) return false;
  if (node.platform != kNodePlatformWin && node.platform != kNodePlatformMac) return false;
  if (task.command.Str().compare(0, 6, "Render") != 0) return false;
  if (job.fileTypeKind != 2 || !NodeHasClass(node, job.fileType)) return false;
  OwnedString output;
  if (!ParseRenderCommand(task, nullptr, nullptr, nullptr, &output)) return false;
  // Only an output name outside the 8.3 form asks for long names; a task without an output name
  // passes on any node.
  return !IsNot83Name(output.Get()) || node.longNames == 1;
}

// With a minimum of 512 and fitting nodes of 512, 1024 and 2048, the one with 1024 is taken: the
// minimum itself is not enough, and the larger node stays free for heavier tasks. Among equals the
// first wins.
bool PickNode(NodeListFile& freeNodes, uint32_t minimum, NodeRecord* out, const TaskRecord& task,
              const TaskList& job) {
  // The list's size is no valid index, so it stands for "none found yet".
  size_t best = freeNodes.Count();
  for (size_t i = 0; i < freeNodes.Count(); ++i) {
    const NodeRecord* r = freeNodes.Node(i);
    if (r == nullptr || r->memory <= minimum || !NodeCanRunTask(task, *r, job)) continue;
    if (best == freeNodes.Count() || r->memory < freeNodes.Node(best)->memory) best = i;
  }
  if (best == freeNodes.Count()) return false;
  // Copied before the removal, since the entry may not be used after it.
  if (out != nullptr) *out = *freeNodes.Node(best);
  freeNodes.RemoveAt(best);
  return true;
}
