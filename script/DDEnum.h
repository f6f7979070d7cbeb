#pragma once
// An enumeration field: its value and up to 20 item texts, numbered from 1.

#include <cstdint>

#include "script/DDEntry.h"

inline constexpr TypeTag kTagDDEnum = MakeTag("DENU");
inline constexpr int32_t kDictEnumItemMax = 20;

class DDEnum : public DDEntry {
 public:
  DDEnum() = default;

  TypeTag GetTag() const override;
  CObject* Clone() const override;
  int32_t DefaultKind() const override;
  void SetupClassData() override;
  int32_t WriteClassData() override;
  int32_t ReadClassData() override;
  void KeepOwnTexts() override;
  void DropOwnTexts() override;

  // Items 1 to the item count. Both answer 1, or 0 for an index outside the items
  // (nothing is copied or changed then). The buffer holds 32 bytes.
  int32_t GetItemText(int32_t index, char* buffer) const;
  int32_t SetItemText(int32_t index, const char* text);
  int32_t GetValue() const { return value; }
  void SetValue(int32_t v) { value = v; }
  int32_t GetItemCount() const { return itemCount; }
  // Accepts 1 to 20; answers 0 and changes nothing otherwise.
  int32_t SetItemCount(int32_t count);

  int32_t value = 0;
  int32_t itemCount = 0;
  const char* items[kDictEnumItemMax] = {};  // kept copies of the string table
};
