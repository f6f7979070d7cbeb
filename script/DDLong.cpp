/*
 * Streams an integer range as two longs, minimum first. Reading goes through a local pair, so a
 * failed read leaves the old range in place.
 */
#include "script/DDLong.h"

#include "platform/korvath/Stream.h"

TypeTag DDLong::GetTag() const { return kTagDDLong; }
CObject* DDLong::Clone() const { return CloneEntryAs(*this); }
int32_t DDLong::DefaultKind() const { return kDictLong; }
void DDLong::SetupClassData() {
  minimum = 0;
  maximum = 0;
}

int32_t DDLong::WriteClassData() {
  int32_t range[2] = {minimum, maximum};
  return WriteLongs(range, 2);
}

int32_t DDLong::ReadClassData() {
  int32_t range[2] = {0, 0};
  if (ReadLongs(range, 2) != 0) return 1;
  minimum = range[0];
  maximum = range[1];
  return 0;
}
