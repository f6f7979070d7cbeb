/*
 * Ties a dictionary entry to a program class through a type tag, its only own data in the stream,
 * and finds the entry again from that tag.
 */
#include "script/DDClass.h"

#include "platform/korvath/Stream.h"

TypeTag DDClass::GetTag() const { return kTagDDClass; }
CObject* DDClass::Clone() const { return CloneEntryAs(*this); }
int32_t DDClass::DefaultKind() const { return kDictClass; }
void DDClass::SetupClassData() { classTag = 0; }

int32_t DDClass::WriteClassData() { return WriteTag(&classTag, 1); }
int32_t DDClass::ReadClassData() { return ReadTag(&classTag, 1); }

DDEntry* FindDictClassForTag(DDEntry* dictionary, TypeTag tag) {
  if (dictionary == nullptr) return nullptr;
  for (DDEntry* e = dictionary->FindEntryOfKind(kDictClass); e != nullptr; e = e->FindNextOfKind()) {
    // The kind does not prove the C++ type, since SetEntryKind can change it on any entry, hence
    // the cast and null test.
    auto* description = dynamic_cast<DDClass*>(e);
    if (description != nullptr && description->classTag == tag) return description;
  }
  return nullptr;
}
