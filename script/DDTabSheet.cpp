/*
 * Holds one short text in a fixed field and streams it as a string. Reading fills a local buffer
 * first and then goes through SetText, so a failed read keeps the old text.
 */
#include "script/DDTabSheet.h"

#include <cstring>

#include "platform/korvath/Stream.h"

namespace {
// The text is read with at most 32 characters, then cut to the field.
constexpr int32_t kTabTextReadSize = 33;
}  // namespace

TypeTag DDTabSheet::GetTag() const { return kTagDDTabSheet; }
CObject* DDTabSheet::Clone() const { return CloneEntryAs(*this); }
int32_t DDTabSheet::DefaultKind() const { return kDictTabSheet; }
void DDTabSheet::SetupClassData() { text[0] = '\0'; }

void DDTabSheet::SetText(const char* value) {
  // Clearing the whole field first guarantees the closing NUL, which strncpy leaves out when it
  // cuts.
  std::memset(text, 0, sizeof text);
  if (value != nullptr) std::strncpy(text, value, kDictNameMax);
}

int32_t DDTabSheet::WriteClassData() { return WriteString(text); }

int32_t DDTabSheet::ReadClassData() {
  char read[kTabTextReadSize];
  if (ReadString(read, sizeof read) != 0) return 1;
  SetText(read);
  return 0;
}
