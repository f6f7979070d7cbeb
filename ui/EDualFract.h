#pragma once
// The dual-range slider: two knobs on one grey-ramp track, each with a number field.
// The first knob's fraction is measured from the left end and the second's from the
// right end, so the two are the shares of the range cut off at each end; a bound
// RPLR shared variable holds the two fractions.
#include "platform/win/GdiDefs.h"
#include "ui/EControl.h"
#include "ui/EditFrac.h"

inline constexpr TypeTag kTagEDualFract = MakeTag("EDSL");
// The track leaves this much room at the left for the first field.
inline constexpr int32_t kDualTrackLeft = 56;
// A dragged knob stops this many pixels before the other.
inline constexpr int32_t kDualKnobGap = 5;

class EDualFract : public EEnclos, public FractionFieldOwner {
 public:
  TypeTag GetTag() const override;
  void Delete() override;
  void BuildFromTemplate(LnkTmplt* item, EWindow* parentInstance, EWindow* container, EWindow* previous) override;
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  void ShowVariable() override;
  void WindowMade() override;

  EControl* FieldOwnerElement() override { return this; }
  double FieldValue(const EditFrac* field) override;
  void TakeFieldValue(const EditFrac* field, double value) override;
  void DrawFieldKnob(const EditFrac* field) override;

  // Value k = minimum + (maximum - minimum) x fraction k.
  virtual void GetDualSliderValues(double* values);
  // The first fraction from a, clamped; the second from b, no more than what the
  // first leaves.
  virtual void SetDualSliderValues(double a, double b);
  virtual double GetDualSliderMin();
  virtual double GetDualSliderMax();
  virtual void SetDualSliderMin(double x);
  virtual void SetDualSliderMax(double x);
  virtual int32_t GetCurrentKnob();
  // Above 0 selects the second knob, anything else the first.
  virtual void SetCurrentKnob(int32_t knob);
  virtual bool IsFirstEditField(const EditFrac* field);
  // Writes both fractions into the bound variable and tells the other subscribers.
  virtual void CommitDualSlider();

  bool HasTrack() const { return track[2] > track[0]; }
  // The centre x of knob k at fraction f.
  int32_t KnobCentre(int32_t knob, double f) const;

  double fractions[2] = {};
  double drawnFractions[2] = {};
  double minimum = 0;
  double maximum = 1;
  int32_t track[4] = {};       // left, top, right, bottom (inclusive)
  RECT knobRects[2] = {};      // the last drawn knob boxes enlarged by 1
  int32_t currentKnob = 0;
  HBITMAP trackBitmap = 0;
  EditFrac* fields[2] = {};

 private:
  void SetTrack(int32_t width, int32_t height);
  void PlaceFields();
  void MakeBackground();
  void DrawKnob(HDC dc, int32_t knob);
  void DrawKnobNow(int32_t knob);
  void ShowTexts();
  // The fraction of knob k for a mouse x, kept clear of the other knob.
  double FractionAt(int32_t knob, int32_t mouseX) const;
};

// True while a dual slider holds the capture for a knob drag.
bool IsDualSliderDragging();
