#pragma once
// The number field of a slider knob: a small edit window owned by the slider that
// shows the knob's value (minimum + (maximum - minimum) x fraction) and takes a
// typed one. It is no element of the description: the slider makes and deletes it.
#include <cstdint>

#include "core/CObject.h"
#include "platform/win/WinDefs.h"

class EControl;
class EditFrac;

// What a number field needs of the slider that owns it: the value of the field's
// knob, and a typed value taken (the knob set and its variable written).
class FractionFieldOwner {
 public:
  virtual EControl* FieldOwnerElement() = 0;
  virtual double FieldValue(const EditFrac* field) = 0;
  virtual void TakeFieldValue(const EditFrac* field, double value) = 0;
  // Redraws the field's knob now.
  virtual void DrawFieldKnob(const EditFrac* field) = 0;

 protected:
  ~FractionFieldOwner() = default;
};

inline constexpr TypeTag kTagEditFrac = MakeTag("EEFR");

class EditFrac : public CObject {
 public:
  TypeTag GetTag() const override;
  // Destroys the window.
  void Delete() override;

  // Creates the window in the rectangle (client coordinates of the parent window).
  virtual bool BuildEditFrac(HWND parent, const RECT& bounds);
  virtual void SelectAllEditFrac();
  // The owner's value in the display or entry precision, cut after that many
  // digits and two more characters; the whole text is selected when it changed.
  void ShowFractionText();
  // The typed value goes to the owner and its variable; text that does not read
  // whole as a number is refused and the value shown again.
  void CommitFractionText();
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

  HWND window = 0;
  FractionFieldOwner* owner = nullptr;  // the slider; cleared when it goes
  int32_t edited = 0;
  int32_t display = 1;
  int32_t selection[2] = {0, 32767};
};

// The text of a value with d digits, cut after d + 2 characters, localised.
void FormatFractionText(double value, int32_t digits, char* text, int32_t size);
