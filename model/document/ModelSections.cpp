/*
 * Reads and writes the sections of a model record through pairs of functions that
 * DefaultModelSectionOps hands out by section. The time base and render settings are not
 * interpreted: a read keeps their values in order in a HeldSection on the model, and a write
 * replays that list or, if nothing was read, writes defaults. The picture is kept as a memory
 * handle on the model instead. Readers and writers return 0 on success and non-zero on failure.
 */
#include "model/document/ModelSections.h"

#include <cstring>

#include "core/LinkStream.h"
#include "model/document/CGModel.h"
#include "model/objects/CGObj.h"
#include "model/editing/CWorkPlane.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/Stream.h"

namespace {

// The section functions use the result without a null check, so the object they are given must be
// a CGModel.
CGModel* AsModel(CObject* model) { return dynamic_cast<CGModel*>(model); }

// Returns 1 so that a reader can post the error and fail in a single statement.
int32_t PostBadSection() {
  ErrRecord record{kSevError, kLinkErrNode, kLinkErrNode, 0, nullptr, 0};
  ErrSet(kErrStreamFormat, &record);
  return 1;
}

// Stored lengths are checked against this before memory is set aside, so a damaged count fails
// early instead of causing a huge allocation.
int64_t RemainingInput() {
  const int32_t stream = GetInputStream();
  return GetStreamLength(stream) - GetStreamPosition(stream);
}

// ---- Values read and written in order ----

int32_t ReadHeldLongs(HeldSection& section, int32_t count, int32_t* out = nullptr) {
  // Values read before a failure stay in the section, which is why callers fill a local one and
  // drop it on error.
  for (int32_t i = 0; i < count; ++i) {
    int32_t v = 0;
    if (ReadLongs(&v, 1) != 0) return 1;
    section.values.push_back({'l', v, 0.0, {}});
    if (out != nullptr) out[i] = v;
  }
  return 0;
}

int32_t ReadHeldReals(HeldSection& section, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    double v = 0.0;
    if (ReadReals(&v, 1) != 0) return 1;
    section.values.push_back({'r', 0, v, {}});
  }
  return 0;
}

// A long length, then that many bytes: kept as a string ('s') or a block ('b').
int32_t ReadHeldBytes(HeldSection& section, char kind) {
  int32_t length = 0;
  if (ReadLongs(&length, 1) != 0) return 1;
  if (length < 0 || length > RemainingInput()) return PostBadSection();
  std::string bytes(static_cast<size_t>(length), '\0');
  if (length > 0 && ReadBytes(bytes.data(), length) != 0) return 1;
  section.values.push_back({kind, length, 0.0, std::move(bytes)});
  return 0;
}

// Replays the values in stored order. Strings and blocks share one form, and their length is taken
// from the bytes held, not from the integer field.
int32_t WriteHeld(const HeldSection& section) {
  for (const HeldSection::Value& v : section.values) {
    int32_t failed = 0;
    if (v.kind == 'l') {
      failed = WriteLongs(&v.integer, 1);
    } else if (v.kind == 'r') {
      failed = WriteReals(&v.real, 1);
    } else {
      const auto length = static_cast<int32_t>(v.bytes.size());
      failed = WriteLongs(&length, 1);
      if (failed == 0 && length > 0) failed = WriteBytes(v.bytes.data(), length);
    }
    if (failed != 0) return 1;
  }
  return 0;
}

// ---- Time base ----

int32_t WriteTimeBase(CObject* m) {
  const HeldSection& held = AsModel(m)->heldSections.timeBase;
  if (held.held) return WriteHeld(held);
  // Defaults follow the current layout, six reals and then four longs including the preview rate,
  // just as a held section would be written.
  const double times[6] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
  const int32_t scalars[4] = {30, 30, 1, 0};  // frames per second, preview rate, frames, play once
  return WriteReals(times, 6) != 0 || WriteLongs(scalars, 4) != 0 ? 1 : 0;
}

int32_t ReadTimeBase(CObject* m, int32_t version) {
  HeldSection section;
  if (ReadHeldReals(section, 6) != 0 || ReadHeldLongs(section, 1) != 0) return 1;
  if (version >= kTimeBasePreviewRateFrom) {
    if (ReadHeldLongs(section, 1) != 0) return 1;
  } else {
    // Older documents have no preview rate, so 30 is put in its place. The section then holds ten
    // values in the current order, and the next write uses the newer layout.
    section.values.push_back({'l', 30, 0.0, {}});
  }
  // The playback mode is a short stored widened: keep what the field can hold.
  int32_t tail[2] = {};
  if (ReadHeldLongs(section, 2, tail) != 0) return 1;
  // The last value pushed is the playback mode. A stored 65537, for example, is kept as 1.
  section.values.back().integer = static_cast<int16_t>(tail[1]);
  section.held = true;
  // Handed to the model only after every read has succeeded, so a failed read leaves the earlier
  // section untouched.
  AsModel(m)->heldSections.timeBase = std::move(section);
  return 0;
}

// ---- Picture ----

int32_t WritePicture(CObject* m) {
  CGModel* model = AsModel(m);
  const int32_t size = model->picture != 0 ? MemHandleSize(model->picture) : 0;
  if (WriteLongs(&size, 1) != 0) return 1;
  // Without a picture the section is just the zero count.
  if (size <= 0) return 0;
  const void* bytes = MemHandleLock(model->picture);
  const int32_t failed = WriteBytes(bytes, size);
  MemHandleUnlock(model->picture);
  return failed;
}

// Both picture forms (before and from 0x2018) hold a long byte count and the bytes.
// A document older than 0x2020 uses the picture it holds.
int32_t ReadPicture(CObject* m, int32_t) {
  CGModel* model = AsModel(m);
  MemHandle h = 0;
  if (OldReadMPixMap(&h) != 0) return 1;
  model->usePicture = h != 0 ? 1 : 0;
  // An empty section turns the picture off but leaves a handle the model already holds in place.
  if (h == 0) return 0;
  // The model owns its picture, so the old handle is released before the new one takes over, and
  // only after the read has succeeded.
  if (model->picture != 0) MemHandleRelease(model->picture);
  model->picture = h;
  return 0;
}

// ---- Render settings ----

int32_t WriteRenderSettings(CObject* m) {
  const HeldSection& held = AsModel(m)->heldSections.renderSettings;
  if (held.held) return WriteHeld(held);
  // Two zero lengths, which read back as two empty blocks.
  const int32_t none[2] = {0, 0};
  return WriteLongs(none, 2);
}

int32_t ReadRenderSettings(CObject* m, int32_t) {
  HeldSection section;
  // The two blocks are read in the order they are stored; each brings its own length, so either
  // may be empty.
  if (ReadHeldBytes(section, 'b') != 0 || ReadHeldBytes(section, 'b') != 0) return 1;
  section.held = true;
  AsModel(m)->heldSections.renderSettings = std::move(section);
  return 0;
}

const ModelSectionOps kTimeBaseOps = {WriteTimeBase, ReadTimeBase};
const ModelSectionOps kWorkPlaneOps = {WriteModelWorkPlane, ReadModelWorkPlane};
const ModelSectionOps kPictureOps = {WritePicture, ReadPicture};
const ModelSectionOps kLayersOps = {LayerListWrite, LayerListRead};
const ModelSectionOps kRenderSettingsOps = {WriteRenderSettings, ReadRenderSettings};
const ModelSectionOps kWatchLinksOps = {WriteWatchLinks, ReadWatchLinks};

}  // namespace

// On success the handle in out belongs to the caller. It is 0 after a failure and also for an
// empty picture, so only the return value tells the two apart.
int32_t OldReadMPixMap(MemHandle* out) {
  *out = 0;
  int32_t size = 0;
  if (ReadLongs(&size, 1) != 0) return 1;
  if (size < 0 || size > RemainingInput()) return PostBadSection();
  if (size == 0) return 0;
  const MemHandle h = MemNewHandle(size);
  if (h == 0) return 1;
  const int32_t failed = ReadBytes(MemHandleLock(h), size);
  MemHandleUnlock(h);
  // After a short read the new handle has no other owner, so it is released here.
  if (failed != 0) {
    MemHandleRelease(h);
    return 1;
  }
  *out = h;
  return 0;
}

// The tables are constants that last for the whole run, so callers may keep the pointer. Sections
// without a table give null, which callers must check for.
const ModelSectionOps* DefaultModelSectionOps(ModelSection section) {
  switch (section) {
    case kSectionTimeBase: return &kTimeBaseOps;
    case kSectionWorkPlane: return &kWorkPlaneOps;
    case kSectionPicture: return &kPictureOps;
    case kSectionLayers: return &kLayersOps;
    case kSectionRenderSettings: return &kRenderSettingsOps;
    case kSectionWatchLinks: return &kWatchLinksOps;
    default: return nullptr;
  }
}
