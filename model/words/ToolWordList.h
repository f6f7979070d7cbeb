#pragma once
#include <cstdint>

// The tools' registrar, the last one at the interpreter's start: every tool and
// utility word (drawing tools of curves, surfaces, meshes and animation, snapping and
// the working plane, selection, layers, cameras, watch links, vector and matrix
// words, text, network rendering) in the order that fixes its native index, then its
// constants. Modules bind their natives by name; a word without its module keeps
// its slot.
void RegisterAppExternals();

struct ScriptWordSlot;
// The list in registration order, for checks of which words are bound.
const ScriptWordSlot* ToolWordSlots(int32_t* count);
