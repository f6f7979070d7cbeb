/*
 * Stores a single number as the entry's own data, zeroed at set-up and streamed as one long in
 * both directions.
 */
#include "script/DDByte.h"

#include "platform/korvath/Stream.h"

TypeTag DDByte::GetTag() const { return kTagDDByte; }
CObject* DDByte::Clone() const { return CloneEntryAs(*this); }
int32_t DDByte::DefaultKind() const { return kDictByte; }
void DDByte::SetupClassData() { value = 0; }
int32_t DDByte::WriteClassData() { return WriteLongs(&value, 1); }
int32_t DDByte::ReadClassData() { return ReadLongs(&value, 1); }
