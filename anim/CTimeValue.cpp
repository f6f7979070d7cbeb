/*
 * Holds a plain double behind virtual accessors, with no range check or notification; publishing a
 * change is left to CGTimeBase::SetCurrent.
 */
#include "anim/CTimeValue.h"

TypeTag CTimeValue::GetTag() const { return kTagTimeValue; }
CObject* CTimeValue::Clone() const { return CloneBlock(*this); }
void CTimeValue::ClearTime() { time = 0.0; }
double CTimeValue::GetTime() const { return time; }
void CTimeValue::SetTime(double value) { time = value; }

CTimeValue* NewTimeValue() { return CObject::New<CTimeValue>(); }
