/*
 * Counts requested beeps without sounding them; the code is ignored.
 */
#include "platform/korvath/Beeper.h"

namespace {
int32_t gBeeps = 0;
}

void pBeeper(int32_t) { ++gBeeps; }
int32_t pBeeperCount() { return gBeeps; }
void pBeeperReset() { gBeeps = 0; }
void HitDebugger() {}
