#pragma once
// A bitmap field: the bitmap shown for it while the program runs and the bitmap's
// name. Neither is kept in the stream record beyond a "has a bitmap" mark.

#include <cstdint>

#include "script/DDEntry.h"

inline constexpr TypeTag kTagDDBitmap = MakeTag("DBMP");

class DDBitmap : public DDEntry {
 public:
  DDBitmap() = default;

  TypeTag GetTag() const override;
  CObject* Clone() const override;
  int32_t DefaultKind() const override;
  void SetupClassData() override;
  int32_t WriteClassData() override;
  int32_t ReadClassData() override;
  void KeepOwnTexts() override;
  void DropOwnTexts() override;

  uint32_t GetBitmap() const { return bitmap; }
  void SetBitmap(uint32_t value) { bitmap = value; }
  const char* GetBitmapName() const { return bitmapName != nullptr ? bitmapName : ""; }
  // Cut to 31 characters; null clears the name.
  void SetBitmapName(const char* text);

  uint32_t bitmap = 0;
  const char* bitmapName = nullptr;  // kept copy of the string table
};
