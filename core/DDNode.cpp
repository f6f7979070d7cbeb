/*
 * Supplies what a derived class inherits when it overrides nothing: names, captions and dictionary
 * queries do nothing or answer 0, -1 or null, while streaming and typed attributes go to the
 * property list functions with the node itself. Track calls go through the animation service
 * table, which may be absent, and find the behaviour through the virtual GetBehavior and
 * SetBehavior, so a class gains working tracks by overriding those two.
 */
#include "core/DDNode.h"

#include "core/AnimationServices.h"
#include "core/PropertyList.h"

TypeTag DDNode::GetTag() const { return MakeTag("DDNO"); }

void DDNode::Delete() {
  // The list goes first, because the pointer to it lives in the block that DeleteBlock gives up.
  PropertyListFree(this);
  DeleteBlock();
}

CObject* DDNode::Clone() const {
  DDNode* copy = CloneBlock(*this);
  if (copy == nullptr) return nullptr;
  // The block copy carries the source's list pointer. It is cleared before anything can fail,
  // since deleting the copy would otherwise free the list the source still owns.
  copy->propertyList = nullptr;
  if (PropertyListCopy(this, copy) != 0) {
    copy->Delete();
    return nullptr;
  }
  return copy;
}

// The buffer is left untouched, not emptied, so a caller must prepare it before the call.
void DDNode::GetName(char*) const {}
const char* DDNode::GetNameText() const { return nullptr; }
void DDNode::GetCaption(char*) const {}
void DDNode::SetName(const char*) {}
void DDNode::SetCaption(const char*) {}
int32_t DDNode::HasAttributeText(int32_t) const { return 0; }
void DDNode::GetAttributeText(char*) const {}
int32_t DDNode::Write(int32_t mode) { return PropertyListWrite(this, mode); }
int32_t DDNode::Read(int32_t mode) { return PropertyListRead(this, mode); }
void DDNode::Edit() {}
void DDNode::Activate() {}
int32_t DDNode::CountDictFields() const { return 0; }
DDNode* DDNode::GetDictField(int32_t) const { return nullptr; }
DDNode* DDNode::GetClassDictEntry() const { return nullptr; }
int32_t DDNode::SetClassDictEntry(DDNode*) { return 0; }
int32_t DDNode::GetDictFieldCount() const { return -1; }
int32_t DDNode::SetDictFieldCount(int32_t) { return 0; }

int32_t DDNode::GetAttribute(const int32_t* key, void* out, int32_t qualifier) {
  return PropertyListGet(this, key, out, qualifier);
}

int32_t DDNode::SetAttribute(const int32_t* key, const void* value, int32_t qualifier) {
  return PropertyListSet(this, key, value, qualifier);
}

int32_t DDNode::GetAttributeCode(int32_t) const { return -1; }
int32_t DDNode::SetAttributeCode(int32_t, int32_t) { return 0; }
int32_t DDNode::IsAttributeEnabled(const int32_t*) const { return 1; }
CObject* DDNode::GetBehavior() const { return nullptr; }
void DDNode::SetBehavior(CObject*) {}

CObject* DDNode::GetFirstTrack() const {
  CObject* behaviour = GetBehavior();
  const AnimationServices* anim = GetAnimationServices();
  if (behaviour == nullptr || anim == nullptr || anim->behaviourFirstTrack == nullptr) return nullptr;
  return anim->behaviourFirstTrack(behaviour);
}

int32_t DDNode::AddTrack(CObject* track) {
  const AnimationServices* anim = GetAnimationServices();
  if (anim == nullptr || anim->behaviourAddTrack == nullptr) return 0;
  CObject* behaviour = GetBehavior();
  if (behaviour == nullptr) {
    if (anim->newBehaviour == nullptr) return 0;
    behaviour = anim->newBehaviour(this);
    if (behaviour == nullptr) return 0;
    SetBehavior(behaviour);
    // A class that keeps no behaviour must not lose the one just made.
    if (GetBehavior() != behaviour) {
      behaviour->Delete();
      return 0;
    }
  }
  return anim->behaviourAddTrack(behaviour, track);
}

int32_t DDNode::CountTracks() const {
  const AnimationServices* anim = GetAnimationServices();
  int32_t count = 0;
  for (CObject* track = GetFirstTrack(); track != nullptr; ++count) {
    // Without a way to step on, the track in hand still counts, so the answer is 1 however many
    // follow.
    if (anim == nullptr || anim->trackNext == nullptr) return count + 1;
    track = anim->trackNext(track);
  }
  return count;
}

int32_t DDNode::IsTimeDriven() const { return 0; }
void DDNode::ResetTimeState() {}
