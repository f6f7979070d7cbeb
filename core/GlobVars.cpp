/*
 * Reads and writes the process-wide block through one cached address; the traced setters hand
 * their caller's name and a display form to TraceSet just before they store. Two further services
 * sit beside these accessors: a table that links an object to its superior by registry id, and
 * shortcuts to the time base of the current model. The time shortcuts look up their function table
 * at each call and fall back to zero or to doing nothing when any link of that path is absent.
 */
#include "core/GlobVars.h"

#include <cmath>
#include <cstddef>
#include <iterator>
#include <unordered_map>

#include "core/AnimationServices.h"
#include "core/CObject.h"
#include "platform/korvath/Trace.h"

namespace {

SharedGlobalBlock* gBlock = nullptr;

const TraceModule kGlobVarsModule = {kGlobVarsTraceFlag, "GlobVars"};

// The address never changes during a run, so it is asked for once.
SharedGlobalBlock* Block() {
  if (gBlock == nullptr) gBlock = GetRealGlobalAddr();
  return gBlock;
}

// Big-endian bytes, so the dump reads as the number.
void TraceHex(uint32_t value, int32_t bytes) {
  uint8_t b[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                  static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  // Starts past the unused high bytes: for 2 bytes of 0x0000C0DE the dump begins at b + 2 and
  // shows C0 DE. The count must lie between 1 and 4 to stay inside the array.
  TraceHexBytes(b + 4 - bytes, bytes);
}

enum class TraceAs { Short, Hex16, Letter, Hex32 };

// One "Set Global::" record when tracing is on and this module's flag is set.
void TraceSet(const char* field, const char* caller, TraceAs as, uint32_t value) {
  if (Block()->traceOn == 0 || GetTraceFlag(kGlobVarsTraceFlag) == 0) return;
  if (TraceRecHeader(&kGlobVarsModule, 0) == 0) return;
  TraceString("Set Global::");
  TraceString(field);
  TraceString(caller != nullptr ? caller : "");
  TraceString(", value = ");
  switch (as) {
    case TraceAs::Short: {
      // Only the low 16 bits reach the trace, so 0x00401234 is recorded as 0x1234 while the setter
      // stores the whole value.
      int16_t v = static_cast<int16_t>(value);
      TraceShorts(&v, 1);
      break;
    }
    case TraceAs::Hex16:
      TraceHex(value, 2);
      break;
    case TraceAs::Letter:
      TraceString(value != 0 ? "T" : "F");
      break;
    case TraceAs::Hex32:
      TraceHex(value, 4);
      break;
  }
  TraceEndMarker();
}

// Objects are traced by their registry id, the 4-byte name they have in records.
uint32_t TraceId(const CObject* object) { return object != nullptr ? RegisterObject(object) : 0; }

}  // namespace

uint32_t GetAppInstance() { return Block()->appInstance; }
void SetAppInstance(const char* caller, uint32_t instance) {
  TraceSet("appInstance by ", caller, TraceAs::Short, instance);
  Block()->appInstance = instance;
}

uint32_t GetResInstance() { return Block()->resInstance; }
void SetResInstance(const char* caller, uint32_t instance) {
  TraceSet("resInstance by ", caller, TraceAs::Short, instance);
  Block()->resInstance = instance;
}

uint16_t GetClipFormat() { return Block()->clipFormat; }
void SetClipFormat(const char* caller, uint16_t format) {
  TraceSet("clipFormat by ", caller, TraceAs::Hex16, format);
  Block()->clipFormat = format;
}

uint32_t GetModalParent() { return Block()->modalParent; }
void SetModalParent(const char* caller, uint32_t window) {
  TraceSet("modalParent by ", caller, TraceAs::Hex32, window);
  Block()->modalParent = window;
}

int32_t GetEditUI() { return Block()->editUI; }
void SetEditUI(const char* caller, int32_t on) {
  // The trace reduces the value to T or F, but the block keeps the number exactly as it was
  // passed.
  TraceSet("editUI by ", caller, TraceAs::Letter, on != 0 ? 1u : 0u);
  Block()->editUI = on;
}

int32_t GetTraceOn() { return Block()->traceOn; }
int32_t GetErrorFlag() { return Block()->errorWord; }
void SetErrorFlag(const char*, int32_t value) { Block()->errorWord = value; }

// TraceId is evaluated before TraceSet tests the trace flags, so a non-null object goes through
// RegisterObject even while tracing is off.
#define ZENTORA_TRACED_OBJECT(Name, field, text)                 \
  CObject* Get##Name() { return Block()->field; }                \
  void Set##Name(const char* caller, CObject* value) {           \
    TraceSet(text, caller, TraceAs::Hex32, TraceId(value));      \
    Block()->field = value;                                      \
  }

ZENTORA_TRACED_OBJECT(Gopher, gopher, "gopher by ")
ZENTORA_TRACED_OBJECT(App, app, "app by ")
ZENTORA_TRACED_OBJECT(Desktop, desktop, "desktop by ")
ZENTORA_TRACED_OBJECT(Notify, notify, "notify by ")
ZENTORA_TRACED_OBJECT(Journal, journal, "journal by ")
ZENTORA_TRACED_OBJECT(Template, templateRoot, "template by ")

#undef ZENTORA_TRACED_OBJECT

CObject* GetRenderNode() { return Block()->renderNode; }
void SetRenderNode(CObject* node) { Block()->renderNode = node; }
uint32_t GetCurveScratch() { return Block()->curveScratch; }
void SetCurveScratch(uint32_t handle) { Block()->curveScratch = handle; }
void SetPrintDC(void* dc) { Block()->printDC = dc; }
void SetPrintTitle(const char* title) { Block()->printTitle = title; }
void SetPrintAspect(double aspect) { Block()->printAspect = aspect; }
void SetPrintLandscape(int32_t landscape) { Block()->printLandscape = landscape; }
// The pointer itself is stored, not the numbers behind it, so the rectangle must stay alive for as
// long as the block refers to it.
void SetPrintRect(const int32_t* rect) { Block()->printRect = rect; }
void SetBltRev(int32_t on) { Block()->bltRev = on; }
void SetRendererEntries(RendererEntryTable* entries) { Block()->rendererEntries = entries; }
CObject* GetAppDataDict() { return Block()->appDataDict; }
void SetAppDataDict(CObject* dict) { Block()->appDataDict = dict; }
CObject* GetBuiltinsDict() { return Block()->builtinsDict; }
void SetBuiltinsDict(CObject* dict) { Block()->builtinsDict = dict; }
CObject* GetDynamicsDict() { return Block()->dynamicsDict; }
void SetDynamicsDict(CObject* dict) { Block()->dynamicsDict = dict; }
CObject* GetClassDict() { return Block()->classDict; }
void SetClassDict(CObject* dict) { Block()->classDict = dict; }
int32_t GetAnimPlaying() { return Block()->animPlaying; }
void SetAnimPlaying(int32_t playing) { Block()->animPlaying = playing; }
PromptTextHook GetPromptTextHook() { return Block()->promptTextHook; }
void SetPromptTextHook(PromptTextHook hook) { Block()->promptTextHook = hook; }

void GetPromptText(char* buffer, int16_t group, int16_t number, int32_t value) {
  if (buffer == nullptr) return;
  PromptTextHook hook = Block()->promptTextHook;
  if (hook == nullptr) {
    // Emptied so that the caller does not read leftover text as the prompt.
    buffer[0] = '\0';
    return;
  }
  // No buffer size is passed on, so the caller must provide room for whatever the hook writes.
  hook(buffer, group, number, value);
}

namespace {

// Superiors by the registry id of their subordinate. Ids are never given twice, so
// an entry of a deleted object can only go stale; stale entries are swept whenever
// the table has doubled since the last sweep.
struct Superiors {
  std::unordered_map<ObjectId, ObjectId> of;
  // The first sweep waits for 64 links, so a small table is not scanned at all.
  size_t sweepAt = 64;
};
Superiors gSuperiors;

void SweepSuperiors() {
  for (auto it = gSuperiors.of.begin(); it != gSuperiors.of.end();) {
    // A link is dropped when either end is no longer valid. The loop continues from the iterator
    // that erase returns, because the erased one may not be advanced.
    it = ValidObjectId(it->first) && ValidObjectId(it->second) ? std::next(it) : gSuperiors.of.erase(it);
  }
  // Based on the links that survived: with 40 left, the next sweep comes at 2 * 40 + 64 = 144
  // entries. The limit is thus above the current size after each sweep, and the cost is spread
  // over many insertions.
  gSuperiors.sweepAt = 2 * gSuperiors.of.size() + 64;
}

}  // namespace

void SetSuperior(CObject* object, CObject* superior) {
  ObjectId id = IdOfObject(object);
  if (id == 0) return;
  ObjectId superiorId = IdOfObject(superior);
  // A superior with id 0 removes the link instead of storing it, which puts the object at the top
  // of the chain.
  if (superiorId == 0) {
    gSuperiors.of.erase(id);
    return;
  }
  gSuperiors.of[id] = superiorId;
  // Replacing the superior of an object already in the table leaves the size alone; only newly
  // linked objects bring the next sweep nearer.
  if (gSuperiors.of.size() >= gSuperiors.sweepAt) SweepSuperiors();
}

CObject* GetSuperior(const CObject* object) {
  ObjectId id = IdOfObject(object);
  if (id == 0) return nullptr;
  auto it = gSuperiors.of.find(id);
  // The id is resolved at each call, so a link whose superior is gone does no harm while it waits
  // for a sweep.
  return it != gSuperiors.of.end() ? static_cast<CObject*>(ObjectFromId(it->second)) : nullptr;
}

namespace {

// The time-base table when there is a current model, else null.
const DocTimeBaseOps* TimeBase() {
  // Asked for afresh each time, unlike the block address, because the current model can change
  // between calls.
  const DocTimeBaseOps* ops = GetDocTimeBaseOps();
  if (ops == nullptr || ops->hasCurrentModel == nullptr || !ops->hasCurrentModel()) return nullptr;
  return ops;
}

}  // namespace

// Each operation may be null on its own even when there is a model; the getter then returns
// Type{}, which is 0 for the number types used here.
#define ZENTORA_TIME_GET(Name, Type, op)                            \
  Type Name() {                                                     \
    const DocTimeBaseOps* t = TimeBase();                           \
    return t != nullptr && t->op != nullptr ? t->op() : Type{};     \
  }
// A value set while there is no model or no operation is dropped, not kept for later.
#define ZENTORA_TIME_SET(Name, Type, op)                            \
  void Name(Type value) {                                           \
    const DocTimeBaseOps* t = TimeBase();                           \
    if (t != nullptr && t->op != nullptr) t->op(value);             \
  }

ZENTORA_TIME_GET(GetDocCurrentTime, double, getCurrentTime)
ZENTORA_TIME_SET(SetDocCurrentTime, double, setCurrentTime)
ZENTORA_TIME_GET(GetDocStartTime, double, getStartTime)
ZENTORA_TIME_SET(SetDocStartTime, double, setStartTime)
ZENTORA_TIME_GET(GetDocEndTime, double, getEndTime)
ZENTORA_TIME_SET(SetDocEndTime, double, setEndTime)
ZENTORA_TIME_GET(GetDocFPS, int32_t, getFPS)
ZENTORA_TIME_SET(SetDocFPS, int32_t, setFPS)
ZENTORA_TIME_GET(GetDocPreviewFPS, int32_t, getPreviewFPS)
ZENTORA_TIME_SET(SetDocPreviewFPS, int32_t, setPreviewFPS)
ZENTORA_TIME_GET(GetDocPlaybackMode, int16_t, getPlaybackMode)
ZENTORA_TIME_SET(SetDocTimeMode, int32_t, setTimeMode)

#undef ZENTORA_TIME_GET
#undef ZENTORA_TIME_SET

double GetDocFrameDuration() {
  int32_t fps = GetDocFPS();
  return fps > 0 ? 1.0 / fps : 0.0;
}

void SetDocFrameDuration(double seconds) {
  // The negated test also refuses NaN, which a plain seconds <= 0.0 would let through.
  if (!(seconds > 0.0)) return;
  // A duration of 0.3 gives 3.33, cut to 3 frames per second, so GetDocFrameDuration then reads
  // about 0.333 and not the 0.3 that was set.
  double rate = std::trunc(1.0 / seconds);
  // A duration of 2 seconds gives 0.5, truncated to 0, and is refused. The upper limit keeps tiny
  // durations, whose rate may even be infinite, away from a conversion that int32_t cannot hold.
  if (!(rate >= 1.0) || rate > 2147483647.0) return;
  SetDocFPS(static_cast<int32_t>(rate));
}

void SetDocPlaybackMode(double mode) {
  const DocTimeBaseOps* t = TimeBase();
  // NaN must be caught here, since both range comparisons below are false for it and it would
  // reach the cast.
  if (t == nullptr || t->setPlaybackMode == nullptr || !std::isfinite(mode)) return;
  if (mode < -32768.0 || mode > 32767.0) return;
  // The cast drops the fraction towards zero: 1.7 becomes 1 and -1.7 becomes -1.
  t->setPlaybackMode(static_cast<int16_t>(mode));
}
