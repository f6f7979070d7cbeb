// Feeds arbitrary bytes to the two mesh objects' records, as a document's meshes
// would reach them: a sound object and surface record first, then the bytes as the
// mesh part. The first byte picks the class (vertex grid or polygon list). A record
// must be refused, or read into a mesh that counts, bounds and builds its topology
// without fault and writes back and reads again to the same bytes.

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/LinkStream.h"
#include "fuzz/RecordRoundTrip.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/Stream.h"
#include "surfaces/meshes/CPolyList.h"
#include "surfaces/meshes/CPolyMesh.h"
#include "surfaces/meshes/MeshTopology.h"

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

// The object read from the input stream, or null when it refused the bytes.
CSurface* ReadObject(int32_t form) {
  SetCurrentStreamVersion(kLinkStreamVersion);
  CSurface* s = Make(form);
  if (s != nullptr && s->Read(0) != 0) {
    s->Delete();
    return nullptr;
  }
  return s;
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
  record_fuzz::Session session(false);
  const int32_t form = data[0] & 1;
  // The object and surface record of a fresh mesh: its bytes without the mesh part.
  CSurface* fresh = Make(form);
  const std::string whole = record_fuzz::Written(kStreamLSBFirst, [&] { fresh->Write(0); });
  fresh->Delete();
  const size_t tail = form == 0 ? 6 * 4 + 48 + 4 : 5 * 4 + 48;
  const std::string input = whole.substr(0, whole.size() - tail) + std::string(reinterpret_cast<const char*>(data + 1), size - 1);
  record_fuzz::RoundTrip<CSurface*>(
      reinterpret_cast<const uint8_t*>(input.data()), input.size(), kStreamLSBFirst, kLinkStreamVersion,
      kLinkStreamVersion, [&] { return ReadObject(form); }, [](CSurface* s) { s->Write(0); },
      [&](CSurface* s) { Exercise(s, form); }, [](CSurface* s) { s->Delete(); });
  ResetErrorHandler(kErrStreamIO);
  ResetErrorHandler(kErrModel);
  ResetErrorHandler(kErrMemory);
  return 0;
}
