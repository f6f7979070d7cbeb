#include "model/document/ModelMembers.h"

#include "core/NamedObject.h"
#include "core/ObjectFactory.h"
#include "model/editing/CGSelect.h"
#include "platform/korvath/Stream.h"

int32_t CGGroup::Write(int32_t) { return WriteNames(); }
int32_t CGGroup::Read(int32_t) { return ReadNames(); }

int32_t CGGroup::WriteCurrentRefAndName() {
  // An id of 0 is stored when the group has no current member.
  const int32_t ref = current != nullptr ? static_cast<int32_t>(current->refId) : 0;
  return WriteLongs(&ref, 1) != 0 || WriteString(GetNameText()) != 0 ? 1 : 0;
}

int32_t CGGroup::ReadCurrentRefAndName(uint32_t* currentRef) {
  int32_t ref = 0;
  char name[kLinkNameSize] = {};
  if (ReadLongs(&ref, 1) != 0 || ReadString(name, sizeof name) != 0) return 1;
  *currentRef = static_cast<uint32_t>(ref);
  // Only the id is known here, so the pointer is cleared and the caller gets the id to look the
  // member up with.
  current = nullptr;
  const int32_t flags = linkFlags;
  // The fixed-name flag is lifted just for SetName, so that the stored name replaces a fixed one;
  // afterwards all flags are put back as they were.
  linkFlags &= ~kLinkNameFixed;
  SetName(name);
  linkFlags = flags;
  return 0;
}

CGLink* CGGroup::CurrentMember() const {
  if (current != nullptr) return current;
  return IsNodeLink(firstChild) ? dynamic_cast<CGLink*>(firstChild) : nullptr;
}

void CGMember::Init() {
  CGLink::Init();
  // A new member starts with an id of its own, which Read replaces with the stored one.
  refId = OwnRefId(this);
}

int32_t CGMember::Write(int32_t) {
  const int32_t ref = static_cast<int32_t>(refId);
  if (WriteLongs(&ref, 1) != 0) return 1;
  return WriteNames();
}

int32_t CGMember::Read(int32_t) {
  int32_t ref = 0;
  if (ReadLongs(&ref, 1) != 0) return 1;
  refId = static_cast<uint32_t>(ref);
  return ReadNames();
}

namespace {

struct Maker {
  TypeTag tag;
  ObjectConstructor make;
  ObjectConstructor saved;
};

Maker gMakers[] = {
    {kTagViewGroup, [] { return static_cast<CObject*>(CObject::New<CGViewGp>()); }, nullptr},
    {kTagView, [] { return static_cast<CObject*>(CObject::New<CGView>()); }, nullptr},
    // A camera view: the flag makes Init set it up as one.
    {kTagCamera,
     [] {
       auto* view = CObject::New<CGView>();
       if (view != nullptr) view->cameraFlag = 1;
       return static_cast<CObject*>(view);
     },
     nullptr},
    {kTagSelect, [] { return static_cast<CObject*>(CObject::New<CGSelect>()); }, nullptr},
    // A named object: nothing is built; its name stays empty until one is set.
    {kTagNamedObject, [] { return static_cast<CObject*>(CObject::New<NamedObject>()); }, nullptr},
};

}  // namespace

void StartModelMembers() {
  for (Maker& m : gMakers) m.saved = RegisterObjectConstructor(m.tag, m.make);
  StartLights();
  StartMaterials();
}

void QuitModelMembers() {
  QuitMaterials();
  QuitLights();
  // Undone in the reverse order of StartModelMembers, so each registration is taken back before
  // the ones made ahead of it.
  for (auto it = std::rbegin(gMakers); it != std::rend(gMakers); ++it) RegisterObjectConstructor(it->tag, it->saved);
}
