#pragma once
// Tracing of the common library. A module writes a record when its trace flag is on:
// TraceRecHeader, then pieces (TraceString, TraceLongs, TraceShorts, TraceHexBytes),
// then TraceEndMarker, which sends the finished line to the destination chosen with
// InitTrace:
//   1 file:   lines appended to the trace file (TraceFileName);
//   3 window: 128-byte records (the line blank-padded, longer lines in several
//             records) appended to a memory stream that the trace window reads with
//             ReadStreamBytes, GetTraceRecCount telling how many were written;
//   4 auxiliary device: standard error.
// The trace window itself belongs to the application; besides the stream it may
// install a sink that receives every finished line at once.

#include <cstdint>
#include <string>

inline constexpr int32_t kTraceNone = 0;
inline constexpr int32_t kTraceFile = 1;
inline constexpr int32_t kTraceWindow = 3;
inline constexpr int32_t kTraceAux = 4;

inline constexpr int32_t kTraceRecordBytes = 128;
inline constexpr int32_t kTraceFlagCount = 64;  // flags 0..63

// The record a module traces under: its flag and its name.
struct TraceModule {
  int32_t id;
  const char* name;
};

// Starts tracing to the destination (stopping a previous one) and answers the trace
// stream: the window's memory stream or the file's stream; 0 for the auxiliary
// device, -1 for an unknown destination or a file that cannot be created. Sets the
// traceOn word of the shared global block.
int32_t InitTrace(int32_t destination);
// Stops tracing: closes and releases the stream, clears traceOn. Flags stay.
void QuitTrace();
int32_t GetTraceDestination();

// The file of destination 1: SetTraceFileName, else "trace.txt" in the user's
// configuration folder. Takes effect at the next InitTrace.
void SetTraceFileName(const char* path);  // null forgets
std::string TraceFileName();

// Switches a flag (0..63); answers the previous setting.
int32_t SetTraceFlag(int32_t flag, int32_t on);

// Bit n is set while tracing is on and flag n is set. Kept by the trace service
// only; read through GetTraceFlag, which readers ask record after record, so the
// answer is one load with no call into the library.
extern uint64_t gTraceFlagsLive;

// Non-zero when tracing is on and the flag is set.
inline int32_t GetTraceFlag(int32_t flag) {
  if (flag < 0 || flag >= kTraceFlagCount) return 0;
  return static_cast<int32_t>((gTraceFlagsLive >> flag) & 1u);
}

// Starts a record: the module's name, indented two blanks per level. A record still
// open is finished first. Answers 1 when the record is being written, 0 when tracing
// is off.
int32_t TraceRecHeader(const TraceModule* module, int32_t level);
// Pieces of the open record (ignored when none is open).
void TraceString(const char* text);
void TraceLongs(const int32_t* values, int32_t count);   // decimal, blank between
void TraceShorts(const int16_t* values, int32_t count);  // decimal, blank between
void TraceHexBytes(const void* bytes, int32_t count);    // two upper-case hex digits each
// Finishes the record and sends its line.
void TraceEndMarker();
// The number of 128-byte records written to the window stream since InitTrace.
int32_t GetTraceRecCount();

// Called with every finished line (no line end), whatever the destination.
using TraceSink = void (*)(const char* line, int32_t length, void* context);
void SetTraceSink(TraceSink sink, void* context);
