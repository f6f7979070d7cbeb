#pragma once
// The real-number field: a standard edit field bound to a REAL shared variable,
// clamped to its item's limits, shown with the "dispPrec" digits while it does not
// have the focus and the "entryPrec" digits while it has. Text that is no number is
// refused: the field keeps its value, shows it again and says why on the status line.
#include "ui/EControl.h"

inline constexpr TypeTag kTagEReal = MakeTag("EREL");
// Resource string of the refusal.
inline constexpr int32_t kNumberRefusedStringId = 8;

class EReal : public EControl {
 public:
  TypeTag GetTag() const override;
  void BuildFromTemplate(LnkTmplt* item, EWindow* parentInstance, EWindow* container, EWindow* previous) override;
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  void HandleCommand(int32_t command) override;
  void UpdateMenuGroup(int32_t group) override;
  void DoControlNotify(int32_t code) override;
  void ShowVariable() override;
  void SelectAllText() override;
  void WindowMade() override;

  // Reads the text: the value it means becomes the value (text that is no number
  // leaves it) and is answered.
  virtual double GetTextValue();
  // Clamps, stores and shows the value; not-a-number is refused.
  virtual void SetRealValue(double x);
  virtual double GetMinimum();
  virtual void SetMinimum(double x);
  virtual double GetMaximum();
  virtual void SetMaximum(double x);
  // Writes the value into the bound variable, tells the other subscribers and shows
  // it again.
  virtual void CommitValue();
  // The number a text means in this field; false for text that is no number.
  virtual bool ParseText(const char* text, double* out);
  // The characters typing passes on to the field.
  virtual bool AcceptsChar(int32_t ch);

  // Localises the text again, shows it; the field is not edited after.
  void SetWindowTitle(const char* text);
  // The "dispPrec" or "entryPrec" preference by the display flag, 1 to 16.
  int32_t Precision();

  double value = 0;
  double minimum = 0;
  double maximum = 0;
  int32_t edited = 0;
  int32_t display = 1;
  int32_t selection[2] = {0, 32767};

 protected:
  // Clamped to the limits: the maximum first, then the minimum.
  double Clamp(double x) const;
  // True when the window text is a number; otherwise the field shows its value
  // again, beeps and posts the reason.
  bool AcceptText();
  // Publishes what the user entered: Enter word, variable (when the text now
  // differs from old), change report.
  void Publish(double old);
};

// The precision preference of that name, 6 without preferences, clamped to 1..16.
int32_t FieldPrecision(const char* name);
