#pragma once
// The Windows metafile reader: walks the records of a metafile (with or without the
// placeable header), keeps the state that positions geometry (window and viewport
// extents, the current point, the last font) and turns the drawing records into
// calls of the current driver table: straight paths, ellipses, rectangles and arcs.
// A scaled coordinate (x', y') becomes the page point (x' x 0.013888, -y' x
// 0.013888, 0).

#include <cstddef>
#include <cstdint>

#include "core/DriverTable.h"

// Text records go to 3D text through this sink: the last font's face name, the text
// size, the mapped point and the text. Without a sink text is read and passed over.
using MetafileTextSink = void (*)(const char* face, double size, const Point3& at, const char* text);
MetafileTextSink SetMetafileTextSink(MetafileTextSink sink);

// The ReadFile entry of the metafile builder table: a file that cannot be opened
// gives nothing and no message.
int32_t ImportMetafile(const char* fileName);
// Reads a metafile held in memory.
void ReadMetafile(const uint8_t* bytes, size_t size);
