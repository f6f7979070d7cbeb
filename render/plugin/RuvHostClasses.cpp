/*
 * Provides the host's built-in plug-in classes: commands that export a picture, a writer that
 * builds a bitmap, a scene class and a renderer hook. EnumHostClasses reports the class table to
 * callbacks, and the creators in it build a HostObject on top of a class instance, which shares
 * its reference count. An export command's run slot feeds SendPicture, which drives an image
 * writer through Negotiate, Begin, WriteRow and End; the bitmap writer here implements that same
 * sequence and leaves its result for TakeHostBitmap. Services, bitmaps and the live count are
 * file-wide variables used without locks.
 */
#include "render/plugin/RuvHostClasses.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "render/plugin/RuvGuid.h"

namespace {

// Each service is optional and is tested for null before it is called.
HostClassServices gHostServices;
int32_t gLiveHostObjects = 0;
// Nonzero makes DibBegin refuse pictures with a side above kHostImageSideLimit.
int32_t gHostSizeLimit = 0;
// Owned here until TakeHostBitmap hands it over; a new DibBegin frees one that was not taken.
MemHandle gHostBuiltBitmap = 0;
// Borrowed from the caller: DibExportRun locks and unlocks it but never frees it.
MemHandle gHostExportBitmap = 0;

// Every object a host class makes: its table, its owner instance, its count, an
// open progress scope, and (the bitmap writer's) the description it was begun with.
struct HostObject {
  // Must stay first, since callers find the operation table by reading the pointer at the object's
  // address.
  const void* ops;
  RuvClassProxy* owner;
  uint32_t refs;
  // 0 means that no scope is open.
  uint32_t progress;
  ImageDescription description;
};

// The bitmap writer's instance: how the rows arrive.
struct DibInstance {
  // Must stay first: DibOf casts the owner pointer to the whole instance. The fields below belong
  // to the instance, so its host objects share them.
  RuvClassProxy header;
  // 0 takes rows from the top down, 1 from the bottom up; DibNegotiate sets it and DibBegin relies
  // on it.
  int32_t rowOrder;
  // The one row number that DibWriteRow will accept next.
  int32_t nextRow;
  int32_t bytesPerRow;
  int32_t rows;
};

// The scene class's instance: the export's target and a second held interface.
struct SceneInstance {
  RuvClassProxy header;
  // Holds a counted reference, released when SceneTarget replaces it or SceneFini runs.
  void* target;
  void* second;
};

HostObject* AsHost(void* self) { return static_cast<HostObject*>(self); }
const RuvUnknownOps* UnknownOps(void* object) { return *static_cast<const RuvUnknownOps* const*>(object); }

// Zeroing the scope makes a second call do nothing, which matters because SendPicture closes it on
// success and its callers close it again.
void CloseProgress(HostObject* object) {
  if (object->progress != 0 && gHostServices.progressEnd != nullptr) gHostServices.progressEnd(object->progress);
  object->progress = 0;
}
// Closes any scope still open first, so an object never holds more than one.
void OpenProgress(HostObject* object, int32_t index) {
  CloseProgress(object);
  if (gHostServices.progressBegin != nullptr) object->progress = gHostServices.progressBegin(101, index);
  if (object->progress != 0 && gHostServices.progressSet != nullptr) gHostServices.progressSet(object->progress, 0);
}
void SetProgress(HostObject* object, int32_t value) {
  if (object->progress != 0 && gHostServices.progressSet != nullptr) gHostServices.progressSet(object->progress, value);
}
bool StopAsked() { return gHostServices.checkEscape != nullptr && gHostServices.checkEscape(); }

// ---- Slots 0 to 2 of every host object ----

RuvResult HostQuery(void* self, const RuvGuid* iid, void** out) {
  // The instance answers for its objects, so a query through any of them gives the same result.
  RuvClassProxy* owner = AsHost(self)->owner;
  return owner->ops->QueryInterface(owner, iid, out);
}
// Every reference to the object also takes one on the owner, so the instance outlives its users.
uint32_t HostAddRef(void* self) {
  HostObject* object = AsHost(self);
  object->owner->ops->AddRef(object->owner);
  return ++object->refs;
}
// The owner is read first because the object may be freed below. The last release drops the owner
// twice, matching the two references from MakeHostObject: creation adds 2 and one AddRef makes 3,
// then the two releases give back 1 and 2. The block is freed before the owner is let go, since
// the allocator is reached through the owner.
uint32_t HostRelease(void* self) {
  HostObject* object = AsHost(self);
  RuvClassProxy* owner = object->owner;
  const uint32_t left = --object->refs;
  if (left == 0) {
    object->ops = nullptr;
    CloseProgress(object);
    auto* allocator = owner->allocator;
    (*static_cast<const RuvAllocatorOps* const*>(allocator))->Free(allocator, object);
    --gLiveHostObjects;
    owner->ops->Release(owner);
  }
  owner->ops->Release(owner);
  return left;
}

// Made from the owner's allocator; the object holds the owner twice (once for its
// count, once for itself).
RuvResult MakeHostObject(void* instance, const void* ops, void** out) {
  *out = nullptr;
  auto* owner = static_cast<RuvClassProxy*>(instance);
  auto* allocator = owner->allocator;
  auto* block = allocator != nullptr
                    ? (*static_cast<const RuvAllocatorOps* const*>(allocator))->Alloc(allocator, sizeof(HostObject))
                    : nullptr;
  // A missing allocator and a failed allocation end alike, before any count has changed.
  if (block == nullptr) return kRuvOutOfMemory;
  auto* object = static_cast<HostObject*>(block);
  object->owner = owner;
  object->refs = 1;
  owner->ops->AddRef(owner);
  owner->ops->AddRef(owner);
  ++gLiveHostObjects;
  object->ops = ops;
  object->progress = 0;
  *out = object;
  return kRuvOk;
}

// ---- Host commands: slots 3 to 13 ----

RuvResult CmdOne(void*, int32_t* out) {
  if (out != nullptr) *out = 1;
  return 0;
}
// Index 0 is the only one answered, and it names the interface that SendPicture later insists on.
RuvResult CmdInterfaceAt(void*, int32_t index, RuvGuid* out) {
  if (index != 0 || out == nullptr) return kRuvMissingObject;
  *out = kImageWriterInterface;
  return 0;
}
RuvResult CmdZero2(void*, intptr_t, intptr_t) { return 0; }
RuvResult CmdOneOut(void*, int32_t* out) {
  if (out == nullptr) return kRuvMissingObject;
  *out = 1;
  return 0;
}
// Only checks its input; the argument is not kept.
RuvResult CmdArgument(void*, int32_t index, intptr_t, void* argument) {
  return index == 0 && argument != nullptr ? 0 : kRuvMissingObject;
}
RuvResult CmdZero1(void*, intptr_t) { return 0; }

// A picture walked row by row into a plug-in's image writer.
struct PictureSource {
  int32_t columns;
  int32_t rows;
  // May exceed columns times pixelBytes when rows are padded.
  int32_t stride;             // bytes between the source's rows
  int32_t pixelBytes;         // 3, or 4 for a 32-bit bitmap
  int32_t format0RowBytes;    // what a row of format 0 holds
  const uint8_t* pixels;      // rows bottom-up, blue, green, red
  const uint8_t* alpha;       // one byte a pixel, rows bottom-up; null: opaque
};

// Offers the writer both formats and both row orders; its choice comes back in the first element
// of each array, and anything other than 1 is taken as 0. Format 0 is three bytes a pixel, format
// 1 four with alpha. End is sent only when no row failed and no stop was asked.
RuvResult SendPicture(HostObject* object, void* iface, const RuvGuid* iid, const PictureSource& source) {
  if (iface == nullptr || iid == nullptr || !GuidEqual(*iid, kImageWriterInterface)) return kRuvMissingObject;
  const auto* writer = *static_cast<const ImageWriterOps* const*>(iface);
  int32_t formats[2] = {0, 1};
  int32_t sizes[2] = {source.rows, source.columns};
  int32_t orders[2] = {0, 1};
  if (RuvResult r = writer->Negotiate(iface, 2, formats, 1, sizes, 0, 2, orders)) return r;
  const int32_t format = formats[0] == 1 ? 1 : 0;
  const int32_t order = orders[0] == 1 ? 1 : 0;
  ImageDescription description{};
  description.rows = source.rows;
  description.columns = source.columns;
  description.horizontalResolution = description.verticalResolution = 72;
  // For 5 columns format 1 gives 20 bytes; format 0 takes the source's figure, which is 16 for a
  // bitmap padded to four bytes.
  description.bytesPerRow = format == 0 ? source.format0RowBytes : source.columns * 4;
  description.pixelFormat = format;
  description.channels = static_cast<int16_t>(format == 0 ? 3 : 4);
  description.bitsPerChannel = 8;
  if (RuvResult r = writer->Begin(iface, &description)) return r;
  const auto rowBytes = static_cast<size_t>(description.bytesPerRow > 0 ? description.bytesPerRow : 0);
  // Zeroed because SwapRGB3 writes only the pixels: with 5 columns in 16 bytes, the last byte
  // stays 0 in every row. At least one byte is requested, so a null result can only mean failure.
  auto* buffer = static_cast<uint8_t*>(std::calloc(rowBytes > 0 ? rowBytes : 1, 1));
  if (buffer == nullptr) return kRuvOutOfMemory;
  RuvResult result = 0;
  for (int32_t sent = 0; sent < source.rows && result == 0; ++sent) {
    SetProgress(object, source.rows > 0 ? 100 * sent / source.rows : 0);
    if (StopAsked()) {
      result = kRuvCancelled;
      break;
    }
    // With 4 rows, order 0 sends row 0 first, read from stored row 3; order 1 sends row 3 first,
    // read from stored row 0.
    const int32_t row = order == 0 ? sent : source.rows - 1 - sent;
    // Rows are kept bottom-up: output row r is source row (rows - 1 - r).
    const int32_t from = source.rows - 1 - row;
    const uint8_t* in = source.pixels + static_cast<size_t>(from) * source.stride;
    if (format == 0) {
      if (source.pixelBytes == 3) {
        SwapRGB3(buffer, in, source.columns);
      } else {
        // SwapRGB3 steps three bytes through its input, so a four-byte source is passed one pixel
        // at a time and its fourth byte is skipped.
        for (int32_t x = 0; x < source.columns; ++x) SwapRGB3(buffer + 3 * x, in + 4 * x, 1);
      }
    } else if (source.alpha != nullptr) {
      // The alpha plane has no row padding, so its rows lie exactly columns bytes apart.
      SwapRGB3Alpha(buffer, in, source.alpha + static_cast<size_t>(from) * source.columns, source.columns);
    } else if (source.pixelBytes == 3) {
      SwapRGB3Opaque(buffer, in, source.columns);
    } else {
      // The source's fourth byte is not used as alpha; the writer receives 255.
      for (int32_t x = 0; x < source.columns; ++x) SwapRGB3Opaque(buffer + 4 * x, in + 4 * x, 1);
    }
    result = writer->WriteRow(iface, row, buffer, description.bytesPerRow);
  }
  std::free(buffer);
  if (result == 0) {
    CloseProgress(object);
    writer->End(iface);
  }
  return result;
}

RuvResult ImageExportRun(void* self, void* iface, const RuvGuid* iid) {
  HostObject* object = AsHost(self);
  OpenProgress(object, 1);
  HostPicture picture;
  if (gHostServices.getPicture == nullptr || !gHostServices.getPicture(&picture) || picture.pixels == nullptr) {
    CloseProgress(object);
    return kRuvMissingObject;
  }
  const PictureSource source{picture.columns, picture.rows,  picture.bytesPerRow, 3,
                             picture.bytesPerRow, picture.pixels, picture.alpha};
  const RuvResult r = SendPicture(object, iface, iid, source);
  CloseProgress(object);
  // The picture can be given back only now, because SendPicture reads its rows in place.
  if (gHostServices.releasePicture != nullptr) gHostServices.releasePicture();
  return r;
}

// The bitmap handed over for export: a 40-byte header, then the rows bottom-up.
RuvResult DibExportRun(void* self, void* iface, const RuvGuid* iid) {
  HostObject* object = AsHost(self);
  if (gHostExportBitmap == 0) return kRuvMissingObject;
  auto* bytes = static_cast<const uint8_t*>(MemHandleLock(gHostExportBitmap));
  if (bytes == nullptr) return kRuvOutOfMemory;
  // Fields are copied out with memcpy, so the block needs no particular alignment. The three
  // integers are header size, width and height; the bit depth lies at offset 14.
  int32_t header[3] = {};
  int16_t bits = 0;
  std::memcpy(header, bytes, sizeof header);
  std::memcpy(&bits, bytes + 14, sizeof bits);
  const int32_t columns = header[1];
  const int32_t rows = header[2] < 0 ? -header[2] : header[2];
  const int32_t pixelBytes = bits == 32 ? 4 : 3;
  // Rounds a row up to a multiple of four in 64 bits: 5 columns at 24 bits are 15 bytes, stored as
  // 16; at 32 bits they are 20.
  const int64_t stride = (static_cast<int64_t>(pixelBytes) * columns + 3) & ~int64_t{3};
  RuvResult r = kRuvMissingObject;
  // Only 24 and 32 bits pass, and the block must hold the header and all rows: 5 by 2 at 24 bits
  // needs 40 + 32 = 72 bytes. This check keeps the reads in SendPicture inside the block.
  if (header[0] == 40 && columns > 0 && rows > 0 && (bits == 24 || bits == 32) &&
      40 + stride * rows <= MemHandleSize(gHostExportBitmap)) {
    OpenProgress(object, 1);
    const PictureSource source{columns, rows, static_cast<int32_t>(stride), pixelBytes,
                               (columns * 3 + 3) & ~3, bytes + 40, nullptr};
    r = SendPicture(object, iface, iid, source);
    CloseProgress(object);
  }
  MemHandleUnlock(gHostExportBitmap);
  return r;
}

// Asks only whether the writer would agree to a 100 by 100 picture in row order 0. No picture is
// begun, and the writer's answer is the result.
RuvResult ProbeExportRun(void*, void* iface, const RuvGuid* iid) {
  if (iface == nullptr || iid == nullptr || !GuidEqual(*iid, kImageWriterInterface)) return kRuvMissingObject;
  const auto* writer = *static_cast<const ImageWriterOps* const*>(iface);
  int32_t formats[2] = {0, 1};
  int32_t sizes[2] = {100, 100};
  int32_t orders[1] = {0};
  return writer->Negotiate(iface, 2, formats, 1, sizes, 0, 1, orders);
}

RuvResult Render19Run(void* self, void* iface, const RuvGuid* iid) {
  return gHostServices.render19 != nullptr ? gHostServices.render19(self, iface, iid) : kRuvNoInterface;
}

// Entries are matched by position, so their order must follow HostCommandOps. This table and the
// next three differ only in the last slot, which does the actual run.
const HostCommandOps kImageExportOps = {HostQuery, HostAddRef, HostRelease, CmdOne,     CmdInterfaceAt,
                                        CmdZero2,  CmdZero2,   CmdZero2,    CmdZero2,   CmdZero2,
                                        CmdZero2,  CmdOneOut,  CmdArgument, CmdZero1,   ImageExportRun};
const HostCommandOps kDibExportOps = {HostQuery, HostAddRef, HostRelease, CmdOne,     CmdInterfaceAt,
                                      CmdZero2,  CmdZero2,   CmdZero2,    CmdZero2,   CmdZero2,
                                      CmdZero2,  CmdOneOut,  CmdArgument, CmdZero1,   DibExportRun};
const HostCommandOps kProbeExportOps = {HostQuery, HostAddRef, HostRelease, CmdOne,     CmdInterfaceAt,
                                        CmdZero2,  CmdZero2,   CmdZero2,    CmdZero2,   CmdZero2,
                                        CmdZero2,  CmdOneOut,  CmdArgument, CmdZero1,   ProbeExportRun};
const HostCommandOps kRender19Ops = {HostQuery, HostAddRef, HostRelease, CmdOne,     CmdInterfaceAt,
                                     CmdZero2,  CmdZero2,   CmdZero2,    CmdZero2,   CmdZero2,
                                     CmdZero2,  CmdOneOut,  CmdArgument, CmdZero1,   Render19Run};

// ---- The scene command: slot 5 stores the export's target ----

SceneInstance* SceneOf(void* self) { return reinterpret_cast<SceneInstance*>(AsHost(self)->owner); }
// Reports success without writing through the pointer, unlike CmdOne in the other tables.
RuvResult SceneZero(void*, int32_t*) { return 0; }
RuvResult SceneZeroAt(void*, int32_t, RuvGuid*) { return 0; }
// The target arrives as an integer holding a pointer; 0 clears it. Each call also drops the second
// interface, so nothing held for an earlier target remains.
RuvResult SceneTarget(void* self, intptr_t a, intptr_t) {
  SceneInstance* scene = SceneOf(self);
  auto* given = reinterpret_cast<void*>(a);
  if (scene->target != nullptr) UnknownOps(scene->target)->Release(scene->target);
  scene->target = given;
  if (given != nullptr) UnknownOps(given)->AddRef(given);
  if (scene->second != nullptr) UnknownOps(scene->second)->Release(scene->second);
  scene->second = nullptr;
  return 0;
}
RuvResult SceneZeroArg(void*, int32_t, intptr_t, void*) { return 0; }
RuvResult SceneRun(void* self, void* iface, const RuvGuid* iid) {
  return gHostServices.sceneExportRun != nullptr ? gHostServices.sceneExportRun(self, iface, iid) : kRuvNoInterface;
}
const HostCommandOps kSceneExportOps = {HostQuery, HostAddRef, HostRelease, SceneZero,    SceneZeroAt,
                                        SceneTarget, CmdZero2, CmdZero2,    CmdZero2,     CmdZero2,
                                        CmdZero2,  SceneZero,  SceneZeroArg, CmdZero1,    SceneRun};

// ---- The host's own image writer: a picture into a 40-byte-header bitmap ----

DibInstance* DibOf(void* self) { return reinterpret_cast<DibInstance*>(AsHost(self)->owner); }
RuvResult DibReserved(void*, intptr_t) { return 0; }

// Prefers format 1 wherever it stands in the list, but takes the first usable row order: formats
// {0, 1} give 1, orders {1, 0} give 1. Choices go back in element 0, where SendPicture reads them.
// It must come before DibBegin, which uses the stored order.
RuvResult DibNegotiate(void* self, int32_t formatCount, int32_t* formats, int32_t, int32_t*, int32_t,
                       int32_t orderCount, int32_t* orders) {
  if (formats == nullptr || orders == nullptr || formatCount <= 0 || orderCount <= 0) return kRuvMissingObject;
  int32_t format = -1;
  for (int32_t i = 0; i < formatCount; ++i) {
    if (formats[i] == 1) format = 1;
    if (formats[i] == 0 && format < 0) format = 0;
  }
  int32_t order = -1;
  for (int32_t i = 0; i < orderCount && order < 0; ++i)
    if (orders[i] == 0 || orders[i] == 1) order = orders[i];
  if (format < 0 || order < 0) return kRuvMissingObject;
  formats[0] = format;
  orders[0] = order;
  DibOf(self)->rowOrder = order;
  return 0;
}

RuvResult DibBegin(void* self, const ImageDescription* d) {
  HostObject* object = AsHost(self);
  if (d == nullptr || d->columns <= 0 || d->rows <= 0) return kRuvMissingObject;
  if (gHostSizeLimit != 0 && (d->columns > kHostImageSideLimit || d->rows > kHostImageSideLimit))
    return kRuvImageTooLarge;
  // Opened only after the checks, so a refused picture leaves no new scope.
  OpenProgress(object, 2);
  object->description = *d;
  DibInstance* dib = DibOf(self);
  const bool four = d->pixelFormat == 1;
  // 5 columns take 20 bytes a row in format 1, and 15 rounded up to 16 in format 0.
  const int64_t perRow = four ? int64_t{d->columns} * 4 : (int64_t{d->columns} * 3 + 3) & ~int64_t{3};
  const int64_t total = perRow * d->rows + 40;
  // For 4 rows, writing starts at row 0 in order 0 and at row 3 in order 1.
  dib->nextRow = dib->rowOrder == 0 ? 0 : d->rows - 1;
  dib->rows = d->rows;
  dib->bytesPerRow = static_cast<int32_t>(perRow);
  if (gHostBuiltBitmap != 0) MemGlobalFree(gHostBuiltBitmap);
  // The allocator takes a 32-bit size, so a larger total skips the call and joins the failure path
  // below.
  gHostBuiltBitmap = total <= 0x7FFFFFFF ? MemGlobalAlloc(0x42, static_cast<int32_t>(total)) : 0;
  auto* bytes = gHostBuiltBitmap != 0 ? static_cast<uint8_t*>(MemHandleLock(gHostBuiltBitmap)) : nullptr;
  if (bytes == nullptr) {
    CloseProgress(object);
    if (gHostBuiltBitmap != 0) MemGlobalFree(gHostBuiltBitmap);
    gHostBuiltBitmap = 0;
    return kRuvOutOfMemory;
  }
  const int32_t header[3] = {40, d->columns, d->rows};
  const int16_t planes = 1;
  const int16_t bits = four ? 32 : 24;
  // Counts the rows without the 40-byte header; it fits in 32 bits because the total was checked
  // above.
  const int32_t size = static_cast<int32_t>(perRow * d->rows);
  std::memcpy(bytes, header, sizeof header);
  std::memcpy(bytes + 12, &planes, 2);
  std::memcpy(bytes + 14, &bits, 2);
  std::memcpy(bytes + 20, &size, 4);
  MemHandleUnlock(gHostBuiltBitmap);
  return 0;
}

// Rows must arrive strictly in the agreed order; a repeated or skipped one is refused. The range
// test is still needed, since after the last row nextRow is either rows or -1.
RuvResult DibWriteRow(void* self, int32_t row, const void* data, int32_t) {
  HostObject* object = AsHost(self);
  DibInstance* dib = DibOf(self);
  if (data == nullptr || row != dib->nextRow || gHostBuiltBitmap == 0 || row < 0 || row >= dib->rows) {
    CloseProgress(object);
    return kRuvMissingObject;
  }
  // In order 1 the count runs backwards: of 200 rows, row 199 reports 0 and row 99 reports 50.
  SetProgress(object, dib->rowOrder == 0 ? 100 * row / dib->rows : 100 * (dib->rows - row - 1) / dib->rows);
  // The row is not consumed, and the scope stays open until DibEnd, a new DibBegin or the object's
  // last release closes it.
  if (StopAsked()) return kRuvCancelled;
  dib->nextRow += dib->rowOrder == 0 ? 1 : -1;
  auto* bytes = static_cast<uint8_t*>(MemHandleLock(gHostBuiltBitmap));
  if (bytes == nullptr) {
    CloseProgress(object);
    MemGlobalFree(gHostBuiltBitmap);
    // With the handle cleared, further rows are refused until another DibBegin.
    gHostBuiltBitmap = 0;
    return kRuvOutOfMemory;
  }
  // Bitmaps keep their rows bottom-up.
  uint8_t* out = bytes + 40 + static_cast<size_t>(dib->rows - row - 1) * dib->bytesPerRow;
  const auto* in = static_cast<const uint8_t*>(data);
  // Format 1 keeps the alpha byte; format 0 writes only the pixels and does not touch the row's
  // padding.
  if (object->description.pixelFormat == 1)
    SwapRGB4(out, in, object->description.columns);
  else
    SwapRGB3(out, in, object->description.columns);
  MemHandleUnlock(gHostBuiltBitmap);
  return 0;
}

// The finished bitmap stays in gHostBuiltBitmap for TakeHostBitmap to collect.
RuvResult DibEnd(void* self) {
  CloseProgress(AsHost(self));
  return 0;
}

const ImageWriterOps kDibWriterOps = {HostQuery, HostAddRef, HostRelease, DibReserved, DibReserved,
                                      DibNegotiate, DibBegin, DibWriteRow, DibEnd};

// ---- The renderer hook ----

RuvResult Hook17(void*, intptr_t argument) {
  if (gHostServices.render17 != nullptr) gHostServices.render17(argument);
  return 0;
}
const RendererHookOps kHook17Ops = {HostQuery, HostAddRef, HostRelease, Hook17};

// ---- The class table ----

RuvResult CreateImageExport(void* instance, void** out) { return MakeHostObject(instance, &kImageExportOps, out); }
RuvResult CreateDibExport(void* instance, void** out) { return MakeHostObject(instance, &kDibExportOps, out); }
RuvResult CreateProbeExport(void* instance, void** out) { return MakeHostObject(instance, &kProbeExportOps, out); }
RuvResult CreateRender19(void* instance, void** out) { return MakeHostObject(instance, &kRender19Ops, out); }
RuvResult CreateSceneExport(void* instance, void** out) { return MakeHostObject(instance, &kSceneExportOps, out); }
RuvResult CreateDibWriter(void* instance, void** out) { return MakeHostObject(instance, &kDibWriterOps, out); }
RuvResult CreateHook17(void* instance, void** out) { return MakeHostObject(instance, &kHook17Ops, out); }
RuvResult CreateImportSink(void* instance, void** out) {
  *out = nullptr;
  if (gHostServices.sceneSinkOps == nullptr) return kRuvNoInterface;
  if (gHostServices.sceneSinkStart != nullptr) gHostServices.sceneSinkStart();
  // The sink's own slots after the host object's first three.
  static SceneSinkOps table;
  // The table is static because objects keep its address. It is refilled at each creation, so
  // sinks that already exist see the new entries too.
  table = *static_cast<const SceneSinkOps*>(gHostServices.sceneSinkOps);
  // These three must be replaced, so that counting and queries work on the HostObject and its
  // owner.
  table.QueryInterface = HostQuery;
  table.AddRef = HostAddRef;
  table.Release = HostRelease;
  return MakeHostObject(instance, &table, out);
}

RuvResult NoInit(void*) { return 0; }
void NoFini(void*) {}
// Finaliser of the scene class: gives back the references the instance still holds, and clears
// them so that a second run releases nothing.
void SceneFini(void* instance) {
  auto* scene = static_cast<SceneInstance*>(instance);
  void** held[2] = {&scene->target, &scene->second};
  for (void** one : held) {
    if (*one != nullptr) UnknownOps(*one)->Release(*one);
    *one = nullptr;
  }
}

struct HostInterfaceRow {
  const RuvGuid* iid;
  HostCreator creator;
};
struct HostClassRow {
  const RuvGuid* classId;
  // Bytes an instance needs, header included; it must cover the struct that DibOf or SceneOf casts
  // to.
  uint32_t size;
  RuvFinaliser fini;
  // A null iid marks an unused place.
  HostInterfaceRow interfaces[2];
};

constexpr HostClassRow kHostClassRows[] = {
    {&kImageExportCommandClass, sizeof(RuvClassProxy), NoFini,
     {{&kHostCommandInterface, CreateImageExport}, {nullptr, nullptr}}},
    {&kRender19CommandClass, sizeof(RuvClassProxy), NoFini,
     {{&kHostCommandInterface, CreateRender19}, {nullptr, nullptr}}},
    {&kProbeExportCommandClass, sizeof(RuvClassProxy), NoFini,
     {{&kHostCommandInterface, CreateProbeExport}, {nullptr, nullptr}}},
    {&kDibImageClass, sizeof(DibInstance), NoFini,
     {{&kImageWriterInterface, CreateDibWriter}, {&kHostCommandInterface, CreateDibExport}}},
    {&kSceneClass, sizeof(SceneInstance), SceneFini,
     {{&kSceneSinkInterface, CreateImportSink}, {&kHostCommandInterface, CreateSceneExport}}},
    {&kRender17HookClass, sizeof(RuvClassProxy), NoFini,
     {{&kRendererHookInterface, CreateHook17}, {nullptr, nullptr}}},
};

}  // namespace

// The struct is copied, so the caller's own may go away, but whatever its pointers refer to must
// stay valid.
void SetHostClassServices(const HostClassServices& services) { gHostServices = services; }
const HostClassServices& GetHostClassServices() { return gHostServices; }
// Rises in MakeHostObject and falls at an object's last release, so 0 means that none is
// outstanding.
int32_t LiveHostObjects() { return gLiveHostObjects; }
void SetHostImageSizeLimit(int32_t on) { gHostSizeLimit = on; }
// The caller keeps ownership and must leave the bitmap valid until the export has run.
void SetHostExportBitmap(MemHandle bitmap) { gHostExportBitmap = bitmap; }

// Ownership passes to the caller; a second call returns 0 until another bitmap is begun.
MemHandle TakeHostBitmap() {
  const MemHandle taken = gHostBuiltBitmap;
  gHostBuiltBitmap = 0;
  return taken;
}

// A null classId reports every class, and an unknown one reports nothing and returns 0. Each class
// is announced before its interfaces, either callback may be null, and the first nonzero answer
// stops the listing and is returned.
RuvResult EnumHostClasses(const RuvGuid* classId, HostClassCallback onClass, HostInterfaceCallback onInterface,
                          void* user) {
  for (const HostClassRow& row : kHostClassRows) {
    if (classId != nullptr && !GuidEqual(*classId, *row.classId)) continue;
    if (onClass != nullptr)
      if (RuvResult r = onClass(row.classId, 1, row.size, NoInit, row.fini, user)) return r;
    for (const HostInterfaceRow& face : row.interfaces) {
      if (face.iid == nullptr || onInterface == nullptr) continue;
      if (RuvResult r = onInterface(row.classId, 1, face.iid, 1, face.creator, user)) return r;
    }
  }
  return 0;
}

// Swaps the outer bytes, so {10, 20, 30} becomes {30, 20, 10}. The first byte is saved beforehand,
// so out and in may be the same buffer.
void SwapRGB3(uint8_t* out, const uint8_t* in, int32_t columns) {
  for (int32_t x = 0; x < columns; ++x, out += 3, in += 3) {
    const uint8_t first = in[0];
    out[0] = in[2];
    out[1] = in[1];
    out[2] = first;
  }
}

// Output grows by four bytes for every three read, so the two buffers must not overlap.
void SwapRGB3Alpha(uint8_t* out, const uint8_t* in, const uint8_t* alpha, int32_t columns) {
  for (int32_t x = 0; x < columns; ++x, out += 4, in += 3) {
    out[0] = in[2];
    out[1] = in[1];
    out[2] = in[0];
    out[3] = alpha[x];
  }
}

void SwapRGB3Opaque(uint8_t* out, const uint8_t* in, int32_t columns) {
  for (int32_t x = 0; x < columns; ++x, out += 4, in += 3) {
    out[0] = in[2];
    out[1] = in[1];
    out[2] = in[0];
    out[3] = 255;
  }
}

// Carries the fourth byte over unchanged and, like SwapRGB3, also works in place.
void SwapRGB4(uint8_t* out, const uint8_t* in, int32_t columns) {
  for (int32_t x = 0; x < columns; ++x, out += 4, in += 4) {
    const uint8_t first = in[0];
    out[0] = in[2];
    out[1] = in[1];
    out[2] = first;
    out[3] = in[3];
  }
}
