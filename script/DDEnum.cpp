/*
 * Implements an enumeration entry whose item texts sit in a fixed array of kept strings. SetKept
 * replaces the text in a slot, so setting, clearing and reading items all release the old string
 * there. Callers count items from 1, the array from 0. The stream form is the value and the item
 * count, then the texts in item order, and reading takes them back in the same order.
 */
#include "script/DDEnum.h"

#include <cstring>

#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Stream.h"
#include "platform/korvath/Text.h"

namespace {
// Item texts are read with at most 32 characters, then cut.
constexpr int32_t kItemReadSize = 33;
// Class 19 code of a malformed record.
constexpr int32_t kFormatErrNode = 4;

// The new text is kept before the old one is erased, so text may point to the string already in
// the slot.
void SetKept(const char*& slot, const char* text) {
  const char* kept = KeepDictText(text);
  if (slot != nullptr) StrTblErase(slot);
  slot = kept;
}
}  // namespace

TypeTag DDEnum::GetTag() const { return kTagDDEnum; }
CObject* DDEnum::Clone() const { return CloneEntryAs(*this); }
int32_t DDEnum::DefaultKind() const { return kDictEnum; }

void DDEnum::SetupClassData() {
  value = 0;
  itemCount = 0;
  DropOwnTexts();
}

// Saves every text anew without erasing the old pointers. That suits slots copied from another
// object, which still owns those strings.
void DDEnum::KeepOwnTexts() {
  DDEntry::KeepOwnTexts();
  for (const char*& item : items)
    if (item != nullptr) item = StrTblSave(item);
}

void DDEnum::DropOwnTexts() {
  for (const char*& item : items) SetKept(item, nullptr);
}

int32_t DDEnum::GetItemText(int32_t index, char* buffer) const {
  if (buffer == nullptr || index < 1 || index > itemCount || index > kDictEnumItemMax) return 0;
  const char* item = items[index - 1] != nullptr ? items[index - 1] : "";
  std::strncpy(buffer, item, kDictNameMax);
  buffer[kDictNameMax] = '\0';
  return 1;
}

int32_t DDEnum::SetItemText(int32_t index, const char* text) {
  if (index < 1 || index > itemCount || index > kDictEnumItemMax) return 0;
  SetKept(items[index - 1], text);
  return 1;
}

int32_t DDEnum::SetItemCount(int32_t count) {
  if (count < 1 || count > kDictEnumItemMax) return 0;
  itemCount = count;
  return 1;
}

int32_t DDEnum::WriteClassData() {
  int32_t head[2] = {value, itemCount};
  if (WriteLongs(head, 2) != 0) return 1;
  for (int32_t i = 0; i < itemCount && i < kDictEnumItemMax; ++i)
    if (WriteString(items[i]) != 0) return 1;
  return 0;
}

int32_t DDEnum::ReadClassData() {
  int32_t head[2] = {0, 0};
  if (ReadLongs(head, 2) != 0) return 1;
  // A negative count is refused before the old texts are dropped, so the entry stays as it was.
  if (head[1] < 0) {
    ErrRecord record{kSevError, kFormatErrNode, kFormatErrNode, 0, nullptr, 0};
    ErrSet(kErrStreamFormat, &record);
    return 1;
  }
  DropOwnTexts();
  value = head[0];
  // A count of 25 gives itemCount 20; the last five texts are read and dropped.
  itemCount = head[1] < kDictEnumItemMax ? head[1] : kDictEnumItemMax;
  // Every text is read so the stream stays in step; only the first 20 are kept.
  for (int32_t i = 0; i < head[1]; ++i) {
    char text[kItemReadSize];
    if (ReadString(text, sizeof text) != 0) return 1;
    if (i < kDictEnumItemMax) SetKept(items[i], text);
  }
  return 0;
}
