#pragma once
// The fraction control: a knob on a grey-ramp track and a number field beside it.
// The knob's position is a fraction 0 to 1 of the value range [minimum, maximum];
// a bound REAL shared variable holds the fraction.
#include "platform/win/GdiDefs.h"
#include "ui/EControl.h"
#include "ui/EditFrac.h"

inline constexpr TypeTag kTagEFract = MakeTag("EFRC");
// The track leaves this much room at the right for the field.
inline constexpr int32_t kFractFieldRoom = 55;

class EFract : public EEnclos, public FractionFieldOwner {
 public:
  TypeTag GetTag() const override;
  void Delete() override;
  void BuildFromTemplate(LnkTmplt* item, EWindow* parentInstance, EWindow* container, EWindow* previous) override;
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  void ShowVariable() override;
  void WindowMade() override;

  // minimum + (maximum - minimum) x fraction.
  virtual double GetFractionValue();
  // The fraction of the value, 0 to 1 (not a number: 1); the field and track show it.
  virtual void SetFractionValue(double value);
  virtual double GetFractionMin();
  virtual double GetFractionMax();
  virtual void SetFractionMin(double x);
  virtual void SetFractionMax(double x);
  // Writes the fraction into the bound variable and tells the other subscribers.
  virtual void CommitFraction();

  EControl* FieldOwnerElement() override { return this; }
  double FieldValue(const EditFrac*) override { return GetFractionValue(); }
  void TakeFieldValue(const EditFrac* field, double value) override;
  void DrawFieldKnob(const EditFrac*) override { DrawKnobNow(); }

  // Draws the knob at the fraction on a device context of the window now.
  void DrawKnobNow();
  bool HasTrack() const { return track[2] > track[0]; }

  double fraction = 0;
  double drawnFraction = 0;
  double minimum = 0;
  double maximum = 1;
  int32_t track[4] = {};  // left, top, right, bottom (inclusive)
  HBITMAP trackBitmap = 0;  // the track drawn once, also under a moving knob
  EditFrac* field = nullptr;

 private:
  void SetTrack(int32_t width, int32_t height);
  void MakeBackground();
  void DrawKnob(HDC dc);
  double FractionAt(int32_t mouseX) const;
  void PlaceField();
};

// The track of a slider drawn once, from the window's left edge to the track's right
// edge (track: left, top, right, bottom inclusive): the background (button face in
// a panel, else the window colour), the track's outline enlarged by 1 in the colour,
// and the grey ramp from black to light grey in steps at least 4 pixels wide.
HBITMAP MakeSliderTrack(const EWindow* slider, const int32_t* track, COLORREF outline);
// Copies the strip [from, to) of the track bitmap over the window's full height.
void RestoreSliderTrack(HDC dc, HBITMAP track, int32_t from, int32_t to, int32_t height);
// A knob 4 pixels wide round the centre from top to bottom: white inside, a black
// outline and a one-pixel shadow on its right.
void DrawSliderKnob(HDC dc, int32_t centre, int32_t top, int32_t bottom);

// True while a fraction control holds the capture for a knob drag.
bool IsFractionDragging();
