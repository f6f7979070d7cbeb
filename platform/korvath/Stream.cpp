/*
 * Keeps a table of numbered streams over files, memory blocks and OLE backings, and moves typed
 * values through them. Typed calls work on the current input or output stream: ReadValues and
 * WriteValues handle byte order, then ReadRaw and WriteRaw check the count and the open flag and
 * branch on the kind. Files go through one buffer per stream that holds either bytes read or bytes
 * still to be written. A save writes to a temporary file, and closing the stream is what renames
 * it over the target; abandoning or releasing the stream first drops it. Failures are posted as
 * stream errors.
 */
#include "platform/korvath/Stream.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <condition_variable>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/korvath/Errors.h"
#include "platform/korvath/Folders.h"
#include "platform/korvath/Text.h"

// What every typed read looks at first (Stream.h), kept apart from the stream table
// so that reaching it costs no check that the table was made.
stream_inline::Fields* stream_inline::gInput = nullptr;
stream_inline::Fields* stream_inline::gOutput = nullptr;
int32_t stream_inline::gTransHighASCII = 0;

namespace {

// Reads and writes of at least this many bytes that the buffer cannot serve go straight to the
// file, without a copy through the buffer.
constexpr size_t kFileBufferSize = 64 * 1024;
constexpr int64_t kMaxHandleBytes = stream_inline::kMaxMemoryStreamBytes;

// Kind, byte order, open flag, position, length, attributes and a memory stream's
// bytes are the fields the inline reads share (Stream.h).
struct StreamRec : stream_inline::Fields {
  int32_t id = 0;
  std::string folder;  // "" or ending with '/'
  std::string name;
  // file streams
  int fd = -1;
  std::vector<uint8_t> buffer;  // file bytes [bufStart, bufStart + bufLen)
  int64_t bufStart = 0;
  int64_t bufLen = 0;
  // When set, the whole buffer is waiting to be written at bufStart; when clear, it is a copy of
  // what the file holds. The two are not mixed: a write that does not continue the waiting bytes
  // flushes them and starts the buffer anew.
  bool bufDirty = false;
  bool writeFailed = false;  // a write or flush failed since the file was opened
  // a file opened for a save: the bytes go to `saveTemp` beside `saveTarget`
  std::string saveTarget;
  // Being non-empty is the sign that a save is under way: fd then belongs to this temporary file,
  // and CloseFile commits instead of just closing.
  std::string saveTemp;
  bool saveUnsynced = false;  // saves end without fsync (SetStreamSaveUnsynced)
  // memory streams
  MemHandle taken = 0;     // handed over by SetStreamBuffer
  // The stream owns both handles and releases them in ReleaseStream.
  MemHandle exported = 0;  // made by GetStreamBuffer
  // OLE streams
  StreamOleBacking* ole = nullptr;
  // folder catalogue
  std::string catFolder;
  // Filled by LoadCatalogue for the folder in catFolder, sorted by name.
  std::vector<StreamCatEntry> catalogue;
  bool pathUsable = true;  // false after SetStreamPath named nothing that exists
};

// The records sit behind unique_ptr, so their addresses hold while the map changes; gInput and
// gOutput point straight at them and depend on that.
struct StreamState {
  std::map<int32_t, std::unique_ptr<StreamRec>> streams;
  int32_t nextId = 1;
  PutStreamFileHook putHook = nullptr;
  void* putContext = nullptr;
};

// Made at the first call, so streams can be used from other start-up code whatever the order in
// which files are initialised.
StreamState& State() {
  static StreamState state;
  return state;
}

// The current input stream; every stream is a StreamRec.
StreamRec* InputRec() { return static_cast<StreamRec*>(stream_inline::gInput); }
StreamRec* OutputRec() { return static_cast<StreamRec*>(stream_inline::gOutput); }
using stream_inline::gTransHighASCII;

// Errors are the rare way out of every read and write: kept out of line, so the
// common path of the small reads stays short.
[[gnu::cold]] int32_t Post(int32_t code, const std::string& text) {
  // The code is handed back so that a caller can post and answer in one statement, as in "return
  // Post(kStreamErrOpen, path)".
  ErrRecord record{kSevError, code, code, 0, text.empty() ? nullptr : text.c_str(), 0};
  ErrSet(kErrStreamIO, &record);
  return code;
}
[[gnu::cold]] int32_t Post(int32_t code) { return Post(code, std::string()); }

// Null for an unknown id, without an error: the plain getters and setters use this one and answer
// a default, while FindOrPost serves calls that must report a missing stream.
StreamRec* Find(int32_t id) {
  auto& streams = State().streams;
  auto it = streams.find(id);
  return it == streams.end() ? nullptr : it->second.get();
}

StreamRec* FindOrPost(int32_t id) {
  StreamRec* rec = Find(id);
  if (!rec) Post(kStreamErrNoStream);
  return rec;
}

std::string FullPath(const StreamRec& rec) { return rec.folder + rec.name; }

// The path to open: the stream's, with its letter case matched to what exists.
std::string ResolvedPath(const StreamRec& rec) {
  std::string resolved;
  ResolvePathNoCase(FullPath(rec), resolved);
  // A file that does not exist yet resolves to nothing, so its path is used as it was given; that
  // is how new files get their name.
  return resolved.empty() ? FullPath(rec) : resolved;
}

// "/data/a.txt" becomes the folder "/data/" and the name "a.txt". A text without a slash changes
// the name only, so the old folder stays; a caller that wants it gone clears it.
void SplitInto(StreamRec& rec, const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    rec.name = path;
  } else {
    rec.folder = path.substr(0, slash + 1);
    rec.name = path.substr(slash + 1);
  }
}

using stream_inline::ConvertsMacText;
using stream_inline::NeedsSwap;

// Reverses the bytes of each value, which is its own inverse, so reading and writing share it.
// With width 4, the bytes 1 0 0 0 become 0 0 0 1.
void SwapInPlace(void* values, int64_t count, int width) {
  auto* p = static_cast<uint8_t*>(values);
  for (int64_t i = 0; i < count; ++i, p += width) std::reverse(p, p + width);
}

// ---- Memory stream bytes -------------------------------------------------------------

// From this size a memory stream's bytes are pages of their own, grown by remapping:
// below it the heap's growth is cheap enough.
constexpr size_t kMappedBytesFrom = size_t{1} << 20;

// Rounds up to whole pages: with pages of 4096 bytes, 5000 gives 8192 and 8192 stays 8192.
size_t PageRounded(size_t n) {
  static const auto page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  return (n + page - 1) / page * page;
}

// ---- File buffering ------------------------------------------------------------------

bool FlushFile(StreamRec& rec) {
  if (!rec.bufDirty) return true;
  // Cleared before the writing, so bytes that fail are not tried again and a second flush answers
  // true. That is why writeFailed exists: closing and committing look at it as well as at the
  // answer of the last flush.
  rec.bufDirty = false;
  const uint8_t* p = rec.buffer.data();
  int64_t left = rec.bufLen;
  int64_t at = rec.bufStart;
  while (left > 0) {
    ssize_t n = ::pwrite(rec.fd, p, static_cast<size_t>(left), at);
    if (n < 0 && errno == EINTR) continue;
    // A write of 0 bytes counts as a failure too, since going on would loop without end. The
    // buffer is emptied, so that reads do not return bytes that never reached the file.
    if (n <= 0) {
      rec.bufLen = 0;
      rec.writeFailed = true;
      Post(kStreamErrWrite, FullPath(rec));
      return false;
    }
    p += n;
    at += n;
    left -= n;
  }
  // The buffer keeps its bytes and its length, so it can go on serving reads of the same range.
  return true;
}

// True even when the file ends early; the caller compares *got with the count it asked for. False
// means a read error, with *got holding what came before it.
bool PreadAll(int fd, uint8_t* dst, int64_t count, int64_t at, int64_t* got) {
  *got = 0;
  while (*got < count) {
    ssize_t n = ::pread(fd, dst + *got, static_cast<size_t>(count - *got), at + *got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    *got += n;
  }
  return true;
}

// Goes on after short writes until everything is out. On false, a first part may already be in the
// file.
bool PwriteAll(int fd, const uint8_t* src, int64_t count, int64_t at) {
  while (count > 0) {
    ssize_t n = ::pwrite(fd, src, static_cast<size_t>(count), at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    src += n;
    at += n;
    count -= n;
  }
  return true;
}

// Reads n bytes at the position; the caller has checked that they exist.
bool ReadFile(StreamRec& rec, uint8_t* dst, int64_t n) {
  // Each round takes what the buffer has and refills it for the rest. Reading 8 bytes at 65532
  // with bytes 0 to 65535 buffered takes 4, loads the next block from 65536 and takes the other 4.
  while (n > 0) {
    if (rec.pos >= rec.bufStart && rec.pos < rec.bufStart + rec.bufLen) {
      int64_t off = rec.pos - rec.bufStart;
      int64_t take = std::min(n, rec.bufLen - off);
      std::memcpy(dst, rec.buffer.data() + off, static_cast<size_t>(take));
      dst += take;
      n -= take;
      rec.pos += take;
      continue;
    }
    // Waiting bytes must reach the file before it is read again: the file would otherwise give old
    // contents, and the refill below would overwrite them.
    if (!FlushFile(rec)) return false;
    int64_t got = 0;
    if (n >= static_cast<int64_t>(kFileBufferSize)) {
      if (!PreadAll(rec.fd, dst, n, rec.pos, &got) || got != n) return false;
      rec.pos += n;
      return true;
    }
    rec.buffer.resize(kFileBufferSize);
    rec.bufStart = rec.pos;
    rec.bufLen = 0;
    // Getting nothing at all means that the file is now shorter than the stream's length says, so
    // this fails instead of looping. A short block is fine, since the loop uses as much as came.
    if (!PreadAll(rec.fd, rec.buffer.data(), static_cast<int64_t>(kFileBufferSize), rec.pos, &got) || got == 0) {
      return false;
    }
    rec.bufLen = got;
  }
  return true;
}

bool WriteFile(StreamRec& rec, const uint8_t* src, int64_t n) {
  // Only a write that continues exactly where the waiting bytes end may join them. After a move,
  // or when the buffer holds bytes that were read, the buffer starts afresh at the position.
  const bool appending = rec.bufDirty && rec.pos == rec.bufStart + rec.bufLen;
  if (!appending) {
    if (!FlushFile(rec)) return false;
    rec.bufStart = rec.pos;
    rec.bufLen = 0;
  }
  // With 65530 bytes waiting, 10 more would make 65540, over the 65536 that fit: the waiting bytes
  // are flushed and the 10 begin a new buffer.
  if (rec.bufLen + n > static_cast<int64_t>(kFileBufferSize)) {
    if (!FlushFile(rec)) return false;
    rec.bufStart = rec.pos;
    rec.bufLen = 0;
    // The buffer is empty here, so writing past it leaves no stale copy behind.
    if (n >= static_cast<int64_t>(kFileBufferSize)) {
      if (!PwriteAll(rec.fd, src, n, rec.pos)) {
        rec.writeFailed = true;
        Post(kStreamErrWrite, FullPath(rec));
        return false;
      }
      rec.pos += n;
      // Writing inside the file leaves the length alone; only going past the old end raises it.
      rec.length = std::max(rec.length, rec.pos);
      return true;
    }
  }
  rec.buffer.resize(kFileBufferSize);
  std::memcpy(rec.buffer.data() + rec.bufLen, src, static_cast<size_t>(n));
  rec.bufLen += n;
  rec.bufDirty = true;
  rec.pos += n;
  rec.length = std::max(rec.length, rec.pos);
  return true;
}

// A save that ends without being committed: its temporary file goes, the old file
// was never touched.
void AbandonSave(StreamRec& rec) {
  // Does nothing for an ordinary open file, so callers may call it without asking first.
  if (rec.saveTemp.empty()) return;
  if (rec.fd >= 0) ::close(rec.fd);
  rec.fd = -1;
  ::unlink(rec.saveTemp.c_str());
  rec.saveTemp.clear();
  rec.saveTarget.clear();
  // Bytes still waiting are thrown away, not flushed: the file they were meant for is gone, and a
  // CloseFile that follows finds nothing to do.
  rec.bufLen = 0;
  rec.bufDirty = false;
}

// A rename is lasting only once the folder's own entry is on the disk, hence the sync of the
// folder. "/a.ini" gives "/" and a bare name gives "."; failures are ignored, because the file has
// already been replaced by then.
void SyncFolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Files a save replaced, let go of on a thread of their own: the system frees a large
// file's pages as its last holder closes it (milliseconds for a frame of some
// megabytes), which the save need not wait for.
class FileReleaser {
 public:
  static void Release(int fd) {
    static FileReleaser* const releaser = new FileReleaser;  // never ends: saves may come at exit
    {
      std::lock_guard<std::mutex> lock(releaser->mutex_);
      releaser->fds_.push_back(fd);
    }
    // Woken after the lock is let go, so the thread does not wake only to wait for the mutex.
    releaser->wake_.notify_one();
  }

 private:
  FileReleaser() { std::thread([this] { Loop(); }).detach(); }

  // The list is swapped out under the lock and the files are closed outside it, so a save handing
  // over its file never waits for a slow close.
  void Loop() {
    std::vector<int> taken;
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        // The condition covers false wake-ups and also a file handed over before this thread first
        // came to wait.
        wake_.wait(lock, [&] { return !fds_.empty(); });
        taken.swap(fds_);
      }
      for (const int fd : taken) ::close(fd);
      taken.clear();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<int> fds_;
};

// The file a save is about to replace, held open when letting go of it is worth a
// thread's hand-over (a large file of one name only); -1 otherwise.
int HoldReplacedFile(const std::string& path) {
  // Below this size the replaced file is left to the rename itself. A file with further names is
  // not held either, since its pages live on under those names.
  constexpr off_t kWorthHolding = off_t{1} << 20;
  // Only a plain file is opened (a device's opening may do something); it is the same
  // one when opened, or it is not held.
  struct stat named{};
  if (::lstat(path.c_str(), &named) != 0 || !S_ISREG(named.st_mode) || named.st_nlink != 1 ||
      named.st_size < kWorthHolding)
    return -1;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat opened{};
  // The name may have come to mean another file between lstat and open; device and inode together
  // tell whether it is still the same one.
  if (::fstat(fd, &opened) == 0 && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino) return fd;
  ::close(fd);
  return -1;
}

// Ends a save: every byte written, on the disk and closed without error, then the
// temporary file takes the target's name in one step. Anything less leaves the old
// file as it was.
bool CommitSave(StreamRec& rec) {
  // Each step runs only if the ones before it succeeded. The sync must come before the rename, or
  // a power cut could leave the target's name on a file whose bytes never reached the disk.
  bool ok = !rec.writeFailed && FlushFile(rec) && !rec.writeFailed;
  ok = ok && (rec.saveUnsynced || ::fsync(rec.fd) == 0);
  // Closed even after a failure, or the descriptor would leak. A close error counts as a failed
  // save, as some file systems report a failed write only there.
  const int closed = ::close(rec.fd);
  rec.fd = -1;
  ok = ok && closed == 0;
  // Must come before the rename: afterwards the name leads to the new file, and the old one can no
  // longer be opened.
  const int replaced = ok ? HoldReplacedFile(rec.saveTarget) : -1;
  ok = ok && ::rename(rec.saveTemp.c_str(), rec.saveTarget.c_str()) == 0;
  if (replaced >= 0) FileReleaser::Release(replaced);
  if (!ok) {
    ::unlink(rec.saveTemp.c_str());
    Post(kStreamErrWrite, rec.saveTarget);
  } else if (!rec.saveUnsynced) {
    SyncFolderOf(rec.saveTarget);
  }
  rec.saveTemp.clear();
  rec.saveTarget.clear();
  return ok;
}

// Only ever sets *ok to false, so the caller starts it at true. Closing commits a save under way;
// a caller that wants to drop it calls AbandonSave first.
void CloseFile(StreamRec& rec, bool* ok) {
  if (!rec.saveTemp.empty()) {
    if (!CommitSave(rec)) *ok = false;
  } else if (rec.fd >= 0) {
    // writeFailed brings back a failure from an earlier flush, which the last flush knows nothing
    // of.
    if (!FlushFile(rec) || rec.writeFailed) *ok = false;
    ::close(rec.fd);
    rec.fd = -1;
  }
  rec.bufLen = 0;
  rec.bufDirty = false;
  rec.writeFailed = false;
  rec.buffer.clear();
  rec.buffer.shrink_to_fit();
}

// ---- Raw moves on any kind --------------------------------------------------------------

bool Truncate(StreamRec& rec, int64_t length) {
  switch (rec.kind) {
    case kStreamFile:
      // Waiting bytes go out first, so that those before the cut are kept; the buffer is then
      // emptied, because it may hold bytes from beyond the new end.
      if (!FlushFile(rec)) return false;
      rec.bufLen = 0;
      if (::ftruncate(rec.fd, length) != 0) {
        Post(kStreamErrWrite, FullPath(rec));
        return false;
      }
      break;
    case kStreamMemory:
      if (!rec.data.Resize(static_cast<size_t>(length))) {
        Post(kStreamErrWrite, FullPath(rec));
        return false;
      }
      break;
    case kStreamOle:
      if (rec.ole) rec.ole->Truncate(length);
      break;
  }
  // The position never stays past the end, which ReadRaw and WriteRaw count on. A longer length is
  // allowed too: files and memory streams are then filled up with zeros.
  rec.length = length;
  rec.pos = std::min(rec.pos, length);
  return true;
}

// Reads exactly n bytes or nothing: a short stream posts class 18 and is left at its end.
bool ReadRaw(StreamRec& rec, void* dst, int64_t n) {
  if (n < 0) {
    // Moving to the end after a failure makes the reads that follow fail as well, instead of
    // taking values from the wrong place.
    rec.pos = rec.length;
    Post(kStreamErrBadData, FullPath(rec));
    return false;
  }
  if (!rec.open) {
    Post(kStreamErrNoStream, FullPath(rec));
    return false;
  }
  // Written as a subtraction because pos + n could overflow, while length - pos cannot, as the
  // position stays between 0 and the length.
  if (n > rec.length - rec.pos) {
    rec.pos = rec.length;
    Post(kStreamErrEnd, FullPath(rec));
    return false;
  }
  // An empty read succeeds on an open stream, even at its end and with a null destination.
  if (n == 0) return true;
  auto* p = static_cast<uint8_t*>(dst);
  switch (rec.kind) {
    case kStreamFile:
      if (!ReadFile(rec, p, n)) {
        // Reached when the file gave less than its recorded length promised, for example because
        // something else shortened it.
        rec.pos = rec.length;
        Post(kStreamErrEnd, FullPath(rec));
        return false;
      }
      return true;
    case kStreamMemory:
      std::memcpy(p, rec.data.data() + rec.pos, static_cast<size_t>(n));
      rec.pos += n;
      return true;
    case kStreamOle: {
      int32_t got = rec.ole ? rec.ole->ReadAt(rec.pos, p, static_cast<int32_t>(n)) : 0;
      if (got != n) {
        rec.pos = rec.length;
        Post(kStreamErrEnd, FullPath(rec));
        return false;
      }
      rec.pos += n;
      return true;
    }
  }
  return false;
}

bool WriteRaw(StreamRec& rec, const void* src, int64_t n) {
  if (n < 0) {
    Post(kStreamErrBadData, FullPath(rec));
    return false;
  }
  if (!rec.open) {
    Post(kStreamErrNoStream, FullPath(rec));
    return false;
  }
  // The first write after an opening cuts off what follows the position. A file of 100 bytes,
  // opened, moved to 40 and given 10 bytes, ends up 50 long. The flag is cleared first, so later
  // writes further back overwrite in place. An empty write makes the cut too.
  if (rec.cutOnWrite) {
    rec.cutOnWrite = false;
    if (rec.pos < rec.length && !Truncate(rec, rec.pos)) return false;
  }
  if (n == 0) return true;
  const auto* p = static_cast<const uint8_t*>(src);
  switch (rec.kind) {
    case kStreamFile:
      return WriteFile(rec, p, n);
    case kStreamMemory:
      // Keeps a memory stream within what a memory handle can hold, since GetStreamBuffer hands
      // the bytes out as one.
      if (rec.pos + n > kMaxHandleBytes) {
        Post(kStreamErrWrite);
        return false;
      }
      if (rec.pos == static_cast<int64_t>(rec.data.size())) {
        // Appending, the usual case: no zero-fill of bytes about to be written.
        if (!rec.data.Append(p, static_cast<size_t>(n))) {
          Post(kStreamErrWrite);
          return false;
        }
      } else {
        // Overwrites the bytes inside and grows only by the part that hangs over: with 10 bytes
        // held, writing 6 at position 8 grows the block to 14.
        if (rec.pos + n > static_cast<int64_t>(rec.data.size()) && !rec.data.Resize(static_cast<size_t>(rec.pos + n))) {
          Post(kStreamErrWrite);
          return false;
        }
        std::memcpy(rec.data.data() + rec.pos, p, static_cast<size_t>(n));
      }
      rec.pos += n;
      rec.length = static_cast<int64_t>(rec.data.size());
      return true;
    case kStreamOle: {
      int32_t put = rec.ole ? rec.ole->WriteAt(rec.pos, p, static_cast<int32_t>(n)) : 0;
      if (put != n) {
        Post(kStreamErrWrite);
        return false;
      }
      rec.pos += n;
      rec.length = std::max(rec.length, rec.pos);
      return true;
    }
  }
  return false;
}

// ---- Typed moves ---------------------------------------------------------------------------

StreamRec* Input() {
  // Every typed read begins here, so reading with no current input stream is reported as an error.
  StreamRec* rec = InputRec();
  if (!rec) Post(kStreamErrNoStream);
  return rec;
}

StreamRec* Output() {
  StreamRec* rec = OutputRec();
  if (!rec) Post(kStreamErrNoStream);
  return rec;
}

// Reads count values of width bytes each from the current input and answers 0 or 1. The swap comes
// after the whole read, in the caller's own memory; single bytes have no order and are left alone.
int32_t ReadValues(void* values, int32_t count, int width) {
  StreamRec* rec = Input();
  if (!rec) return 1;
  if (count < 0 || (count > 0 && !values)) {
    // A count that makes no sense usually comes from damaged data read before it, so the stream is
    // sent to its end like any other failed read.
    rec->pos = rec->length;
    Post(kStreamErrBadData, FullPath(*rec));
    return 1;
  }
  if (!ReadRaw(*rec, values, static_cast<int64_t>(count) * width)) return 1;
  if (width > 1 && NeedsSwap(*rec)) SwapInPlace(values, count, width);
  return 0;
}

int32_t WriteValues(const void* values, int32_t count, int width) {
  StreamRec* rec = Output();
  if (!rec) return 1;
  if (count < 0 || (count > 0 && !values)) {
    Post(kStreamErrBadData, FullPath(*rec));
    return 1;
  }
  // Without a swap the caller's bytes go out as they are, in one piece.
  if (width == 1 || !NeedsSwap(*rec)) {
    return WriteRaw(*rec, values, static_cast<int64_t>(count) * width) ? 0 : 1;
  }
  // Swapped through a small scratch block, so the caller's values stay as they are.
  uint8_t scratch[4096];
  // Whole values per block: 2048 shorts, 1024 longs or 512 reals, so no value is split between two
  // blocks. 1500 longs go out as 1024 and then 476.
  const int32_t perChunk = static_cast<int32_t>(sizeof scratch) / width;
  const auto* p = static_cast<const uint8_t*>(values);
  for (int32_t done = 0; done < count;) {
    int32_t n = std::min(perChunk, count - done);
    std::memcpy(scratch, p + static_cast<int64_t>(done) * width, static_cast<size_t>(n) * width);
    SwapInPlace(scratch, n, width);
    if (!WriteRaw(*rec, scratch, static_cast<int64_t>(n) * width)) return 1;
    done += n;
  }
  return 0;
}

// A handle that is no longer valid is only forgotten. Setting it to 0 makes a second call
// harmless.
void ReleaseHandle(MemHandle& h) {
  if (h && MemHandleValid(h)) MemHandleRelease(h);
  h = 0;
}

bool LoadCatalogue(StreamRec& rec) {
  rec.catalogue.clear();
  // Remembered so that GetStreamCatInfo can tell when the stream has moved to another folder and
  // the list no longer fits.
  rec.catFolder = rec.folder;
  std::string folder = rec.folder.empty() ? std::string(".") : rec.folder;
  std::string resolved;
  if (ResolvePathNoCase(folder, resolved)) folder = resolved;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return false;
  while (dirent* entry = ::readdir(dir)) {
    const char* n = entry->d_name;
    if (std::strcmp(n, ".") == 0 || std::strcmp(n, "..") == 0) continue;
    // A name that would not fit with its closing zero is left out of the list, which the strcpy
    // below relies on.
    if (std::strlen(n) >= sizeof(StreamCatEntry::name)) continue;
    StreamCatEntry item{};
    std::strcpy(item.name, n);
    struct stat st;
    std::string path = JoinPath(folder, n);
    // stat follows symbolic links, so a link to a folder is listed as a folder. An entry that
    // cannot be looked at, such as a broken link, stays in the list with zeros.
    if (::stat(path.c_str(), &st) == 0) {
      item.isFolder = S_ISDIR(st.st_mode) ? 1 : 0;
      item.size = item.isFolder ? 0 : static_cast<int64_t>(st.st_size);
      item.modified = static_cast<int64_t>(st.st_mtime);
    }
    rec.catalogue.push_back(item);
  }
  ::closedir(dir);
  // readdir gives no fixed order; sorting gives each entry the same number on every load while the
  // folder is unchanged. The order is by byte value, so "B" comes before "a".
  std::sort(rec.catalogue.begin(), rec.catalogue.end(),
            [](const StreamCatEntry& a, const StreamCatEntry& b) { return std::strcmp(a.name, b.name) < 0; });
  return true;
}

// Copies a name out: 0 when the stream is known and the whole name fits, else
// non-zero with "" in the buffer.
int32_t NameOut(const std::string& text, bool known, char* buffer, int32_t size) {
  if (!buffer || size <= 0) return 1;
  // A name that had to be cut is worse than none, as it could name another file, so the buffer is
  // emptied instead.
  if (!known || CopyOut(text, buffer, size) != static_cast<int32_t>(text.size())) {
    buffer[0] = '\0';
    return 1;
  }
  return 0;
}

}  // namespace

// ---- Memory stream bytes -------------------------------------------------------------

namespace stream_inline {

// The capacity alone tells where the block came from: from kMappedBytesFrom up it is mapped, below
// that it is from the heap. Reserve keeps to the same limit, and the two must change together.
void MemoryBytes::Free() {
  if (bytes_ == nullptr) return;
  if (capacity_ >= kMappedBytesFrom) {
    ::munmap(bytes_, capacity_);
  } else {
    std::free(bytes_);
  }
  bytes_ = nullptr;
  size_ = capacity_ = 0;
}

bool MemoryBytes::Reserve(size_t n) {
  if (n <= capacity_) return true;
  // Doubling keeps many small appends cheap. With 256 bytes of room, asking for 300 gives 512; the
  // first block is at least 256.
  size_t grown = std::max({n, capacity_ * 2, size_t{256}});
  if (grown < kMappedBytesFrom) {
    void* moved = std::realloc(bytes_, grown);
    // Both on the heap and in the mapped case a failure leaves the old block, its size and its
    // capacity as they were.
    if (moved == nullptr) return false;
    bytes_ = static_cast<uint8_t*>(moved);
    capacity_ = grown;
    return true;
  }
  grown = PageRounded(grown);
  void* mapped = MAP_FAILED;
  // A block that is already mapped is moved by remapping its pages, without copying the bytes.
  if (capacity_ >= kMappedBytesFrom) {
    mapped = ::mremap(bytes_, capacity_, grown, MREMAP_MAYMOVE);
  } else {
    // The one crossing from heap to pages: a full heap block of 512 KiB asked for one byte more
    // doubles to 1 MiB and lands here. Its bytes are copied once and the heap block is freed.
    mapped = ::mmap(nullptr, grown, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped != MAP_FAILED) {
      ::madvise(mapped, grown, MADV_HUGEPAGE);
      if (size_ > 0) std::memcpy(mapped, bytes_, size_);
      std::free(bytes_);
    }
  }
  if (mapped == MAP_FAILED) return false;
  bytes_ = static_cast<uint8_t*>(mapped);
  capacity_ = grown;
  return true;
}

// The source must not lie inside this block, since Reserve may move the block before the copy is
// made.
bool MemoryBytes::AppendGrowing(const void* from, size_t n) {
  if (!Reserve(size_ + n)) return false;
  std::memcpy(bytes_ + size_, from, n);
  size_ += n;
  return true;
}

bool MemoryBytes::Assign(const void* from, size_t n) {
  // The old bytes are not worth moving when the block grows.
  const size_t old = size_;
  // With the size at 0, the move from heap to pages in Reserve copies nothing. If no room is
  // found, the size is put back and the old bytes stand.
  size_ = 0;
  if (!Reserve(n)) {
    size_ = old;
    return false;
  }
  if (n > 0) std::memcpy(bytes_, from, n);
  size_ = n;
  return true;
}

// Growing fills the new bytes with zeros, so leftovers from before a shrink do not come back.
// Shrinking lowers only the size and keeps the room for later writes.
bool MemoryBytes::Resize(size_t n) {
  if (n > size_) {
    if (!Reserve(n)) return false;
    std::memset(bytes_ + size_, 0, n - size_);
  }
  size_ = n;
  return true;
}

}  // namespace stream_inline

// ---- Service ---------------------------------------------------------------------------------

void InitStream() { QuitStream(); }

void QuitStream() {
  // The ids are gathered first because ReleaseStream erases from the map, which would break a loop
  // running over it. The id counter is not set back, so ids from before stay unknown afterwards.
  std::vector<int32_t> ids;
  for (auto& [id, rec] : State().streams) ids.push_back(id);
  for (int32_t id : ids) ReleaseStream(id);
  StreamState& s = State();
  stream_inline::gInput = nullptr;
  stream_inline::gOutput = nullptr;
  gTransHighASCII = 0;
  s.putHook = nullptr;
  s.putContext = nullptr;
}

int32_t NewStream(int32_t kind) {
  if (kind != kStreamFile && kind != kStreamMemory && kind != kStreamOle) {
    Post(kStreamErrNoStream);
    return -1;
  }
  StreamState& s = State();
  auto rec = std::make_unique<StreamRec>();
  // Ids are not reused soon, so a stale id finds nothing.
  while (s.nextId <= 0 || s.streams.count(s.nextId)) s.nextId = s.nextId <= 0 ? 1 : s.nextId + 1;
  rec->id = s.nextId++;
  rec->kind = kind;
  // A memory stream can be used at once; a file waits for one of the opening calls and an OLE
  // stream for its backing.
  rec->open = kind == kStreamMemory;
  const int32_t id = rec->id;
  s.streams.emplace(id, std::move(rec));
  return id;
}

void ReleaseStream(int32_t stream) {
  StreamState& s = State();
  auto it = s.streams.find(stream);
  if (it == s.streams.end()) return;
  StreamRec& rec = *it->second;
  // Must come before CloseFile, which would otherwise commit the unfinished save over the old
  // file. A plain open file is still flushed by the close.
  AbandonSave(rec);
  bool ok = true;
  CloseFile(rec, &ok);
  ReleaseHandle(rec.taken);
  ReleaseHandle(rec.exported);
  // The current streams are bare pointers, so they are cleared before the record goes; later typed
  // calls then report that there is no stream.
  if (stream_inline::gInput == &rec) stream_inline::gInput = nullptr;
  if (stream_inline::gOutput == &rec) stream_inline::gOutput = nullptr;
  s.streams.erase(it);
}

int32_t GetStreamType(int32_t stream) {
  StreamRec* rec = Find(stream);
  return rec ? rec->kind : 0;
}

// ---- Names and folders -------------------------------------------------------------------

int32_t SetStreamPath(int32_t stream, const char* path) {
  StreamRec* rec = Find(stream);
  if (!rec || !path || !*path) return 1;
  std::string resolved;
  const bool exists = ResolvePathNoCase(path, resolved);
  // Kept for GetStreamCatInfo, which lists nothing for a path that does not exist.
  rec->pathUsable = exists;
  // An existing folder changes only the folder and leaves the name alone; any other path is split
  // into folder and name.
  if (exists && IsFolder(resolved)) {
    rec->folder = resolved.back() == '/' ? resolved : resolved + '/';
    return 0;
  }
  if (!resolved.empty() && resolved.back() == '/') {
    rec->folder = resolved;
  } else {
    SplitInto(*rec, resolved);
    // SplitInto leaves the old folder standing for a bare name, but here the path is the whole
    // truth, so the folder is emptied.
    if (resolved.find('/') == std::string::npos) rec->folder.clear();
  }
  return exists ? 0 : 1;
}

int32_t GetStreamPath(int32_t stream, char* buffer, int32_t size) {
  StreamRec* rec = Find(stream);
  return NameOut(rec ? rec->folder : std::string(), rec != nullptr, buffer, size);
}

int32_t SetStreamName(int32_t stream, const char* name) {
  StreamRec* rec = Find(stream);
  if (!rec || !name) return 1;
  std::string portable = PortablePath(name);
  if (portable.find('/') == std::string::npos) {
    rec->name = portable;
    return 0;
  }
  // A relative path starts from the stream's folder: with the folder "/a/", the name "b/c.txt"
  // gives the folder "/a/b/" and the name "c.txt".
  if (portable[0] != '/') portable = rec->folder + portable;
  SplitInto(*rec, portable);
  rec->pathUsable = IsFolder(rec->folder.empty() ? std::string(".") : rec->folder);
  return 0;
}

int32_t GetStreamName(int32_t stream, char* buffer, int32_t size) {
  StreamRec* rec = Find(stream);
  return NameOut(rec ? rec->name : std::string(), rec != nullptr, buffer, size);
}

int32_t GetStreamBaseName(int32_t stream, char* buffer, int32_t size) {
  StreamRec* rec = Find(stream);
  std::string base = rec ? rec->name : std::string();
  size_t dot = base.rfind('.');
  // Only the last extension goes, so "a.tar.gz" gives "a.tar". A dot at the start belongs to the
  // name, so ".profile" stays whole.
  if (dot != std::string::npos && dot > 0) base.resize(dot);
  return NameOut(base, rec != nullptr, buffer, size);
}

int32_t OpenStreamFile(int32_t stream) {
  StreamRec* rec = FindOrPost(stream);
  if (!rec) return kStreamErrNoStream;
  switch (rec->kind) {
    case kStreamFile: {
      // Opening again drops an unfinished save instead of committing it, then closes whatever else
      // was open.
      AbandonSave(*rec);
      bool ok = true;
      CloseFile(*rec, &ok);
      rec->open = false;
      const std::string path = ResolvedPath(*rec);
      if (rec->name.empty() || !IsFile(path)) return Post(kStreamErrOpen, path);
      int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
      // A file that may not be written is opened for reading only. The opening succeeds all the
      // same; a write to it fails when its bytes are sent to the file.
      if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) return Post(kStreamErrOpen, path);
      struct stat st;
      if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return Post(kStreamErrOpen, path);
      }
      // Takes over the letter case found on the disk, so the stream's name matches the real file
      // from here on.
      SplitInto(*rec, path);
      rec->fd = fd;
      rec->length = static_cast<int64_t>(st.st_size);
      break;
    }
    case kStreamMemory:
      // Opening a memory stream again keeps its bytes and only goes back to the start.
      rec->length = static_cast<int64_t>(rec->data.size());
      break;
    case kStreamOle:
      if (!rec->ole) return Post(kStreamErrOpen);
      rec->length = rec->ole->Size();
      break;
  }
  rec->open = true;
  rec->pos = 0;
  // Set for every kind, so a stream opened and then written ends where the writing ended, without
  // a tail of old bytes.
  rec->cutOnWrite = true;
  return 0;
}

int32_t NewStreamFile(int32_t stream, const char* path) {
  StreamRec* rec = FindOrPost(stream);
  if (!rec) return kStreamErrNoStream;
  if (path && *path) {
    std::string portable = PortablePath(path);
    if (portable.find('/') == std::string::npos) {
      rec->name = portable;
    } else {
      SplitInto(*rec, portable);
    }
  }
  rec->pos = 0;
  rec->length = 0;
  // The stream starts empty, so there is nothing to cut, and going back to fill in an earlier
  // value must not lose what follows it.
  rec->cutOnWrite = false;
  switch (rec->kind) {
    case kStreamFile: {
      AbandonSave(*rec);
      bool ok = true;
      CloseFile(*rec, &ok);
      rec->open = false;
      if (rec->name.empty()) return Post(kStreamErrOpen, FullPath(*rec));
      const std::string target = ResolvedPath(*rec);
      // Unlike OpenStreamForSave, this empties an existing file at once; the old contents are gone
      // even if no write follows.
      int fd = ::open(target.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
      if (fd < 0) return Post(kStreamErrOpen, target);
      SplitInto(*rec, target);
      rec->fd = fd;
      break;
    }
    case kStreamMemory:
      rec->data.Clear();
      break;
    case kStreamOle:
      if (!rec->ole) return Post(kStreamErrOpen);
      rec->ole->Truncate(0);
      break;
  }
  rec->open = true;
  return 0;
}

// For a save this is the commit, and the answer tells whether the old file was replaced. For a
// plain file it also tells of a write that failed earlier.
int32_t CloseStreamFile(int32_t stream) {
  StreamRec* rec = FindOrPost(stream);
  if (!rec) return kStreamErrNoStream;
  rec->cutOnWrite = false;
  // Memory and OLE streams stay open and only go back to the start, so what was written can be
  // read straight away.
  if (rec->kind != kStreamFile) {
    rec->pos = 0;
    return 0;
  }
  bool ok = true;
  CloseFile(*rec, &ok);
  rec->open = false;
  rec->pos = 0;
  return ok ? 0 : kStreamErrWrite;
}

namespace {

constexpr const char* kSaveMark = ".zsave-";

// True when a stream of this process is saving through the temporary file.
bool IsOwnSaveUnderWay(const std::string& temporary) {
  for (const auto& [id, rec] : State().streams)
    if (rec->saveTemp == temporary) return true;
  return false;
}

// Temporary files of saves that a killed process left beside the target:
// ".<name>.zsave-<pid>-<n>" of a process that no longer runs, or of this one when
// none of its streams writes it.
void RemoveStraySaves(const std::string& folder, const std::string& name) {
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return;
  const std::string prefix = "." + name + kSaveMark;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string entryName = entry->d_name;
    if (entryName.size() <= prefix.size() || entryName.compare(0, prefix.size(), prefix) != 0) continue;
    // ".a.txt.zsave-1234-2" for the name "a.txt" leaves "1234-2", which splits into the process id
    // 1234 and the count 2. Without a second dash the count is taken as 0.
    const std::string suffix = entryName.substr(prefix.size());
    const std::string digits = suffix.substr(0, suffix.find('-'));
    const std::string count = digits.size() < suffix.size() ? suffix.substr(digits.size() + 1) : "0";
    // Anything but plain digits is someone else's file and stays. At most 9 digits are accepted,
    // so the number fits a 32-bit process id and stol cannot overflow.
    if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos ||
        count.empty() || count.find_first_not_of("0123456789") != std::string::npos)
      continue;
    const std::string path = folder + entryName;
    const pid_t pid = static_cast<pid_t>(std::stol(digits));
    // Process ids come round again, so a file with this process's own id may stem from an earlier
    // one; it stays only if a stream here is writing it.
    if (pid == ::getpid()) {
      if (IsOwnSaveUnderWay(path)) continue;
    } else if (pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM)) {
      // Signal 0 is not delivered but tests whether the process exists; EPERM means that it does,
      // under another user.
      continue;  // a save still under way
    }
    ::unlink(path.c_str());
  }
  ::closedir(dir);
}

// Each save has a temporary file of its own, so that two saves of one file, from
// two processes or two streams of one, never write into or remove each other's.
std::string NewSaveName(const std::string& folder, const std::string& name) {
  // The counter is atomic, so no two calls in this process get the same number; the process id
  // keeps other processes apart.
  static std::atomic<uint32_t> saves{0};
  return folder + "." + name + kSaveMark + std::to_string(::getpid()) + "-" + std::to_string(++saves);
}

}  // namespace

int32_t SetStreamSaveUnsynced(int32_t stream, int32_t unsynced) {
  StreamRec* rec = FindOrPost(stream);
  if (!rec) return kStreamErrNoStream;
  rec->saveUnsynced = unsynced != 0;
  return 0;
}

int32_t OpenStreamForSave(int32_t stream) {
  StreamRec* rec = FindOrPost(stream);
  if (!rec) return kStreamErrNoStream;
  // Only files have an old version to protect; the other kinds are opened in the ordinary way.
  if (rec->kind != kStreamFile) return OpenStreamFile(stream);
  AbandonSave(*rec);
  bool ok = true;
  CloseFile(*rec, &ok);
  rec->open = false;
  if (rec->name.empty()) return Post(kStreamErrOpen, FullPath(*rec));
  // A symbolic link keeps pointing where it did: the save replaces its target.
  std::string target = ResolvedPath(*rec);
  char real[PATH_MAX];
  if (::realpath(target.c_str(), real) != nullptr) {
    target = real;
  } else {
    // A new file: its folder must exist; the name is taken as given.
    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
    if (::realpath(folder.c_str(), real) == nullptr) return Post(kStreamErrOpen, target);
    target = std::string(real) + "/" + (slash == std::string::npos ? target : target.substr(slash + 1));
  }
  struct stat old;
  const bool exists = ::stat(target.c_str(), &old) == 0;
  // A folder, device or pipe cannot be replaced by renaming a file over it without losing what it
  // is, so it is refused.
  if (exists && !S_ISREG(old.st_mode)) return Post(kStreamErrOpen, target);
  // The target is an absolute path on both ways here, so a slash is always found. The temporary
  // file goes into the same folder because a rename cannot cross file systems.
  const size_t slash = target.rfind('/');
  const std::string folder = target.substr(0, slash + 1);
  const std::string name = target.substr(slash + 1);
  RemoveStraySaves(folder, name);
  // A file the user made read-only is not replaced behind its back (its mode says so
  // even to a user who may write anything).
  if (exists && ((old.st_mode & 0222) == 0 || ::access(target.c_str(), W_OK) != 0))
    return Post(kStreamErrOpen, target);
  const std::string temporary = NewSaveName(folder, name);
  // O_EXCL refuses a name that already exists, so the save never writes into a file it did not
  // make.
  const int fd = ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return Post(kStreamErrOpen, target);
  // The new copy keeps the old file's permissions.
  if (exists) ::fchmod(fd, old.st_mode & 07777);
  rec->fd = fd;
  rec->saveTarget = target;
  rec->saveTemp = temporary;
  rec->writeFailed = false;
  rec->open = true;
  rec->pos = 0;
  rec->length = 0;
  rec->cutOnWrite = false;
  return 0;
}

int32_t GetStreamSavePath(int32_t stream, char* buffer, int32_t size) {
  StreamRec* rec = Find(stream);
  if (buffer == nullptr || size <= 0) return kStreamErrNoStream;
  buffer[0] = '\0';
  // The path is given whole or not at all, as a cut one would make the writer create a different
  // file.
  if (!rec || rec->saveTemp.empty() || rec->saveTemp.size() >= static_cast<size_t>(size)) return kStreamErrNoStream;
  std::memcpy(buffer, rec->saveTemp.c_str(), rec->saveTemp.size() + 1);
  return 0;
}

// Answers 0 also when no save is under way. The stream itself lives on, closed, and still has to
// be released.
int32_t AbandonStreamSave(int32_t stream) {
  StreamRec* rec = Find(stream);
  if (!rec || rec->saveTemp.empty()) return 0;
  AbandonSave(*rec);
  rec->open = false;
  rec->pos = 0;
  return 0;
}

int32_t DeleteStreamFile(int32_t stream) {
  StreamRec* rec = Find(stream);
  if (!rec || rec->kind != kStreamFile || rec->name.empty()) return kStreamErrOpen;
  // The file is closed before it is removed. The codes chosen here are returned without being
  // posted, so a missing file can be an ordinary outcome for the caller.
  AbandonSave(*rec);
  bool ok = true;
  CloseFile(*rec, &ok);
  rec->open = false;
  std::string resolved;
  if (!ResolvePathNoCase(FullPath(*rec), resolved) || !IsFile(resolved)) return kStreamErrOpen;
  return ::unlink(resolved.c_str()) == 0 ? 0 : kStreamErrNotDeleted;
}

int32_t RenameStreamFile(int32_t stream, const char* newName) {
  StreamRec* rec = FindOrPost(stream);
  if (!rec) return kStreamErrNoStream;
  if (rec->kind != kStreamFile || !newName || !*newName) return Post(kStreamErrOpen, FullPath(*rec));
  std::string from = ResolvedPath(*rec);
  std::string to = PortablePath(newName);
  // A bare name stays in the stream's folder; a name with a slash is used as a path of its own.
  if (to[0] != '/' && to.find('/') == std::string::npos) to = rec->folder + to;
  // An open descriptor follows the file through the rename, so the stream can go on being used
  // under the new name. An existing file of that name is replaced.
  if (FlushFile(*rec) == false || ::rename(from.c_str(), to.c_str()) != 0) return Post(kStreamErrOpen, from);
  SplitInto(*rec, to);
  return 0;
}

int32_t MakeValidUniqueName(int32_t stream, char* name, int32_t size) {
  StreamRec* rec = FindOrPost(stream);
  if (!rec || !name || size <= 1) return kStreamErrNoStream;
  std::string valid;
  for (const char* p = name; *p && static_cast<int32_t>(p - name) < size; ++p) {
    auto c = static_cast<unsigned char>(*p);
    // Replaces one character by one, so the length stays: "a/b?.txt" becomes "a_b_.txt".
    valid += (c < 32 || std::strchr("/\\:*?\"<>|", c)) ? '_' : static_cast<char>(c);
  }
  while (!valid.empty() && (valid.back() == ' ' || valid.back() == '.')) valid.pop_back();
  if (valid.empty()) valid = "untitled";
  // Names of the folder, compared without case.
  std::vector<std::string> taken;
  // If the folder cannot be read, no name counts as taken and the cleaned name is used as it is.
  if (LoadCatalogue(*rec)) {
    for (const StreamCatEntry& e : rec->catalogue) taken.push_back(LowerAscii(e.name));
  }
  auto isTaken = [&](const std::string& candidate) {
    return std::find(taken.begin(), taken.end(), LowerAscii(candidate)) != taken.end();
  };
  std::string stem = valid;
  std::string ext;
  size_t dot = valid.rfind('.');
  if (dot != std::string::npos && dot > 0) {
    stem = valid.substr(0, dot);
    ext = valid.substr(dot);
  }
  std::string candidate = valid;
  // The number goes before the extension: with "plot.txt" and "plot1.txt" taken, the answer is
  // "plot2.txt".
  for (int32_t n = 1; isTaken(candidate); ++n) {
    if (n > 99999) return Post(kStreamErrOpen, FullPath(*rec));
    candidate = stem + std::to_string(n) + ext;
  }
  // The caller's text is changed only when the result fits with its closing zero; until then it
  // stays as it was.
  if (static_cast<int32_t>(candidate.size()) >= size) return Post(kStreamErrBadData, candidate);
  CopyOut(candidate, name, size);
  rec->name = candidate;
  return 0;
}

int32_t GetStreamCatInfo(int32_t stream, StreamCatEntry* entry, int32_t n) {
  StreamRec* rec = Find(stream);
  if (!rec || n < 1 || !rec->pathUsable) return 0;
  // Entries are counted from 1. Asking for the first reads the folder afresh, and the following
  // numbers use that same list, so a walk from 1 until the answer is 0 sees one consistent state.
  if (n == 1 || rec->catFolder != rec->folder) {
    if (!LoadCatalogue(*rec)) return 0;
  }
  if (n > static_cast<int32_t>(rec->catalogue.size())) return 0;
  const StreamCatEntry& item = rec->catalogue[static_cast<size_t>(n - 1)];
  if (entry) *entry = item;
  // Each step also names the stream after the entry, so the caller can open the file just listed.
  rec->name = item.name;
  return 1;
}

void SetPutStreamFileHook(PutStreamFileHook hook, void* context) {
  State().putHook = hook;
  State().putContext = context;
}

int32_t PutStreamFile(int32_t stream, int32_t kind, const char* filter) {
  if (!Find(stream)) return 1;
  StreamState& s = State();
  // Without a hook the answer is 1, the same as for an unknown stream.
  return s.putHook ? s.putHook(stream, kind, filter, s.putContext) : 1;
}

// ---- Memory buffers --------------------------------------------------------------------------

MemHandle GetStreamBuffer(int32_t stream, int32_t* length) {
  if (length) *length = 0;
  StreamRec* rec = FindOrPost(stream);
  if (!rec) return 0;
  if (rec->kind != kStreamMemory) {
    Post(kStreamErrNoStream);
    return 0;
  }
  const auto size = static_cast<int32_t>(rec->data.size());
  // One handle is kept per stream and refilled on each call. It is a copy: later writes to the
  // stream show in it only after the next call. The stream keeps ownership, so the caller must not
  // release it.
  if (rec->exported && MemHandleValid(rec->exported)) {
    if (MemHandleResize(&rec->exported, size) != 0) return 0;
  } else {
    rec->exported = MemNewHandle(size);
    if (!rec->exported) return 0;
  }
  if (size > 0) std::memcpy(MemHandleDref(rec->exported), rec->data.data(), static_cast<size_t>(size));
  if (length) *length = size;
  return rec->exported;
}

int32_t SetStreamBuffer(int32_t stream, MemHandle buffer) {
  StreamRec* rec = FindOrPost(stream);
  if (!rec) return kStreamErrNoStream;
  if (rec->kind != kStreamMemory) return Post(kStreamErrNoStream);
  const int32_t size = buffer ? MemHandleSize(buffer) : -1;
  if (size < 0) return Post(kStreamErrBadData);
  const auto* bytes = static_cast<const uint8_t*>(MemHandleDref(buffer));
  // The bytes are copied into the stream. When that fails the handle has not been taken over and
  // still belongs to the caller.
  if (!rec->data.Assign(bytes, static_cast<size_t>(size))) return Post(kStreamErrWrite);
  // From here the stream owns the handle. An earlier one is released, unless it is the same one
  // handed over again.
  if (rec->taken != buffer) ReleaseHandle(rec->taken);
  rec->taken = buffer;
  // A handle that came from GetStreamBuffer changes from one field to the other; left in both, it
  // would be released twice.
  if (rec->exported == buffer) rec->exported = 0;
  rec->length = size;
  rec->pos = 0;
  rec->open = true;
  rec->cutOnWrite = true;
  return 0;
}

// Points at the stream's own bytes without a copy, so it holds only until the stream grows or is
// released.
const uint8_t* GetStreamData(int32_t stream, int32_t* length) {
  StreamRec* rec = Find(stream);
  if (!rec || rec->kind != kStreamMemory) {
    if (length) *length = 0;
    return nullptr;
  }
  if (length) *length = static_cast<int32_t>(rec->data.size());
  return rec->data.data();
}

MemHandle ReadWholeStream(int32_t stream) {
  StreamRec* rec = FindOrPost(stream);
  if (!rec) return 0;
  // Counts from the position to the end, so the position must be moved back first to get the whole
  // contents.
  const int64_t bytes = rec->open ? rec->length - rec->pos : 0;
  if (!rec->open) {
    Post(kStreamErrNoStream, FullPath(*rec));
    return 0;
  }
  if (bytes > kMaxHandleBytes) {
    Post(kStreamErrBadData, FullPath(*rec));
    return 0;
  }
  MemHandle h = MemNewHandle(static_cast<int32_t>(bytes));
  if (!h) return 0;
  if (!ReadRaw(*rec, MemHandleDref(h), bytes)) {
    MemHandleRelease(h);
    return 0;
  }
  // The new handle belongs to the caller; the stream keeps no note of it.
  return h;
}

// Reads from the named stream, whatever the current input is, and never swaps bytes.
int32_t ReadStreamBytes(int32_t stream, void* buffer, int32_t count) {
  StreamRec* rec = FindOrPost(stream);
  if (!rec) return kStreamErrNoStream;
  if (count > 0 && !buffer) return Post(kStreamErrBadData);
  return ReadRaw(*rec, buffer, count) ? 0 : 1;
}

int64_t GetStreamPosition(int32_t stream) {
  StreamRec* rec = Find(stream);
  return rec ? rec->pos : 0;
}

int64_t GetStreamLength(int32_t stream) {
  StreamRec* rec = Find(stream);
  return rec ? rec->length : 0;
}

int32_t SetStreamPosition(int32_t stream, int64_t position) {
  StreamRec* rec = FindOrPost(stream);
  if (!rec) return kStreamErrNoStream;
  // The end itself is a valid position, for appending. Only the number changes: file reads and
  // writes pass their own offset, so bytes waiting in the buffer need no flush here.
  if (position < 0 || position > rec->length) return Post(kStreamErrEnd, FullPath(*rec));
  rec->pos = position;
  return 0;
}

int32_t RewindStream(int32_t stream) { return SetStreamPosition(stream, 0); }

int32_t SetStreamLength(int32_t stream, int64_t length) {
  StreamRec* rec = FindOrPost(stream);
  if (!rec) return kStreamErrNoStream;
  if (!rec->open) return Post(kStreamErrNoStream, FullPath(*rec));
  if (length < 0 || (rec->kind == kStreamMemory && length > kMaxHandleBytes)) return Post(kStreamErrBadData);
  return Truncate(*rec, length) ? 0 : kStreamErrWrite;
}

// ---- OLE streams -------------------------------------------------------------------------------

int32_t SetStreamOleStream(int32_t stream, StreamOleBacking* backing) {
  StreamRec* rec = FindOrPost(stream);
  if (!rec) return kStreamErrNoStream;
  if (rec->kind != kStreamOle) return Post(kStreamErrNoStream);
  // The stream does not own the backing and never deletes it, so the backing must outlive its use
  // here. Null detaches it and closes the stream.
  rec->ole = backing;
  rec->open = backing != nullptr;
  rec->pos = 0;
  rec->length = backing ? backing->Size() : 0;
  rec->cutOnWrite = true;
  return 0;
}

StreamOleBacking* GetStreamOleStream(int32_t stream) {
  StreamRec* rec = Find(stream);
  return rec ? rec->ole : nullptr;
}

// ---- Current streams, byte order, attributes ----------------------------------------------

int32_t SetInputStream(int32_t stream) {
  // The answer can be passed back to restore the earlier choice. It is -1 when there was none, and
  // -1 finds no stream, so restoring works then too.
  int32_t previous = GetInputStream();
  stream_inline::gInput = Find(stream);
  return previous;
}

int32_t SetOutputStream(int32_t stream) {
  const int32_t previous = GetOutputStream();
  stream_inline::gOutput = Find(stream);
  return previous;
}

int32_t GetInputStream() { return InputRec() != nullptr ? InputRec()->id : -1; }
int32_t GetOutputStream() { return OutputRec() != nullptr ? OutputRec()->id : -1; }

int32_t SetStreamByteOrder(int32_t stream, int32_t order) {
  StreamRec* rec = Find(stream);
  if (!rec) return kStreamLSBFirst;
  int32_t previous = rec->order;
  // Any non-zero order means most significant byte first. The setting applies to values moved from
  // now on; what has been written stays as it is.
  rec->order = order ? kStreamMSBFirst : kStreamLSBFirst;
  return previous;
}

int32_t GetStreamByteOrder(int32_t stream) {
  StreamRec* rec = Find(stream);
  return rec ? rec->order : kStreamLSBFirst;
}

int32_t SetStreamAttribute(int32_t stream, int32_t attribute, int32_t value) {
  StreamRec* rec = Find(stream);
  // The range check guards the fixed array; an unknown stream or attribute answers 0, just like an
  // attribute whose value is 0.
  if (!rec || attribute < 0 || attribute >= kStreamAttributeCount) return 0;
  int32_t previous = rec->attrs[attribute];
  rec->attrs[attribute] = value;
  return previous;
}

int32_t GetStreamAttribute(int32_t stream, int32_t attribute) {
  StreamRec* rec = Find(stream);
  if (!rec || attribute < 0 || attribute >= kStreamAttributeCount) return 0;
  return rec->attrs[attribute];
}

int32_t StreamVersion() {
  StreamRec* rec = InputRec();
  return rec ? rec->attrs[kStreamAttrVersion] : 0;
}

int32_t SetTransHighASCII(int32_t on) {
  int32_t previous = gTransHighASCII;
  gTransHighASCII = on ? 1 : 0;
  return previous;
}

// ---- Typed reads and writes ---------------------------------------------------------------------

int32_t stream_inline::ReadLongsGeneral(int32_t* values, int32_t count) { return ReadValues(values, count, 4); }
int32_t stream_inline::WriteLongsGeneral(const int32_t* values, int32_t count) { return WriteValues(values, count, 4); }
int32_t ReadShorts(int16_t* values, int32_t count) { return ReadValues(values, count, 2); }
int32_t WriteShorts(const int16_t* values, int32_t count) { return WriteValues(values, count, 2); }
// Width 1 is never swapped, so raw bytes come through the same in either byte order.
int32_t ReadBytes(void* bytes, int32_t count) { return ReadValues(bytes, count, 1); }
int32_t WriteBytes(const void* bytes, int32_t count) { return WriteValues(bytes, count, 1); }
int32_t stream_inline::ReadRealsGeneral(double* values, int32_t count) { return ReadValues(values, count, 8); }
int32_t stream_inline::WriteRealsGeneral(const double* values, int32_t count) { return WriteValues(values, count, 8); }
// Tags are moved as 4-byte numbers, so their bytes turn round with the stream's order like any
// other long.
int32_t ReadTag(uint32_t* tags, int32_t count) { return ReadValues(tags, count, 4); }
int32_t WriteTag(const uint32_t* tags, int32_t count) { return WriteValues(tags, count, 4); }
int32_t WriteTag(uint32_t tag) { return WriteValues(&tag, 1, 4); }

int32_t ReadString(char* buffer, int32_t size) {
  // A document's names, from a memory stream that holds them whole: copied straight.
  const char* text = nullptr;
  int32_t taken = 0;
  if (buffer && TakeStringInPlace(size, &text, &taken)) {
    std::memcpy(buffer, text, static_cast<size_t>(taken));
    buffer[taken] = '\0';
    return 0;
  }
  // Emptied before the first check, so the caller finds "" rather than old text when reading
  // fails.
  if (buffer && size > 0) buffer[0] = '\0';
  StreamRec* rec = Input();
  if (!rec) return 1;
  int32_t length = 0;
  if (ReadValues(&length, 1, 4) != 0) return 1;
  if (length < 0) {
    rec->pos = rec->length;
    Post(kStreamErrBadData, FullPath(*rec));
    return 1;
  }
  if (length > rec->length - rec->pos) {
    rec->pos = rec->length;
    Post(kStreamErrEnd, FullPath(*rec));
    return 1;
  }
  if (!buffer || size <= 0) {
    // Nowhere to put it: skip the text so the stream stays in step, and say so.
    rec->pos += length;
    Post(kStreamErrBadData, FullPath(*rec));
    return 1;
  }
  // With a stored length of 10 and a buffer of 8, 7 bytes are read, the closing zero follows and 3
  // are skipped, so the next read starts after the whole text.
  const int32_t keep = std::min(length, size - 1);
  if (!ReadRaw(*rec, buffer, keep)) {
    buffer[0] = '\0';
    return 1;
  }
  buffer[keep] = '\0';
  rec->pos += length - keep;
  // Converted after the cut and in place, so only the bytes kept are looked at.
  if (ConvertsMacText(*rec)) TextMacToWin(buffer, keep);
  return 0;
}

// ReadStringRef for every case but a memory stream's: the text is copied into the
// caller's buffer by ReadString, which posts what is wrong.
int32_t stream_inline::ReadStringRefGeneral(char* buffer, int32_t size, const char** text, int32_t* length) {
  *text = buffer;
  *length = 0;
  // The length is counted in the buffer afterwards, so it is that of the text after any cut.
  if (ReadString(buffer, size) != 0) return 1;
  *length = static_cast<int32_t>(std::strlen(buffer));
  return 0;
}

// Writes the length as a 4-byte number in the stream's byte order, then the bytes without a
// closing zero: "abc" takes 7 bytes. Null is written like an empty text, as a length of 0 alone.
int32_t WriteString(const char* text) {
  StreamRec* rec = Output();
  if (!rec) return 1;
  const size_t n = text ? std::strlen(text) : 0;
  if (n > static_cast<size_t>(INT32_MAX)) return Post(kStreamErrBadData);
  const auto length = static_cast<int32_t>(n);
  if (WriteValues(&length, 1, 4) != 0) return 1;
  return WriteRaw(*rec, text, length) ? 0 : 1;
}
