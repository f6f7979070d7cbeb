// The DXF reader on any bytes: it must end without a fault, pop every matrix it
// pushed, and hand the table only sound records (face lists whose indices name
// vertices of their mesh, grids and curves whose counts fit their blocks).

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "curves/CurveData.h"
#include "interchange/DriverTables.h"
#include "interchange/DxfReader.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/MatrixStack.h"
#include "platform/korvath/Memory.h"
#include "surfaces/meshes/FaceList.h"
#include "surfaces/SurfaceRecords.h"

namespace {

// Aborts instead of returning an error, since libFuzzer records an abort as a crash and keeps the
// input.
void DxfFuzzCheck(bool ok) {
  if (!ok) std::abort();
}

void DxfFuzzPolyList(MemHandle h) {
  DxfFuzzCheck(h != 0 && MemHandleValid(h));
  void* r = MemHandleDref(h);
  const int32_t n = MeshVertexCount(r), m = MeshFaceListLength(r);
  // The sizes are summed in 64 bits so large counts cannot wrap: 4 vertices and 5 list entries
  // need the header plus 96 + 20 bytes. Requiring m >= 1 also keeps f[m - 1] below inside the
  // list.
  DxfFuzzCheck(n >= 0 && m >= 1 && kMeshHeaderSize + int64_t{n} * 24 + int64_t{m} * 4 <= MemHandleSize(h));
  const int32_t* f = GetMeshFaceList(r);
  for (int32_t i = 0; i < m; ++i) DxfFuzzCheck(f[i] >= kFaceListEnd && f[i] < n);
  DxfFuzzCheck(f[m - 1] == kFaceListEnd);
}

void DxfFuzzPolyMesh(MemHandle h) {
  DxfFuzzCheck(h != 0 && MemHandleValid(h));
  void* g = MemHandleDref(h);
  // Widened before multiplying: 65536 rows by 65536 columns give 4294967296 cells, where 32 bits
  // would wrap to 0.
  const int64_t cells = int64_t{RecordGet<int32_t>(g, kMeshOffRows)} * RecordGet<int32_t>(g, kMeshOffColumns);
  DxfFuzzCheck(cells > 0 && kMeshHeaderSize + cells * 24 <= MemHandleSize(h));
}

void DxfFuzzCurve(MemHandle h) {
  DxfFuzzCheck(h != 0 && MemHandleValid(h));
  const CurveData rec(MemHandleDref(h));
  DxfFuzzCheck(rec.Count() >= 2 && CurveDataSize(rec.Count(), rec.Dimension()) <= MemHandleSize(h));
}

void DxfFuzzFill(DriverTable* t) {
  t->ReadFile = ImportDxf;
  t->PolyList = DxfFuzzPolyList;
  t->PolyMesh = DxfFuzzPolyMesh;
  t->BezierCurve = DxfFuzzCurve;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The static initializer runs on the first input only, so later inputs share one memory service.
  static const bool started = (MemInit(), DxfSetReplayBound(20000), true);
  (void)started;
  ErrInit();
  MsClear();
  // ReadFile takes a path, so the bytes go into an anonymous file reached through /proc/self/fd;
  // the descriptor must stay open until the import returns.
  const int fd = memfd_create("dxf", 0);
  if (fd < 0) return 0;
  DxfFuzzCheck(write(fd, data, size) == static_cast<ssize_t>(size));
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  InstallDriverTable(DriverTableOf(DriverKind::kDxfBuilder), DxfFuzzFill);
  SelectDxfImportBuilder();
  CurrentDriverTable()->ReadFile(path);
  // An unpopped push would leave a depth of 2 here and abort.
  DxfFuzzCheck(MsDepth() == 1);
  close(fd);
  ErrInit();
  return 0;
}
