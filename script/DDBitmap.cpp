/*
 * Keeps a bitmap number and a bitmap name for a dictionary entry; only a 0 or 1 mark for the
 * number reaches the stream. The name is a string-table copy that set-up, cloning and dropping
 * renew or release.
 */
#include "script/DDBitmap.h"

#include "platform/korvath/Stream.h"
#include "platform/korvath/Text.h"

TypeTag DDBitmap::GetTag() const { return kTagDDBitmap; }
CObject* DDBitmap::Clone() const { return CloneEntryAs(*this); }
int32_t DDBitmap::DefaultKind() const { return kDictBitmap; }

void DDBitmap::SetupClassData() {
  bitmap = 0;
  SetBitmapName("");
}

void DDBitmap::SetBitmapName(const char* text) {
  // Copied before the old name is erased, so the text may point into the current name.
  const char* kept = KeepDictText(text);
  if (bitmapName != nullptr) StrTblErase(bitmapName);
  bitmapName = kept;
}

void DDBitmap::KeepOwnTexts() {
  DDEntry::KeepOwnTexts();
  if (bitmapName != nullptr) bitmapName = StrTblSave(bitmapName);
}

void DDBitmap::DropOwnTexts() { SetBitmapName(nullptr); }

int32_t DDBitmap::WriteClassData() {
  int32_t has = bitmap != 0 ? 1 : 0;
  return WriteLongs(&has, 1);
}

int32_t DDBitmap::ReadClassData() {
  // The mark is read and dropped: a bitmap belongs to the run that made it.
  int32_t has = 0;
  if (ReadLongs(&has, 1) != 0) return 1;
  bitmap = 0;
  return 0;
}
