#pragma once
// The time field: a number field whose value is in seconds and whose text follows
// the time display mode of the current model's time base: seconds, or frame
// numbers (with tenths of a frame when the visible range is at most two frames).
#include "ui/EReal.h"

inline constexpr TypeTag kTagETime = MakeTag("ETIM");

class ETime : public EReal {
 public:
  TypeTag GetTag() const override;
  void BuildFromTemplate(LnkTmplt* item, EWindow* parentInstance, EWindow* container, EWindow* previous) override;
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  void WindowMade() override;
  // Empty text shows the value again and keeps it.
  double GetTextValue() override;
  void SetRealValue(double x) override;
  bool ParseText(const char* text, double* out) override;

  // The stored value in seconds, without reading the text.
  virtual double GetTimeValue();
};

// The time a text means under the current time base (seconds mode, frames, or
// fractional frames in a fine view); false for text that is no number.
bool ParseTimeText(const char* text, double* seconds);
// The text of a time under the current time base; empty in other modes or without one.
void FormatTimeText(double seconds, char* text, int32_t size);
