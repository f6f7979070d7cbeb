#pragma once
// What the interface words share: scripts pass templates and other objects as
// registry ids, texts as script addresses. An id that is 0, stale or of another
// kind names nothing, and the word then does nothing.

#include <cstdint>

#include "platform/win/WinDefs.h"
#include "script/Intrprt.h"

class CObject;
class EWindow;
class Item;
class LnkTmplt;
class WndTmplt;

// The live object of the long argument, or null.
CObject* ScriptObjectArg(const ScriptCall& call, int32_t index);
LnkTmplt* TemplateArg(const ScriptCall& call, int32_t index);
Item* ItemArg(const ScriptCall& call, int32_t index);
WndTmplt* WindowTemplateArg(const ScriptCall& call, int32_t index);
// The device context lent to the drawing words while an element's drawing word runs
// (the elements lend it); 0 when none is lent.
HDC GetScriptDrawDC();
void SetScriptDrawDC(HDC dc);
// The newest live element built from the template, or null.
EWindow* CurrentElement(LnkTmplt* tmplt);
// The id a script holds for the object (0 for none).
ScriptResult ScriptObject(const CObject* object);
// A text argument that may be the null address: null without an error then.
const char* OptionalText(const ScriptCall& call, int32_t index);
// Copies the text into the destination, at most `capacity` bytes with the zero;
// a destination that cannot hold it raises the bad-argument error.
bool WriteScriptText(const ScriptCall& call, int32_t index, const char* text, int32_t capacity);
