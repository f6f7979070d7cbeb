#pragma once
// One time in seconds, the unit of every time of the model.

#include "core/CObject.h"

inline constexpr TypeTag kTagTimeValue = MakeTag("CTME");

class CTimeValue : public CObject {
 public:
  CTimeValue() = default;
  CTimeValue(const CTimeValue& source) = default;
  TypeTag GetTag() const override;
  CObject* Clone() const override;

  virtual void ClearTime();
  virtual double GetTime() const;
  virtual void SetTime(double time);

  double time = 0.0;
};

// A new value at 0.0; null when memory runs out.
CTimeValue* NewTimeValue();
