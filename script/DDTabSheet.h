#pragma once
// A tab-sheet field: the text of its tab.

#include <cstdint>

#include "script/DDEntry.h"

inline constexpr TypeTag kTagDDTabSheet = MakeTag("DPRP");

class DDTabSheet : public DDEntry {
 public:
  DDTabSheet() = default;

  TypeTag GetTag() const override;
  CObject* Clone() const override;
  int32_t DefaultKind() const override;
  void SetupClassData() override;
  int32_t WriteClassData() override;
  int32_t ReadClassData() override;

  const char* GetText() const { return text; }
  // Cut to 31 characters; null empties the text.
  void SetText(const char* value);

  char text[kDictNameSize] = {};
};
