#pragma once
// The axis object: a construction object that shows a coordinate frame with three
// axis lines through its origin and two barbs at the ends of x and y. The five lines
// are internal, fixed, locked construction parts owned by the axis.
//
// Record: the object record, then two longs: axisFlags and the owner reference (the
// axis's own reference id, matched against its parts' owner after a read or clone).

#include <cstdint>

#include "core/CObject.h"
#include "model/objects/CGObj.h"

class CLine;

inline constexpr TypeTag kTagAxis = MakeTag("AXIS");
inline constexpr int32_t kAxisPartFlags = 39;
inline constexpr int32_t kModelErrAxisParts = 6;
inline constexpr int32_t kAxisPartCount = 5;

class CAxis : public CGObj {
 public:
  TypeTag GetTag() const override { return kTagAxis; }
  void Init() override { InitAxis(nullptr, 2.0, nullptr, nullptr, nullptr); }
  void Delete() override;
  void DeleteTree() override;
  CObject* Clone() const override;
  int32_t Write(int32_t mode) override;
  int32_t Read(int32_t mode) override;
  int32_t IsAttributeEnabled(const int32_t* key) const override;
  void ResolveRefs() override;
  void AddToBounds(int32_t useMatrix, double* box) override;
  int32_t IsDeformable() const override { return 0; }
  int32_t IsSimplifiable() const override { return 0; }
  void ReverseDirection() override;

  virtual void InitAxis(TNode* parent, double size, const double* origin, const double* xAxis, const double* yAxis);

  CLine* Part(int32_t i) const { return parts_[i].Get(); }
  // The number of parts bound.
  int32_t PartCount() const;

  int32_t axisFlags = 0;
  // The owner as read (a reference id) or, after a clone, the source axis's id.
  uint32_t ownerRef = 0;

 private:
  void UnfixParts();
  KeptObject<CLine> parts_[kAxisPartCount];
  // The axis a clone came from, whose parts' copies it binds.
  const CObject* cloneSource_ = nullptr;
};

// "MakeAxis": an axis of size 2 under the current model's object root, activated
// and recorded for undo; each argument may be null. Null without a model.
CAxis* MakeAxisObject(const double* origin, const double* xAxis, const double* yAxis);
