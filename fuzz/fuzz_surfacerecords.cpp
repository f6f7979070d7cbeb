// Feeds arbitrary bytes to the surface record readers, as a document's surface and
// mesh objects would. The first byte picks the record, its byte order and the
// document version; the rest is the stream. A record must be refused, or read into
// one whose arrays the writer can walk: it then writes back and reads again to the
// same bytes.

#include <cstddef>
#include <cstdint>

#include "fuzz/RecordRoundTrip.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/Stream.h"
#include "surfaces/SurfaceRecords.h"

namespace {

constexpr int32_t kVersions[4] = {0x1001, 0x2010, 0x2104, 0x210A};

MemHandle ReadForm(int32_t form, int32_t version) {
  switch (form) {
    case 0: return ReadPatchGrid();
    case 1: return ReadGridMesh();
    case 2: return ReadPolyMesh();
    default: {
      MemHandle space = 0;
      ReadTextureSpace(version, &space);
      return space;
    }
  }
}

void Release(int32_t form, MemHandle h) {
  if (h == 0) return;
  if (form == 0) {
    ReleasePatchGrid(h);
  } else {
    MemHandleRelease(h);
  }
}

void WriteForm(int32_t form, MemHandle h) {
  switch (form) {
    case 0: WritePatchGrid(MemHandleDref(h)); break;
    case 1: WriteGridMesh(MemHandleDref(h)); break;
    case 2: WritePolyMesh(h); break;
    default: WriteTextureSpace(h); break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  record_fuzz::Session session(true);
  const int32_t form = data[0] & 3, order = (data[0] >> 2) & 1, version = kVersions[(data[0] >> 3) & 3];
  // The writing is read back as the newest document version writes it.
  int32_t reading = version;
  record_fuzz::RoundTrip<MemHandle>(
      data + 1, size - 1, order, version, kVersions[3],
      [&] {
        const MemHandle h = ReadForm(form, reading);
        reading = kVersions[3];
        return h;
      },
      [&](MemHandle h) { WriteForm(form, h); }, [](MemHandle) {}, [&](MemHandle h) { Release(form, h); });
  return 0;
}
