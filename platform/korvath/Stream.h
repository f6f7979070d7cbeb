#pragma once
// Streams of the common library: files, memory blocks and OLE-stream stand-ins read
// and written as typed values in a chosen byte order.
//
// A stream is a small int id (>= 1); -1 is "no stream". The typed calls (ReadLongs,
// WriteReals, ...) work on the current input or output stream, chosen with
// SetInputStream / SetOutputStream. Every value is written field by field in the
// stream's byte order: 0 least significant byte first (the default, little-endian),
// 1 most significant first.
//
// Results: the Read*/Write* calls and the open/create/delete calls answer 0 on
// success and non-zero on failure. A failure posts error class 18 (kErrStreamIO)
// with one of the codes below. A read that cannot be satisfied in full (the end of
// the stream, a count that is negative or larger than what is left) copies nothing
// past the end, posts class 18 and leaves the stream at its end, so that every later
// read fails too: a caller may read a whole record and test ErrGet(18) once.
//
// File streams buffer their bytes themselves (64 KiB), so small reads and writes cost
// no system call each. Memory streams grow as they are written.

#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/korvath/Memory.h"

// Kinds of NewStream.
inline constexpr int32_t kStreamFile = 1;
inline constexpr int32_t kStreamMemory = 2;
inline constexpr int32_t kStreamOle = 6;

// Byte orders of SetStreamByteOrder.
inline constexpr int32_t kStreamLSBFirst = 0;  // little-endian, the default
inline constexpr int32_t kStreamMSBFirst = 1;  // big-endian

// Attributes of SetStreamAttribute / GetStreamAttribute (0..kStreamAttributeCount-1).
inline constexpr int32_t kStreamAttrVersion = 0;   // the file version the header reader found
inline constexpr int32_t kStreamAttrPlatform = 1;  // the platform that wrote the file
inline constexpr int32_t kStreamAttrScreen = 2;    // the screen size of a UI description (h*65536+w)
inline constexpr int32_t kStreamAttributeCount = 16;

// Values of the platform attribute.
inline constexpr int32_t kStreamPlatformMac = 1;
inline constexpr int32_t kStreamPlatformWindows = 2;

// Codes of error class 18 posted by the stream calls.
enum StreamErrCode : int32_t {
  kStreamErrEnd = 1,          // a read past the end of the stream
  kStreamErrNoStream = 2,     // unknown or released stream, no current stream, wrong kind
  kStreamErrOpen = 3,         // the file or folder cannot be found, opened or created
  kStreamErrBadData = 4,      // a negative count, a string longer than what is left
  kStreamErrWrite = 5,        // a write that did not reach the file (disk full, closed)
  kStreamErrFormat = 6,       // a file of an unrecognised format (posted by its readers)
  kStreamErrNotDeleted = 14,  // DeleteStreamFile: the file exists and was not deleted
  kStreamErrFolder = 23,      // a folder that cannot be reached (posted by its users)
};

// Start and stop the service. QuitStream releases every stream (files are closed).
// Both also reset the current streams and SetTransHighASCII.
void InitStream();
void QuitStream();

// ---- Life of a stream ------------------------------------------------------------

// A new stream of the kind (1 file, 2 memory, 6 OLE stream): its id, or -1 for an
// unknown kind (class 18 pending). A memory stream is open and empty at once; a file
// stream needs a name and OpenStreamFile or NewStreamFile.
int32_t NewStream(int32_t kind);
// Closes and forgets the stream (and releases its memory buffer). A current stream
// that is released stops being current. Unknown ids are ignored.
void ReleaseStream(int32_t stream);
// 1 file, 2 memory, 6 OLE stream; 0 for an unknown stream.
int32_t GetStreamType(int32_t stream);

// ---- Names and folders (file streams) ---------------------------------------------
// Paths may be given in either spelling ("TAVO\turnkey.ui" or "tavo/turnkey.ui"); they
// go through the portable-path helper of Folders.h.

// Points the stream at a folder or a file. A folder becomes the stream's folder; a
// file sets folder and name. Answers 0 when the folder or file exists, non-zero when
// it is unusable (posts nothing: callers test the answer).
int32_t SetStreamPath(int32_t stream, const char* path);
// The stream's folder, with a trailing '/' unless empty. Answers 0, or non-zero when
// the stream is unknown or the buffer too small (then the buffer holds "").
int32_t GetStreamPath(int32_t stream, char* buffer, int32_t size);
// The file name in the folder. A name with a folder part sets both.
int32_t SetStreamName(int32_t stream, const char* name);
int32_t GetStreamName(int32_t stream, char* buffer, int32_t size);
// The name without its last extension ("scene.ztx" -> "scene").
int32_t GetStreamBaseName(int32_t stream, char* buffer, int32_t size);

// Opens the stream for reading and writing, at its start. A file stream opens its
// existing file (0, or non-zero and class 18 when it cannot; a file that may only be
// read opens for reading). The first write after opening replaces the contents: the
// stream is cut at that write's position. A memory or OLE stream is rewound the same
// way (its bytes stay readable until the first write).
int32_t OpenStreamFile(int32_t stream);
// Creates the file (path, or with null the stream's own folder and name), replacing
// an existing file, and opens it empty. 0, or non-zero with class 18 pending.
int32_t NewStreamFile(int32_t stream, const char* path = nullptr);
// Flushes and closes the file (a memory stream keeps its bytes). 0, or non-zero when
// buffered bytes could not be written (class 18, kStreamErrWrite).
int32_t CloseStreamFile(int32_t stream);
// Opens a file stream for a save without touching its file: the bytes go to a new
// temporary file of its own beside it (".<name>.zsave-<pid>-<n>", in the folder of
// the file a symbolic link points at), which CloseStreamFile flushes to the disk, closes and,
// when every write, the flush and the close succeeded, renames over the file in one
// step (it keeps the old file's permissions). Any failure removes the temporary file,
// leaves the old file as it was and makes CloseStreamFile answer kStreamErrWrite.
// Temporary files that a killed save left for the same file are removed first. An
// existing file that cannot be written (read-only) is refused with kStreamErrOpen.
// ReleaseStream, AbandonStreamSave or another open of the stream drop the save.
// Other kinds of stream are opened as by OpenStreamFile. 0, or non-zero with class 18.
int32_t OpenStreamForSave(int32_t stream);
// Drops a save in progress (its temporary file goes). 0.
int32_t AbandonStreamSave(int32_t stream);
// The temporary file of a save in progress, for a writer that writes it by its name.
// 0, or kStreamErrNoStream (an empty buffer) when no save is open or it does not fit.
int32_t GetStreamSavePath(int32_t stream, char* buffer, int32_t size);
// Saves of the stream that end without forcing the bytes to the disk (the rename is
// still the one step that replaces the file, so a process that dies leaves the old
// file or the new one whole): for small shared files that other processes rewrite
// many times a second and that need not outlive the machine. 0.
int32_t SetStreamSaveUnsynced(int32_t stream, int32_t unsynced);
// Deletes the stream's file (closing it first). 0 when deleted, kStreamErrOpen when
// there is no such file, kStreamErrNotDeleted when it exists and stays. Posts nothing.
int32_t DeleteStreamFile(int32_t stream);
// Renames the stream's file to newName (a name in the same folder, or a path); the
// stream follows it. 0, or non-zero with class 18 pending.
int32_t RenameStreamFile(int32_t stream, const char* newName);
// Makes `name` (in and out, a buffer of `size` bytes) a valid file name that no file
// of the stream's folder has (compared without case): characters a file name cannot
// hold become '_', and a number goes before the extension when needed
// ("untitled.ztx", "untitled1.ztx", ...). The stream takes the name. 0 or non-zero.
int32_t MakeValidUniqueName(int32_t stream, char* name, int32_t size);

// Folder catalogue: after SetStreamPath(stream, folder), entry n (from 1) of the
// folder, in name order, sub-folders included. Answers 1 and sets the stream's name to
// the entry (GetStreamName reads it), or 0 past the end or for an unusable folder.
struct StreamCatEntry {
  char name[256];
  int32_t isFolder;
  int64_t size;      // bytes, 0 for a folder
  int64_t modified;  // seconds since 1970
};
int32_t GetStreamCatInfo(int32_t stream, StreamCatEntry* entry, int32_t n);

// The save-file dialog of a stream: `kind` names the sort of file, `filter` the
// patterns. The application installs the dialog; without one the answer is 1
// (cancelled). The dialog sets the stream's folder and name and answers 0 on OK.
using PutStreamFileHook = int32_t (*)(int32_t stream, int32_t kind, const char* filter, void* context);
void SetPutStreamFileHook(PutStreamFileHook hook, void* context);
int32_t PutStreamFile(int32_t stream, int32_t kind, const char* filter = nullptr);

// ---- Memory buffers ----------------------------------------------------------------

// The bytes of a memory stream as a memory handle of exactly the stream's length, or
// 0 (class 18) for another kind. The handle stays the stream's: copy it, do not
// release it; it is valid until the stream is written, given a buffer or released.
// `length` (optional) receives the byte count.
MemHandle GetStreamBuffer(int32_t stream, int32_t* length = nullptr);
// Makes the handle's bytes the contents of a memory stream, positioned at the start
// for reading. The stream takes the handle over (it is released with the stream or
// the next buffer). 0, or non-zero (class 18) for another kind or a bad handle.
int32_t SetStreamBuffer(int32_t stream, MemHandle buffer);
// Direct view of a memory stream's bytes (null for other kinds); valid until the next
// write. For tests and fast copies.
const uint8_t* GetStreamData(int32_t stream, int32_t* length);
// Reads the rest of a stream (from its position) into a new memory handle the caller
// owns; 0 on failure (class 18 pending).
MemHandle ReadWholeStream(int32_t stream);
// Reads `count` bytes from the given stream (not the current one). 0 when all were
// read; non-zero and class 18 when fewer were left (nothing is copied then).
int32_t ReadStreamBytes(int32_t stream, void* buffer, int32_t count);

// Position and length in bytes. SetStreamPosition answers non-zero (class 18) for a
// position past the length. RewindStream is SetStreamPosition(stream, 0).
int64_t GetStreamPosition(int32_t stream);
int64_t GetStreamLength(int32_t stream);
int32_t SetStreamPosition(int32_t stream, int64_t position);
int32_t RewindStream(int32_t stream);
// Cuts an open stream to `length` bytes, or lengthens it with zero bytes. 0 or
// non-zero (class 18).
int32_t SetStreamLength(int32_t stream, int64_t length);

// ---- OLE stream stand-in (kind 6) ----------------------------------------------------

// What an OLE stream offers the common library; the application's OLE stand-in
// implements it. Reads and writes answer the bytes moved.
class StreamOleBacking {
 public:
  virtual ~StreamOleBacking() = default;
  virtual int64_t Size() const = 0;
  virtual int32_t ReadAt(int64_t position, void* buffer, int32_t count) = 0;
  virtual int32_t WriteAt(int64_t position, const void* buffer, int32_t count) = 0;
  virtual void Truncate(int64_t size) = 0;
};
// Attaches the backing (not owned) to a kind-6 stream and rewinds it. 0 or non-zero.
int32_t SetStreamOleStream(int32_t stream, StreamOleBacking* backing);
StreamOleBacking* GetStreamOleStream(int32_t stream);

// ---- Current streams, byte order, attributes ----------------------------------------

// The streams of the typed calls. Answer the previous one (-1 when none). -1 clears.
int32_t SetInputStream(int32_t stream);
int32_t SetOutputStream(int32_t stream);
int32_t GetInputStream();
int32_t GetOutputStream();

// 1 most significant byte first, 0 least (the default). Answers the previous order.
int32_t SetStreamByteOrder(int32_t stream, int32_t order);
int32_t GetStreamByteOrder(int32_t stream);

// Longs kept with the stream: 0 version, 1 platform, 2 screen size, the rest free.
// Answers the previous value (0 for an unknown stream or attribute).
int32_t SetStreamAttribute(int32_t stream, int32_t attribute, int32_t value);
int32_t GetStreamAttribute(int32_t stream, int32_t attribute);
// The version attribute of the current input stream, 0 when there is none: what the
// record readers test for their version gates.
int32_t StreamVersion();

// When on, ReadString converts text from the Mac character set to Windows-1252 for a
// stream whose platform attribute is kStreamPlatformMac. Answers the previous setting.
int32_t SetTransHighASCII(int32_t on);

// ---- Typed reads and writes on the current streams ----------------------------------
// `count` values. 0 on success; non-zero with class 18 pending on failure.

inline int32_t ReadLongs(int32_t* values, int32_t count);
inline int32_t WriteLongs(const int32_t* values, int32_t count);
int32_t ReadShorts(int16_t* values, int32_t count);
int32_t WriteShorts(const int16_t* values, int32_t count);
int32_t ReadBytes(void* bytes, int32_t count);
int32_t WriteBytes(const void* bytes, int32_t count);
inline int32_t ReadReals(double* values, int32_t count);  // IEEE 754 doubles
inline int32_t WriteReals(const double* values, int32_t count);

// Strings: a long byte count (stream byte order) and the bytes, no terminator. The
// reader fills `buffer` (capacity `size` bytes, `size` >= 1) with at most size-1
// characters and a zero; a longer string is cut and its rest skipped, so the stream
// stays in step. A null text writes an empty string.
int32_t ReadString(char* buffer, int32_t size);
// ReadString for a reader that copies the text on at once: `*text` and `*length`
// answer the text as ReadString would leave it in `buffer` (at most size-1 bytes, up
// to its first zero byte). From a memory stream they point into the stream's own
// bytes, valid until the stream next changes, and `buffer` is left alone; otherwise
// into `buffer`. Errors and the stream's position are ReadString's.
inline int32_t ReadStringRef(char* buffer, int32_t size, const char** text, int32_t* length);
int32_t WriteString(const char* text);

// Type tags: uint32_t with the first character in the most significant byte, stored
// like longs in the stream's byte order (so "LINK" reads "LINK" in a dump of a
// big-endian stream and "KNIL" in a little-endian one; a reader that finds a tag
// reversed knows the file has the other order). `count` tags.
int32_t ReadTag(uint32_t* tags, int32_t count = 1);
int32_t WriteTag(const uint32_t* tags, int32_t count = 1);
int32_t WriteTag(uint32_t tag);

// ---- The reads and writes of a document, in a memory stream ---------------------------
// A document read asks for a few longs, a short text and a run of reals object after
// object, and a write gives as much. With an open memory stream they are done here, in
// the caller, with no call; everything else (another kind of stream, too few bytes, a
// text to convert, a stream to grow, bad arguments) goes to the service's general read
// or write, which posts what is wrong.

namespace stream_inline {

// A memory stream's bytes. A large block grows by moving its pages rather than
// copying them, so a long write touches each page of the result once.
class MemoryBytes {
 public:
  MemoryBytes() = default;
  MemoryBytes(const MemoryBytes&) = delete;
  MemoryBytes& operator=(const MemoryBytes&) = delete;
  ~MemoryBytes() { Free(); }
  uint8_t* data() { return bytes_; }
  const uint8_t* data() const { return bytes_; }
  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }
  // False, with the bytes as they were, when the memory cannot be had.
  bool Append(const void* from, size_t n) {
    if (n > capacity_ - size_) return AppendGrowing(from, n);
    if (n > 0) std::memcpy(bytes_ + size_, from, n);
    size_ += n;
    return true;
  }
  bool Assign(const void* from, size_t n);
  bool Resize(size_t n);  // new bytes are zero
  void Clear() { size_ = 0; }

 private:
  bool AppendGrowing(const void* from, size_t n);
  bool Reserve(size_t n);
  void Free();
  uint8_t* bytes_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// The fields of a stream that these reads look at and move; the service keeps the
// rest of a stream to itself.
struct Fields {
  int32_t kind = 0;
  int32_t order = kStreamLSBFirst;
  bool open = false;
  int64_t pos = 0;
  int64_t length = 0;
  bool cutOnWrite = false;  // set by OpenStreamFile: the first write replaces the rest
  int32_t attrs[kStreamAttributeCount] = {};
  MemoryBytes data;  // a memory stream's bytes
};

extern Fields* gInput;   // the current input stream, null for none
extern Fields* gOutput;  // the current output stream, null for none
extern int32_t gTransHighASCII;

// The long at `from`, turned when the stream's byte order is not the host's.
inline uint32_t LongAt(const uint8_t* from, bool swap) {
  uint32_t v = 0;
  std::memcpy(&v, from, 4);
  return swap ? __builtin_bswap32(v) : v;
}

inline bool NeedsSwap(const Fields& stream) {
  return (stream.order == kStreamMSBFirst) != (std::endian::native == std::endian::big);
}

// Texts written on a Mac are turned into this platform's characters when asked to.
inline bool ConvertsMacText(const Fields& stream) {
  return gTransHighASCII != 0 && stream.attrs[kStreamAttrPlatform] == kStreamPlatformMac;
}

// The input stream when it is an open memory stream with `bytes` left, else null.
inline Fields* MemoryInput(int64_t bytes) {
  Fields* in = gInput;
  if (in == nullptr || in->kind != kStreamMemory || !in->open || bytes > in->length - in->pos) return nullptr;
  return in;
}

// The largest memory stream.
inline constexpr int64_t kMaxMemoryStreamBytes = 0x7FFFFF00;

// The output stream when it is an open memory stream being appended to, in the host's
// byte order, with room for `bytes` more without growing, else null.
inline Fields* MemoryOutputAppending(int64_t bytes) {
  Fields* out = gOutput;
  if (out == nullptr || out->kind != kStreamMemory || !out->open || out->cutOnWrite || NeedsSwap(*out) ||
      out->pos != static_cast<int64_t>(out->data.size()) ||
      static_cast<uint64_t>(bytes) > out->data.capacity() - out->data.size() || out->pos + bytes > kMaxMemoryStreamBytes)
    return nullptr;
  return out;
}

// Appends `bytes` from `from` to such a stream.
inline void AppendToMemoryOutput(Fields* out, const void* from, int64_t bytes) {
  out->data.Append(from, static_cast<size_t>(bytes));
  out->pos += bytes;
  out->length = out->pos;
}

int32_t ReadLongsGeneral(int32_t* values, int32_t count);
int32_t WriteLongsGeneral(const int32_t* values, int32_t count);
int32_t WriteRealsGeneral(const double* values, int32_t count);
int32_t ReadRealsGeneral(double* values, int32_t count);
int32_t ReadStringRefGeneral(char* buffer, int32_t size, const char** text, int32_t* length);

}  // namespace stream_inline

inline int32_t ReadLongs(int32_t* values, int32_t count) {
  using namespace stream_inline;
  if (count >= 0 && count <= 8 && (values != nullptr || count == 0)) {
    if (Fields* in = MemoryInput(int64_t{count} * 4)) {
      const uint8_t* from = in->data.data() + in->pos;
      if (NeedsSwap(*in)) {
        for (int32_t i = 0; i < count; ++i) values[i] = static_cast<int32_t>(LongAt(from + 4 * i, true));
      } else if (count > 0) {
        std::memcpy(values, from, static_cast<size_t>(count) * 4);
      }
      in->pos += int64_t{count} * 4;
      return 0;
    }
  }
  return ReadLongsGeneral(values, count);
}

// Longs and reals written to a memory stream that has room for them are copied there
// in the caller; the rest (growth, another kind of stream, another byte order, bad
// arguments) goes to the service's general write.
inline int32_t WriteLongs(const int32_t* values, int32_t count) {
  using namespace stream_inline;
  if (count >= 0 && values != nullptr) {
    if (Fields* out = MemoryOutputAppending(int64_t{count} * 4)) {
      AppendToMemoryOutput(out, values, int64_t{count} * 4);
      return 0;
    }
  }
  return WriteLongsGeneral(values, count);
}

inline int32_t WriteReals(const double* values, int32_t count) {
  using namespace stream_inline;
  if (count >= 0 && values != nullptr) {
    if (Fields* out = MemoryOutputAppending(int64_t{count} * 8)) {
      AppendToMemoryOutput(out, values, int64_t{count} * 8);
      return 0;
    }
  }
  return WriteRealsGeneral(values, count);
}

// Reals are copied as they lie from a memory stream in the host's byte order, a
// record's whole run of them at once.
inline int32_t ReadReals(double* values, int32_t count) {
  using namespace stream_inline;
  if (count >= 0 && (values != nullptr || count == 0)) {
    Fields* in = MemoryInput(int64_t{count} * 8);
    if (in != nullptr && !NeedsSwap(*in)) {
      if (count > 0) std::memcpy(values, in->data.data() + in->pos, static_cast<size_t>(count) * 8);
      in->pos += int64_t{count} * 8;
      return 0;
    }
  }
  return ReadRealsGeneral(values, count);
}

// Bytes left to read in the current input stream, -1 when there is none: what a
// record reader checks its counts against before it allocates.
inline int64_t StreamBytesLeft() {
  const stream_inline::Fields* in = stream_inline::gInput;
  return in != nullptr ? in->length - in->pos : -1;
}

namespace stream_inline {

// The string whose length long lies at `from`, with `left` bytes there: the bytes it
// takes, its text and length as ReadString would leave them in a buffer of `size`
// bytes; -1 when the bytes do not hold it whole or its length is negative.
inline int64_t StringAt(const uint8_t* from, int64_t left, bool swap, int32_t size, const char** text,
                        int32_t* length) {
  if (left < 4) return -1;
  left -= 4;
  const auto n = static_cast<int32_t>(LongAt(from, swap));
  if (n < 0 || n > left) return -1;
  const auto* chars = reinterpret_cast<const char*>(from + 4);
  const int32_t keep = n < size - 1 ? n : size - 1;
  // The text ends at its first zero byte. A short one is searched a word at a time
  // when the stream holds a word there (the bytes past it are the next record's).
  int32_t end = 0;
  if (std::endian::native == std::endian::little && keep <= 8 && left >= 8) {
    uint64_t word = 0;
    std::memcpy(&word, chars, 8);
    const uint64_t zeros = (word - 0x0101010101010101ull) & ~word & 0x8080808080808080ull;
    end = zeros != 0 ? static_cast<int32_t>(__builtin_ctzll(zeros) >> 3) : 8;
    if (end > keep) end = keep;
  } else {
    while (end < keep && chars[end] != '\0') ++end;
  }
  *text = chars;
  *length = end;
  return 4 + int64_t{n};
}

}  // namespace stream_inline

// The text of ReadStringRef taken where it lies in a memory input stream, with no
// copy and no second pass to find its end; false, with nothing read, for any other
// case (the general read then posts what is wrong).
inline bool TakeStringInPlace(int32_t size, const char** text, int32_t* length) {
  using namespace stream_inline;
  if (size <= 0) return false;
  Fields* in = MemoryInput(4);
  if (in == nullptr || ConvertsMacText(*in)) return false;
  const int64_t taken = StringAt(in->data.data() + in->pos, in->length - in->pos, NeedsSwap(*in), size, text, length);
  if (taken < 0) return false;
  in->pos += taken;
  return true;
}

inline int32_t ReadStringRef(char* buffer, int32_t size, const char** text, int32_t* length) {
  if (buffer != nullptr && TakeStringInPlace(size, text, length)) return 0;
  return stream_inline::ReadStringRefGeneral(buffer, size, text, length);
}

// A record's fields read one after another with one look at the input stream. From an
// open memory stream in the host's byte order each field is copied from the stream's
// bytes where they lie, checked against the bytes left and nothing else; any other
// stream, and a field the bytes left cannot hold, goes to ReadLongs, ReadReals or
// ReadStringRef, which answer and post as ever. Nothing else may read the input
// between two fields of a run (start a new run after such a read).
class StreamRun {
 public:
  StreamRun() {
    using namespace stream_inline;
    Fields* in = gInput;
    if (in != nullptr && in->kind == kStreamMemory && in->open && !NeedsSwap(*in)) {
      in_ = in;
      at_ = in->data.data() + in->pos;
      left_ = in->length - in->pos;
    }
  }
  int32_t Longs(int32_t* values, int32_t count) {
    if (Take(values, count, 4)) return 0;
    Leave();
    return ReadLongs(values, count);
  }
  int32_t Reals(double* values, int32_t count) {
    if (Take(values, count, 8)) return 0;
    Leave();
    return ReadReals(values, count);
  }
  // ReadStringRef: from a memory stream `*text` points into the stream's bytes.
  int32_t String(char* buffer, int32_t size, const char** text, int32_t* length) {
    using namespace stream_inline;
    if (in_ != nullptr && buffer != nullptr && size > 0 && !ConvertsMacText(*in_)) {
      const int64_t taken = StringAt(at_, left_, false, size, text, length);
      if (taken >= 0) {
        Advance(taken);
        return 0;
      }
    }
    Leave();
    return ReadStringRef(buffer, size, text, length);
  }

 private:
  // A field read the general way moves the stream (to its end when it fails): the
  // fields after it are read the general way too.
  void Leave() { left_ = -1; }
  bool Take(void* values, int32_t count, int32_t width) {
    const int64_t bytes = int64_t{count} * width;
    // Off the run (left_ is -1) every field is too long.
    if (count <= 0 || values == nullptr || bytes > left_) return false;
    std::memcpy(values, at_, static_cast<size_t>(bytes));
    Advance(bytes);
    return true;
  }
  void Advance(int64_t bytes) {
    at_ += bytes;
    left_ -= bytes;
    in_->pos += bytes;
  }
  stream_inline::Fields* in_ = nullptr;
  const uint8_t* at_ = nullptr;
  int64_t left_ = -1;
};
