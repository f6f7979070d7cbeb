/*
 * Declares a dictionary entry whose own data is one long, 0 at first and after setup, which any
 * caller may set freely.
 */
#pragma once
// A property-sheet field: its value.

#include <cstdint>

#include "script/DDEntry.h"

inline constexpr TypeTag kTagDDPrs = MakeTag("DPRS");

class DDPrs : public DDEntry {
 public:
  DDPrs() = default;

  TypeTag GetTag() const override;
  CObject* Clone() const override;
  int32_t DefaultKind() const override;
  void SetupClassData() override;
  int32_t WriteClassData() override;
  int32_t ReadClassData() override;

  int32_t GetValue() const { return value; }
  void SetValue(int32_t v) { value = v; }

  int32_t value = 0;
};
