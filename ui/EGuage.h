#pragma once
// The level gauge: a bar filled in proportion to a level between 0 and 1, bound to
// a REAL shared variable.
#include "ui/EControl.h"

inline constexpr TypeTag kTagEGuage = MakeTag("EGAG");

class EGuage : public EControl {
 public:
  TypeTag GetTag() const override;
  // The common teardown alone: a gauge runs no Dispose word.
  void Delete() override;
  void BuildFromTemplate(LnkTmplt* item, EWindow* parentInstance, EWindow* container, EWindow* previous) override;
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  void ShowVariable() override;

  virtual double GetLevel();
  // Below 0 becomes 0; anything not at most 1 (not a number too) becomes 1.
  virtual void SetLevel(double x);

  double level = 0;
};
