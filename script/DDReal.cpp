/*
 * Streams a range of two doubles, minimum first. Reading goes through a local pair, so a failed
 * read leaves the old range in place.
 */
#include "script/DDReal.h"

#include "platform/korvath/Stream.h"

TypeTag DDReal::GetTag() const { return kTagDDReal; }
CObject* DDReal::Clone() const { return CloneEntryAs(*this); }
int32_t DDReal::DefaultKind() const { return kDictReal; }
void DDReal::SetupClassData() {
  minimum = 0.0;
  maximum = 0.0;
}

int32_t DDReal::WriteClassData() {
  double range[2] = {minimum, maximum};
  return WriteReals(range, 2);
}

int32_t DDReal::ReadClassData() {
  double range[2] = {0.0, 0.0};
  if (ReadReals(range, 2) != 0) return 1;
  minimum = range[0];
  maximum = range[1];
  return 0;
}
