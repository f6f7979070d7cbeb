/*
 * Streams a matrix shape as two longs, rows before columns. A failed read leaves the old shape,
 * and setup goes back to 4 by 4.
 */
#include "script/DDMat.h"

#include "platform/korvath/Stream.h"

TypeTag DDMat::GetTag() const { return kTagDDMat; }
CObject* DDMat::Clone() const { return CloneEntryAs(*this); }
int32_t DDMat::DefaultKind() const { return kDictMat; }
void DDMat::SetupClassData() {
  rows = 4;
  columns = 4;
}

int32_t DDMat::WriteClassData() {
  int32_t shape[2] = {rows, columns};
  return WriteLongs(shape, 2);
}

int32_t DDMat::ReadClassData() {
  int32_t shape[2] = {0, 0};
  if (ReadLongs(shape, 2) != 0) return 1;
  rows = shape[0];
  columns = shape[1];
  return 0;
}
