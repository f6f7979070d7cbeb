#pragma once
// The record every geometric object writes first inside its link-stream node: unit
// triple, local matrix, material reference, link flags, display word, view-root
// reference, name, lock flags and transform ranges, then the fields later versions
// added (layer id, behaviour, reference id, property list). The writer always writes
// all of them; the reader skips what the stream's version lacks.

#include <cstdint>

class CGObj;

// Version gates of the record.
inline constexpr int32_t kObjRecordRenderLevelAfter = 0x2000;  // above: renderLevel in the display word
inline constexpr int32_t kObjRecordLayerFrom = 0x2002;
inline constexpr int32_t kObjRecordBehaviourFrom = 0x2004;
inline constexpr int32_t kObjRecordRefIdFrom = 0x200D;
inline constexpr int32_t kObjRecordPropertiesFrom = 0x2101;
// The render level objects of the oldest streams get (shade).
inline constexpr int32_t kObjRecordOldRenderLevel = 0x80;
// The longest name the record hands to SetName.
inline constexpr int32_t kObjRecordNameMax = 64;

// 0, or non-zero with the stream's error pending.
int32_t WriteObjectRecord(CGObj* object, int32_t mode);
// Mode non-zero (a paste) puts the object on the current layer whatever the record
// says. 0, or non-zero with the stream's error pending.
int32_t ReadObjectRecord(CGObj* object, int32_t mode);
