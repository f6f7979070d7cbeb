/*
 * Streams the entry's single long straight from and into its field, handing the stream's status on
 * to the caller.
 */
#include "script/DDPrs.h"

#include "platform/korvath/Stream.h"

TypeTag DDPrs::GetTag() const { return kTagDDPrs; }
CObject* DDPrs::Clone() const { return CloneEntryAs(*this); }
int32_t DDPrs::DefaultKind() const { return kDictPrs; }
void DDPrs::SetupClassData() { value = 0; }
int32_t DDPrs::WriteClassData() { return WriteLongs(&value, 1); }
int32_t DDPrs::ReadClassData() { return ReadLongs(&value, 1); }
