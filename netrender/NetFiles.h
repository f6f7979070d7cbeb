#pragma once
// The render folder's files: result codes, the buffered text file with its exclusive
// open, the free file helpers, and the versioned list file every shared list derives
// from.
//
// Machines exclude each other only through the files: an exclusive open takes an
// open-file-description lock on the file (so two opens in one process exclude each
// other as well), and checks after locking that the path still names the locked file,
// because every rewrite puts a new file in place with a rename. A process that dies
// loses its locks with it. Every rewrite goes through the stream layer's safe save:
// the old file stays whole until the new one is complete.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "netrender/NetText.h"

using ResultCode = uint16_t;
inline constexpr ResultCode kNetOk = 0;
inline constexpr ResultCode kNetBusy = 7;
inline constexpr ResultCode kNetFailed = 8;
inline constexpr ResultCode kNetEnd = 9;
inline constexpr ResultCode kNetNoMemory = 10;
inline constexpr ResultCode kNetCancelled = 11;
inline constexpr ResultCode kNetNoDisk = 12;
inline constexpr ResultCode kNetWrongVersion = 13;
inline constexpr ResultCode kNetFolderExists = 15;

inline constexpr int32_t kNetListVersion = 4;
// A read that ends inside a record: the end of the file there is damage (8), not
// the list's clean end (9).
inline ResultCode NetRecordCut(ResultCode rc) { return rc == 9 ? ResultCode{8} : rc; }
inline constexpr uint32_t kTextFileBufferSize = 4096;
inline constexpr int32_t kNetLineLimit = 256;

// Milliseconds of a clock that runs while the process waits (not processor time).
uint64_t NetClockMs();
// The short pause between two attempts of a wait.
void NetPause();

class TextFile {
 public:
  TextFile();
  ~TextFile();
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  // Opens read/write, creating a missing file, holding it exclusively. While another
  // process (or another open here) holds it, retries with short pauses until `waitMs`
  // have passed: 7 then; 8 for any other failure (a missing folder).
  ResultCode OpenExclusive(const std::string& path, uint32_t waitMs);
  // The same without the lock and without waiting.
  ResultCode OpenShared(const std::string& path);
  // Writes lines to memory only (for a rewrite through SafeWrite).
  void OpenMemory();
  ResultCode CloseFile();
  bool IsOpen() const { return open; }
  const std::string& Path() const { return path; }

  ResultCode ReadChar(uint8_t* out);
  // The next line without CR and LF, at most 256 bytes read; a last line without its
  // line end is delivered too. 9 at the end of the file.
  ResultCode ReadLine(char* buffer);
  ResultCode ReadLine(std::string& line);
  ResultCode WriteBytes(const void* bytes, uint32_t n);
  ResultCode WriteLine(const char* text);
  ResultCode WriteLine(const std::string& text) { return WriteLine(text.c_str()); }
  ResultCode FlushFile();
  ResultCode SeekFile(int64_t position);
  int32_t ReadRaw(void* buffer, uint32_t n);
  ResultCode WriteRaw(const void* bytes, uint32_t n);
  ResultCode DeleteOwnFile();
  ResultCode ReadHexBlock(std::vector<uint8_t>& block);
  ResultCode WriteHexBlock(const std::vector<uint8_t>& block);
  // What OpenMemory collected.
  const std::string& MemoryBytes() const { return memory; }
  // Puts `bytes` in place of this file's contents through the safe save while the
  // file stays held, then closes it. 0 or 8; on failure the old file is unchanged.
  ResultCode ReplaceContents(const std::string& bytes);

 private:
  bool open = false;
  bool toMemory = false;
  std::string path;
  int fd = -1;
  uint32_t position = 0;
  uint32_t fill = 0;
  std::vector<uint8_t> buffer;
  bool unwritten = false;
  std::string memory;
};

// Writes the bytes as the file at path through the stream layer's safe save. 0 or 8.
// The render folder's own lists and mailboxes are rewritten several times a frame and
// only matter while the farm runs: they are saved without `sync` (still whole or not
// at all for a process that dies).
ResultCode SafeWriteFile(const std::string& path, const std::string& bytes, bool sync = true);

ResultCode NetDeleteFile(const std::string& path);
ResultCode NetFileSize(const std::string& path, int64_t* size);
ResultCode NetCreateEmptyFile(const std::string& path);
ResultCode NetMakeFolder(const std::string& path, bool clear);
ResultCode NetEmptyFolder(const std::string& path);
ResultCode NetCopyFile(const std::string& destination, const std::string& source);
ResultCode NetCopyFileList(const std::string& destinationFolder, const std::string& sourceFolder,
                           const std::vector<std::string>& names, std::vector<std::string>* failed);
// Deletes the files of the folder whose names end in ".tex" or ".TEX".
void NetDeleteTextureFiles(const std::string& folder);

// A list of records kept in one file of the render folder: "Version: 4", then the
// body. Slots may be null (a removed record) until the list is read again.
class NetListFile : public OwnedObject {
 public:
  NetListFile() = default;
  ~NetListFile() override = default;

  virtual void RemoveAt(size_t i);
  virtual OwnedObject* Append(std::unique_ptr<OwnedObject> item);
  virtual ResultCode OpenList(uint32_t waitMs);
  virtual ResultCode LoadList(uint32_t waitMs);
  virtual ResultCode CloseList();
  virtual ResultCode ReadBody(TextFile& file);
  virtual ResultCode WriteBody(TextFile& file);
  virtual std::string GetListPath() const = 0;
  virtual ResultCode ReadElement(TextFile& file, std::unique_ptr<OwnedObject>& out) = 0;
  virtual ResultCode WriteElement(TextFile& file, const OwnedObject& record) = 0;

  size_t Count() const { return items.size(); }
  size_t CountLive() const;
  OwnedObject* At(size_t i) const { return i < items.size() ? items[i].get() : nullptr; }
  void Clear() { items.clear(); }
  void SwapItems(size_t a, size_t b) { std::swap(items[a], items[b]); }
  // Moves item `from` to place `to`, the others keeping their order.
  void MoveItem(size_t from, size_t to);
  bool IsOpened() const { return opened; }
  bool IsModified() const { return modified; }
  void MarkModified() { modified = true; }
  // Closes the file without writing (a failed load).
  void Abandon();
  // The last load opened the file and refused what it holds (another version, a
  // record cut short or not readable): the list was left empty and the file as it is.
  bool Refused() const { return refused; }
  // A save that goes with other lists' (the caller commits them together): the
  // bytes this list would write, false when it is not open or has nothing to write.
  bool CommitBytes(std::string* bytes);
  // Ends such a save: the file is let go; `written` when the new bytes took its place.
  void EndCommit(bool written);

 protected:
  std::vector<std::unique_ptr<OwnedObject>> items;
  TextFile file;
  bool opened = false;
  bool modified = false;
  bool refused = false;
};
