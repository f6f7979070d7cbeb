#pragma once
// A writer's options as bytes that another process of the program turns back into
// options: a network job carries the options of its image writer to the render nodes
// that write its frames. The bytes hold every value of the options dictionary under
// its key's name (interned keys are the process's own), nested dictionaries whole.

#include <cstdint>
#include <vector>

#include "render/plugin/RuvAbi.h"

struct RuvAllocator;
class RuvStringTable;

// Null options give no bytes. False when the options are not a dictionary of the
// plug-in architecture, or hold a value that cannot leave the process (an object).
bool FlattenVextOptions(void* options, std::vector<uint8_t>* bytes);
// New options from such bytes (one reference for the caller), made with the
// allocator and string table given; no bytes give null. 0, kRuvIoFailed for bytes
// that are not whole options, or the dictionary's own failure.
RuvResult RebuildVextOptionsWith(RuvAllocator* allocator, RuvStringTable* strings, const std::vector<uint8_t>& bytes,
                                 void** options);
// The same in the program's plug-in session (kRuvMissingObject without one). The
// caller releases the options with ReleaseVextOptions.
RuvResult RebuildVextOptions(const std::vector<uint8_t>& bytes, void** options);
