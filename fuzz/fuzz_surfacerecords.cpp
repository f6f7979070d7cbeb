// Feeds arbitrary bytes to the surface record readers, as a document's surface and
// mesh objects would. The first byte picks the record, its byte order and the
// document version; the rest is the stream. A record must be refused, or read into
// one whose arrays the writer can walk: it then writes back and reads again to the
// same bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/Stream.h"
#include "surfaces/SurfaceRecords.h"

namespace {

constexpr int32_t kVersions[4] = {0x1001, 0x2010, 0x2104, 0x210A};

int32_t InputStream(const uint8_t* data, size_t size, int32_t order, int32_t version) {
  const int32_t s = NewStream(kStreamMemory);
  SetStreamByteOrder(s, order);
  SetStreamAttribute(s, kStreamAttrVersion, version);
  const MemHandle h = MemNewHandle(static_cast<int32_t>(size > 0 ? size : 1));
  if (size > 0) std::memcpy(MemHandleDref(h), data, size);
  SetStreamBuffer(s, h);
  SetStreamLength(s, static_cast<int64_t>(size));
  SetInputStream(s);
  return s;
}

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

std::string WriteForm(int32_t form, MemHandle h, int32_t order) {
  const int32_t s = NewStream(kStreamMemory);
  SetStreamByteOrder(s, order);
  SetOutputStream(s);
  switch (form) {
    case 0: WritePatchGrid(MemHandleDref(h)); break;
    case 1: WriteGridMesh(MemHandleDref(h)); break;
    case 2: WritePolyMesh(h); break;
    default: WriteTextureSpace(h); break;
  }
  SetOutputStream(-1);
  int32_t length = 0;
  const uint8_t* data = GetStreamData(s, &length);
  std::string bytes(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
  ReleaseStream(s);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  MemInit();
  ErrInit();
  InitStream();
  const int32_t form = data[0] & 3, order = (data[0] >> 2) & 1, version = kVersions[(data[0] >> 3) & 3];
  int32_t s = InputStream(data + 1, size - 1, order, version);
  const MemHandle h = ReadForm(form, version);
  SetInputStream(-1);
  ReleaseStream(s);
  if (h != 0 && !ErrAnyPending()) {
    const std::string once = WriteForm(form, h, order);
    s = InputStream(reinterpret_cast<const uint8_t*>(once.data()), once.size(), order, kVersions[3]);
    const MemHandle again = ReadForm(form, kVersions[3]);
    SetInputStream(-1);
    ReleaseStream(s);
    if (again == 0 || WriteForm(form, again, order) != once) std::abort();
    Release(form, again);
  }
  Release(form, h);
  QuitStream();
  if (MemHeapVerify() != 0 || MemGetStats().liveHandles != 0) std::abort();
  ErrQuit();
  MemQuit();
  return 0;
}
