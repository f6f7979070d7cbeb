/*
 * Reads and writes the render folder's text files under a file lock, and builds the versioned
 * record lists on top of them. A list is locked by OpenList or LoadList, read line by line through
 * TextFile's buffer, changed in memory, then saved by CloseList, or by CommitBytes and EndCommit
 * when a caller saves several lists together. The lock stays held from opening to the end of the
 * save, so the state that was read is still current when it is replaced. A save composes its whole
 * text in a memory TextFile before SafeWriteFile puts it in place of the old file.
 */
#include "netrender/NetFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Stream.h"

uint64_t NetClockMs() {
  // The monotonic clock does not jump when the system time is set, so differences between two
  // calls are usable as waiting times. 12 s and 345678901 ns give 12 * 1000 + 345 = 12345.
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

void NetPause() {
  // Five milliseconds. A signal may end the sleep early, which does no harm because the waiting
  // loop checks the clock itself.
  timespec pause{0, 5 * 1000 * 1000};
  ::nanosleep(&pause, nullptr);
}

namespace {

// Takes the whole-file lock of this open; false when another open holds it.
bool LockWholeFile(int fd) {
  // The zero fill matters: open-file-description locks require l_pid to be 0.
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  // Length 0 means up to the end of the file however far it grows, so an empty new file is covered
  // too.
  lock.l_len = 0;
  // The SETLK form returns at once instead of waiting, which leaves the time limit to
  // OpenExclusive. A write lock needs a descriptor opened for writing, hence O_RDWR there.
  return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// The path still names the file that fd holds (a rewrite renames a new file in).
bool PathNamesOpenFile(int fd, const std::string& path) {
  struct stat held {}, named {};
  if (::fstat(fd, &held) != 0 || ::stat(path.c_str(), &named) != 0) return false;
  // An inode number is unique only within one device, so both must match.
  return held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

}  // namespace

TextFile::TextFile() : buffer(kTextFileBufferSize) {}

TextFile::~TextFile() {
  // Gives back the descriptor only. Bytes still in the buffer reach the file through FlushFile or
  // CloseFile, so a writer must call one of them first.
  if (fd >= 0) ::close(fd);
}

// Loops over open, lock and check until the locked file is also the one the path names. `fd` is
// set only after that, so a failed call leaves the object closed.
ResultCode TextFile::OpenExclusive(const std::string& filePath, uint32_t waitMs) {
  if (open) CloseFile();
  // Names are cut to 255 bytes, and the cut name is what later rewrites and deletes use.
  path = filePath.substr(0, 255);
  const uint64_t start = NetClockMs();
  int replaced = 0;
  for (;;) {
    const int handle = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (handle < 0) return kNetFailed;
    if (!LockWholeFile(handle)) {
      // Saved before close, which may change errno.
      const int why = errno;
      ::close(handle);
      if (why != EAGAIN && why != EACCES) return kNetFailed;
      // Tested after an attempt, so a `waitMs` of 0 still makes one try and then reports busy.
      if (NetClockMs() - start >= waitMs) return kNetBusy;
      NetPause();
      continue;
    }
    if (!PathNamesOpenFile(handle, path)) {
      // Replaced or removed while we waited for it: open what the path names now.
      ::close(handle);
      // Counts replacements apart from the time limit, so that a file replaced again and again
      // cannot keep the loop running forever.
      if (++replaced > 1000) return kNetFailed;
      continue;
    }
    fd = handle;
    break;
  }
  open = true;
  toMemory = false;
  position = fill = 0;
  unwritten = false;
  return kNetOk;
}

ResultCode TextFile::OpenShared(const std::string& filePath) {
  if (open) CloseFile();
  path = filePath.substr(0, 255);
  const int handle = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (handle < 0) return kNetFailed;
  fd = handle;
  open = true;
  toMemory = false;
  position = fill = 0;
  unwritten = false;
  return kNetOk;
}

void TextFile::OpenMemory() {
  // Closing first leaves `fd` at -1, so reads in memory mode find nothing and no byte can reach a
  // file.
  if (open) CloseFile();
  open = true;
  toMemory = true;
  memory.clear();
  position = fill = 0;
  unwritten = false;
}

ResultCode TextFile::CloseFile() {
  if (!open) return kNetOk;
  // Must come before the close, since flushing needs the descriptor. Closing also drops the lock,
  // so buffered bytes are out before another process gets in. `memory` is kept and can be read
  // after the close.
  const ResultCode flushed = FlushFile();
  if (fd >= 0) ::close(fd);
  fd = -1;
  open = false;
  toMemory = false;
  position = fill = 0;
  return flushed;
}

ResultCode TextFile::ReadChar(uint8_t* out) {
  // `position` is the next byte to deliver and `fill` the number of bytes in the buffer; equal
  // values mean it is used up and must be refilled.
  if (position >= fill) {
    const int32_t got = ReadRaw(buffer.data(), kTextFileBufferSize);
    position = 0;
    fill = got > 0 ? static_cast<uint32_t>(got) : 0;
  }
  if (position >= fill) return kNetEnd;
  *out = buffer[position++];
  return kNetOk;
}

ResultCode TextFile::ReadLine(char* out) {
  int32_t kept = 0;
  // The limit counts bytes read, CR and LF included. A line of 300 characters comes out as 256 and
  // then 44 in the next call. The caller's array needs 257 bytes for the closing zero.
  for (int32_t read = 0; read < kNetLineLimit;) {
    uint8_t c = 0;
    const ResultCode rc = ReadChar(&c);
    if (rc != kNetOk) {
      // A last line without its line end is still a line.
      if (read == 0) return rc;
      break;
    }
    ++read;
    if (c == '\n') break;
    if (c != '\r') out[kept++] = static_cast<char>(c);
  }
  out[kept] = 0;
  return kNetOk;
}

ResultCode TextFile::ReadLine(std::string& line) {
  char text[kNetLineLimit + 1];
  const ResultCode rc = ReadLine(text);
  line = rc == kNetOk ? text : "";
  return rc;
}

// Collects bytes in the buffer and writes them out when the next piece does not fit. The buffer is
// shared with reading, so after a read SeekFile must come first, or the bytes would be added
// behind those read.
ResultCode TextFile::WriteBytes(const void* bytes, uint32_t n) {
  if (toMemory) {
    memory.append(static_cast<const char*>(bytes), n);
    return kNetOk;
  }
  if (n > kTextFileBufferSize) return kNetFailed;
  ResultCode kept = kNetOk;
  // With 4000 bytes waiting and 200 more coming, the 4000 are written and the 200 start a fresh
  // buffer. If that write fails the new bytes are still stored, and the error is returned at the
  // end.
  if (fill + n > kTextFileBufferSize) {
    kept = WriteRaw(buffer.data(), fill);
    fill = 0;
  }
  std::memcpy(buffer.data() + fill, bytes, n);
  unwritten = true;
  fill += n;
  return kept;
}

ResultCode TextFile::WriteLine(const char* text) {
  ResultCode rc = kNetOk;
  if (text != nullptr) {
    const size_t n = std::strlen(text);
    // Text is cut to one buffer's size because WriteBytes refuses larger pieces of a file.
    rc = WriteBytes(text, static_cast<uint32_t>(n > kTextFileBufferSize ? kTextFileBufferSize : n));
  }
  const ResultCode end = WriteBytes("\r\n", 2);
  return rc != kNetOk ? rc : end;
}

ResultCode TextFile::FlushFile() {
  // After a read the buffer holds bytes from the file; without this test they would be written
  // back a second time.
  if (!unwritten) return kNetOk;
  unwritten = false;
  ResultCode rc = kNetOk;
  if (fill != 0) rc = WriteRaw(buffer.data(), fill);
  fill = 0;
  position = 0;
  return rc;
}

// Writes out waiting bytes at the old place, then empties the buffer so that the next read comes
// from the new one. A negative `where` means the end of the file, used for appending.
ResultCode TextFile::SeekFile(int64_t where) {
  FlushFile();
  position = fill = 0;
  if (fd >= 0) {
    if (where < 0)
      ::lseek(fd, 0, SEEK_END);
    else
      ::lseek(fd, static_cast<off_t>(where), SEEK_SET);
  }
  return kNetOk;
}

int32_t TextFile::ReadRaw(void* out, uint32_t n) {
  if (fd < 0) return 0;
  const ssize_t got = ::read(fd, out, n);
  return got > 0 ? static_cast<int32_t>(got) : 0;
}

ResultCode TextFile::WriteRaw(const void* bytes, uint32_t n) {
  if (bytes == nullptr || fd < 0) return kNetFailed;
  const auto* from = static_cast<const uint8_t*>(bytes);
  // The system may take fewer bytes than asked, so the rest is offered again from where it
  // stopped. A result of 0 counts as failure, or the loop might not end.
  while (n > 0) {
    const ssize_t put = ::write(fd, from, n);
    if (put <= 0) return kNetFailed;
    from += put;
    n -= static_cast<uint32_t>(put);
  }
  return kNetOk;
}

// Removes the name only: the descriptor and its lock last until CloseFile. A process waiting in
// OpenExclusive then sees that the path no longer names its file and opens again.
ResultCode TextFile::DeleteOwnFile() { return ::unlink(path.c_str()) == 0 ? kNetOk : kNetFailed; }

// Reads a decimal byte count, then lines of 16 bytes as two hex digits each. A count of 20 is
// followed by a line of 32 digits and one of 8. If the file ends early the result is kNetEnd,
// which callers inside a record must turn into damage with NetRecordCut.
ResultCode TextFile::ReadHexBlock(std::vector<uint8_t>& block) {
  block.clear();
  std::string line;
  if (const ResultCode rc = ReadLine(line); rc != kNetOk) return rc;
  long count = 0;
  // The limit of 64 << 20 = 67108864 bytes keeps a damaged count from asking for a huge
  // allocation.
  if (std::sscanf(line.c_str(), "%ld", &count) != 1 || count < 0 || count > (64L << 20)) return kNetFailed;
  block.resize(static_cast<size_t>(count));
  size_t done = 0;
  while (done < block.size()) {
    if (const ResultCode rc = ReadLine(line); rc != kNetOk) return rc;
    const size_t n = std::min<size_t>(block.size() - done, 16);
    if (line.size() < 2 * n) return kNetFailed;
    for (size_t i = 0; i < n; ++i) {
      unsigned short value = 0;
      if (std::sscanf(line.c_str() + 2 * i, "%02hx", &value) != 1) return kNetFailed;
      block[done + i] = static_cast<uint8_t>(value);
    }
    done += n;
  }
  return kNetOk;
}

ResultCode TextFile::WriteHexBlock(const std::vector<uint8_t>& block) {
  char line[64];
  std::snprintf(line, sizeof line, "%ld", static_cast<long>(block.size()));
  if (const ResultCode rc = WriteLine(line); rc != kNetOk) return rc;
  for (size_t done = 0; done < block.size(); done += 16) {
    const size_t n = std::min<size_t>(block.size() - done, 16);
    // Size 3 is two digits and the closing zero, which the next pair overwrites. A full line takes
    // 33 of the 64 characters.
    for (size_t i = 0; i < n; ++i) std::snprintf(line + 2 * i, 3, "%02x", static_cast<unsigned>(block[done + i]));
    line[2 * n] = 0;
    if (const ResultCode rc = WriteLine(line); rc != kNetOk) return rc;
  }
  return kNetOk;
}

ResultCode TextFile::ReplaceContents(const std::string& bytes) {
  // The file stays held until the new contents have its name.
  const ResultCode rc = SafeWriteFile(path, bytes, false);
  // Discards buffered bytes, so that CloseFile does not write them to the old file, which `fd`
  // still refers to after the rename.
  unwritten = false;
  fill = 0;
  CloseFile();
  return rc;
}

ResultCode SafeWriteFile(const std::string& path, const std::string& bytes, bool sync) {
  // The stream layer records its failures in a global error state. Remembering it lets the end
  // clear an error raised by this save while keeping one that was there before.
  const bool errorBefore = ErrGet(kErrStreamIO) != 0;
  const int32_t stream = NewStream(kStreamFile);
  if (stream < 0) return kNetFailed;
  if (!sync) SetStreamSaveUnsynced(stream, 1);
  bool ok = SetStreamName(stream, path.c_str()) == 0 && OpenStreamForSave(stream) == 0;
  if (ok && !bytes.empty()) {
    const int32_t previous = SetOutputStream(stream);
    // This is the stream layer's WriteBytes, which writes to the current output stream; the
    // previous stream is therefore put back right after.
    ok = WriteBytes(bytes.data(), static_cast<int32_t>(bytes.size())) == 0;
    SetOutputStream(previous);
  }
  // Must precede the close, so that a partly written file does not take the place of the old one.
  if (!ok) AbandonStreamSave(stream);
  if (CloseStreamFile(stream) != 0) ok = false;
  ReleaseStream(stream);
  if (!errorBefore && ErrGet(kErrStreamIO) != 0) ResetErrorHandler(kErrStreamIO);
  return ok ? kNetOk : kNetFailed;
}

ResultCode NetDeleteFile(const std::string& path) { return ::unlink(path.c_str()) == 0 ? kNetOk : kNetFailed; }

ResultCode NetFileSize(const std::string& path, int64_t* size) {
  if (path.empty() || size == nullptr) return kNetFailed;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return kNetFailed;
  *size = info.st_size;
  return kNetOk;
}

ResultCode NetCreateEmptyFile(const std::string& path) {
  TextFile file;
  // Creation is a side effect of the open. Nothing is truncated, so an existing file keeps its
  // contents; one held elsewhere gives kNetBusy at once.
  const ResultCode rc = file.OpenExclusive(path, 0);
  file.CloseFile();
  return rc;
}

ResultCode NetMakeFolder(const std::string& path, bool clear) {
  std::string folder = path;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (::mkdir(folder.c_str(), 0777) == 0) return kNetOk;
  if (!clear) return kNetFolderExists;
  if (errno == EEXIST || errno == EACCES) {
    NetEmptyFolder(folder);
    return kNetOk;
  }
  return kNetFailed;
}

ResultCode NetEmptyFolder(const std::string& path) {
  const std::string folder = !path.empty() && path.back() == '/' ? path : path + "/";
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return kNetFailed;
  // Names are collected before anything is deleted, because changing a folder while readdir walks
  // it may skip entries.
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) names.emplace_back(entry->d_name);
  ::closedir(dir);
  for (const std::string& name : names) {
    if (name == "." || name == "..") continue;
    const std::string full = folder + name;
    struct stat info {};
    // lstat does not follow links, so a link to a folder is itself removed and the files behind it
    // stay.
    if (::lstat(full.c_str(), &info) != 0) continue;
    // Subfolders are emptied the same way, but the folders themselves remain.
    if (S_ISDIR(info.st_mode))
      NetEmptyFolder(full);
    else
      ::unlink(full.c_str());
  }
  return kNetOk;
}

ResultCode NetCopyFile(const std::string& destination, const std::string& source) {
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return kNetFailed;
  std::string bytes;
  char chunk[4096];
  for (;;) {
    const ssize_t got = ::read(in, chunk, sizeof chunk);
    if (got < 0) {
      ::close(in);
      return kNetFailed;
    }
    if (got == 0) break;
    bytes.append(chunk, static_cast<size_t>(got));
  }
  ::close(in);
  // The source is fully in memory by now, so a failed read leaves the destination untouched. This
  // save uses the default `sync`.
  return SafeWriteFile(destination, bytes);
}

ResultCode NetCopyFileList(const std::string& destinationFolder, const std::string& sourceFolder,
                           const std::vector<std::string>& names, std::vector<std::string>* failed) {
  ResultCode last = kNetOk;
  for (const std::string& name : names) {
    if (name.empty()) continue;
    // Folder and name are simply joined, so both folders must end in a slash. A failure does not
    // stop the rest; the last one is returned and each failed name is added to `failed`.
    const ResultCode rc = NetCopyFile(destinationFolder + name, sourceFolder + name);
    if (rc != kNetOk) {
      last = rc;
      if (failed != nullptr) failed->push_back(name);
    }
  }
  return last;
}

void NetDeleteTextureFiles(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) names.emplace_back(entry->d_name);
  ::closedir(dir);
  for (const std::string& name : names) {
    if (name.size() < 4) continue;
    const std::string tail = name.substr(name.size() - 4);
    if (tail == ".tex" || tail == ".TEX") ::unlink((folder + name).c_str());
  }
}

// ---- NetListFile ----

void NetListFile::RemoveAt(size_t i) {
  modified = true;
  // The slot stays as null so that the indexes of later records do not shift while callers hold
  // them.
  if (i < items.size()) items[i].reset();
}

OwnedObject* NetListFile::Append(std::unique_ptr<OwnedObject> item) {
  modified = true;
  // The list owns the record; the returned pointer is good only while the record stays in it.
  items.push_back(std::move(item));
  return items.back().get();
}

size_t NetListFile::CountLive() const {
  size_t n = 0;
  for (const auto& item : items) n += item != nullptr ? 1 : 0;
  return n;
}

void NetListFile::MoveItem(size_t from, size_t to) {
  if (from >= items.size() || to >= items.size() || from == to) return;
  auto item = std::move(items[from]);
  items.erase(items.begin() + static_cast<std::ptrdiff_t>(from));
  // `to` is the index in the finished list: moving 0 to 2 in A B C D gives B C A D.
  items.insert(items.begin() + static_cast<std::ptrdiff_t>(to), std::move(item));
  modified = true;
}

void NetListFile::Abandon() {
  file.CloseFile();
  opened = false;
}

ResultCode NetListFile::OpenList(uint32_t waitMs) {
  // Takes the lock without reading. A later LoadList then uses the same open file.
  if (opened) return kNetOk;
  if (const ResultCode rc = file.OpenExclusive(GetListPath(), waitMs); rc != kNetOk) return rc;
  opened = true;
  return kNetOk;
}

// On success the file stays open and locked, also for an empty one, until CloseList, EndCommit or
// Abandon.
ResultCode NetListFile::LoadList(uint32_t waitMs) {
  items.clear();
  refused = false;
  if (!opened) {
    if (const ResultCode rc = file.OpenExclusive(GetListPath(), waitMs); rc != kNetOk) return rc;
    opened = true;
  }
  file.SeekFile(0);
  std::string line;
  ResultCode rc = file.ReadLine(line);
  // A file without a first line, such as one just created by the open, is a valid empty list.
  if (rc == kNetEnd) {
    modified = false;
    return kNetOk;
  }
  // A damaged list is refused whole: nothing read from it is kept, and the file is
  // closed without a byte written.
  auto refuse = [&](ResultCode code) {
    items.clear();
    modified = false;
    refused = true;
    Abandon();
    return code;
  };
  if (rc != kNetOk) return refuse(rc);
  long version = 0;
  if (std::sscanf(line.c_str(), "Version: %ld", &version) != 1 || version != kNetListVersion)
    return refuse(kNetWrongVersion);
  rc = ReadBody(file);
  if (rc != kNetOk) return refuse(rc);
  return kNetOk;
}

bool NetListFile::CommitBytes(std::string* bytes) {
  // The list stays open, locked and marked as modified: only EndCommit settles it, once the caller
  // knows whether the bytes were put in place.
  if (!opened || !modified) return false;
  TextFile scratch;
  scratch.OpenMemory();
  char line[32];
  std::snprintf(line, sizeof line, "Version: %ld", static_cast<long>(kNetListVersion));
  if (scratch.WriteLine(line) != kNetOk || WriteBody(scratch) != kNetOk) return false;
  *bytes = scratch.MemoryBytes();
  return true;
}

void NetListFile::EndCommit(bool written) {
  opened = false;
  // After a failed save the mark stays, so the changes still count as unsaved.
  if (written) modified = false;
  file.CloseFile();
}

ResultCode NetListFile::ReadBody(TextFile& from) {
  items.clear();
  ResultCode stop = kNetOk;
  for (;;) {
    std::unique_ptr<OwnedObject> record;
    stop = ReadElement(from, record);
    if (stop != kNetOk) break;
    items.push_back(std::move(record));
  }
  modified = false;
  // ReadElement must return kNetEnd only between records; that is the normal end. Any other code
  // is passed on, and LoadList refuses the list.
  return stop == kNetEnd ? kNetOk : stop;
}

ResultCode NetListFile::WriteBody(TextFile& to) {
  for (const auto& item : items) {
    // Removed records vanish here: A, null, C is saved as A, C, so C has index 1 instead of 2
    // after the next load.
    if (item == nullptr) continue;
    if (const ResultCode rc = WriteElement(to, *item); rc != kNetOk) return rc;
  }
  return kNetOk;
}

ResultCode NetListFile::CloseList() {
  if (!opened) return kNetFailed;
  opened = false;
  if (!modified) return file.CloseFile();
  TextFile scratch;
  scratch.OpenMemory();
  char line[32];
  std::snprintf(line, sizeof line, "Version: %ld", static_cast<long>(kNetListVersion));
  ResultCode rc = scratch.WriteLine(line);
  if (rc == kNetOk) rc = WriteBody(scratch);
  // The text could not be composed, so the old file is left as it is and `modified` stays set.
  if (rc != kNetOk) {
    file.CloseFile();
    return rc;
  }
  // Written once: a later close without changes leaves the file alone.
  rc = file.ReplaceContents(scratch.MemoryBytes());
  if (rc == kNetOk) modified = false;
  return rc;
}
