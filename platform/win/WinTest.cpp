// The headless side: hardware input, the test clock, pumping, scripted answers.

#include "platform/win/WinTest.h"

#include <algorithm>

#include "platform/win/Win.h"
#include "platform/win/WinState.h"

namespace win {
namespace {

// Stamps the event with the clock and key state of this moment, not of its later dispatch. Callers
// record a button or key with SetAsync first, so the flags include it: a left press with Shift
// held carries MK_LBUTTON | MK_SHIFT, its release MK_SHIFT alone.
void Push(RawInput e) {
  State& s = S();
  e.time = static_cast<DWORD>(s.clock);
  e.alt = (s.asyncKeys[VK_MENU] & 0x80) != 0;
  e.ctrl = (s.asyncKeys[VK_CONTROL] & 0x80) != 0;
  WPARAM keys = 0;
  if (s.asyncKeys[VK_LBUTTON] & 0x80) keys |= MK_LBUTTON;
  if (s.asyncKeys[VK_RBUTTON] & 0x80) keys |= MK_RBUTTON;
  if (s.asyncKeys[VK_MBUTTON] & 0x80) keys |= MK_MBUTTON;
  if (s.asyncKeys[VK_SHIFT] & 0x80) keys |= MK_SHIFT;
  if (e.ctrl) keys |= MK_CONTROL;
  e.mouseKeys = keys;
  s.input.push_back(e);
}

// Changes the down bit and leaves the others; the mask keeps the index inside the 256 entries.
void SetAsync(UINT vk, bool down) {
  uint8_t& k = S().asyncKeys[vk & 0xFF];
  k = down ? static_cast<uint8_t>(k | 0x80) : static_cast<uint8_t>(k & ~0x80);
}

// The key and shift state that type `ch`, false when no key does.
bool KeyFor(char ch, UINT* vk, bool* shift) {
  switch (ch) {
    case '\r':
    case '\n':
      *vk = VK_RETURN;
      *shift = false;
      return true;
    case '\t':
      *vk = VK_TAB;
      *shift = false;
      return true;
    case '\b':
      *vk = VK_BACK;
      *shift = false;
      return true;
    default:
      break;
  }
  static const UINT kKeys[] = {VK_SPACE,      VK_OEM_1,   VK_OEM_PLUS, VK_OEM_COMMA, VK_OEM_MINUS, VK_OEM_PERIOD,
                               VK_OEM_2,      VK_OEM_3,   VK_OEM_4,    VK_OEM_5,     VK_OEM_6,     VK_OEM_7};
  // Unshifted keys are tried first, so a character that some key gives without Shift is typed
  // without it.
  for (int pass = 0; pass < 2; ++pass) {
    const bool sh = pass == 1;
    for (UINT k = 'A'; k <= 'Z'; ++k)
      if (CharForKey(k, sh, false) == static_cast<unsigned char>(ch)) return *vk = k, *shift = sh, true;
    for (UINT k = '0'; k <= '9'; ++k)
      if (CharForKey(k, sh, false) == static_cast<unsigned char>(ch)) return *vk = k, *shift = sh, true;
    for (UINT k : kKeys)
      if (CharForKey(k, sh, false) == static_cast<unsigned char>(ch)) return *vk = k, *shift = sh, true;
  }
  return false;
}

}  // namespace
}  // namespace win

using namespace win;

DWORD WinTestClock() { return static_cast<DWORD>(S().clock); }

void WinTestAdvanceClock(DWORD ms) { S().clock += ms; }

void WinInputMouseMove(int32_t x, int32_t y) {
  // Set at once, because later button and wheel events take their point from here.
  S().cursorPos = POINT{x, y};
  RawInput e;
  e.kind = RawInput::kMove;
  e.pt = POINT{x, y};
  Push(e);
}

void WinInputMouseButton(int32_t button, bool down) {
  if (button < 0 || button > 2) return;
  SetAsync(button == 0 ? VK_LBUTTON : button == 1 ? VK_RBUTTON : VK_MBUTTON, down);
  RawInput e;
  e.kind = RawInput::kButton;
  e.pt = S().cursorPos;
  e.button = button;
  e.down = down;
  Push(e);
}

void WinInputMouseWheel(int32_t delta) {
  if (delta == 0) return;
  RawInput e;
  e.kind = RawInput::kWheel;
  e.pt = S().cursorPos;
  // The wheel message carries the turn in a signed 16-bit half of wParam, hence this range.
  e.wheel = std::clamp(delta, -32768, 32767);
  Push(e);
}

void WinTestClick(int32_t x, int32_t y, int32_t button) {
  // The move comes first so that press and release both take this point from cursorPos.
  WinInputMouseMove(x, y);
  WinInputMouseButton(button, true);
  WinInputMouseButton(button, false);
}

void WinInputKey(UINT vk, bool down) {
  vk &= 0xFF;
  if (!vk) return;
  RawInput e;
  e.kind = RawInput::kKey;
  e.vk = vk;
  e.down = down;
  // Read before SetAsync below marks the key as down; afterwards every press would look like a
  // repeat.
  e.repeat = down && (S().asyncKeys[vk] & 0x80);
  SetAsync(vk, down);
  Push(e);
}

// Modifiers go down before the key and come up after it in reverse order, so they enclose the
// stroke.
void WinTestKeyStroke(UINT vk, UINT modifiers) {
  if (modifiers & 1) WinInputKey(VK_SHIFT, true);
  if (modifiers & 2) WinInputKey(VK_CONTROL, true);
  if (modifiers & 4) WinInputKey(VK_MENU, true);
  WinInputKey(vk, true);
  WinInputKey(vk, false);
  if (modifiers & 4) WinInputKey(VK_MENU, false);
  if (modifiers & 2) WinInputKey(VK_CONTROL, false);
  if (modifiers & 1) WinInputKey(VK_SHIFT, false);
}

void WinTestType(const std::string& text) {
  for (char ch : text) {
    UINT vk = 0;
    bool shift = false;
    // A character that no key types is skipped without an event.
    if (KeyFor(ch, &vk, &shift)) WinTestKeyStroke(vk, shift ? 1 : 0);
  }
}

void WinTestActivateOtherApplication() { ActivateInternal(0, WA_INACTIVE); }

int32_t WinTestPump(int32_t limit) {
  int32_t count = 0;
  MSG m;
  // The limit ends a pump whose handlers keep posting new messages. The quit message is not
  // counted, and what is queued behind it stays there.
  while (count < limit && PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
    if (m.message == WM_QUIT) break;
    TranslateMessage(&m);
    DispatchMessage(&m);
    ++count;
  }
  return count;
}

int32_t WinTestQuitCode() { return S().quitSeen; }

void WinTestQueuePopupChoice(UINT command) { S().popupChoices.push_back(command); }
const std::vector<WinPopupRecord>& WinTestPopups() { return S().popups; }
void WinTestQueueMessageBoxAnswer(int32_t answer) { S().boxAnswers.push_back(answer); }
const std::vector<WinMessageBoxRecord>& WinTestMessageBoxes() { return S().boxes; }
const std::vector<UINT>& WinTestBeeps() { return S().beeps; }
