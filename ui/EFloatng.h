#pragma once
// The floating panel: a small tool window opened from a floating template that sends
// its commands to the current document. Under the older window look it draws,
// hit-tests and drags by its own caption band of 14 pixels with a close box that it
// pushes, tracks and releases itself; under the newer look the system's tool-window
// caption does that.
#include "app/EPanel.h"

inline constexpr TypeTag kTagEFloatng = MakeTag("EFLT");
// The height of the own caption band of the older look.
inline constexpr int32_t kFloatCaptionHeight = 14;

// A window that answers a floating panel's size limits (WM_GETMINMAXINFO) and
// position changes (WM_WINDOWPOSCHANGING) in the panel's place.
class SizeMessageFilter {
 public:
  virtual void FilterSizeMessage(UINT message, LPARAM lParam) = 0;

 protected:
  ~SizeMessageFilter() = default;
};

class EFloatng : public EPanel {
 public:
  TypeTag GetTag() const override;
  void HandleCommand(int32_t command) override;
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  virtual void SetSizeDelegate(EWindow* window);

  // The caption band in window coordinates (left, top, right, bottom inclusive).
  RECT CaptionBand() const;
  void PaintCaption(HDC dc);
  // The point (client coordinates) lies on the close box.
  bool InCloseBox(int32_t x, int32_t y) const;

  int16_t frameWidth = 0;
  int16_t frameHeight = 0;
  int32_t activeLook = 1;
  int32_t closeBoxDown = 0;
  EWindow* sizeDelegate = nullptr;
};

// The window look is IsNewWinUI (app/EPanel.h).
// The caption height of a floating panel's window: the system's small caption under
// the newer look, else 14.
int32_t GetSmallCaptionHeight();
// Makes a floating panel and its window for the template.
EPanel* CreateFloatingPanel(WndTmplt* tmplt, EWindow* nextInstance, int32_t* bounds);
