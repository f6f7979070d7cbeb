#include "ui/CFilter.h"

#include "core/DDNode.h"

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
  if (k == nullptr) return 1;
  if (mode == kFilterOneKey) return k[0] == key[0] && k[1] == key[1] ? 1 : 0;
  if (mode == kFilterObjectFields && k[0] == kAttributeKindObject) {
    if (object == nullptr || !object->IsAttributeEnabled(k)) return 0;
    return FixedPlacementId(k[1]) ? 0 : 1;
  }
  return 1;
}
