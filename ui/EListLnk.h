#pragma once
// The link list: a self-drawn browser of one level of a link tree, bound to a CLNK
// variable. A header row shows the root, one row per shown child follows; the mouse
// and the keys choose a row, move down into a child or up to the parent, and
// activate the chosen link; the edit commands act on it. The flat list has no header
// row and stays on its level.
#include "ui/EControl.h"

class Link;

inline constexpr TypeTag kTagEListLnk = MakeTag("ELST");
inline constexpr TypeTag kTagEFlatLnk = MakeTag("EFLB");
// No top tag: moving up never stops.
inline constexpr TypeTag kNoTopTag = 0x3F3F3F3F;

class EListLnk : public EControl {
 public:
  TypeTag GetTag() const override;
  void BuildFromTemplate(LnkTmplt* item, EWindow* parentInstance, EWindow* container, EWindow* previous) override;
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  void HandleCommand(int32_t command) override;
  void ShowVariable() override;

  virtual void SetHideType(int32_t hide);
  virtual int32_t GetHideType() const;
  void SetListLinkRoot(Link* link);
  void SelectLink(Link* link);
  void SetListTopTag(TypeTag tag);
  TypeTag GetListTopTag() const;

  // The k-th shown child of the root (0-based), null when none.
  Link* ShownChild(int32_t k) const;
  // The selected link: the root when the header is selected.
  Link* SelectedLink() const;
  // The rectangle of the header row (k = -1) or of child row k; empty outside the view.
  RECT RowRect(int32_t k) const;

  Link* root = nullptr;
  int32_t headerSelected = 1;
  int16_t childCount = 0;
  int16_t visibleRows = 0;
  int16_t top = 0;
  int16_t current = 0;
  int16_t maxTop = 0;
  TypeTag topTag = kNoTopTag;
  int32_t flat = 0;
  int16_t headerHeight = 0;
  int32_t hideType = 0;

 protected:
  void Paint(HDC dc);
  void DrawRow(HDC dc, int32_t k);
  void RedrawRow(int32_t k);
  void PressAt(int32_t y);
  void DoubleClickAt(int32_t y);
  void KeyDown(UINT key);
  void Scroll(int32_t code, int32_t thumb);
  void MoveUp();
  void ShowCurrent(int32_t oldCurrent, int32_t oldHeader, bool movingUp);
  void ActivateSelection();
  bool CanScroll() const;
  int32_t Page() const;
  void SetTop(int32_t newTop);
};

class EFlatLnk : public EListLnk {
 public:
  TypeTag GetTag() const override;
  void BuildFromTemplate(LnkTmplt* item, EWindow* parentInstance, EWindow* container, EWindow* previous) override;
};
