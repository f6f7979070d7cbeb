// Feeds arbitrary bytes to the script space record reader, as a document or a
// user-interface description would. A record must be refused, or read into a space
// that passed every check: then it writes back to the same record, and its compiled
// words run to their end or to a script error (a time budget stops endless loops),
// never outside script memory.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/Stream.h"
#include "script/Compiler.h"
#include "script/Intrprt.h"
#include "script/Registration.h"
#include "script/ScriptSpaceRecord.h"

namespace {

// The shared space the seeds' words call into.
const char* const kShared =
    "long shared;\n"
    "long Twice(long a) { return (a * 2); }\n";

// Words that loop for ever are stopped by their time budget and run like the others.
constexpr int32_t kBudgetMs = 20;

void Quiet(const char*, void*) {}

void Setup() {
  MemInit();
  ErrInit();
  InitStream();
  IntrprtSetPrintSink(Quiet, nullptr);
}

// Space indices are never given twice: the interpreter starts afresh now and then.
// A definition compiles inside the run of its declaring word, so the budget is off
// while the shared words compile (a busy machine must not stop them).
void StartScripts() {
  IntrprtSetTimeBudget(0);
  if (!StartInterpreter() || IntrprtSpaceNew(4000) != 2) std::abort();
  RunScriptText(kShared, static_cast<int32_t>(std::strlen(kShared)));
  IntrprtSpaceSelect(1);
  if (IntrprtErrorPending()) std::abort();
  IntrprtSetTimeBudget(kBudgetMs);
}

void ClearAll() {
  for (int32_t c = 1; c < kErrClassCount; ++c) ResetErrorHandler(c);
  IntrprtClearError();
  while (IntrprtTypeDepth() > 0) IntrprtTypePop();
  IntrprtSetValueDepth(0);
  IntrprtSpaceSelect(1);
}

int32_t OpenMemory(const uint8_t* data, size_t size, int32_t order) {
  int32_t stream = NewStream(kStreamMemory);
  MemHandle h = MemNewHandle(static_cast<int32_t>(size));
  if (size > 0) std::memcpy(MemHandleDref(h), data, size);
  SetStreamBuffer(stream, h);
  SetStreamByteOrder(stream, order);
  return stream;
}

void RunWords(int32_t space) {
  int32_t off = 1;
  int32_t here = IntrprtSpaceHereOf(space);
  while (off < here) {
    uint32_t word = (static_cast<uint32_t>(space) << 24) | static_cast<uint32_t>(off);
    int32_t length = IntrprtCodePtr(word)[kHdrLength];
    int32_t kind = IntrprtWordKind(word);
    if (kind == kWordCompiledProc || kind == kWordCompiledFunc) {
      uint32_t sig = IntrprtWordSignature(word);
      for (int b = 0; b < 4; ++b)
        if ((sig >> (8 * b)) & 0xFF) IntrprtPushLong(2);
      IntrprtRunWord(word);
      ClearAll();
    }
    off += length;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (Setup(), true);
  static int32_t runs = 0;
  (void)ready;
  if (size < 1 || size > 1 << 20) return 0;
  if (runs++ % 100 == 0) StartScripts();
  // The first byte chooses the byte order.
  int32_t order = data[0] & 1;
  int32_t stream = OpenMemory(data + 1, size - 1, order);
  SetInputStream(stream);
  int32_t index = IntrprtSpaceRead();
  SetInputStream(-1);
  ReleaseStream(stream);
  if (index == 0) {
    if (IntrprtCurrentSpace() != 1) std::abort();
    ClearAll();
    return 0;
  }
  ClearAll();
  // A read space writes back and reads again.
  int32_t out = NewStream(kStreamMemory);
  SetStreamByteOrder(out, order);
  SetOutputStream(out);
  if (IntrprtSpaceWrite(index, 0) != 0) std::abort();
  SetOutputStream(-1);
  int32_t length = 0;
  const uint8_t* bytes = GetStreamData(out, &length);
  int32_t again = OpenMemory(bytes, static_cast<size_t>(length), order);
  ReleaseStream(out);
  SetInputStream(again);
  int32_t second = IntrprtSpaceRead();
  SetInputStream(-1);
  ReleaseStream(again);
  if (second == 0) std::abort();
  ClearAll();
  RunWords(second);
  IntrprtSpaceFree(second);
  IntrprtSpaceFree(index);
  ClearAll();
  return 0;
}
