/*
 * Extends the dictionary entry with one number that set-up clears and the stream record carries.
 */
#pragma once
// A byte field: its value.

#include <cstdint>

#include "script/DDEntry.h"

inline constexpr TypeTag kTagDDByte = MakeTag("DBYT");

class DDByte : public DDEntry {
 public:
  DDByte() = default;

  TypeTag GetTag() const override;
  CObject* Clone() const override;
  int32_t DefaultKind() const override;
  void SetupClassData() override;
  int32_t WriteClassData() override;
  int32_t ReadClassData() override;

  int32_t GetValue() const { return value; }
  void SetValue(int32_t v) { value = v; }

  // A full 32-bit integer, so SetValue does not narrow what it is given.
  int32_t value = 0;
};
