#pragma once
// The scroll bar: a standard scroll bar whose state (position, range, steps,
// enabling) can be bound to a SCRL shared variable; it tells its parent through a
// change code what the user did.
#include <cstdint>

#include "ui/EControl.h"

inline constexpr TypeTag kTagEScroll = MakeTag("ESCR");

// Change codes a scroll bar sets on itself before it reports a change.
inline constexpr int32_t kScrollThumbReleased = 101;
inline constexpr int32_t kScrollLineUp = 102;
inline constexpr int32_t kScrollLineDown = 103;
inline constexpr int32_t kScrollPageUp = 104;
inline constexpr int32_t kScrollPageDown = 105;

// The 24 bytes a SCRL variable's memory handle holds, in this order.
struct ScrollBarState {
  int32_t position = 0;
  int32_t minimum = 0;
  int32_t maximum = 1024;
  int32_t lineStep = 1;
  int32_t pageStep = 8;
  int32_t enabled = 1;
};
inline constexpr int32_t kScrollStateSize = 24;

class EScroll : public EControl {
 public:
  TypeTag GetTag() const override;
  void BuildFromTemplate(LnkTmplt* item, EWindow* parentInstance, EWindow* container, EWindow* previous) override;
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  void ShowVariable() override;
  void WindowMade() override;
  int16_t GetValue() override;
  // Clamped to the range, stored, and the thumb moved.
  void SetValue(int16_t n) override;

  // A scroll request (SB_ code) of the bar's own window, with the thumb position.
  void DoScroll(int32_t request, int32_t thumb);
  void GetScrollState(ScrollBarState* out) const;
  void SetScrollState(const ScrollBarState& in);

  ScrollBarState state;
};

// The point of the last mouse message over any scroll bar (unsigned 16-bit x and y).
void GetScrollMousePoint(int32_t* x, int32_t* y);
