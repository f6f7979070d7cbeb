#pragma once
// A plug-in's definition text: the parameters it wants the user to edit, turned into
// data-dictionary entries (one header per block, one typed entry per control) with
// names and help in the user's languages, ranges, list items and flags.

#include <cstdint>

#include "render/plugin/RuvAbi.h"

class DDEntry;

// The plug-in's definition interface, as far as the parser uses it: slot 4 maps an
// entry key (developer id, element id) to the entry's two placement values.
struct VextDefinitionOps {
  RuvResult (*QueryInterface)(void* self, const RuvGuid* iid, void** out);
  uint32_t (*AddRef)(void* self);
  uint32_t (*Release)(void* self);
  RuvResult (*Slot3)(void* self);
  RuvResult (*MapEntryKey)(void* self, const int32_t* key, int32_t* first, int32_t* second);
};

// The text (length bytes, Macintosh character set; the caller keeps it locked) with
// the plug-in's definition interface (or null). Answers the header of the last
// "Begin_VextDef" block, or null; parentKey (or null) receives the last block's
// parent key.
DDEntry* ParseVextDefText(const char* text, int32_t length, void* definition, int32_t* parentKey);
