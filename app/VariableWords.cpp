// The interface words of shared variables, value sets, texts and figures, timers,
// chores and the modal handshake.
#include "app/VariableWords.h"

#include <sys/sysinfo.h>

#include <cfloat>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "app/Applicat.h"
#include "app/EWindow.h"
#include "app/Item.h"
#include "app/PModlApp.h"
#include "app/Preferences.h"
#include "app/Prompt.h"
#include "app/UIWordSupport.h"
#include "app/WndTmplt.h"
#include "core/FuncChore.h"
#include "core/LanguageName.h"
#include "core/LnkTmplt.h"
#include "core/Notify.h"
#include "model/editing/CGSelect.h"
#include "model/objects/CGLink.h"
#include "model/document/LinkNote.h"
#include "model/document/ModelNotes.h"
#include "platform/korvath/ObjectRegistry.h"
#include "platform/korvath/Text.h"
#include "platform/korvath/VarSet.h"
#include "platform/win/Win.h"
#include "script/Registration.h"

namespace {

constexpr int32_t kVersionStringId = 520;
constexpr int32_t kVersionLength = 16;
// A value-set text holds 264 bytes.
constexpr int32_t kMVarTextSize = 264;

// Measured at the first BindVariableWords and then kept: GetTotalMem answers what was free at that
// time, not the memory installed.
int32_t gTotalMemory = 0;

// Free physical memory and free swap in bytes, as a long.
int32_t FreeMemory() {
  struct sysinfo info {};
  if (sysinfo(&info) != 0) return 0;
  // sysinfo counts in units of mem_unit bytes, and the product is formed in double because it can
  // exceed 32 bits. With 4 GiB free the result is capped at INT32_MAX, 2147483647; a failed query
  // answers 0.
  const double bytes = (static_cast<double>(info.freeram) + static_cast<double>(info.freeswap)) * info.mem_unit;
  return bytes >= INT32_MAX ? INT32_MAX : static_cast<int32_t>(bytes);
}

// The variable numbered by the long argument: an index of the program's table that
// names a variable; -1 otherwise.
int16_t VariableArg(const ScriptCall& call, int32_t index) {
  Notify* notify = CurrentNotify();
  const int32_t n = call.Long(index);
  // The index is range-checked before the entry is read, and an entry of another kind is refused
  // too, so an answer other than -1 is an index of a variable.
  if (notify == nullptr || n < 0 || n >= notify->entryCount) return -1;
  return notify->entries[n].kind == kNoteVariable ? static_cast<int16_t>(n) : -1;
}

// The link variable whose data the entry holds, or null.
LinkNote* LinkNoteOf(int16_t variable) {
  // The match is by address: an entry is a link variable when its data pointer is one of the five
  // link notes listed here. The caller can then write a LinkNote without asking for the type tag.
  void* data = GetNoteData(CurrentNotify(), variable);
  for (LinkNote* note : {&GeoLinkNote(), &ObjLinkNote(), &ViewLinkNote(), &MaterialLinkNote(), &LightLinkNote()})
    if (data == note) return note;
  return nullptr;
}

ScriptResult SetLinkNotifyEnablingWord(ScriptCall& call) {
  const int16_t variable = VariableArg(call, 0);
  LinkNote* note = LinkNoteOf(variable);
  Notify* notify = CurrentNotify();
  const int32_t state = call.Long(1);
  if (note == nullptr || notify->IsNoteActive(variable) == state) return ScriptLong(0);
  notify->SetNoteActive(variable, state);
  // State 1 records code 7, states 0 and 2 record code 6, and another state leaves the code as it
  // was. The code is written before NotifyNote so that receivers find it in place.
  if (state == 1) note->code = 7;
  if (state == 0 || state == 2) note->code = 6;
  NotifyNote(notify, variable);
  return ScriptLong(0);
}

// The value of a property-sheet variable: the object shown, then a change code.
struct SheetMessage {
  // SendMessageWord casts the untyped data of an "EHPR" variable to this struct, so the order and
  // types of the fields must match that data.
  CObject* object;
  int32_t code;
};

// Two longs into a variable: a link or property-sheet variable takes a scene node
// and a change code, a long variable the first long; then notify.
ScriptResult SendMessageWord(ScriptCall& call) {
  const int16_t variable = VariableArg(call, 0);
  if (variable < 0) return ScriptLong(0);
  Notify* notify = CurrentNotify();
  void* data = GetNoteData(notify, variable);
  const TypeTag type = GetNoteType(notify, variable);
  // Link variables are recognised by address first; the others are told apart by type tag.
  // SendLinkMessage with a scene node and kSelectMessage thus leaves that node and code 3 in the
  // link note. A variable of another type is left alone and not notified.
  if (LinkNote* note = LinkNoteOf(variable)) {
    // Scene nodes only: they clear the variables when they go.
    CObject* node = ScriptObjectArg(call, 1);
    // Id 0 or a stale id gives null, which is stored and clears the node; a live object of another
    // class ends the word before anything is written.
    if (node != nullptr && !ObjectDerivesFrom(node, kTagCGLink)) return ScriptLong(0);
    note->node = node;
    note->code = call.Long(2);
  } else if (type == MakeTag("LONG")) {
    *static_cast<int32_t*>(data) = call.Long(1);
  } else if (type == MakeTag("EHPR")) {
    // The object the sheets show and a change code; scene nodes only, as they
    // clear the variable when they go.
    CObject* object = ScriptObjectArg(call, 1);
    if (object != nullptr && !ObjectDerivesFrom(object, kTagCGLink)) return ScriptLong(0);
    auto* pair = static_cast<SheetMessage*>(data);
    pair->object = object;
    pair->code = call.Long(2);
  } else {
    return ScriptLong(0);
  }
  NotifyNote(notify, variable);
  return ScriptLong(0);
}

ScriptResult FilterMajorNotesWord(ScriptCall& call) { return ScriptLong(SetMajorNoteFilter(call.Long(0) != 0)); }
ScriptResult FilterMatrixNotesWord(ScriptCall& call) { return ScriptLong(SetMatrixNoteFilter(call.Long(0) != 0)); }
ScriptResult GetLinkIDWord(ScriptCall&) { return ScriptLong(ObjLinkNote().index); }
ScriptResult GetLinkDataWord(ScriptCall&) { return ScriptObject(ObjLinkNote().node); }
ScriptResult GetGeoLinkIDWord(ScriptCall&) { return ScriptLong(GeoLinkNote().index); }
ScriptResult GetGeoLinkDataWord(ScriptCall&) { return ScriptObject(GeoLinkNote().node); }
ScriptResult GetMatrPropIDWord(ScriptCall&) { return ScriptLong(GetModelNoteIndexes().propSheetNote); }
ScriptResult GetAnimVEXTIDWord(ScriptCall&) { return ScriptLong(0); }

// ---- Value sets: scripts hold a set's handle as a long ----

// Only the set the program hands out (the preferences): another block taken for a
// set would be written over.
MemHandle ValueSetArg(const ScriptCall& call, int32_t index) {
  const auto set = static_cast<MemHandle>(call.Long(index));
  // Compared on each call, so a handle a script kept is no longer accepted once GetPrefs answers a
  // different one.
  return set != 0 && set == GetPrefs() ? set : 0;
}

ScriptResult GetMVarIntWord(ScriptCall& call) {
  const MemHandle set = ValueSetArg(call, 0);
  const char* name = set != 0 ? call.Text(1) : nullptr;
  int32_t value = 0;
  // A refused set, an unreadable name and a failed lookup all answer 0, so a script cannot tell
  // them from a stored 0.
  if (name == nullptr || GetVarValue(set, name, kVarINTR, &value) != 0) value = 0;
  return ScriptLong(value);
}
ScriptResult SetMVarIntWord(ScriptCall& call) {
  const MemHandle set = ValueSetArg(call, 0);
  // Argument order differs between the words: here the value comes before the name, as in
  // SetMVarReal and both text words, whereas the rectangle words take the name first.
  const int32_t value = call.Long(1);
  if (const char* name = set != 0 ? call.Text(2) : nullptr) SetVarValue(set, name, kVarINTR, &value);
  return ScriptLong(0);
}
ScriptResult GetMVarRealWord(ScriptCall& call) {
  const MemHandle set = ValueSetArg(call, 0);
  const char* name = set != 0 ? call.Text(1) : nullptr;
  double value = 0.0;
  if (name == nullptr || GetVarValue(set, name, kVarREAL, &value) != 0) value = 0.0;
  return ScriptReal(value);
}
ScriptResult SetMVarRealWord(ScriptCall& call) {
  const MemHandle set = ValueSetArg(call, 0);
  double value = 0.0;
  if (set == 0 || !call.RealIn(1, -DBL_MAX, DBL_MAX, &value)) return ScriptLong(0);
  if (const char* name = call.Text(2)) SetVarValue(set, name, kVarREAL, &value);
  return ScriptLong(0);
}
ScriptResult GetMVarTextWord(ScriptCall& call) {
  const MemHandle set = ValueSetArg(call, 0);
  const char* name = set != 0 ? call.Text(2) : nullptr;
  char value[kMVarTextSize] = {};
  if (name != nullptr && GetVarValue(set, name, kVarTEXT, value) == 0) {
    // WriteScriptText measures with strlen, so the last byte is forced to zero in case the stored
    // text fills all 264 bytes.
    value[kMVarTextSize - 1] = 0;
    WriteScriptText(call, 1, value, kMVarTextSize);
  }
  return ScriptLong(0);
}
ScriptResult SetMVarTextWord(ScriptCall& call) {
  const MemHandle set = ValueSetArg(call, 0);
  if (set == 0) return ScriptLong(0);
  const char* text = call.Text(1);
  const char* name = text != nullptr ? call.Text(2) : nullptr;
  if (name == nullptr) return ScriptLong(0);
  // The buffer starts zeroed and at most 263 bytes are copied, so the text stays terminated: 300
  // characters keep their first 263. The zeros also keep leftover stack bytes out of the stored
  // value.
  char value[kMVarTextSize] = {};
  std::strncpy(value, text, kMVarTextSize - 1);
  SetVarValue(set, name, kVarTEXT, value);
  return ScriptLong(0);
}
ScriptResult GetMVarRectWord(ScriptCall& call) {
  const MemHandle set = ValueSetArg(call, 0);
  const char* name = set != 0 ? call.Text(1) : nullptr;
  int32_t rect[4] = {};
  if (name != nullptr && GetVarValue(set, name, kVarMRCT, rect) == 0) call.SetLongs(2, rect, 4);
  return ScriptLong(0);
}
ScriptResult SetMVarRectWord(ScriptCall& call) {
  const MemHandle set = ValueSetArg(call, 0);
  const char* name = set != 0 ? call.Text(1) : nullptr;
  int32_t rect[4] = {};
  if (name != nullptr && call.GetLongs(2, rect, 4)) SetVarValue(set, name, kVarMRCT, rect);
  return ScriptLong(0);
}

// ---- Texts and figures ----

ScriptResult IntToStringWord(ScriptCall& call) {
  // The longest 32-bit number, -2147483648, needs 11 characters and the zero, so 16 bytes suffice.
  char text[16];
  std::snprintf(text, sizeof text, "%ld", static_cast<long>(call.Long(0)));
  WriteScriptText(call, 1, text, sizeof text);
  return ScriptLong(0);
}
ScriptResult ConcatStringWord(ScriptCall& call) {
  const char* first = call.Text(0);
  const char* second = first != nullptr ? call.Text(1) : nullptr;
  if (second == nullptr) return ScriptLong(0);
  // Both lengths are taken before anything is written, because the copy overwrites the first
  // text's zero, which may also end the second. Joining "ab" and "cde" asks for 6 bytes, copies to
  // offset 2 and puts the zero at offset 5.
  const auto a = static_cast<int32_t>(std::strlen(first));
  const auto b = static_cast<int32_t>(std::strlen(second));
  // The first text's room must take both; the second may lie inside it.
  char* out = call.Chars(0, a + b + 1);
  if (out != nullptr) {
    std::memmove(out + a, second, static_cast<size_t>(b));
    out[a + b] = 0;
  }
  return ScriptLong(0);
}
ScriptResult CompStringWord(ScriptCall& call) {
  const char* a = call.Text(0);
  const char* b = a != nullptr ? call.Text(1) : nullptr;
  if (b == nullptr) return ScriptLong(0);
  const int c = std::strcmp(a, b);  // compares bytes as unsigned
  // strcmp promises just a sign, so the answer is brought to -1, 0 or 1. An unreadable text has
  // answered 0 above, the same as equal texts.
  return ScriptLong(c < 0 ? -1 : (c > 0 ? 1 : 0));
}
ScriptResult GetCharWord(ScriptCall& call) {
  const char* text = OptionalText(call, 0);
  // The byte is taken as signed: 65 stays 65, but a byte of 233 answers -23. A null address and an
  // empty text both answer 0.
  return ScriptLong(text != nullptr ? static_cast<int8_t>(text[0]) : 0);
}
// The prompt's text in the current language; empty for anything but a prompt.
ScriptResult GetPromptMessageWord(ScriptCall& call) {
  char text[256] = "";
  CObject* object = call.Long(1) != 0 ? ScriptObjectArg(call, 1) : nullptr;
  if (Prompt* prompt = AsPrompt(object); prompt != nullptr) {
    const char* current = GetLangNameTextPtr(prompt->displayName);
    std::snprintf(text, sizeof text, "%s", current != nullptr ? current : "");
  }
  // The capacity is the text's own length plus the zero, so nothing is cut here; snprintf has
  // already limited the text to 255 bytes. Without a prompt a single zero byte is written.
  WriteScriptText(call, 0, text, static_cast<int32_t>(std::strlen(text)) + 1);
  return ScriptLong(0);
}
ScriptResult GetAppVersionWord(ScriptCall& call) {
  char text[kVersionLength] = {};
  UtlLoadString(kVersionStringId, text, sizeof text);
  WriteScriptText(call, 0, text, sizeof text);
  return ScriptLong(0);
}
ScriptResult GetFreeMemWord(ScriptCall&) { return ScriptLong(FreeMemory()); }
ScriptResult GetTotalMemWord(ScriptCall&) { return ScriptLong(gTotalMemory); }

// ---- Timers and chores ----

ScriptResult TimerOnWord(ScriptCall& call) {
  LnkTmplt* t = TemplateArg(call, 0);
  int32_t interval = 0;
  if (!call.LongIn(1, 0, INT32_MAX, &interval)) return ScriptLong(0);
  EWindow* element = CurrentElement(t);
  // CurrentElement answers null for a null template, so past this test t needs no check of its
  // own.
  if (element == nullptr || element->window == 0) return ScriptLong(0);
  const int32_t id = t->AllocIdBit();
  // Each call asks the template for another id, so one element can have several timers at once;
  // with id 0 no timer starts. As no callback is given, the ticks reach the window as WM_TIMER.
  if (id != 0) SetTimer(element->window, static_cast<UINT_PTR>(id), static_cast<UINT>(interval), nullptr);
  return ScriptLong(0);
}
ScriptResult TimerOffWord(ScriptCall& call) {
  LnkTmplt* t = TemplateArg(call, 0);
  if (t == nullptr) return ScriptLong(0);
  EWindow* element = CurrentElement(t);
  // Ids are released until none is left, even when the window is gone, so that the template does
  // not go on holding them; KillTimer needs the live window.
  for (int32_t id = t->ReleaseIdBit(); id != 0; id = t->ReleaseIdBit())
    if (element != nullptr && element->window != 0) KillTimer(element->window, static_cast<UINT_PTR>(id));
  return ScriptLong(0);
}

// The chore keeps the template's id: a template gone by then is left alone.
void RunTemplateChore(void* data) {
  const auto id = static_cast<ObjectId>(reinterpret_cast<uintptr_t>(data));
  auto* t = ValidObjectId(id) ? dynamic_cast<LnkTmplt*>(static_cast<CObject*>(ObjectFromId(id))) : nullptr;
  // A stale id gives a null template and with it a null element, which ends the chore. Otherwise
  // an item runs its idle word and a window template its chore word.
  EWindow* element = CurrentElement(t);
  if (element == nullptr) return;
  if (Item* item = AsItem(t))
    RunEventWord(element, item->eventWords[kItemIdle]);
  else if (WndTmplt* w = AsWndTmplt(t))
    RunEventWord(element, w->eventWords[kWinDoChore]);
}
ScriptResult CreateUrgentChoreWord(ScriptCall& call) {
  LnkTmplt* t = TemplateArg(call, 0);
  if (t == nullptr) return ScriptLong(0);
  const auto id = static_cast<uintptr_t>(RegisterObject(t));
  if (FuncChore* chore = NewFuncChore(&RunTemplateChore, reinterpret_cast<void*>(id))) AppQueueUrgentChore(chore);
  return ScriptLong(0);
}

// ---- Modal state ----

int16_t ModalNote() {
  Notify* notify = CurrentNotify();
  if (notify == nullptr) return -1;
  // The variable is found by the address of ModalCompleteValue, not by name, and searched afresh
  // on each call, so no stored index can go stale.
  for (int16_t i = 0; i < notify->entryCount; ++i)
    if (notify->entries[i].kind == kNoteVariable && notify->entries[i].data == &ModalCompleteValue()) return i;
  return -1;
}
ScriptResult GetModalCompleteWord(ScriptCall&) { return ScriptLong(ModalCompleteValue()); }
ScriptResult SetModalCompleteWord(ScriptCall& call) {
  // Only stores the value. A script that wants receivers told calls NotifyModalDone afterwards; in
  // the other order they would be notified while the old value still stands.
  ModalCompleteValue() = call.Long(0);
  return ScriptLong(0);
}
ScriptResult NotifyModalDoneWord(ScriptCall&) {
  if (const int16_t note = ModalNote(); note >= 0) NotifyNote(CurrentNotify(), note);
  return ScriptLong(0);
}

// SendPropSheetMessage and SendLinkMessage share one native, as the variable given decides what is
// written.
const ScriptNativeBinding kWords[] = {
    {"SetLinkNotifyEnabling", SetLinkNotifyEnablingWord},
    {"SendPropSheetMessage", SendMessageWord},
    {"SendLinkMessage", SendMessageWord},
    {"FilterMajorNotes", FilterMajorNotesWord},
    {"FilterMatrixNotes", FilterMatrixNotesWord},
    {"GetLinkID", GetLinkIDWord},
    {"GetLinkData", GetLinkDataWord},
    {"GetGeoLinkID", GetGeoLinkIDWord},
    {"GetGeoLinkData", GetGeoLinkDataWord},
    {"GetMatrPropID", GetMatrPropIDWord},
    {"GetAnimVEXTID", GetAnimVEXTIDWord},
    {"GetMVarInt", GetMVarIntWord},
    {"SetMVarInt", SetMVarIntWord},
    {"GetMVarReal", GetMVarRealWord},
    {"SetMVarReal", SetMVarRealWord},
    {"GetMVarText", GetMVarTextWord},
    {"SetMVarText", SetMVarTextWord},
    {"GetMVarRect", GetMVarRectWord},
    {"SetMVarRect", SetMVarRectWord},
    {"IntToString", IntToStringWord},
    {"ConcatString", ConcatStringWord},
    {"CompString", CompStringWord},
    {"GetChar", GetCharWord},
    {"GetPromptMessage", GetPromptMessageWord},
    {"GetAppVersion", GetAppVersionWord},
    {"GetFreeMem", GetFreeMemWord},
    {"GetTotalMem", GetTotalMemWord},
    {"TimerOn", TimerOnWord},
    {"TimerOff", TimerOffWord},
    {"CreateUrgentChore", CreateUrgentChoreWord},
    {"GetModalComplete", GetModalCompleteWord},
    {"SetModalComplete", SetModalCompleteWord},
    {"NotifyModalDone", NotifyModalDoneWord},
};

}  // namespace

void BindVariableWords() {
  // Binding again keeps the first measurement; it is repeated only while the value is still 0.
  if (gTotalMemory == 0) gTotalMemory = FreeMemory();
  BindScriptNatives(kWords, static_cast<int32_t>(std::size(kWords)));
}
void UnbindVariableWords() { UnbindScriptNatives(kWords, static_cast<int32_t>(std::size(kWords))); }
