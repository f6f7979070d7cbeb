#pragma once
#include <cstdint>

// The scene-model registrar: its constants (truth values, render style bits, render
// levels, print modes, renderer kinds), then every scene-model word in the order that
// fixes its native index. The modules that own the words bind their natives by name
// before the interpreter starts; a word without its module keeps its slot.
void RegisterGeometryWords();

struct ScriptWordSlot;
// The list in registration order, for checks of which words are bound.
const ScriptWordSlot* GeometryWordSlots(int32_t* count);
