#pragma once
// The list box of a named-item list: a standard list box showing the names of the
// list a CLST shared variable holds. The variable's changes refill the box (the
// contents changed) or move its selection (only the current item changed); the
// user's choice makes that item the list's current one and runs the Click word.
#include "ui/EControl.h"
#include "ui/ElementFactory.h"

class CNamedList;

class EListbox : public EControl {
 public:
  TypeTag GetTag() const override;
  void BuildFromTemplate(LnkTmplt* item, EWindow* parentInstance, EWindow* container, EWindow* previous) override;
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  void DoControlNotify(int32_t code) override;
  void ShowVariable() override;
  // The list box selection, 0-based (-1 when none).
  int16_t GetValue() override;
  void SetValue(int16_t value) override;

  // The list the bound variable holds now, null when none.
  CNamedList* BoundList() const;
};

// The height of one row of the interface font: text height plus external leading.
int32_t ListRowHeight();
