#pragma once
// The tool popup: while the button is held on a tool bar it shows all the bar's
// cells side by side, highlights the cell under the pointer and, when the button
// is released, posts that cell back to the bar.

#include <cstdint>

#include "core/CObject.h"
#include "platform/win/WinDefs.h"

class EHTool;

inline constexpr TypeTag kTagHToolPop = MakeTag("TPOP");

// A window of its own class (not an interface element).
class HToolPop : public CObject {
 public:
  TypeTag GetTag() const override;
  // Hides and destroys the window, then disposes the popup.
  void Delete() override;
  virtual LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

  void InvertCell(HDC dc, int32_t cell) const;

  HWND window = 0;
  int16_t cell = 0;
  KeptObject<EHTool> toolBar;
  int16_t cellCount = 0;
  int16_t highlighted = 0;
  int16_t cellWidth = 0;
};

// Opens the popup over the tool bar at its cell: nothing without a bar, while a
// popup is tracking, or when the left button is up.
void OpenToolPopup(HToolPop* popup, int32_t cell, EHTool* toolBar);
int32_t IsToolPopupTracking();
void ResetToolPopupState();
