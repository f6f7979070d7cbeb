// Feeds arbitrary bytes to the user-interface description reader. Whatever comes in,
// it must not crash or leak; a description it takes is bound to its children (which
// fits its windows to the screen) and written back.

#include <cstddef>
#include <cstdint>

#include "app/UIDescription.h"
#include "core/LanguageName.h"
#include "core/LnkTmplt.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/Stream.h"
#include "platform/korvath/Text.h"

namespace {

void Setup() {
  MemInit();
  ErrInit();
  StrTblInit(0);
  InitStream();
  SetLanguageNames({"English", "Deutsch"});
  StartUITemplates();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = false;
  if (!ready) {
    Setup();
    ready = true;
  }
  if (size > (1u << 20)) return 0;
  CObject* root = ReadUIDescriptionBytes(data, static_cast<int32_t>(size), "fuzz.ui");
  if (auto* link = dynamic_cast<Link*>(root)) {
    auto* tmplt = static_cast<LnkTmplt*>(link);
    tmplt->BindChildren();
    const int32_t stream = NewStream(kStreamMemory);
    const int32_t previous = SetOutputStream(stream);
    const int32_t all = SetAllLanguagesIO(1);
    link->WriteTree(0);
    SetAllLanguagesIO(all);
    SetOutputStream(previous);
    ReleaseStream(stream);
    link->DeleteTree();
  }
  for (int32_t c = 1; c < kErrClassCount; ++c) ResetErrorHandler(c);
  return 0;
}
