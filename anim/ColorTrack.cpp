/*
 * Supplies the tag, value size and name string for colours.
 */
#include "anim/ColorTrack.h"

TypeTag ColorTrack::GetTag() const { return kTagColorTrack; }
int32_t ColorTrack::ValueDimension() const { return 4; }
int32_t ColorTrack::NameStringId() const { return 314; }
