/*
 * Gives an entry one colour number that starts at zero and takes up a single long in the stream
 * record.
 */
#include "script/DDColor.h"

#include "platform/korvath/Stream.h"

TypeTag DDColor::GetTag() const { return kTagDDColor; }
CObject* DDColor::Clone() const { return CloneEntryAs(*this); }
int32_t DDColor::DefaultKind() const { return kDictColor; }
void DDColor::SetupClassData() { value = 0; }
int32_t DDColor::WriteClassData() { return WriteLongs(&value, 1); }
int32_t DDColor::ReadClassData() { return ReadLongs(&value, 1); }
