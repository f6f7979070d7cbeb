#pragma once
// The hierarchical list: an owner-drawn list box showing the shown rows of an
// outline from its top row, each indented by its depth with an expand triangle. A
// click on a row's text selects it (change code 201); a click on its triangle or a
// double click toggles it (202), with F3 held the whole subtree (203).
#include <cstdint>

#include "ui/EControl.h"

class COutlineList;

inline constexpr TypeTag kTagEHierList = MakeTag("EHLS");

inline constexpr int32_t kHierRowChosen = 201;
inline constexpr int32_t kHierRowToggled = 202;
inline constexpr int32_t kHierRowToggledAll = 203;

class EHierList : public EControl {
 public:
  TypeTag GetTag() const override;
  void BuildFromTemplate(LnkTmplt* item, EWindow* parentInstance, EWindow* container, EWindow* previous) override;
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  void DoControlNotify(int32_t code) override;
  int16_t GetValue() override;
  void SetValue(int16_t value) override;

  void ShowOutline(COutlineList* shown);
  int32_t GetVisibleRows() const { return visibleRows; }
  void RecountVisibleRows();
  void SetBoxPosition(int32_t n) { boxPosition = n; }
  int32_t GetBoxPosition() const { return boxPosition; }
  COutlineList* GetOutline() const { return outline; }
  // Draws one row of the box (the parent hands its WM_DRAWITEM here).
  void DrawItem(const DRAWITEMSTRUCT& item);

  int32_t visibleRows = 1;
  int32_t rowsShown = 0;
  int32_t boxPosition = 0;
  int32_t rowHeight = 1;
  COutlineList* outline = nullptr;  // not owned
  int32_t pressX = -1, pressY = -1;
};

// The row height of the hierarchy list: the interface font's height and leading.
int32_t HierListRowHeight();
