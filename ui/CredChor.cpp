/*
 * Scrolls a long off-screen picture of text lines through a small band of a window, driven by idle
 * time. ScrollCredits creates the one chore, StartCredits draws the text into its bitmap, and
 * DoChore then copies a part of it to the window in timed steps. The tick counter selects the
 * phase: 150 shows the top, 250 and above moves one row a step, and after the last row it starts
 * again from 0, which gives the pause. Stopping takes the chore off the idle list before its
 * drawing objects are freed.
 */
#include "ui/CredChor.h"

#include <cstring>

#include "app/Applicat.h"
#include "app/UIWordSupport.h"
#include "core/LnkTmplt.h"
#include "platform/korvath/Text.h"
#include "platform/win/Gdi.h"
#include "platform/win/Win.h"
#include "app/EWindow.h"

namespace {

constexpr int16_t kShowTopTick = 150;
constexpr int16_t kScrollTick = 250;
constexpr DWORD kStepMs = 33;
constexpr int32_t kWantedWait = 7;

KeptObject<CredChor>& Running() {
  static KeptObject<CredChor> running;
  return running;
}

// Each string's first character separates its lines; the end of the string ends the
// last one.
void DrawCreditString(HDC dc, const char* text, RECT* line, int32_t lineHeight) {
  // A text of "/One/Two" gives the lines One and Two; an empty text takes up no line.
  if (text[0] == 0) return;
  const char separator = text[0];
  const char* start = text + 1;
  for (const char* p = start;; ++p) {
    if (*p != separator && *p != 0) continue;
    DrawText(dc, start, static_cast<int32_t>(p - start), line, DT_SINGLELINE | DT_VCENTER);
    line->top += lineHeight;
    line->bottom += lineHeight;
    if (*p == 0) break;
    start = p + 1;
  }
}

}  // namespace

void StartCredits(CredChor* chore, HWND window) {
  if (chore == nullptr) return;
  chore->tick = kShowTopTick;
  chore->offset = 0;
  chore->limit = 0;
  chore->lastStep = GetTickCount();
  chore->window = window;
  chore->picture = CreateBitmap(kCreditsWidth, kCreditsHeight, 1, 1, nullptr);
  chore->dc = CreateCompatibleDC(0);
  if (chore->picture == 0 || chore->dc == 0) return;
  chore->replaced = SelectObject(chore->dc, chore->picture);
  const RECT all{0, 0, kCreditsWidth + 1, kCreditsHeight + 1};
  FillRect(chore->dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  const HGDIOBJ oldFont = SelectObject(chore->dc, GetStockObject(DEFAULT_GUI_FONT));
  TEXTMETRIC metrics{};
  GetTextMetrics(chore->dc, &metrics);
  const int32_t lineHeight = metrics.tmHeight + metrics.tmExternalLeading;
  RECT line{metrics.tmHeight, 0, kCreditsWidth + 1 - metrics.tmHeight, lineHeight};
  for (int32_t id = kFirstCreditString; id <= kLastCreditString; ++id) {
    char text[256] = "";
    UtlLoadString(id, text, sizeof text);
    DrawCreditString(chore->dc, text, &line, lineHeight);
  }
  // The offset at which the band's lower edge meets the end of the text: with the text ending at
  // row 500 it is 500 - 66 = 434, and DoChore starts over on reaching it.
  chore->limit = static_cast<int16_t>(line.top - kCreditsBand);
  SelectObject(chore->dc, oldFont);
}

void CredChor::Delete() {
  if (dc != 0) {
    // A bitmap can't be deleted while a device context has it selected, so the earlier one goes
    // back first.
    SelectObject(dc, replaced);
    DeleteObject(picture);
    DeleteDC(dc);
  } else if (picture != 0) {
    DeleteObject(picture);
  }
  dc = 0;
  picture = 0;
  Chore::Delete();
}

void CredChor::DoChore(int32_t* nextTime) {
  if (nextTime != nullptr) *nextTime = kWantedWait;
  const DWORD now = GetTickCount();
  // Unsigned subtraction keeps the elapsed time right when the tick count wraps to 0.
  if (now - lastStep < kStepMs) return;
  if (tick < 0) tick = 0;
  if (tick >= kShowTopTick && window != 0 && IsWindow(window) && picture != 0 && dc != 0) {
    HDC target = GetDC(window);
    if (tick == kShowTopTick) {
      offset = 0;
      BitBlt(target, kCreditsX, kCreditsY, kCreditsWidth, kCreditsBand, dc, 0, 0, SRCCOPY);
    } else if (tick >= kScrollTick) {
      BitBlt(target, kCreditsX, kCreditsY, kCreditsWidth, kCreditsBand, dc, 0, offset, SRCCOPY);
      ++offset;
      // The increment below makes this 1, so ticks 1 to 149 draw nothing and the last rows stay on
      // show until 150 brings back the top.
      if (offset >= limit) tick = offset = 0;
    }
    ReleaseDC(window, target);
  }
  ++tick;
  lastStep = now;
}

CredChor* RunningCredits() { return Running().Get(); }

void ScrollCredits(int32_t stop) {
  KeptObject<CredChor>& running = Running();
  if (stop != 0) {
    if (CredChor* chore = running.Get()) {
      RemoveIdleChore(chore);
      chore->Delete();
    }
    running = nullptr;
    return;
  }
  if (running.Get() != nullptr || GetApplicat() == nullptr) return;
  EWindow* element = CurrentElement(GetThisItem());
  if (element == nullptr || element->window == 0) return;
  auto* chore = CObject::New<CredChor>();
  if (chore == nullptr) return;
  StartCredits(chore, element->window);
  running = chore;
  AddIdleChore(chore);
}
