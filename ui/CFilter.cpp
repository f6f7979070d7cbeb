/*
 * Answers 1 or 0 to the question whether an object, or one attribute of it, belongs in a list. The
 * plain filter judges by its mode and its own key. The score's filter splits the mode into two
 * 16-bit halves and tests the object with the high half first, then the attribute with the low
 * half when the key names one. The attribute test needs the application's data dictionary for the
 * field's flags and the object's Behaviour for its tracks.
 */
#include "ui/CFilter.h"

#include "anim/Behaviour.h"
#include "core/CNamedList.h"
#include "core/DDNode.h"
#include "core/GlobVars.h"
#include "model/objects/CGObj.h"
#include "model/objects/Layers.h"
#include "script/DDEntry.h"

namespace {
// Attributes of kind 15 placed by the object's own pages, never generated.
bool FixedPlacementId(int32_t id) { return (id >= 2561 && id <= 2589) || (id >= 2592 && id <= 2597); }
constexpr int32_t kAttributeKindObject = 15;
}  // namespace

TypeTag CFilter::GetTag() const { return kTagCFilter; }

CObject* CFilter::Clone() const {
  auto* copy = CObject::New<CFilter>();
  if (copy != nullptr) {
    copy->mode = mode;
    copy->key[0] = key[0];
    copy->key[1] = key[1];
  }
  return copy;
}

void CFilter::Init() {
  mode = -1;
  key[0] = key[1] = 0;
}

int32_t CFilter::GetFilterMode() const { return mode; }
void CFilter::SetFilterMode(int32_t m) { mode = m; }

void CFilter::GetFilterKey(int32_t* out) const {
  out[0] = key[0];
  out[1] = key[1];
}

void CFilter::SetFilterKey(const int32_t* in) {
  key[0] = in[0];
  key[1] = in[1];
}

int32_t CFilter::FilterAccepts(const DDNode* object, const int32_t* k) const {
  // Without a key there is no attribute to judge, so the answer is yes in every mode.
  if (k == nullptr) return 1;
  if (mode == kFilterOneKey) return k[0] == key[0] && k[1] == key[1] ? 1 : 0;
  // Keys of other kinds fall through to the final 1, even with a null object. Of kind 15, id 2570
  // is refused as a fixed placement id, while 2590 lies between the two fixed ranges and passes if
  // it is enabled.
  if (mode == kFilterObjectFields && k[0] == kAttributeKindObject) {
    if (object == nullptr || !object->IsAttributeEnabled(k)) return 0;
    return FixedPlacementId(k[1]) ? 0 : 1;
  }
  return 1;
}

// ---- The score's object-type filter ----

namespace {

constexpr int32_t kPositionId = 2569;
constexpr int32_t kFirstPlacementPart = 2570, kLastPlacementPart = 2572;

// Null both for an object without a behaviour and for one whose behaviour is of another class, so
// callers test the result.
const Behaviour* BehaviourOf(const DDNode* object) { return dynamic_cast<const Behaviour*>(object->GetBehavior()); }

bool HasTrackFor(const DDNode* object, int32_t kind, int32_t id) {
  const Behaviour* b = BehaviourOf(object);
  return b != nullptr && b->HasTrack(kind, id, -1);
}

bool HasPlacementPartTrack(const DDNode* object, int32_t kind) {
  for (int32_t id = kFirstPlacementPart; id <= kLastPlacementPart; ++id)
    if (HasTrackFor(object, kind, id)) return true;
  return false;
}

bool Is(const DDNode* object, const char (&tag)[5]) { return ObjectDerivesFrom(object, MakeTag(tag)); }

// The layer whose objects the score lists: the one chosen in the layer list, else
// the current one.
int32_t ChosenLayerId() {
  if (CNamedList* list = ShownLayerList()) {
    if (DDNode* item = list->GetCurrent(1)) {
      char name[kLinkNameSize] = "";
      item->GetName(name);
      if (const CLayer* layer = FindLayer(name)) return layer->id;
    }
    // Once a list exists the current layer no longer counts: no current item, or a name FindLayer
    // does not find, gives -1.
    return -1;
  }
  return GetCurrentLayerId();
}

bool ObjectChosen(const DDNode* object, int32_t which) {
  switch (which) {
    case 0: {
      const Behaviour* b = BehaviourOf(object);
      return b != nullptr && !b->IsEmpty();
    }
    case 1: return true;
    // Something that derives from both tags is left to case 6.
    case 2: return Is(object, "CURV") && !Is(object, "GEOV");
    case 3: return Is(object, "CSRF");
    case 4: return Is(object, "LGHT");
    case 5: return Is(object, "MATG") || Is(object, "MATR");
    case 6: return Is(object, "GEOV");
    case 7: {
      if (!Is(object, "OBJT")) return false;
      const auto* o = dynamic_cast<const CGObj*>(object);
      return o != nullptr && o->layerId == ChosenLayerId();
    }
    default: return false;
  }
}

bool AttributeChosen(const DDNode* object, const int32_t* key, int32_t which) {
  auto* dictionary = dynamic_cast<DDEntry*>(GetAppDataDict());
  DDEntry* field = dictionary != nullptr ? dictionary->FindEntryByKey(key) : nullptr;
  constexpr int32_t kShownAnimatable = kDictFlagDisplay | kDictFlagAnimatable;
  // Comparing with the whole mask demands both flags; a field with just one is refused, as is a
  // key the dictionary does not know.
  if (field == nullptr || (field->GetEntryFlags() & kShownAnimatable) != kShownAnimatable) return false;
  const int32_t id = key[1];
  const bool placementPart = id >= kFirstPlacementPart && id <= kLastPlacementPart;
  switch (which) {
    case 0: return HasTrackFor(object, key[0], id);
    // The parts 2570 to 2572 stand or fall together: a track on 2571 alone lets all three through.
    case 1: return !placementPart || HasPlacementPartTrack(object, key[0]);
    case 2: return id == kPositionId || (placementPart && HasPlacementPartTrack(object, key[0]));
    case 3: return id >= 2565 && id <= 2568;
    case 4: return id >= 2561 && id <= 2564;
    case 5: return field->GetEntryKind() == kDictColor;
    default: return false;
  }
}

}  // namespace

TypeTag CHierFilter::GetTag() const { return kTagCHierFilter; }

CObject* CHierFilter::Clone() const {
  auto* copy = CObject::New<CHierFilter>();
  if (copy != nullptr) {
    copy->mode = mode;
    copy->key[0] = key[0];
    copy->key[1] = key[1];
    copy->availability = availability;
  }
  return copy;
}

void CHierFilter::Init() {
  // The base call has to come first, since it sets the mode to -1, which this filter would read as
  // object choice 65535 and refuse everything.
  CFilter::Init();
  availability = 6;
  mode = 0;
}

// Only the reported mode becomes -1; the stored one is kept, and FilterAccepts goes on using it.
int32_t CHierFilter::GetFilterMode() const { return availability == 0 ? -1 : mode; }
void CHierFilter::SetFilterMode(int32_t m) { mode = m; }

int32_t CHierFilter::FilterAccepts(const DDNode* object, const int32_t* k) const {
  // Mode 0x00020003 gives objects 2 and attributes 3. The unsigned shift turns a negative mode
  // into a large number, which the >= 8 test below refuses.
  const int32_t objects = static_cast<int32_t>(static_cast<uint32_t>(mode) >> 16);
  const int32_t attributes = mode & 0xFFFF;
  if (object == nullptr || objects >= 8 || !ObjectChosen(object, objects)) return 0;
  // The key {0, 0} counts as no key, so the object alone decides.
  if (k == nullptr || (k[0] == 0 && k[1] == 0)) return 1;
  return AttributeChosen(object, k, attributes) ? 1 : 0;
}

void InitScoreTypeFilter(CHierFilter* filter) {
  if (filter != nullptr) filter->Init();
}
