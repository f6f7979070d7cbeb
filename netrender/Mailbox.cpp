/*
 * Builds, sends, takes and recognises the text messages that pass through files in the render
 * folder: a node's ".in" file carries the master's messages to it, its ".out" file carries the
 * answers back. The Set...Text functions produce the wording that the Is... and Parse... functions
 * match, in several cases by building the same text again, so both sides have to change together.
 * File contents are handled under OpenExclusive with the node's openTimeout, while the checks for
 * mail look only at the file size. The Wait... functions make a single pass over an outbox and
 * return at once; MasterPoll repeats them until its own time limit.
 */
#include "netrender/Mailbox.h"

#include <cstdio>
#include <cstring>
#include <fstream>

namespace {

// Letter case counts. compare() clips to the message's length, so a message shorter than the
// prefix is simply unequal.
bool HasPrefix(const OwnedString& message, const char* prefix) {
  return message.Str().compare(0, std::strlen(prefix), prefix) == 0;
}

std::string MasterInboxPath(const RenderNode& node) { return node.Folder() + "master.bi"; }

// Takes the first line out of an open mailbox: the rest goes back through the safe
// save while the mailbox is still held. The mailbox is closed afterwards.
ResultCode TakeFirstLine(TextFile& mailbox, OwnedString& message) {
  std::string line;
  const ResultCode rc = mailbox.ReadLine(line);
  // An empty mailbox ends here too: the file is closed unchanged and `message` keeps its old
  // value.
  if (rc != kNetOk) {
    mailbox.CloseFile();
    return rc;
  }
  message.Set(line);
  std::string rest;
  // Copied byte by byte, not line by line, so that line ends and an unfinished last line go back
  // exactly as they were.
  for (uint8_t c = 0; mailbox.ReadChar(&c) == kNetOk;) rest += static_cast<char>(c);
  // A failure here reaches the caller with `message` already filled in.
  return mailbox.ReplaceContents(rest);
}

ResultCode TakeFromMailbox(RenderNode& node, const std::string& path, OwnedString& message) {
  TextFile mailbox;
  if (const ResultCode rc = mailbox.OpenExclusive(path, node.timeouts.openTimeout); rc != kNetOk) return rc;
  return TakeFirstLine(mailbox, message);
}

// A missing file counts as no mail. Nothing is locked, so the mailbox can change before the caller
// opens it, and a later take may still find it empty.
bool MailboxHasMail(const std::string& path) {
  int64_t size = 0;
  return NetFileSize(path, &size) == kNetOk && size > 0;
}

// A sender that died in the middle of its line leaves it without its line end: the
// next message starts on a line of its own instead of being joined to that piece.
std::string MailboxLineStart(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  // Opened at its end, so tellg() is the size: a mailbox that is empty or cannot be opened needs
  // no line end in front.
  if (!in || in.tellg() <= 0) return "";
  in.seekg(-1, std::ios::end);
  char last = 0;
  // A mailbox ending in "Status re" gives "\r\n"; one ending in a complete "...\r\n" gives "".
  return in.get(last) && last != '\n' ? "\r\n" : "";
}

ResultCode AppendLine(RenderNode& node, const std::string& path, const std::string& line) {
  TextFile mailbox;
  if (const ResultCode rc = mailbox.OpenExclusive(path, node.timeouts.openTimeout); rc != kNetOk) return rc;
  mailbox.SeekFile(-1);
  // Looked up only after the exclusive open, so no other sender can add a piece between this check
  // and the write.
  const std::string start = MailboxLineStart(path);
  const ResultCode written = mailbox.WriteLine(start + line);
  // Closed after a failed write as well; the write's error then takes precedence over the result
  // of closing.
  const ResultCode closed = mailbox.CloseFile();
  return written != kNetOk ? written : closed;
}

// Reads the mailbox's lines and hands them to `isAnswer` in order. The lines before
// the answer are taken out; the answer too unless `keepAnswer`. Without an answer
// every line read is taken out. True when an answer was found.
template <class Look>
bool ScanMailbox(RenderNode& node, const std::string& path, bool keepAnswer, Look isAnswer) {
  if (!MailboxHasMail(path)) return false;
  TextFile mailbox;
  if (mailbox.OpenExclusive(path, node.timeouts.openTimeout) != kNetOk) return false;
  std::vector<std::string> lines;
  for (std::string line; mailbox.ReadLine(line) == kNetOk;) lines.push_back(line);
  // The line count stands for "no answer", as no line has that index.
  size_t answer = lines.size();
  for (size_t i = 0; i < lines.size(); ++i) {
    OwnedString message(lines[i].c_str());
    if (isAnswer(message)) {
      answer = i;
      break;
    }
  }
  // With three lines and the answer at index 1, the kept part starts at 1 when the answer stays
  // and at 2 when it goes. Without an answer it starts at 3, so nothing is kept.
  const size_t keepFrom = answer == lines.size() ? lines.size() : keepAnswer ? answer : answer + 1;
  // Nothing is to be taken out, for instance when the answer to keep is already the first line, so
  // the file is not rewritten.
  if (keepFrom == 0) {
    mailbox.CloseFile();
  } else {
    std::string rest;
    // Lines behind the answer have not been shown to `isAnswer`; they go back in their order for a
    // later scan.
    for (size_t i = keepFrom; i < lines.size(); ++i) rest += lines[i] + "\r\n";
    mailbox.ReplaceContents(rest);
  }
  return answer != lines.size();
}

}  // namespace

// The folder and the name are joined with nothing between them, so Folder() has to end in its
// separator. A null name counts as an empty one.
std::string InboxPath(const RenderNode& node, const char* mailboxName) {
  return node.Folder() + (mailboxName ? mailboxName : "") + ".in";
}
std::string OutboxPath(const RenderNode& node, const char* mailboxName) {
  return node.Folder() + (mailboxName ? mailboxName : "") + ".out";
}

// The second file is attempted even when the first fails; if both fail, the second result is the
// one returned.
ResultCode CreateMasterMailboxes(RenderNode& node) {
  ResultCode rc = kNetOk;
  if (const ResultCode a = NetCreateEmptyFile(MasterInboxPath(node)); a != kNetOk) rc = a;
  if (const ResultCode b = NetCreateEmptyFile(node.Folder() + "master.bo"); b != kNetOk) rc = b;
  return rc;
}

ResultCode CreateNodeMailboxes(RenderNode& node, const NodeRecord& record) {
  // Set before the files are made because both paths are built from it; it stays set when creation
  // fails.
  node.mailboxName.Set(record.mailboxName.Str());
  if (const ResultCode rc = NetCreateEmptyFile(InboxPath(node, node.mailboxName.Get())); rc != kNetOk) return rc;
  if (const ResultCode rc = NetCreateEmptyFile(OutboxPath(node, node.mailboxName.Get())); rc != kNetOk) {
    // Without an outbox the node could not answer, so the inbox just made is removed as well.
    NetDeleteFile(InboxPath(node, node.mailboxName.Get()));
    return rc;
  }
  return kNetOk;
}

// The results of the deletions are not passed on: the caller gets kNetOk even if a mailbox was
// already gone.
ResultCode DeleteNodeMailboxes(RenderNode& node, const char* mailboxName) {
  NetDeleteFile(InboxPath(node, mailboxName));
  NetDeleteFile(OutboxPath(node, mailboxName));
  return kNetOk;
}

bool InboxHasMail(const RenderNode& node, const char* mailboxName) {
  return MailboxHasMail(InboxPath(node, mailboxName));
}
bool MasterInboxHasMail(const RenderNode& node) { return MailboxHasMail(MasterInboxPath(node)); }
bool OutboxHasMail(const RenderNode& node, const NodeRecord& record) {
  return MailboxHasMail(OutboxPath(node, record.mailboxName.Get()));
}

ResultCode SendToNode(RenderNode& node, const NodeRecord& record, const std::string& message) {
  return AppendLine(node, InboxPath(node, record.mailboxName.Get()), message);
}

ResultCode SendToMaster(RenderNode& node, const char* mailboxName, const std::string& message) {
  return AppendLine(node, OutboxPath(node, mailboxName), message);
}

// The text line comes first so that the receiver can recognise it with IsAssignTask, take it, and
// then read the record behind it with TakeAssignment.
ResultCode SendAssignment(RenderNode& node, const NodeRecord& record, const NetMessage& assignment) {
  TextFile mailbox;
  const std::string path = InboxPath(node, record.mailboxName.Get());
  if (const ResultCode rc = mailbox.OpenExclusive(path, node.timeouts.openTimeout); rc != kNetOk) return rc;
  mailbox.SeekFile(-1);
  // The line and the record go out in one write, so a reader never sees half.
  TextFile text;
  text.OpenMemory();
  text.WriteLine(MailboxLineStart(path) + SetAssignText(record));
  WriteAssignment(assignment, text);
  const std::string& bytes = text.MemoryBytes();
  const ResultCode written = mailbox.WriteRaw(bytes.data(), static_cast<uint32_t>(bytes.size()));
  const ResultCode closed = mailbox.CloseFile();
  return written != kNetOk ? written : closed;
}

std::string SetAssignText(const NodeRecord& record) { return "Assign task to node " + record.name.Str(); }

// Names the job by its folder, which is what ParseAccept compares. Empty when the job is not in
// the loaded list.
std::string SetAcceptText(const RenderNode& node, const NetMessage& a) {
  const int32_t i = node.FindJobIndex(a.jobName.Get());
  if (i < 0) return "";
  return "Accept job " + node.Job(static_cast<size_t>(i))->folder.Str() + " " + TaskText(a.tasks);
}

std::string SetCompletedText(const RenderNode& node, const NetMessage& a) {
  const int32_t i = node.FindJobIndex(a.jobName.Get());
  if (i < 0) return "";
  const JobRecord* job = node.Job(static_cast<size_t>(i));
  char id[16];
  // Eight hex digits with leading zeros: id 26 becomes "0000001a". ParseCompleted checks this id,
  // so a result for an earlier job of the same name does not match.
  std::snprintf(id, sizeof id, "%08x", job->id);
  return "Completed job " + job->folder.Str() + " " + id + " " + TaskText(a.tasks);
}

// The same wording serves both directions, master to node and node to master. IsCancelFor compares
// the whole text, so even the missing blank before the task text must be the same on both sides.
std::string SetCancelText(const NetMessage& a) {
  return "Cancel job " + a.jobName.Str() + TaskText(a.tasks) + " node " + a.nodeName.Str();
}

std::string SetErrorText(const NetMessage& a, ResultCode code) {
  return "Error " + std::to_string(code) + " job " + a.jobName.Str() + TaskText(a.tasks) + " node " +
         a.nodeName.Str();
}

std::string SetStatusRequestText() { return "Status request"; }
std::string SetStatusReplyText(const char* word) { return std::string("Status reply ") + (word ? word : ""); }
std::string SetStoppingText(const NodeRecord& record) { return "Stopping node " + record.name.Str(); }

ResultCode TakeFromInbox(RenderNode& node, const char* mailboxName, OwnedString& message) {
  return TakeFromMailbox(node, InboxPath(node, mailboxName), message);
}

// The file is closed without being rewritten, so the line stays for the next take. `message`
// changes only when a line was read.
ResultCode PeekInbox(RenderNode& node, const char* mailboxName, OwnedString& message) {
  TextFile mailbox;
  const ResultCode rc = mailbox.OpenExclusive(InboxPath(node, mailboxName), node.timeouts.openTimeout);
  if (rc != kNetOk) return rc;
  std::string line;
  const ResultCode read = mailbox.ReadLine(line);
  mailbox.CloseFile();
  if (read == kNetOk) message.Set(line);
  return read;
}

ResultCode TakeFromMasterInbox(RenderNode& node, OwnedString& message) {
  return TakeFromMailbox(node, MasterInboxPath(node), message);
}

ResultCode TakeFromOutbox(RenderNode& node, const NodeRecord& record, OwnedString& message) {
  return TakeFromMailbox(node, OutboxPath(node, record.mailboxName.Get()), message);
}

// Expects the "Assign task" line to have been taken already, so that the record stands at the
// start of the inbox.
ResultCode TakeAssignment(RenderNode& node, const char* mailboxName, NetMessage& assignment) {
  TextFile mailbox;
  if (const ResultCode rc = mailbox.OpenExclusive(InboxPath(node, mailboxName), node.timeouts.openTimeout);
      rc != kNetOk)
    return rc;
  const ResultCode read = ReadAssignment(assignment, mailbox);
  std::string rest;
  for (uint8_t c = 0; mailbox.ReadChar(&c) == kNetOk;) rest += static_cast<char>(c);
  const ResultCode replaced = mailbox.ReplaceContents(rest);
  // The end of the file inside a record becomes kNetFailed, so the caller can tell a broken record
  // from an empty mailbox. A read error outweighs the result of putting the rest back.
  return read != kNetOk ? (read == kNetEnd ? kNetFailed : read) : replaced;
}

bool IsAssignTask(const OwnedString& m) { return HasPrefix(m, "Assign task"); }
bool IsCancel(const OwnedString& m) { return HasPrefix(m, "Cancel"); }
bool IsCancelFor(const OwnedString& m, const NetMessage& a) { return m.Str() == SetCancelText(a); }
bool IsStatusRequest(const OwnedString& m) { return HasPrefix(m, "Status request"); }

// True for a line that starts with "Error" even if no number follows; `code` is then left as it
// was.
bool ParseError(const OwnedString& m, ResultCode* code) {
  if (!HasPrefix(m, "Error")) return false;
  unsigned short value = 0;
  if (std::sscanf(m.Str().c_str(), "Error %hu", &value) == 1 && code != nullptr) *code = value;
  return true;
}

bool ParseErrorFor(const OwnedString& m, const NetMessage& a, ResultCode* code) {
  ResultCode value = 0;
  if (!ParseError(m, &value)) return false;
  // The text is rebuilt with the number just read and compared whole, so job, tasks and node must
  // all match. `code` is written only after that.
  if (m.Str() != SetErrorText(a, value)) return false;
  if (code != nullptr) *code = value;
  return true;
}

bool ParseStatusReply(const OwnedString& m, std::string* word) {
  if (!HasPrefix(m, "Status reply")) return false;
  char text[257] = {};
  // Skips "Status" and "reply" and takes one word of up to 256 characters, leaving room for the
  // terminator. The word is empty if none follows.
  std::sscanf(m.Str().c_str(), "%*s %*s %256s", text);
  if (word != nullptr) *word = text;
  return true;
}

bool ParseStopping(const OwnedString& m, const NodeRecord& record) {
  if (!HasPrefix(m, "Stopping") || record.name.IsNull()) return false;
  char text[257] = {};
  // Reads to the end of the line rather than to the next blank, so a node name such as "Unit 7"
  // stays whole.
  std::sscanf(m.Str().c_str(), "%*s %*s %256[^\n]", text);
  return NetNamesEqual(text, record.name.Get());
}

bool ParseCompleted(const OwnedString& m, const RenderNode& node, const NetMessage& a) {
  if (!HasPrefix(m, "Completed")) return false;
  unsigned int id = 0;
  int used = 0;
  // The three skipped words are "Completed", "job" and the folder, so a folder containing a blank
  // would not be read correctly. Neither they nor %n add to sscanf's count, so 1 is a full match.
  // For "Completed job shots 0000001a ..." `used` becomes 29, where the task text begins.
  if (std::sscanf(m.Str().c_str(), "%*s %*s %*s %08x %n", &id, &used) < 1 || used == 0) return false;
  const int32_t i = node.FindJobIndex(a.jobName.Get());
  if (i < 0 || node.Job(static_cast<size_t>(i))->id != id) return false;
  // The tasks too: another task of the same job is another result.
  return m.Str().substr(static_cast<size_t>(used)) == TaskText(a.tasks);
}

bool ParseAccept(const OwnedString& m, const RenderNode& node, const NetMessage& a) {
  if (!HasPrefix(m, "Accept")) return false;
  char folder[257] = {};
  if (std::sscanf(m.Str().c_str(), "%*s %*s %256s", folder) != 1) return false;
  size_t at = 0;
  // Steps past three blanks to the start of the task text: in "Accept job shots ..." they are at
  // 6, 10 and 16, which leaves `at` at 17.
  for (int blanks = 0; blanks < 3; ++blanks) {
    at = m.Str().find(' ', at);
    if (at == std::string::npos) return false;
    ++at;
  }
  TaskList scratch;
  // The tasks are parsed back into a list and compared as tasks, where ParseCompleted compares the
  // text itself.
  ParseTaskText(node, folder, m.Str().c_str() + at, scratch);
  const int32_t i = node.FindJobIndex(a.jobName.Get());
  if (i < 0) return false;
  return NetNamesEqual(node.Job(static_cast<size_t>(i))->folder.Get(), folder) && TaskListsEqual(scratch, a.tasks);
}

// `jobName` may be null, as in MasterPoll, which only takes such messages out of its inbox.
bool ParseQueueJob(const OwnedString& m, std::string* jobName) {
  if (!HasPrefix(m, "Queue job")) return false;
  char text[257] = {};
  std::sscanf(m.Str().c_str(), "%*s %*s %256s", text);
  if (jobName != nullptr) *jobName = text;
  return true;
}

ResultCode AcceptAssignment(RenderNode& node, const NetMessage& a) {
  if (node.FindJobIndex(a.jobName.Get()) < 0) return kNetFailed;
  const char* box = node.mailboxName.Get();
  while (InboxHasMail(node, box)) {
    OwnedString message;
    // Leaving on a failed take keeps a mailbox that cannot be read from holding the node in this
    // loop.
    if (TakeFromInbox(node, box, message) != kNetOk) break;
    // Returns before any accept is sent; messages behind the cancel stay in the inbox.
    if (IsCancelFor(message, a)) return 4;
    // A request to stop must not be lost while the inbox is emptied.
    if (node.nodeList.ownRecord != nullptr && ParseStopping(message, *node.nodeList.ownRecord)) node.SetUserAbort();
  }
  return SendToMaster(node, box, SetAcceptText(node, a));
}

ResultCode SendCompleted(RenderNode& node, const NetMessage& a) {
  return SendToMaster(node, node.mailboxName.Get(), SetCompletedText(node, a));
}
ResultCode SendCancelToMaster(RenderNode& node, const NetMessage& a) {
  return SendToMaster(node, node.mailboxName.Get(), SetCancelText(a));
}
ResultCode SendErrorToMaster(RenderNode& node, const NetMessage& a, ResultCode code) {
  return SendToMaster(node, node.mailboxName.Get(), SetErrorText(a, code));
}
ResultCode SendStoppingToMaster(RenderNode& node, const NodeRecord& record) {
  return SendToMaster(node, node.mailboxName.Get(), SetStoppingText(record));
}
// MasterPoll counts the node as free only if `word` equals the master's own GetCodeName().
ResultCode SendStatusReply(RenderNode& node, const char* word) {
  return SendToMaster(node, node.mailboxName.Get(), SetStatusReplyText(word));
}
ResultCode SendCancelToNode(RenderNode& node, const NodeRecord& record, const NetMessage& a) {
  return SendToNode(node, record, SetCancelText(a));
}
ResultCode SendStatusRequest(RenderNode& node, const NodeRecord& record) {
  return SendToNode(node, record, SetStatusRequestText());
}
ResultCode SendStoppingToNode(RenderNode& node, const NodeRecord& record) {
  return SendToNode(node, record, SetStoppingText(record));
}

bool WaitTaskResult(RenderNode& node, const NodeRecord& record, const NetMessage& a, ResultCode* code,
                    bool keepAnswer) {
  ResultCode found = 0;
  const bool answered =
      ScanMailbox(node, OutboxPath(node, record.mailboxName.Get()), keepAnswer, [&](const OwnedString& m) {
        // The outcome is 0 for a completed task, the number in the message for an error, and
        // kNetCancelled when the node gave the assignment back.
        if (ParseCompleted(m, node, a)) {
          found = 0;
          return true;
        }
        if (ParseErrorFor(m, a, &found)) return true;
        if (IsCancelFor(m, a)) {
          found = kNetCancelled;
          return true;
        }
        return false;
      });
  // Without an answer `code` is left untouched, so callers have to go by the return value.
  if (answered && code != nullptr) *code = found;
  return answered;
}

// `answer` becomes 1 for a status reply and 0 when the node says it is stopping; `word` is written
// only for a reply. With neither, both keep their values.
bool WaitStatusReply(RenderNode& node, const NodeRecord& record, std::string* word, int32_t* answer) {
  return ScanMailbox(node, OutboxPath(node, record.mailboxName.Get()), false, [&](const OwnedString& m) {
    if (ParseStatusReply(m, word)) {
      if (answer != nullptr) *answer = 1;
      return true;
    }
    if (ParseStopping(m, record)) {
      if (answer != nullptr) *answer = 0;
      return true;
    }
    return false;
  });
}

// The accept itself is taken out along with the lines before it. A result the node wrote after its
// accept stays for WaitTaskResult.
bool WaitAccept(RenderNode& node, const NodeRecord& record, const NetMessage& a) {
  return ScanMailbox(node, OutboxPath(node, record.mailboxName.Get()), false,
                     [&](const OwnedString& m) { return ParseAccept(m, node, a); });
}

void DropFromOutbox(RenderNode& node, const NodeRecord& record, const std::string& line) {
  const std::string path = OutboxPath(node, record.mailboxName.Get());
  if (!MailboxHasMail(path)) return;
  TextFile mailbox;
  if (mailbox.OpenExclusive(path, node.timeouts.openTimeout) != kNetOk) return;
  std::string rest;
  bool dropped = false;
  for (std::string text; mailbox.ReadLine(text) == kNetOk;) {
    if (text == line)
      dropped = true;
    else
      rest += text + "\r\n";
  }
  // The file is rewritten only if a line really was dropped.
  if (dropped)
    mailbox.ReplaceContents(rest);
  else
    mailbox.CloseFile();
}

std::string DescribeAssignment(const NetMessage& a) {
  std::string text;
  size_t count = 0;
  for (size_t i = 0; i < a.tasks.Count(); ++i) {
    const TaskRecord* t = a.tasks.Task(i);
    if (t == nullptr) continue;
    // `count` and not `i` marks the first task, because empty slots are skipped. The first task's
    // text stands for all: "Render" with frames 3 and 4 gives "Render frame 3,4", and no tasks
    // give an empty text.
    if (count == 0) text = t->displayText.Str();
    text += (count == 0 ? " frame " : ",") + std::to_string(GetTaskFrame(*t));
    ++count;
  }
  return text;
}
