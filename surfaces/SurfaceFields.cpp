/*
 * Keeps a surface's trims, trimmed bit and cached words consistent as trims come and go and as
 * objects are copied. Trims are listed by object id, so an entry is looked up before use and the
 * list owns nothing. Attaching adds to the list without touching the trimmed bit, while detaching
 * may clear it. Relinking a cloned tree goes through the same attach step and then copies the trim
 * state itself.
 */
#include "surfaces/SurfaceFields.h"

#include <algorithm>

#include "model/objects/CGObj.h"
#include "model/objects/CGLink.h"
#include "platform/korvath/Mat.h"
#include "surfaces/CSurface.h"
#include "surfaces/trims/TrimCurve.h"

SurfaceFields::~SurfaceFields() {
  // Each handle by name: the fields go with the object, so they are not cleared.
  if (textureSpace != 0 && MemHandleValid(textureSpace)) MemHandleRelease(textureSpace);
  if (polygonData != 0 && MemHandleValid(polygonData)) MemHandleRelease(polygonData);
}

SurfaceFields* SurfaceFieldsOf(CGObj* object) { return dynamic_cast<SurfaceFields*>(object); }

namespace {

// Recounts the owner's active trims: its trimmed bit goes when none is left.
void RecountTrimmedBit(SurfaceFields* s) {
  // An id that no longer leads to a trim curve is passed over and counts as inactive.
  for (ObjectId id : s->trims)
    if (auto* t = dynamic_cast<CTrimCurve*>(static_cast<CObject*>(ObjectFromId(id)));
        t != nullptr && (t->trimFlags & kTrimActive) != 0)
      return;
  s->trimState &= ~kSurfTrimmed;
}

}  // namespace

void AttachSurfaceTrim(CGObj* owner, CGObj* trim) {
  SurfaceFields* s = SurfaceFieldsOf(owner);
  if (s == nullptr || trim == nullptr) return;
  // A trim that already has a parent stays where it is, which lets RelinkClonedTrims attach
  // children while walking their sibling chain.
  if (trim->parent == nullptr) trim->Attach(owner, kAttachLast);
  double view[16], inverse[16];
  MatMul(4, trim->localMatrix, owner->viewMatrix, view);
  trim->SetViewSpaceMatrix(view);
  // A matrix that cannot be inverted leaves the trim's earlier inverse in place.
  if (MatInvert(4, view, inverse) == 0) trim->SetViewSpaceInverse(inverse);
  if (auto* curve = dynamic_cast<CCurve*>(trim)) {
    curve->curveOwner = owner;
    curve->ownerRole = kRoleTrim;
  }
  trim->linkFlags |= kLinkInternal;
  const ObjectId id = RegisterObject(trim);
  // Attaching the same trim twice leaves one entry.
  if (std::find(s->trims.begin(), s->trims.end(), id) == s->trims.end()) s->trims.push_back(id);
}

void DetachSurfaceTrim(CGObj* owner, CGObj* trim) {
  SurfaceFields* s = SurfaceFieldsOf(owner);
  if (s == nullptr || trim == nullptr || s->trims.empty()) return;
  const auto it = std::find(s->trims.begin(), s->trims.end(), RegisterObject(trim));
  if (it != s->trims.end()) {
    *it = s->trims.back();
    s->trims.pop_back();
  }
  RecountTrimmedBit(s);
}

void TransferSurfaceCache(CGObj* from, CGObj* to, int32_t all) {
  SurfaceFields* a = SurfaceFieldsOf(from);
  SurfaceFields* b = SurfaceFieldsOf(to);
  // The same surface on both sides must stop here, because the loop would copy each word onto
  // itself and then zero it.
  if (a == nullptr || b == nullptr || a == b) return;
  // When `all` is 0, words 0 to 6 move and words 7 and 8 stay as they were on both sides.
  const int32_t n = all != 0 ? kSurfaceCacheWords : kSurfaceCacheTessWords;
  for (int32_t i = 0; i < n; ++i) {
    b->cache[i] = a->cache[i];
    a->cache[i] = 0;
  }
}

void RelinkClonedTrims(TNode* source, TNode* copy) {
  if (source == nullptr || copy == nullptr) return;
  // Source and copy are paired by position alone, so both trees must hold their children in the
  // same order.
  for (TNode *a = source->firstChild, *b = copy->firstChild; a != nullptr && b != nullptr; a = a->next, b = b->next)
    RelinkClonedTrims(a, b);
  auto* from = dynamic_cast<CGObj*>(source);
  auto* to = dynamic_cast<CGObj*>(copy);
  SurfaceFields* s = from != nullptr ? SurfaceFieldsOf(from) : nullptr;
  SurfaceFields* t = to != nullptr ? SurfaceFieldsOf(to) : nullptr;
  if (s == nullptr || t == nullptr || s->trims.empty()) return;
  for (TNode *a = source->firstChild, *b = copy->firstChild; a != nullptr && b != nullptr; a = a->next, b = b->next) {
    auto* trim = dynamic_cast<CTrimCurve*>(a);
    auto* twin = dynamic_cast<CTrimCurve*>(b);
    if (trim == nullptr || twin == nullptr ||
        std::find(s->trims.begin(), s->trims.end(), IdOfObject(trim)) == s->trims.end())
      continue;
    // The flags go over first, so the twin joins the list already as active or inactive as its
    // source.
    twin->trimFlags = trim->trimFlags;
    AttachSurfaceTrim(to, twin);
  }
  // AttachSurfaceTrim does not set the trimmed bit, so the copied surface takes its state from the
  // source.
  t->trimState = s->trimState;
}
