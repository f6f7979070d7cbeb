#pragma once
// The link list: a self-drawn browser of one level of a link tree, bound to a CLNK
// variable. A header row shows the root, one row per shown child follows; the mouse
// and the keys choose a row, move down into a child or up to the parent, and
// activate the chosen link; the edit commands act on it. The flat list has no header
// row and stays on its level.
#include "ui/EControl.h"

class Link;

// Type-ahead: at most this many characters, matched once the keys pause this long.
inline constexpr int32_t kTypeAheadSize = 31;
inline constexpr uint32_t kTypeAheadPauseMs = 501;
// The text of the item's "Name" variable.
inline constexpr int32_t kListNameTextSize = 256;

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
  void Delete() override;
  // Type-ahead: once the keys have paused, the child whose name is nearest the typed
  // text is selected. Elements are not in the chain that gets idle time, so a timer
  // of the list's window brings it.
  void TypeAheadIdle();
  int32_t DoTimer(UINT_PTR id) override;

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
  // The item's "Name" variable (its subscription, -1 when none) and the text last
  // shown there; a different text there is a rename of the selected link.
  int16_t nameHook = -1;
  int16_t ownNameNote = -1;  // entered by the list when the item had none
  char ownName[kListNameTextSize] = {};
  char shownName[kListNameTextSize] = {};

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
  void HookNameVariable();
  char* NameVariable() const;
  // Writes the link's name into the Name variable and tells its other subscribers.
  void PublishName(const Link* link);
  // The Name variable holds a text the list has not shown: the selected link takes it.
  bool RenameFromVariable();
  void DragTo(int32_t x, int32_t y);
  void TypeChar(char c);
};

class EFlatLnk : public EListLnk {
 public:
  TypeTag GetTag() const override;
  void BuildFromTemplate(LnkTmplt* item, EWindow* parentInstance, EWindow* container, EWindow* previous) override;
};
