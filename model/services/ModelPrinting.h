#pragma once
// The printing module's entry as the model reaches it: PrintPages runs the page
// routine once with the page count narrowed to 16 bits (the flag is not used).

#include <cstdint>

using ModelPageRoutine = void (*)(int16_t pageCount);
using ModelPrintPagesEntry = void (*)(int32_t flag, int32_t pageCount, ModelPageRoutine routine);
struct ModelPrintingOps {
  ModelPrintPagesEntry printPages;
  ModelPageRoutine pageRoutine;
};
// Installs the entry (null: none; PrintAllObjects then prints nothing); answers the
// previous one.
const ModelPrintingOps* SetModelPrintingOps(const ModelPrintingOps* ops);
