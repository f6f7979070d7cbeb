/*
 * Declares a dictionary entry that adds a floating-point range to DDEntry, with both ends 0.0 at
 * first.
 */
#pragma once
// A real field with its range.

#include <cstdint>

#include "script/DDEntry.h"

inline constexpr TypeTag kTagDDReal = MakeTag("DREL");

class DDReal : public DDEntry {
 public:
  DDReal() = default;

  TypeTag GetTag() const override;
  CObject* Clone() const override;
  int32_t DefaultKind() const override;
  void SetupClassData() override;
  int32_t WriteClassData() override;
  int32_t ReadClassData() override;

  // The ends are stored as given; nothing here keeps the minimum below the maximum.
  double GetMinimum() const { return minimum; }
  double GetMaximum() const { return maximum; }
  void SetMinimum(double v) { minimum = v; }
  void SetMaximum(double v) { maximum = v; }

  double minimum = 0.0;
  double maximum = 0.0;
};
