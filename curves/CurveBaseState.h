#pragma once
// The base state a behaviour keeps for an animated curve, as the curve classes give
// it: their own base-shape snapshots (SaveBaseShape ... ReadBaseShape), which follow
// the behaviour's record behind kTagBaseShape in a document, nothing standing for none.

#include <cstdint>

#include "core/BaseStateOwner.h"

template <class Curve>
class CurveBaseState : public BaseStateOwner {
 public:
  const BaseStateKind* GetBaseStateKind() const override {
    static const BaseStateKind kind{&Curve::FreeBaseShape, &Curve::CloneBaseShape};
    return &kind;
  }
  void SaveBaseState(MemHandle* state) override { Self()->SaveBaseShape(state); }
  void FreeBaseState(MemHandle* state) override { Curve::FreeBaseShape(state); }
  void RestoreBaseState(MemHandle state) override { Self()->RestoreBaseShape(state); }
  MemHandle CloneBaseState(MemHandle state) override { return Curve::CloneBaseShape(state); }
  int32_t WriteBaseState(MemHandle state) override {
    if (state == 0) return 0;
    return WriteBaseStateTag() != 0 ? 1 : Curve::WriteBaseShape(state);
  }
  int32_t ReadBaseState(MemHandle* state) override {
    *state = 0;
    bool follows = false;
    if (ReadBaseStateTag(&follows) != 0) return 1;
    return follows ? Curve::ReadBaseShape(state) : 0;
  }

 protected:
  ~CurveBaseState() = default;

 private:
  Curve* Self() { return static_cast<Curve*>(this); }
};
