#pragma once
// What the mesh records share when they are read: the room left in the input stream
// and the report of a damaged record, and the key a point attribute sets at the
// current time.

#include <cstdint>

class DDNode;

// Whether the input stream still holds `bytes` (none is ever negative).
bool MeshStreamHolds(int64_t bytes);
// Posts the stream's bad-data error (class 18).
void PostBadMeshStream();
// The animation keys the point attribute at the current time, when animation is there.
void AutoKeyPoint(DDNode* object, const int32_t* key, const void* value, int32_t qualifier);
