// Feeds arbitrary bytes to the two mesh objects' records, as a document's meshes
// would reach them: a sound object and surface record first, then the bytes as the
// mesh part. The first byte picks the class (vertex grid or polygon list). A record
// must be refused, or read into a mesh that counts, bounds and builds its topology
// without fault and writes back and reads again to the same bytes.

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
#include "surfaces/CPolyList.h"
#include "surfaces/CPolyMesh.h"
#include "surfaces/MeshTopology.h"

namespace {

CSurface* Make(int32_t form) {
  CSurface* s = nullptr;
  if (form == 0) {
    s = CObject::New<CPolyMesh>();
  } else {
    s = CObject::New<CPolyList>();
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

void Exercise(CSurface* s, int32_t form) {
  double box[6] = {};
  s->AddToBounds(0, box);
  s->CountPolygons();
  MeshTopology* t = nullptr;
  if (form == 0) {
    auto* m = static_cast<CPolyMesh*>(s);
    m->VertexCount();
    if (m->grid != 0) t = BuildGridTopology(MemHandleDref(m->grid), nullptr, nullptr);
  } else {
    auto* l = static_cast<CPolyList*>(s);
    if (l->mesh != 0) t = BuildMeshTopology(l->mesh);
  }
  if (t != nullptr) t->Delete();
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
  // The object and surface record of a fresh mesh: its bytes without the mesh part.
  CSurface* fresh = Make(form);
  const std::string whole = Written(fresh);
  fresh->Delete();
  const size_t tail = form == 0 ? 6 * 4 + 48 + 4 : 5 * 4 + 48;
  const std::string input = whole.substr(0, whole.size() - tail) + std::string(reinterpret_cast<const char*>(data + 1), size - 1);
  CSurface* s = Make(form);
  if (ReadInto(s, input) == 0 && !ErrAnyPending()) {
    Exercise(s, form);
    const std::string once = Written(s);
    CSurface* again = Make(form);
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
