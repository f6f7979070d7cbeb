/*
 * Posts animation error codes under the single error class kErrViews.
 */
#include "anim/AnimErrors.h"

#include "curves/GeomHelpers.h"
#include "platform/korvath/ErrorClasses.h"

void PostAnimError(int32_t code) { PostError(kErrViews, code); }
