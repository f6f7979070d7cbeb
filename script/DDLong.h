/*
 * Declares a dictionary entry that adds an integer range to DDEntry, with both ends 0 at first.
 */
#pragma once
// A long field with its range.

#include <cstdint>

#include "script/DDEntry.h"

inline constexpr TypeTag kTagDDLong = MakeTag("DLNG");

class DDLong : public DDEntry {
 public:
  DDLong() = default;

  TypeTag GetTag() const override;
  CObject* Clone() const override;
  int32_t DefaultKind() const override;
  void SetupClassData() override;
  int32_t WriteClassData() override;
  int32_t ReadClassData() override;

  // The ends are stored as given; nothing here keeps the minimum below the maximum.
  int32_t GetMinimum() const { return minimum; }
  int32_t GetMaximum() const { return maximum; }
  void SetMinimum(int32_t v) { minimum = v; }
  void SetMaximum(int32_t v) { maximum = v; }

  int32_t minimum = 0;
  int32_t maximum = 0;
};
