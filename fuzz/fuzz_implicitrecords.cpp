// Feeds arbitrary bytes to the implicit surface's and the particle system's records,
// as a document would reach them: a sound object and surface record first, then the
// bytes as the class's own part. The first byte picks the class. A record must be
// refused, or read into an object that bounds, counts, simulates or rebuilds without
// fault and writes back and reads again to the same bytes.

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
#include "surfaces/implicit/CImplicitSurf.h"
#include "surfaces/particles/CParticleSys.h"
#include "surfaces/SurfaceRecords.h"

namespace {

CSurface* Make(int32_t form) {
  CSurface* s = nullptr;
  if (form == 0) {
    s = CObject::New<CImplicitSurf>();
  } else {
    s = CObject::New<CParticleSys>();
  }
  if (s != nullptr) s->Init();
  return s;
}

std::string Written(CSurface* s) {
  const int32_t out = NewStream(kStreamMemory);
  SetOutputStream(out);
  s->Write(0);
  SetOutputStream(-1);
  int32_t length = 0;
  const uint8_t* data = GetStreamData(out, &length);
  std::string bytes(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
  ReleaseStream(out);
  return bytes;
}

int32_t ReadInto(CSurface* s, const std::string& bytes) {
  const int32_t in = NewStream(kStreamMemory);
  const MemHandle h = MemNewHandle(static_cast<int32_t>(bytes.empty() ? 1 : bytes.size()));
  if (!bytes.empty()) std::memcpy(MemHandleDref(h), bytes.data(), bytes.size());
  SetStreamBuffer(in, h);
  SetStreamLength(in, static_cast<int64_t>(bytes.size()));
  SetStreamAttribute(in, kStreamAttrVersion, kLinkStreamVersion);
  SetCurrentStreamVersion(kLinkStreamVersion);
  SetInputStream(in);
  const int32_t result = s->Read(0);
  SetInputStream(-1);
  ReleaseStream(in);
  return result;
}

// The bytes the class writes after the surface record, for a fresh object.
size_t OwnPart(CSurface* fresh, int32_t form) {
  const int32_t out = NewStream(kStreamMemory);
  SetOutputStream(out);
  if (form == 0) {
    auto* s = static_cast<CImplicitSurf*>(fresh);
    const double reals[3] = {s->threshold, s->tolerance[0], s->tolerance[1]};
    const int32_t longs[6] = {};
    WriteReals(reals, 3);
    WriteLongs(longs, 6);
    WriteEmptyPolyMesh();
  } else {
    const int32_t longs[1 + 2 + 2 + 1 + 1 + 32] = {};
    const double reals[2 + 11 + 2 + 16] = {};
    WriteLongs(longs, 1 + 2 + 2 + 1 + 1 + 32);
    WriteReals(reals, 2 + 11 + 2 + 16);
  }
  SetOutputStream(-1);
  int32_t length = 0;
  GetStreamData(out, &length);
  ReleaseStream(out);
  return static_cast<size_t>(length);
}

void Exercise(CSurface* s, int32_t form) {
  double box[6] = {};
  s->AddToBounds(0, box);
  s->CountPolygons();
  if (form == 0) {
    static_cast<CImplicitSurf*>(s)->Rebuild();
  } else {
    auto* p = static_cast<CParticleSys*>(s);
    // A system of a quarter of a million particles is a sound record, but simulating
    // it takes seconds under the sanitizers and coverage: inputs stay quick by
    // simulating small systems only (the reading and writing above took any size).
    if (p->initialCount <= 2000 && p->carry + p->rate * 0.15 <= 2000.0) {
      for (int32_t i = 0; i < 3; ++i) p->AdvanceParticles(p->lastTime + 0.05);
      int32_t kind = 0;
      const auto mesh = static_cast<MemHandle>(p->CopyEditMesh(&kind));
      if (mesh != 0) MemHandleRelease(mesh);
    }
  }
  ResetErrorHandler(kErrMemory);
  ResetErrorHandler(kErrTools);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  MemInit();
  ErrInit();
  InitStream();
  const int32_t form = data[0] & 1;
  CSurface* fresh = Make(form);
  const std::string whole = Written(fresh);
  const size_t tail = OwnPart(fresh, form);
  fresh->Delete();
  std::string own(reinterpret_cast<const char*>(data + 1), size - 1);
  // A system of many initial particles is sound, but reading it emits them all, which
  // takes seconds under the sanitizers and coverage: counts a document may hold are
  // brought down to a small one (larger or negative counts stay, to be refused).
  constexpr size_t kInitialCountAt = 4 + 2 * 8;
  if (form == 1 && own.size() >= kInitialCountAt + 4) {
    int32_t count = 0;
    std::memcpy(&count, own.data() + kInitialCountAt, 4);
    if (count > 2000 && count <= 250000) {
      count = 2000;
      std::memcpy(own.data() + kInitialCountAt, &count, 4);
    }
  }
  const std::string input = whole.substr(0, whole.size() - tail) + own;
  CSurface* s = Make(form);
  if (ReadInto(s, input) == 0 && !ErrAnyPending()) {
    // Written before the object is exercised: a rebuild or a simulation changes what
    // the record holds (the mesh, the seeds' use), not what was read.
    const std::string once = Written(s);
    Exercise(s, form);
    CSurface* again = Make(form);
    again->refId = s->refId;
    if (ReadInto(again, once) != 0 || Written(again) != once) std::abort();
    again->Delete();
  }
  s->Delete();
  ResetErrorHandler(kErrStreamIO);
  ResetErrorHandler(kErrModel);
  ResetErrorHandler(kErrMemory);
  QuitStream();
  if (MemHeapVerify() != 0) std::abort();
  ErrQuit();
  MemQuit();
  return 0;
}
