#pragma once
// The object properties that hold an object's transform, as tracks and keys name
// them: kind 15 (an object property) with these ids.
#include <cstdint>

inline constexpr int32_t kTransformAttrKind = 15;
inline constexpr int32_t kScaleAttrId = 2561;
inline constexpr int32_t kRotationAttrId = 2565;
inline constexpr int32_t kPositionAttrId = 2569;
