/*
 * Writes a four-byte tag and detects it on reading, rewinding on a mismatch.
 */
#include "core/BaseStateOwner.h"

#include "platform/korvath/Stream.h"

int32_t WriteBaseStateTag() {
  const auto tag = static_cast<int32_t>(kTagBaseShape);
  return WriteLongs(&tag, 1) != 0 ? 1 : 0;
}

int32_t ReadBaseStateTag(bool* follows) {
  *follows = false;
  const int32_t stream = GetInputStream();
  if (stream < 0) return 0;
  const int64_t at = GetStreamPosition(stream);
  // Too few bytes left for a tag means that none follows, which is not an error.
  if (GetStreamLength(stream) - at < 4) return 0;
  int32_t tag = 0;
  if (ReadLongs(&tag, 1) != 0) return 1;
  if (tag == static_cast<int32_t>(kTagBaseShape)) {
    *follows = true;
    return 0;
  }
  return SetStreamPosition(stream, at) != 0 ? 1 : 0;
}
