/*
 * Turns the raw longs and addresses of a script call into checked objects and texts, and turns
 * results back. Every object argument passes through ScriptObjectArg and the typed variants narrow
 * its answer, so callers test for one null whatever went wrong. The lent device context is the one
 * piece of state kept here.
 */
#include "app/UIWordSupport.h"

#include <algorithm>
#include <cstring>

#include "app/EWindow.h"
#include "app/Item.h"
#include "app/WndTmplt.h"
#include "core/LnkTmplt.h"
#include "platform/korvath/ObjectRegistry.h"

namespace {
HDC gScriptDrawDC = 0;
}  // namespace

HDC GetScriptDrawDC() { return gScriptDrawDC; }
void SetScriptDrawDC(HDC dc) { gScriptDrawDC = dc; }

CObject* ScriptObjectArg(const ScriptCall& call, int32_t index) {
  if (index < 0 || index >= call.Count()) return nullptr;
  const auto id = static_cast<ObjectId>(call.Long(index));
  return id != 0 && ValidObjectId(id) ? static_cast<CObject*>(ObjectFromId(id)) : nullptr;
}

LnkTmplt* TemplateArg(const ScriptCall& call, int32_t index) {
  return dynamic_cast<LnkTmplt*>(ScriptObjectArg(call, index));
}

Item* ItemArg(const ScriptCall& call, int32_t index) { return AsItem(ScriptObjectArg(call, index)); }

WndTmplt* WindowTemplateArg(const ScriptCall& call, int32_t index) {
  return AsWndTmplt(ScriptObjectArg(call, index));
}

EWindow* CurrentElement(LnkTmplt* tmplt) {
  if (tmplt == nullptr) return nullptr;
  auto* element = dynamic_cast<EWindow*>(tmplt->GetFirstInstance());
  return element != nullptr && ValidObjectPtr(element) ? element : nullptr;
}

ScriptResult ScriptObject(const CObject* object) {
  // A dead pointer becomes id 0 rather than being registered anew.
  return ScriptLong(object != nullptr && ValidObjectPtr(object) ? static_cast<int32_t>(RegisterObject(object)) : 0);
}

const char* OptionalText(const ScriptCall& call, int32_t index) {
  if (index < 0 || index >= call.Count() || call.Address(index) == 0) return nullptr;
  return call.Text(index);
}

bool WriteScriptText(const ScriptCall& call, int32_t index, const char* text, int32_t capacity) {
  // With capacity 16 and a text of 20 characters, 15 are copied and 16 bytes asked for; a shorter
  // text asks for its own length plus the zero.
  const int32_t length = std::min(static_cast<int32_t>(std::strlen(text)), capacity - 1);
  char* out = call.Chars(index, length + 1);
  if (out == nullptr) return false;
  std::memcpy(out, text, static_cast<size_t>(length));
  out[length] = 0;
  return true;
}
