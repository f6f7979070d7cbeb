#pragma once
// The outline list model: a named-item list whose items are rows with a depth, an
// expansion kind and a shown flag, in outline order (a row's descendants are the
// rows after it that are deeper, up to the next row that is not). It expands and
// collapses runs of deeper rows, counts and finds shown rows, and keeps the top row
// and the horizontal offset of the list that shows it.
#include <cstdint>

#include "core/CNamedList.h"

class HierRow;


// Scroll kinds: line back, page back, line forward, page forward, thumb.
inline constexpr int32_t kScrollKindLineBack = 0;
inline constexpr int32_t kScrollKindPageBack = 1;
inline constexpr int32_t kScrollKindLineForward = 2;
inline constexpr int32_t kScrollKindPageForward = 3;
inline constexpr int32_t kScrollKindThumb = 4;

class COutlineList : public CNamedList {
 public:
  void InitOutline(int16_t variableIndex);
  // The row at the 1-based list index, null outside the list.
  HierRow* RowAt(int32_t i) const;
  void AppendRow(HierRow* row);

  void Expand(int32_t i);
  void ExpandAll(int32_t i);
  void Collapse(int32_t i);
  void CollapseAll(int32_t i);
  // Kind 0: Collapse; kind 1: Expand; answers the row's kind before.
  int32_t ToggleExpansion(int32_t i);
  void ToggleExpansionAll(int32_t i);
  int32_t MaxDepth() const;
  int32_t CountShownFrom(int32_t i) const;
  HierRow* GetNthShown(int32_t n) const;
  int32_t IndexOfNthShown(int32_t n) const;
  int32_t CountShownUpTo(int32_t i) const;
  int32_t IndexOfNthShownFromTop(int32_t n) const;
  int32_t CountDescendants(int32_t i) const;
  // Row i takes `show` (a filtered-out row stays hidden); its descendants follow
  // their own rows' expansion. i ends on the last row of the run.
  void ShowRun(int32_t* i, int32_t show);
  // Top row += n, kept within 1..count; true when it had to be clamped.
  bool ScrollBy(int32_t n);
  bool ScrollVertical(int32_t page, int32_t kind, double fraction);
  bool ScrollHorizontal(int32_t page, int32_t kind, double fraction);
  int32_t SetTopToItem(const HierRow* item);
  HierRow* GetTopItem() const { return RowAt(topRow); }
  void SetTopRow(int32_t n) { topRow = n < 1 ? 1 : n; }
  int32_t GetTopRow() const { return topRow; }
  void SetWidth(int32_t w) { width = w < 1 ? 1 : w; }
  int32_t GetWidth() const { return width; }
  void SetHorizontalOffset(int32_t x) { offset = x < 1 ? 1 : x; }
  int32_t GetHorizontalOffset() const { return offset; }

  int32_t topRow = 1;
  int32_t offset = 1;
  int32_t width = 0;

 private:
  void HideDescendants(int32_t i);
};

COutlineList* NewOutline(int16_t variableIndex);
