/*
 * Carries one track record over the system clipboard as a block of private data and a text line
 * whose first four bytes are the type tag. Copying writes the record to a memory stream and moves
 * its bytes into a clipboard block. Pasting reads the tag first, makes an empty track of that kind
 * and lets it read the private data as its input stream. The current streams are shared state, so
 * each swap here is undone after the callback returns.
 */
#include "anim/TrackClipboard.h"

#include <cstring>

#include "anim/AnimErrors.h"
#include "core/ClassTable.h"
#include "core/GlobVars.h"
#include "core/LinkClipboard.h"
#include "core/LinkStream.h"
#include "model/document/ModelNotes.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/Stream.h"

namespace {

// Moveable and shareable, as the clipboard wants its blocks.
constexpr int32_t kClipBlockFlags = 0x42;

// The block belongs to the caller until the clipboard takes it. With terminate it is one byte
// longer than the data; a length of zero skips the copy. A failed allocation gives 0.
MemHandle BlockOf(const void* bytes, int32_t length, bool terminate) {
  const MemHandle h = MemGlobalAlloc(kClipBlockFlags, length + (terminate ? 1 : 0));
  if (h == 0) return 0;
  if (length > 0) std::memcpy(MemHandleDref(h), bytes, static_cast<size_t>(length));
  return h;
}

}  // namespace

std::string MakeClipText(TypeTag tag, const char* displayName, const char* name) {
  std::string text;
  // The high byte goes first: 0x54524B43 gives the letters TRKC, and ClipboardProgramType puts
  // them together in the same order.
  for (int shift = 24; shift >= 0; shift -= 8) text.push_back(static_cast<char>((tag >> shift) & 0xFF));
  text += ':';
  text += std::string(displayName != nullptr ? displayName : "").substr(0, 251);
  if (text.size() > 252) text.resize(253);
  const std::string own = name != nullptr ? name : "";
  // With a display name of 10 characters the text has 15 here, so a name of up to 237 still fits;
  // a longer one is left out whole rather than cut.
  if (text.size() + own.size() < 253) text += ":" + own;
  return text + "\r\n";
}

TypeTag ClipboardProgramType() {
  const LinkClipboardOps* ops = GetLinkClipboardOps();
  if (ops == nullptr || GetClipFormat() == 0) return 0;
  TypeTag tag = 0;
  if (ops->open(ops->context) == 0) return 0;
  // Other programs put text there too, so the private format must be present before the first
  // letters count as a tag.
  if (ops->isFormatAvailable(ops->context, GetClipFormat()) != 0) {
    const MemHandle h = ops->getData(ops->context, kClipFormatText);
    if (h != 0 && MemHandleSize(h) >= 4) {
      const auto* c = static_cast<const unsigned char*>(MemHandleDref(h));
      // A line shorter than a tag names nothing.
      if (c[0] != 0 && c[1] != 0 && c[2] != 0 && c[3] != 0)
        tag = (static_cast<TypeTag>(c[0]) << 24) | (static_cast<TypeTag>(c[1]) << 16) |
              (static_cast<TypeTag>(c[2]) << 8) | c[3];
    }
  }
  ops->close(ops->context);
  return tag;
}

bool ClipboardHasTrack() {
  const TypeTag tag = ClipboardProgramType();
  for (const TypeTag kind : {kTagTrack, kTagCoordTrack, kTagOrientTrack, kTagBoolTrack, kTagColorTrack, kTagStepTrack})
    if (tag == kind) return true;
  return false;
}

int32_t PutRecordOnClipboard(int32_t (*write)(void* context), void* context, const std::string& text) {
  const LinkClipboardOps* ops = GetLinkClipboardOps();
  const int32_t stream = NewStream(kStreamMemory);
  if (stream == -1 || ops == nullptr) {
    if (stream != -1) ReleaseStream(stream);
    PostAnimError(kAnimErrNoClipStream);
    return 0;
  }
  const int32_t previous = SetOutputStream(stream);
  const int32_t failed = write(context);
  SetOutputStream(previous);
  ErrRecord record{};
  int32_t done = 0;
  if (failed == 0 && ErrGet(kErrStreamIO, &record) == 0) {
    int32_t length = 0;
    // Both blocks are filled before the clipboard is opened, so a failed write or allocation
    // leaves its old contents in place.
    const uint8_t* bytes = GetStreamData(stream, &length);
    const MemHandle data = BlockOf(bytes, length, false);
    const MemHandle line = BlockOf(text.data(), static_cast<int32_t>(text.size()), true);
    if (data != 0 && line != 0 && ops->open(ops->context) != 0) {
      ops->empty(ops->context);
      // A block that setData accepts belongs to the clipboard; one it refuses is still ours to
      // free.
      if (ops->setData(ops->context, GetClipFormat(), data) == 0) MemGlobalFree(data);
      if (ops->setData(ops->context, kClipFormatText, line) == 0) MemGlobalFree(line);
      ops->close(ops->context);
      done = 1;
    } else {
      if (data != 0) MemGlobalFree(data);
      if (line != 0) MemGlobalFree(line);
    }
  }
  ReleaseStream(stream);
  if (done == 0) PostAnimError(kAnimErrNoClipStream);
  return done;
}

int32_t ReadClipboardRecord(int32_t (*read)(void* context), void* context) {
  const LinkClipboardOps* ops = GetLinkClipboardOps();
  if (ops == nullptr || GetClipFormat() == 0 || ops->open(ops->context) == 0) return 0;
  const MemHandle data = ops->getData(ops->context, GetClipFormat());
  const int32_t length = data != 0 ? MemHandleSize(data) : 0;
  // The copy lets read run after the clipboard is closed again.
  const MemHandle copy = length > 0 ? MemHandleClone(data) : 0;
  ops->close(ops->context);
  if (copy == 0) return 0;
  const int32_t stream = NewStream(kStreamMemory);
  if (stream == -1) {
    MemHandleRelease(copy);
    return 0;
  }
  SetStreamBuffer(stream, copy);
  SetStreamLength(stream, length);
  const int32_t previous = SetInputStream(stream);
  // Adding one keeps 0 free for no data: a read that answers 0 comes back as 1, which
  // ReadClipboardTrack takes as success.
  const int32_t answer = read(context) + 1;
  SetInputStream(previous);
  ReleaseStream(stream);
  return answer;
}

Track* ReadClipboardTrack() {
  const TypeTag tag = ClipboardProgramType();
  TypeTag kind = 0;
  for (const TypeTag k : {kTagTrack, kTagCoordTrack, kTagOrientTrack, kTagStepTrack, kTagBoolTrack, kTagColorTrack})
    if (tag == k) kind = k;
  Track* track = kind != 0 ? MakeTrackByTag(kind) : nullptr;
  if (track == nullptr) {
    PostAnimError(kAnimErrNoClipTrack);
    return nullptr;
  }
  track->InitTrack(0, 0, -1);
  const int32_t read = ReadClipboardRecord(
      [](void* context) { return static_cast<Track*>(context)->Read(kLinkStreamVersion); }, track);
  // No data, or data that is not a whole track record.
  if (read != 1) {
    track->Delete();
    if (read > 1) PostAnimError(kAnimErrNoClipTrack);
    return nullptr;
  }
  return track;
}

int32_t Track::CopySelectionToClipboard() {
  // With both selection times negative CopyTimeRange clones the whole track. Either way the range
  // is a temporary, deleted below once its record has been written.
  Track* range = CopyTimeRange(selStart, selEnd);
  if (range == nullptr) {
    PostAnimError(kAnimErrNoClipStream);
    return 0;
  }
  char display[256] = {};
  LoadShortString(NameStringId(), display);
  const int32_t done = PutRecordOnClipboard(
      [](void* context) { return static_cast<Track*>(context)->Write(1); }, range,
      MakeClipText(GetTag(), display, display));
  range->Delete();
  return done;
}
