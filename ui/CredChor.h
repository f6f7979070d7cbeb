#pragma once
// The credits chore: scrolls the credit lines of the about box. It renders the
// resource strings 1801 to 1814 into an off-screen picture once and then, on idle
// passes, copies a band of it into a fixed place of the about window: first the top
// for a while, then one row further each step, and after the last row a pause before
// it starts again.

#include <cstdint>

#include "core/Chore.h"
#include "platform/win/GdiDefs.h"
#include "platform/win/WinDefs.h"

inline constexpr int32_t kCreditsWidth = 204;
inline constexpr int32_t kCreditsHeight = 1400;
inline constexpr int32_t kCreditsBand = 66;
inline constexpr int32_t kCreditsX = 188;
inline constexpr int32_t kCreditsY = 215;
inline constexpr int32_t kFirstCreditString = 1801;
inline constexpr int32_t kLastCreditString = 1814;

class CredChor : public Chore {
 public:
  void Delete() override;
  // Asks to be offered again within 7 ms; steps at most every 33 ms.
  void DoChore(int32_t* nextTime) override;

  HWND window = 0;
  int16_t tick = 0;
  int16_t offset = 0;
  int16_t limit = 0;
  DWORD lastStep = 0;
  HBITMAP picture = 0;
  HDC dc = 0;
  HGDIOBJ replaced = 0;
};

// Draws the credits into a new picture and aims the chore at the window.
void StartCredits(CredChor* chore, HWND window);
// ScrollCredits: 0 starts the one credits chore for the current item's window, any
// other value stops it. Answers the running chore (null when none).
CredChor* RunningCredits();
void ScrollCredits(int32_t stop);
