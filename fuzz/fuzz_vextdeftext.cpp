// Feeds arbitrary text to the plug-in definition-text parser, as a plug-in would hand
// it over. Whatever comes in, the parser must not crash or leak, and every entry it
// makes ends up in the answer or in the application's dictionaries.

#include <cstddef>
#include <cstdint>

#include "core/GlobVars.h"
#include "core/LanguageName.h"
#include "core/ObjectFactory.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/Stream.h"
#include "platform/korvath/Text.h"
#include "render/plugin/VextDefText.h"
#include "script/DDEntry.h"
#include "script/DataDictionary.h"

namespace {

RuvResult MapKey(void*, const int32_t* key, int32_t* first, int32_t* second) {
  *first = key[1];
  *second = key[0];
  return 0;
}
const VextDefinitionOps kOps = {nullptr, nullptr, nullptr, nullptr, MapKey};
struct Definition {
  const VextDefinitionOps* ops;
} gDefinition{&kOps};

DDEntry* NewRoot() { return dynamic_cast<DDEntry*>(CreateByTag(kTagDDEntry)); }

void Clear(DDEntry* root) {
  while (IsNodeLink(root->firstChild)) root->firstChild->DeleteTree();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static DDEntry* app = nullptr;
  static DDEntry* dynamics = nullptr;
  static DDEntry* target = nullptr;
  if (app == nullptr) {
    MemInit();
    ErrInit();
    InitStream();
    StrTblInit(0);
    StartDataDictionary();
    SetLanguageNames({"English", "French", "German", "Japanese"});
    app = NewRoot();
    dynamics = NewRoot();
    SetAppDataDict(app);
    SetDynamicsDict(dynamics);
  }
  // The entry appended attributes look for: key (1, 2).
  target = NewRoot();
  const int32_t key[2] = {1, 2};
  target->SetEntryKey(key);
  InsertDictEntry(app, target);
  // The first byte chooses the language selector: all languages, or one of them.
  SetLanguageNames(size > 0 && (data[0] & 1) != 0 ? std::vector<std::string>{"French"}
                                                   : std::vector<std::string>{"English", "French"});
  int32_t parent[2] = {};
  DDEntry* result = ParseVextDefText(reinterpret_cast<const char*>(data),
                                     static_cast<int32_t>(size), &gDefinition, parent);
  if (result != nullptr) result->DeleteTree();
  Clear(app);
  Clear(dynamics);
  return 0;
}
