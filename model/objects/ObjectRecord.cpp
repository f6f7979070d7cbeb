#include "model/objects/ObjectRecord.h"

#include <algorithm>
#include <string_view>

#include "core/AnimationServices.h"
#include "core/CachedCast.h"
#include "core/DDNode.h"
#include "core/LinkStream.h"
#include "core/PropertyList.h"
#include "model/document/CGModel.h"
#include "model/objects/CGObj.h"
#include "model/document/ModelMembers.h"
#include "model/document/ModelServices.h"
#include "model/services/ObjectAnimation.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/ObjectRegistry.h"
#include "platform/korvath/Stream.h"

namespace {

int32_t RefOf(const CObject* node) {
  const auto* link = CachedDynamicCast<const CGLink>(node);
  return link != nullptr ? static_cast<int32_t>(link->refId) : 0;
}

// The object lock is held for the whole read and dropped on every way out.
struct ObjLockGuard {
  explicit ObjLockGuard(const void* o) : object(o) { ObjLock(object); }
  ~ObjLockGuard() { ObjUnlock(object); }
  const void* object;
};

// The material a reader gives an object stored without one: its model's default.
// Writing that instead of none lets a document read back write the same bytes.
const CObject* StoredMaterial(const CGObj* object) {
  if (object->material != nullptr) return object->material;
  for (const TNode* p = object->parent; p != nullptr; p = p->parent) {
    if (const auto* model = dynamic_cast<const CGModel*>(p))
      return model->materialGroup != nullptr ? model->materialGroup->CurrentMember() : nullptr;
  }
  return nullptr;
}

}  // namespace

int32_t WriteObjectRecord(CGObj* object, int32_t mode) {
  if (WriteReals(object->unitTriple, 3) != 0 || WriteReals(object->localMatrix, 16) != 0) return 1;
  const int32_t head[3] = {RefOf(StoredMaterial(object)), object->linkFlags,
                           static_cast<int32_t>(static_cast<uint32_t>(object->renderLevel) << 8) | object->visible};
  if (WriteLongs(head, 3) != 0) return 1;
  // The view whose root the object is, by the view's reference id: numbered in tree
  // order at write time like every other reference, so the bytes do not depend on
  // where the view happens to live. Readers drop it.
  const auto* view = object->viewRootId != 0 && ValidObjectId(object->viewRootId)
                         ? static_cast<const CObject*>(ObjectFromId(object->viewRootId))
                         : nullptr;
  const int32_t viewRoot = RefOf(view);
  if (WriteLongs(&viewRoot, 1) != 0) return 1;
  char name[kLinkNameSize];
  object->GetName(name);
  if (WriteString(name) != 0 || WriteLongs(&object->lockFlags, 1) != 0 || WriteReals(object->ranges, 14) != 0)
    return 1;
  const int32_t layer[2] = {object->layerId, object->behaviour != nullptr ? 1 : 0};
  if (WriteLongs(layer, 2) != 0) return 1;
  if (auto* b = CachedDynamicCast<DDNode>(object->behaviour); b != nullptr && b->Write(mode) != 0) return 1;
  const int32_t ref = static_cast<int32_t>(object->refId);
  if (WriteLongs(&ref, 1) != 0) return 1;
  return PropertyListWrite(object, mode);
}

int32_t ReadObjectRecord(CGObj* object, int32_t mode) {
  ObjLockGuard lock(object);
  const int32_t version = GetCurrentStreamVersion();
  // The fields are one run up to the behaviour's own record.
  StreamRun run;
  if (run.Reals(object->unitTriple, 3) != 0 || run.Reals(object->localMatrix, 16) != 0) return 1;
  int32_t head[4] = {0, 0, 0, 0};
  if (run.Longs(head, 4) != 0) return 1;
  object->materialRef = static_cast<uint32_t>(head[0]);
  object->material = nullptr;
  object->visible = head[2] & 0xff;
  object->renderLevel = version > kObjRecordRenderLevelAfter ? head[2] >> 8 : kObjRecordOldRenderLevel;
  object->viewRootId = 0;
  // From a memory stream the name is taken where it lies and copied once, into the name.
  char buffer[kObjRecordNameMax + 1];
  const char* name = buffer;
  int32_t length = 0;
  if (run.String(buffer, sizeof buffer, &name, &length) != 0) return 1;
  if (run.Longs(&object->lockFlags, 1) != 0 || run.Reals(object->ranges, 14) != 0) return 1;
  // SetName runs with the flags the object had before the read. The record's flags
  // are taken only once the whole record was read: a half-read object marked fixed
  // could not be deleted by the reader that refuses it.
  object->SetNameText(std::string_view(name, static_cast<size_t>(std::min(length, kLinkNameMax))));

  if (version >= kObjRecordLayerFrom) {
    if (run.Longs(&object->layerId, 1) != 0) return 1;
    if (mode != 0) object->layerId = ModelCurrentLayerId();
  } else {
    object->layerId = ModelCurrentLayerId();
  }

  if (object->behaviour != nullptr) {
    object->behaviour->Delete();
    object->behaviour = nullptr;
  }
  if (version >= kObjRecordBehaviourFrom) {
    int32_t hasBehaviour = 0;
    if (run.Longs(&hasBehaviour, 1) != 0) return 1;
    if (hasBehaviour != 0) {
      const AnimationServices* anim = GetAnimationServices();
      CObject* made = anim != nullptr && anim->newBehaviour != nullptr ? anim->newBehaviour(object) : nullptr;
      auto* record = dynamic_cast<DDNode*>(made);
      if (record != nullptr && ErrGet(kErrMemory) == 0) {
        if (record->Read(mode) != 0) {
          made->Delete();
          return 1;
        }
        SetBehaviourOwner(made, object);
        object->behaviour = made;
      } else if (made != nullptr) {
        made->Delete();
      }
      run = StreamRun();
    }
  }
  if (version >= kObjRecordRefIdFrom) {
    int32_t ref = 0;
    if (run.Longs(&ref, 1) != 0) return 1;
    object->refId = static_cast<uint32_t>(ref);
  }
  if (version >= kObjRecordPropertiesFrom && PropertyListRead(object, mode) != 0) return 1;
  object->linkFlags = head[1];
  return 0;
}

int32_t CGObj::Write(int32_t mode) { return WriteObjectRecord(this, mode); }
int32_t CGObj::Read(int32_t mode) { return ReadObjectRecord(this, mode); }
