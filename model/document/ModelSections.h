#pragma once
// The sections of the model record whose owners are not there yet (time base,
// picture, render settings); the working plane's is written by the plane itself
// (CWorkPlane.h). Each is written
// and read in its stored layout; what a read finds is kept with the model, so a
// document read back writes the same bytes, and a model that never read one
// writes the owner's default contents. An owner takes its section over by
// installing its ModelSectionOps (ModelHost.h); these are used only while none is.
//
// Stored layouts (longs 32-bit, reals 64-bit, strings a long length and the bytes):
//   time base       six reals (current, latest, start, end, view start, view end),
//                   four longs (frames per second, preview rate, time mode,
//                   playback mode); the preview rate only from 0x2022
//   working plane   nine reals: horizontal axis, vertical axis, origin
//   picture         long n, then n bytes of the picture handle (0: none)
//   render settings two blocks (global settings, renderer settings), each a long
//                   n and n bytes

#include <cstdint>
#include <string>
#include <vector>

#include "model/objects/Layers.h"
#include "model/services/ModelHost.h"
#include "model/views/WatchLinks.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/ObjectRegistry.h"

class CGModel;

// A section's values in order, written back with the same typed calls.
struct HeldSection {
  struct Value {
    char kind;  // 'l' long, 'r' real, 's' string, 'b' bytes
    int32_t integer = 0;
    double real = 0.0;
    std::string bytes;
  };
  bool held = false;
  std::vector<Value> values;
};

struct ModelHeldSections {
  HeldSection timeBase;
  HeldSection renderSettings;
  // The sections whose owners are here: the layers (Layers.h) and the watch links
  // (WatchLinks.h).
  std::vector<CLayer> layers;
  WatchLinkList watchLinks;
};

// The reader and writer of a section while no other is installed: the stand-in, or
// the owner where it is part of the model (layers, watch links); null for the
// renderer list, which the model writes itself.
const ModelSectionOps* DefaultModelSectionOps(ModelSection section);

// The picture of documents before 0x2018 (the model's backdrop and the old views'
// pictures): a long byte count, then the picture's bytes. 0 with the picture (0 for
// none) in *out; non-zero with an error pending (a count past the stream's end is
// damage).
int32_t OldReadMPixMap(MemHandle* out);

inline constexpr int32_t kTimeBasePreviewRateFrom = 0x2022;
inline constexpr int32_t kWatchLinkUpFrom = 0x2016;
inline constexpr int32_t kModelMxfPictureFrom = 0x2018;
inline constexpr int32_t kMaxStoredLayers = 1000000;
inline constexpr int32_t kMaxStoredWatchLinks = 1000000;
