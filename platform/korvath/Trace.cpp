/*
 * Builds one trace line at a time in a single shared state and delivers it when the record ends.
 * TraceRecHeader opens a record if a destination is set, the piece functions append to the line
 * while it is open, and TraceEndMarker closes it and passes the line to the destination, then to
 * the sink. InitTrace and QuitTrace manage the stream behind the destination and, like
 * SetTraceFlag, refresh the word that GetTraceFlag reads.
 */
#include "platform/korvath/Trace.h"

#include <cstdio>
#include <optional>

#include "platform/korvath/Folders.h"
#include "platform/korvath/SharedGlobalBlock.h"
#include "platform/korvath/Stream.h"

uint64_t gTraceFlagsLive = 0;

namespace {

// Once everything written to the window stream has been read, it is emptied when it
// has grown past this.
constexpr int64_t kWindowCompactBytes = 64 * 1024;

// The stream is -1 when there is none and 0 for the auxiliary device; a positive one is released
// by QuitTrace. Flags, file name and sink outlive a stop.
struct TraceState {
  int32_t destination = kTraceNone;
  int32_t stream = -1;
  bool flags[kTraceFlagCount] = {};
  bool recordOpen = false;
  std::string line;
  int32_t recordCount = 0;
  std::optional<std::string> fileName;
  TraceSink sink = nullptr;
  void* sinkContext = nullptr;
};

TraceState& State() {
  static TraceState state;
  return state;
}

static_assert(kTraceFlagCount <= 64, "every flag has a bit of gTraceFlagsLive");

// GetTraceFlag's word, made again whenever the destination or a flag changes.
void UpdateLiveFlags() {
  const TraceState& s = State();
  uint64_t live = 0;
  if (s.destination != kTraceNone) {
    for (int32_t i = 0; i < kTraceFlagCount; ++i) {
      if (s.flags[i]) live |= uint64_t{1} << i;
    }
  }
  gTraceFlagsLive = live;
}

// Appends bytes at the end of the trace stream, leaving its read position and the
// program's current output stream as they were.
void Append(const char* bytes, int32_t count) {
  TraceState& s = State();
  const int64_t readPos = GetStreamPosition(s.stream);
  const int64_t length = GetStreamLength(s.stream);
  int64_t restore = readPos;
  // The window stream may be emptied only once the reader has reached its end, or unread records
  // would be lost; reading then starts again at 0.
  if (s.destination == kTraceWindow && readPos == length && length > kWindowCompactBytes) {
    SetStreamLength(s.stream, 0);
    restore = 0;
  } else {
    SetStreamPosition(s.stream, length);
  }
  const int32_t previous = SetOutputStream(s.stream);
  WriteBytes(bytes, count);
  SetOutputStream(previous);
  if (s.destination == kTraceWindow) SetStreamPosition(s.stream, restore);
}

void SendLine(const std::string& line) {
  TraceState& s = State();
  switch (s.destination) {
    case kTraceFile: {
      std::string withEnd = line + '\n';
      Append(withEnd.data(), static_cast<int32_t>(withEnd.size()));
      break;
    }
    case kTraceWindow: {
      // One record per 128 characters, the last one blank-padded; an empty line is one
      // blank record.
      size_t at = 0;
      do {
        // A line of 200 characters makes two records, the second holding 72 characters and 56
        // blanks; one of exactly 128 makes a single record.
        std::string record = line.substr(at, kTraceRecordBytes);
        record.resize(kTraceRecordBytes, ' ');
        Append(record.data(), kTraceRecordBytes);
        ++s.recordCount;
        at += kTraceRecordBytes;
      } while (at < line.size());
      break;
    }
    case kTraceAux:
      std::fprintf(stderr, "%s\n", line.c_str());
      break;
    default:
      break;
  }
  // The sink gets the line whole and unpadded; it must copy what it keeps, as the line is cleared
  // after the call.
  if (s.sink) s.sink(line.c_str(), static_cast<int32_t>(line.size()), s.sinkContext);
}

}  // namespace

int32_t InitTrace(int32_t destination) {
  // Comes first so that a record still open goes to the old destination. An unknown new
  // destination therefore stops tracing too.
  QuitTrace();
  TraceState& s = State();
  s.recordCount = 0;
  switch (destination) {
    case kTraceFile: {
      const std::string path = TraceFileName();
      size_t slash = path.rfind('/');
      if (slash != std::string::npos) EnsureFolder(path.substr(0, slash));
      s.stream = NewStream(kStreamFile);
      if (s.stream < 0 || NewStreamFile(s.stream, path.c_str()) != 0) {
        ReleaseStream(s.stream);
        s.stream = -1;
        return -1;
      }
      break;
    }
    case kTraceWindow:
      s.stream = NewStream(kStreamMemory);
      break;
    case kTraceAux:
      s.stream = 0;
      break;
    default:
      return -1;
  }
  // Set only after the stream exists, so the failing returns above leave tracing off.
  s.destination = destination;
  UpdateLiveFlags();
  GetRealGlobalAddr()->traceOn = 1;
  return s.stream;
}

void QuitTrace() {
  TraceState& s = State();
  // Must come before the stream is closed and the destination reset, or the last line would be
  // lost.
  if (s.recordOpen) TraceEndMarker();
  if (s.stream > 0) {
    CloseStreamFile(s.stream);
    ReleaseStream(s.stream);
  }
  s.stream = -1;
  s.destination = kTraceNone;
  UpdateLiveFlags();
  GetRealGlobalAddr()->traceOn = 0;
}

int32_t GetTraceDestination() { return State().destination; }

void SetTraceFileName(const char* path) {
  State().fileName = path ? std::optional<std::string>(PortablePath(path)) : std::nullopt;
}

std::string TraceFileName() {
  if (State().fileName) return *State().fileName;
  return JoinPath(ConfigDirectory(), "trace.txt");
}

// A flag may be set while tracing is off; it takes effect at the next InitTrace.
int32_t SetTraceFlag(int32_t flag, int32_t on) {
  if (flag < 0 || flag >= kTraceFlagCount) return 0;
  bool& slot = State().flags[flag];
  const int32_t previous = slot ? 1 : 0;
  slot = on != 0;
  UpdateLiveFlags();
  return previous;
}

int32_t TraceRecHeader(const TraceModule* module, int32_t level) {
  TraceState& s = State();
  if (s.recordOpen) TraceEndMarker();
  if (s.destination == kTraceNone) return 0;
  s.recordOpen = true;
  // Level 2 and the name Nav start the line with four blanks and "Nav: "; a negative level gives
  // no indent.
  s.line.assign(static_cast<size_t>(level > 0 ? level * 2 : 0), ' ');
  if (module && module->name) {
    s.line += module->name;
    s.line += ": ";
  }
  return 1;
}

void TraceString(const char* text) {
  TraceState& s = State();
  if (s.recordOpen && text) s.line += text;
}

void TraceLongs(const int32_t* values, int32_t count) {
  TraceState& s = State();
  if (!s.recordOpen || !values) return;
  // Blanks go between the values alone, so a caller supplies the separator to what came before.
  for (int32_t i = 0; i < count; ++i) {
    if (i) s.line += ' ';
    s.line += std::to_string(values[i]);
  }
}

void TraceShorts(const int16_t* values, int32_t count) {
  TraceState& s = State();
  if (!s.recordOpen || !values) return;
  for (int32_t i = 0; i < count; ++i) {
    if (i) s.line += ' ';
    s.line += std::to_string(values[i]);
  }
}

// Bytes run together: 0x0A and 0xFF give "0AFF".
void TraceHexBytes(const void* bytes, int32_t count) {
  TraceState& s = State();
  if (!s.recordOpen || !bytes) return;
  static constexpr char kDigits[] = "0123456789ABCDEF";
  const auto* p = static_cast<const uint8_t*>(bytes);
  for (int32_t i = 0; i < count; ++i) {
    s.line += kDigits[p[i] >> 4];
    s.line += kDigits[p[i] & 0xF];
  }
}

void TraceEndMarker() {
  TraceState& s = State();
  if (!s.recordOpen) return;
  s.recordOpen = false;
  SendLine(s.line);
  s.line.clear();
}

// Keeps its value after QuitTrace and when the window stream is emptied; InitTrace sets it to 0.
int32_t GetTraceRecCount() { return State().recordCount; }

void SetTraceSink(TraceSink sink, void* context) {
  State().sink = sink;
  State().sinkContext = context;
}
