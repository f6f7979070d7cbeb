/*
 * Sets the starting state of outline rows and creates score rows; a new row is a shown leaf at
 * depth 0 that stands for no object.
 */
#include "ui/HierRow.h"

TypeTag HierRow::GetTag() const { return kTagHierRow; }

CObject* HierRow::Clone() const { return CloneNamedAs(*this); }

void HierRow::InitRow() {
  kind = kRowLeaf;
  shown = 1;
  depth = 0;
  flags = filterable = filteredOut = wholeAttribute = 0;
}

void HierRow::SetDepth(int32_t value) {
  depth = value;
  if (value == 0) shown = 1;
}

TypeTag HierObjRow::GetTag() const { return kTagHierObjRow; }

CObject* HierObjRow::Clone() const { return CloneNamedAs(*this); }

void HierObjRow::InitHierRow() {
  object = nullptr;
  attribute[0] = attribute[1] = 0;
  for (int32_t& r : rect) r = 0;
  index = -1;
}

HierObjRow* NewHierObjRow() {
  auto* row = CObject::New<HierObjRow>();
  if (row == nullptr) return nullptr;
  row->InitName();
  row->InitRow();
  // InitHierRow resets only the score row's own fields, so InitRow must run as well.
  row->InitHierRow();
  return row;
}
