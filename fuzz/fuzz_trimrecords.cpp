// Feeds arbitrary bytes to the records of trim curves and trim chains, as a
// document's trims would reach them: a sound object and curve record first, then the
// bytes as the trim's own part. The first byte picks the class. A record must be
// refused, or read into a trim that writes back and reads again to the same bytes
// and whose parameter queries, reversal, split and trim run without fault.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/LinkStream.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/Stream.h"
#include "surfaces/trims/TrimCurve.h"

namespace {

CTrimCurve* MakeTrim(int32_t form) {
  CTrimCurve* t = form == 0 ? CObject::New<CTrimCurve>() : CObject::New<CTrimChain>();
  if (t != nullptr) t->Init();
  return t;
}

std::string TrimBytes(CTrimCurve* t) {
  const int32_t out = NewStream(kStreamMemory);
  SetOutputStream(out);
  t->Write(0);
  SetOutputStream(-1);
  int32_t length = 0;
  const uint8_t* data = GetStreamData(out, &length);
  std::string bytes(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
  ReleaseStream(out);
  return bytes;
}

int32_t ReadTrim(CTrimCurve* t, const std::string& bytes) {
  const int32_t in = NewStream(kStreamMemory);
  const MemHandle h = MemNewHandle(static_cast<int32_t>(bytes.empty() ? 1 : bytes.size()));
  if (!bytes.empty()) std::memcpy(MemHandleDref(h), bytes.data(), bytes.size());
  SetStreamBuffer(in, h);
  SetStreamLength(in, static_cast<int64_t>(bytes.size()));
  SetStreamAttribute(in, kStreamAttrVersion, kLinkStreamVersion);
  SetCurrentStreamVersion(kLinkStreamVersion);
  SetInputStream(in);
  const int32_t result = t->Read(0);
  SetInputStream(-1);
  ReleaseStream(in);
  return result;
}

void Exercise(CTrimCurve* t) {
  for (double s : {0.0, 0.3, 0.5, 1.0}) {
    double uv[2] = {0, 0};
    t->UVAt(s, uv);
    if (!std::isfinite(uv[0]) || !std::isfinite(uv[1])) std::abort();
  }
  t->IsClosedOnSurface();
  if (auto* chain = dynamic_cast<CTrimChain*>(t)) CheckTrimLoopSet(chain);
  auto* copy = static_cast<CTrimCurve*>(t->Clone());
  if (copy == nullptr) return;
  copy->Reverse();
  if (CCurve* tail = copy->SplitAt(0.4)) tail->Delete();
  if (CCurve* piece = copy->TrimBetween(0.2, 0.7, 0.5)) piece->Delete();
  copy->Delete();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  MemInit();
  ErrInit();
  InitStream();
  const int32_t form = data[0] & 1;
  // A fresh trim's record without its own part: three longs, and a chain's span count.
  CTrimCurve* fresh = MakeTrim(form);
  const std::string whole = TrimBytes(fresh);
  fresh->Delete();
  const size_t tail = form == 0 ? 12 : 16;
  const std::string input =
      whole.substr(0, whole.size() - tail) + std::string(reinterpret_cast<const char*>(data + 1), size - 1);
  CTrimCurve* t = MakeTrim(form);
  if (ReadTrim(t, input) == 0 && !ErrAnyPending()) {
    const std::string once = TrimBytes(t);
    CTrimCurve* again = MakeTrim(form);
    if (ReadTrim(again, once) != 0 || TrimBytes(again) != once) std::abort();
    again->Delete();
    Exercise(t);
  }
  t->trimFlags = 0;
  t->Delete();
  for (int32_t e = 1; e < kErrClassCount; ++e) ResetErrorHandler(e);
  QuitStream();
  if (MemHeapVerify() != 0) std::abort();
  ErrQuit();
  MemQuit();
  return 0;
}
