#pragma once
// A class description: the class's type tag; its field entries describe the class's
// attributes, and an enclosing class entry passes its fields on.

#include <cstdint>

#include "script/DDEntry.h"

inline constexpr TypeTag kTagDDClass = MakeTag("DCLS");

class DDClass : public DDEntry {
 public:
  DDClass() = default;

  TypeTag GetTag() const override;
  CObject* Clone() const override;
  int32_t DefaultKind() const override;
  void SetupClassData() override;
  int32_t WriteClassData() override;
  int32_t ReadClassData() override;

  TypeTag GetClassTag() const { return classTag; }
  void SetClassTag(TypeTag tag) { classTag = tag; }

  TypeTag classTag = 0;
};
