/*
 * Keeps a tree as a flat list in which depth alone tells parent from child: a walk forward from a
 * row meets its descendants until a row is no deeper. Expanding and collapsing change a row's kind
 * and then rewrite the shown flags of the run below it. Scrolling counts in shown rows and
 * converts the result back to a list index, because topRow is an index that counts hidden rows
 * too. Indices start at 1, and the null that RowAt gives past the end is what stops the loops.
 */
#include "ui/COutlineList.h"

#include <algorithm>
#include <cmath>

#include "ui/HierRow.h"

void COutlineList::InitOutline(int16_t variableIndex) {
  InitNamedList(variableIndex);
  width = 0;
  topRow = 1;
  offset = 1;
}

// An item that is not a HierRow also gives null, so the walking loops stop there as they do at the
// end of the list.
HierRow* COutlineList::RowAt(int32_t i) const {
  if (i < 1 || i > PtrListCount(this)) return nullptr;
  return dynamic_cast<HierRow*>(static_cast<CObject*>(CListGetAt(this, i)));
}

void COutlineList::AppendRow(HierRow* row) {
  // A nonzero answer from CListAppend deletes the row here, so the caller must not count on its
  // pointer after the call.
  if (row != nullptr && CListAppend(this, row) != 0) row->Delete();
}

void COutlineList::HideDescendants(int32_t i) {
  const HierRow* r = RowAt(i);
  if (r == nullptr) return;
  for (int32_t j = i + 1; HierRow* d = RowAt(j); ++j) {
    if (d->depth <= r->depth) break;
    // Only the flag is cleared. The kinds of nested rows stay, so a later Expand brings the run
    // back as it was open before.
    d->shown = 0;
    if (current == d) current = nullptr;
  }
}

void COutlineList::ShowRun(int32_t* i, int32_t show) {
  HierRow* r = RowAt(*i);
  if (r == nullptr) return;
  r->shown = show != 0 && r->filteredOut == 0 ? 1 : 0;
  if (show == 0 && current == r) current = nullptr;
  int32_t j = *i + 1;
  while (HierRow* d = RowAt(j)) {
    // The recursive call leaves j on the last row of the child's run, so this loop meets direct
    // children only. With depths 0, 1, 2, 1 and a start at row 1, it handles row 2 (which takes
    // row 3 along) and row 4, and *i ends at 4.
    if (d->depth <= r->depth) break;
    // A child shows when its parent's run shows; its own run follows its own kind.
    ShowRun(&j, show != 0 && r->kind == kRowExpanded && r->shown != 0 ? 1 : 0);
    ++j;
  }
  *i = j - 1;
}

void COutlineList::Expand(int32_t i) {
  HierRow* r = RowAt(i);
  if (r == nullptr || r->kind != kRowCollapsed) return;
  r->kind = kRowExpanded;
  int32_t j = i;
  // A row inside a collapsed parent is itself hidden; passing its own flag on keeps its
  // descendants hidden while its kind still changes. ShowRun moves the index it is given, hence
  // the copy j.
  const int32_t wasShown = r->shown;
  ShowRun(&j, wasShown);
  r->shown = wasShown;
}

void COutlineList::ExpandAll(int32_t i) {
  const HierRow* r = RowAt(i);
  if (r == nullptr) return;
  // Expanding alters kinds and flags but not depths, so the count holds for the whole loop.
  const int32_t n = CountDescendants(i);
  // Parents first, so that each child is shown before its own run opens.
  for (int32_t j = i; j <= i + n; ++j) Expand(j);
}

void COutlineList::Collapse(int32_t i) {
  HierRow* r = RowAt(i);
  if (r == nullptr || r->kind != kRowExpanded) return;
  r->kind = kRowCollapsed;
  HideDescendants(i);
}

void COutlineList::CollapseAll(int32_t i) {
  const int32_t n = CountDescendants(i);
  // Every row of the run is collapsed, not just row i, so reopening row i later shows its direct
  // children alone.
  for (int32_t j = i + n; j >= i; --j) Collapse(j);
}

int32_t COutlineList::ToggleExpansion(int32_t i) {
  const HierRow* r = RowAt(i);
  if (r == nullptr) return -1;
  const int32_t kind = r->kind;
  if (kind == kRowExpanded) Collapse(i);
  else if (kind == kRowCollapsed) Expand(i);
  return kind;
}

void COutlineList::ToggleExpansionAll(int32_t i) {
  const HierRow* r = RowAt(i);
  if (r == nullptr) return;
  if (r->kind == kRowExpanded) CollapseAll(i);
  else if (r->kind == kRowCollapsed) ExpandAll(i);
}

int32_t COutlineList::MaxDepth() const {
  int32_t most = -1;
  for (int32_t i = 1; const HierRow* r = RowAt(i); ++i) most = std::max(most, r->depth);
  return most;
}

int32_t COutlineList::CountShownFrom(int32_t i) const {
  int32_t n = 0;
  for (int32_t j = std::max(i, 1); const HierRow* r = RowAt(j); ++j) n += r->shown != 0 ? 1 : 0;
  return n;
}

HierRow* COutlineList::GetNthShown(int32_t n) const { return RowAt(IndexOfNthShown(n)); }

// Gives 0 when there is no such row; RowAt(0) is null, so GetNthShown needs no check of its own.
int32_t COutlineList::IndexOfNthShown(int32_t n) const {
  if (n < 1) return 0;
  for (int32_t j = 1; const HierRow* r = RowAt(j); ++j)
    if (r->shown != 0 && --n == 0) return j;
  return 0;
}

int32_t COutlineList::CountShownUpTo(int32_t i) const {
  int32_t n = 0;
  for (int32_t j = 1; j <= i; ++j)
    if (const HierRow* r = RowAt(j); r != nullptr && r->shown != 0) ++n;
  return n;
}

int32_t COutlineList::IndexOfNthShownFromTop(int32_t n) const {
  if (n < 1) return 0;
  for (int32_t j = topRow; const HierRow* r = RowAt(j); ++j)
    if (r->shown != 0 && --n == 0) return j;
  return 0;
}

int32_t COutlineList::CountDescendants(int32_t i) const {
  const HierRow* r = RowAt(i);
  if (r == nullptr) return 0;
  int32_t n = 0;
  for (int32_t j = i + 1; const HierRow* d = RowAt(j); ++j) {
    if (d->depth <= r->depth) break;
    ++n;
  }
  return n;
}

bool COutlineList::ScrollBy(int32_t n) {
  // A count of at least 1 keeps the clamp's bounds in order for an empty list, and the 64-bit sum
  // cannot overflow. From row 3 of 10, a step of 20 ends on 10 and answers true.
  const int32_t count = std::max<int32_t>(PtrListCount(this), 1);
  const int64_t wanted = static_cast<int64_t>(topRow) + n;
  topRow = static_cast<int32_t>(std::clamp<int64_t>(wanted, 1, count));
  return wanted != topRow;
}

bool COutlineList::ScrollVertical(int32_t page, int32_t kind, double fraction) {
  const int32_t c = CountShownFrom(1);
  // The position is at least 1 even when the top row and all above it are hidden.
  const int32_t d = std::max(CountShownUpTo(topRow), 1);
  // The last top position that still fills the page: 30 shown rows and a page of 10 give 21. A
  // thumb at 0.5 gives 20 * 0.5 + 1 = 11.
  const int32_t v = c - page + 1;
  int32_t to = d;
  switch (kind) {
    case kScrollKindLineBack: to = d > 1 ? d - 1 : d; break;
    case kScrollKindPageBack: to = std::max(d - page, 1); break;
    case kScrollKindLineForward: to = d < v ? d + 1 : d; break;
    // With fewer shown rows than the page holds, v can fall below 1, so the lower bound is applied
    // last.
    case kScrollKindPageForward: to = std::max(std::min(d + page, v), 1); break;
    case kScrollKindThumb:
      // A NaN would pass through the clamp, and its conversion to an integer is undefined.
      if (!std::isfinite(fraction)) return false;
      to = static_cast<int32_t>(std::clamp((c - page) * std::clamp(fraction, 0.0, 1.0) + 1, 1.0, 1e9));
      break;
    default: return false;
  }
  const int32_t index = IndexOfNthShown(to);
  if (index == 0 || index == topRow) return false;
  ScrollBy(index - topRow);
  return true;
}

bool COutlineList::ScrollHorizontal(int32_t page, int32_t kind, double fraction) {
  const int32_t h = offset;
  // Offsets start at 1. Width 500 and page 200 give a last offset of 301, so a line forward from
  // 290 stops at 301 instead of 310.
  const int32_t last = std::max(width - page + 1, 1);
  int32_t to = h;
  switch (kind) {
    case kScrollKindLineBack: to = std::max(h - page / 10, 1); break;
    case kScrollKindPageBack: to = std::max(h - page, 1); break;
    case kScrollKindLineForward: to = std::min(h + page / 10, last); break;
    case kScrollKindPageForward: to = std::min(h + page, last); break;
    case kScrollKindThumb:
      if (!std::isfinite(fraction)) return false;
      to = static_cast<int32_t>(std::clamp((width - page) * std::clamp(fraction, 0.0, 1.0) + 1, 1.0, 1e9));
      break;
    default: return false;
  }
  SetHorizontalOffset(to);
  return offset != h;
}

int32_t COutlineList::SetTopToItem(const HierRow* item) {
  const int32_t at = item != nullptr ? CListPosition(this, item) : -1;
  topRow = at > 0 ? at : 1;
  return topRow;
}

COutlineList* NewOutline(int16_t variableIndex) {
  auto* outline = CObject::New<COutlineList>();
  if (outline != nullptr) outline->InitOutline(variableIndex);
  return outline;
}
