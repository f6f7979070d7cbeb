#include "platform/korvath/SharedGlobalBlock.h"

namespace {
SharedGlobalBlock gBlock{};  // zero-filled before any code runs
}

SharedGlobalBlock* GetRealGlobalAddr() { return &gBlock; }

void ResetRealGlobalBlock() { gBlock = SharedGlobalBlock{}; }
