#pragma once
// The rows of an outline: a depth, an expansion kind (0 expanded, 1 collapsed with
// hidden deeper rows, 2 leaf) and a shown flag, with the display text as the row's
// name. A score row adds the object, attribute and point index it stands for, and
// where the hierarchy list last drew its expand triangle.
#include <cstdint>

#include "core/NamedObject.h"

inline constexpr TypeTag kTagHierRow = MakeTag("HNOB");
inline constexpr TypeTag kTagHierObjRow = MakeTag("HNEH");

inline constexpr int32_t kRowExpanded = 0;
inline constexpr int32_t kRowCollapsed = 1;
inline constexpr int32_t kRowLeaf = 2;

class HierRow : public NamedObject {
 public:
  TypeTag GetTag() const override;
  CObject* Clone() const override;

  virtual void InitRow();
  // Depth 0 also shows the row.
  virtual void SetDepth(int32_t value);
  int32_t GetDepth() const { return depth; }
  void SetRowKind(int32_t value) { kind = value; }
  int32_t GetRowKind() const { return kind; }
  void SetFilterable(int32_t on) { filterable = on; }
  int32_t GetFilterable() const { return filterable; }
  void SetFilteredOut(int32_t on) { filteredOut = on; }
  int32_t GetFilteredOut() const { return filteredOut; }
  void SetShown(int32_t on) { shown = on; }
  int32_t GetShown() const { return shown; }
  void SetRowFlags(int32_t value) { flags = value; }
  int32_t GetRowFlags() const { return flags; }
  void SetWholeAttribute(int32_t on) { wholeAttribute = on; }
  int32_t GetWholeAttribute() const { return wholeAttribute; }

  int32_t depth = 0;
  int32_t kind = kRowLeaf;
  int32_t shown = 1;
  int32_t flags = 0;
  int32_t filterable = 0;
  int32_t filteredOut = 0;
  int32_t wholeAttribute = 0;
};

class HierObjRow : public HierRow {
 public:
  TypeTag GetTag() const override;
  CObject* Clone() const override;

  virtual void InitHierRow();
  void SetRowObject(CObject* value) { object = value; }
  CObject* GetRowObject() const { return object; }
  void SetRowAttribute(const int32_t* key) {
    attribute[0] = key[0];
    attribute[1] = key[1];
  }
  void GetRowAttribute(int32_t* key) const {
    key[0] = attribute[0];
    key[1] = attribute[1];
  }
  void SetRowRect(const int32_t* r) {
    for (int32_t i = 0; i < 4; ++i) rect[i] = r[i];
  }
  void GetRowRect(int32_t* r) const {
    for (int32_t i = 0; i < 4; ++i) r[i] = rect[i];
  }
  int32_t GetRowIndex() const { return index; }
  void SetRowIndex(int32_t value) { index = value; }

  CObject* object = nullptr;  // not owned
  int32_t attribute[2] = {0, 0};
  int32_t index = -1;
  int32_t rect[4] = {0, 0, 0, 0};  // left, top, right, bottom
};

HierObjRow* NewHierObjRow();
