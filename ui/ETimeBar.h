#pragma once
// The time bar: the ruler above the score's track bars. It draws the visible time
// range as a scale with ticks and labels, shows the current time as a small
// triangle and lets the user drag the current time, snapped to frames or to the
// tenth marks. It is bound to the REAL shared variable "TimeNote".
#include <cstdint>

#include "ui/EControl.h"

inline constexpr TypeTag kTagETimeBar = MakeTag("ETMB");

inline constexpr int32_t kTimeBarDragging = 602;
inline constexpr int32_t kTimeBarAtLeftEnd = 603;
inline constexpr int32_t kTimeBarAtRightEnd = 604;
inline constexpr int32_t kTimeBarDragEnded = 605;

class ETimeBar : public EEnclos {
 public:
  TypeTag GetTag() const override;
  void Delete() override;
  void BuildFromTemplate(LnkTmplt* item, EWindow* parentInstance, EWindow* container, EWindow* previous) override;
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  void ShowVariable() override;

  // The time base's current time becomes the time; the marker follows.
  void SetTimeBarTime(double time);
  int32_t GetTimeBarChange() const { return barChange; }
  // (current - start) / length while the current time is visible, else -1.
  void RecomputePosition();
  // The pointer's x mapped to a fraction of the visible range and snapped; `atRelease`
  // uses the full scale width and snaps frames to tenths when zoomed in.
  double MapPointer(int32_t x, bool atRelease, bool* atLeft, bool* atRight) const;
  void Paint(HDC dc);

  double position = -1.0;
  int32_t showMarker = 1;
  int32_t charWidth = 6;
  int32_t textHeight = 13;
  int32_t settingTime = 0;
  int32_t barChange = 0;
  // The fast-update decision of a drag: -1 not yet made, -2 off, otherwise the view
  // style to restore; the render style to restore after a fast-update drag.
  int32_t savedViewStyle = -1;
  int32_t savedRenderStyle = 0;

 private:
  // At a drag's first move: with the preference "UseFastUpdateMode" the model is
  // drawn in the quick render style until the release.
  void BeginFastUpdate();
  void EndFastUpdate();
};

// The render style the model draws in while the time is dragged in fast-update mode.
inline constexpr int32_t kTimeBarFastRenderStyle = 1;

// The x of a tick or marker: trunc((t - start) / length * width).
int32_t TimeBarX(double time, double start, double length, int32_t width);
void ResetTimeBarState();
