#pragma once
// The dynamic enclosure: shows a typed variable set (an MVar set: the settings of a
// light or shader) as a scrolling column of rows, a label and a control per
// variable. Each row's control is bound to a shared variable made for the row over
// the enclosure's own copy of the set, so that editing the control edits the set;
// a set of another shape rebuilds the rows, the same shape only refreshes values.
#include <vector>

#include "platform/korvath/Memory.h"
#include "ui/EControl.h"

class Item;
class Link;

inline constexpr TypeTag kTagEDynEncl = MakeTag("EDYN");
inline constexpr int32_t kDynMaxRows = 32;
// A focus row with this bit set lays out without moving the focus.
inline constexpr int32_t kDynNoFocus = 0x8000;

struct DynRow {
  TypeTag type = MakeTag("NULL");
  int16_t height = 0;
  int16_t variable = -1;  // index in the set
  int32_t labelBeside = 0;
  int32_t shown = 0;
  int16_t note = -1;       // the row's shared variable
  int16_t watch = -1;      // the enclosure's subscription to it
  Item* label = nullptr;
  Item* control = nullptr;
};

class EDynEncl : public EEnclos {
 public:
  TypeTag GetTag() const override;
  void BuildFromTemplate(LnkTmplt* item, EWindow* parentInstance, EWindow* container, EWindow* previous) override;
  void Delete() override;
  void ShowVariable() override;

  void AddDynRow(int32_t index);
  void RemoveDynRow(int32_t row);
  void ShowVarSet(MemHandle set);
  // The row's variable changed: its value goes into the shown set.
  void StoreDynRowValue(int16_t note);
  void LayoutDynRows(int32_t focusRow, int32_t selectionStart, int32_t selectionEnd);
  void CloseDynRows(int32_t* focusRow, int32_t* selectionStart, int32_t* selectionEnd);
  void RemoveAllRows();

  int16_t rowCount = 0;
  int16_t firstRow = 0;
  int16_t maxFirstRow = -1;
  int16_t fontHeight = 0, fontWidth = 0, fontLeading = 0;
  Item* rowParent = nullptr;
  MemHandle setCopy = 0;
  uint8_t* setData = nullptr;
  DynRow rows[kDynMaxRows];
  int16_t vertHook = -1;
  Link* watcher = nullptr;  // subscribes to the rows' variables for the enclosure
};
