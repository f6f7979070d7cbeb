#pragma once
// The combo box: a drop-down list whose entries are the menu items of the menu
// template that is its item's first child. Choosing an entry runs that menu item's
// command as a menu would, runs the menu's word and writes the 0-based choice into a
// bound LONG shared variable.
#include "ui/EControl.h"

class MenuItem;

inline constexpr TypeTag kTagECombo = MakeTag("ECMB");
// The most lines the dropped list shows, and the fewest.
inline constexpr int32_t kComboMostLines = 5;
inline constexpr int32_t kComboFewestLines = 3;
inline constexpr int32_t kComboLineHeight = 16;

class ECombo : public EControl {
 public:
  TypeTag GetTag() const override;
  void BuildFromTemplate(LnkTmplt* item, EWindow* parentInstance, EWindow* container, EWindow* previous) override;
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  void DoControlNotify(int32_t code) override;
  void ShowVariable() override;
  int16_t GetValue() override;
  void WindowMade() override;

  // The n-th entry (1-based), null when there is none.
  MenuItem* Entry(int32_t n) const;
  // Empties the list and adds the title of every listed entry.
  void FillList(bool listedOnly);
  void Choose();

  MenuItem* firstEntry = nullptr;
  int16_t selection = 0;
  int16_t count = 0;
};

int16_t GetComboSelection(const ECombo* combo);
void SetComboSelection(ECombo* combo, int32_t n);
void SelectComboByTitle(ECombo* combo, const char* text);
void CloseComboDropDown(ECombo* combo);
void SetComboEntryListed(ECombo* combo, int32_t n, int32_t listed);
void SetAllComboEntriesListed(ECombo* combo, int32_t listed);
MenuItem* GetComboLastMenuItem();
