/*
 * Makes a new object from a type tag: the installed element factory is asked first, and a table of
 * registered constructors answers when it gives null. Registering and creating both turn the tag
 * into a table slot through ModelTagIndex, so a class must register before its constructor can be
 * found. CreateByTag alone runs Init; the other creating calls hand back the bare object.
 */
#include "core/ObjectFactory.h"

#include <algorithm>

#include "core/CObject.h"

// ModelTagIndex searches this list by halves, so a new tag goes in its ascending place and
// kModelFactoryTagCount grows with it; a count set too high would leave zero tags at the end and
// break the order.
const TypeTag kModelFactoryTags[kModelFactoryTagCount] = {
    MakeTag("ARCS"), MakeTag("AXIS"), MakeTag("BEVL"), MakeTag("BEZI"), MakeTag("CAMR"),
    MakeTag("CGST"), MakeTag("CURV"), MakeTag("DBMP"), MakeTag("DBYT"), MakeTag("DCLR"),
    MakeTag("DCLS"), MakeTag("DDEN"), MakeTag("DENU"), MakeTag("DLNG"), MakeTag("DMAT"),
    MakeTag("DPRP"), MakeTag("DPRS"), MakeTag("DREL"), MakeTag("EDSL"), MakeTag("EFLB"),
    MakeTag("ESCO"), MakeTag("ETIM"), MakeTag("ETMB"), MakeTag("GEOV"), MakeTag("GRID"),
    MakeTag("HNEH"), MakeTag("HNOB"), MakeTag("IMPS"), MakeTag("LATH"), MakeTag("LGHT"),
    MakeTag("LGTG"), MakeTag("LINE"), MakeTag("LLIT"), MakeTag("MATG"), MakeTag("MATR"),
    MakeTag("MESH"), MakeTag("MODL"), MakeTag("NGON"), MakeTag("NOBJ"), MakeTag("OBJT"),
    MakeTag("OLGT"), MakeTag("PLIN"), MakeTag("PLST"), MakeTag("PNTS"), MakeTag("PSYS"),
    MakeTag("RECT"), MakeTag("RNVW"), MakeTag("SKIN"), MakeTag("STRM"), MakeTag("SURF"),
    MakeTag("SWEP"), MakeTag("TRIM"), MakeTag("VGRP"), MakeTag("VIEW"), MakeTag("XSEC"),
};

namespace {

ElementFactory gElementFactory = nullptr;
ObjectConstructor gConstructors[kModelFactoryTagCount] = {};

int32_t ModelTagIndex(TypeTag tag) {
  // A read asks for the same few tags node after node: the last answer is kept
  // (the tag list never changes).
  static TypeTag lastTag = 0;
  // Stays -1 until the first hit, so that tag 0 is not taken for a remembered one.
  static int32_t lastIndex = -1;
  if (tag == lastTag && lastIndex >= 0) return lastIndex;
  const TypeTag* end = kModelFactoryTags + kModelFactoryTagCount;
  // The search gives the first tag not below the one asked for: a tag between AXIS and BEVL lands
  // on BEVL, and only the comparison refuses it.
  const TypeTag* found = std::lower_bound(kModelFactoryTags, end, tag);
  if (found == end || *found != tag) return -1;
  lastTag = tag;
  lastIndex = static_cast<int32_t>(found - kModelFactoryTags);
  return lastIndex;
}

// The two sources of CreateByTag, kept here so that it reaches them with no call.
CObject* ElementFor(TypeTag tag) { return gElementFactory != nullptr ? gElementFactory(tag) : nullptr; }

CObject* ConstructedFor(TypeTag tag) {
  int32_t index = ModelTagIndex(tag);
  if (index < 0 || gConstructors[index] == nullptr) return nullptr;
  return gConstructors[index]();
}

}  // namespace

ElementFactory SetUIElementFactory(ElementFactory factory) {
  ElementFactory previous = gElementFactory;
  gElementFactory = factory;
  return previous;
}

CObject* UIElementFactory(TypeTag tag) { return ElementFor(tag); }

bool IsModelFactoryTag(TypeTag tag) { return ModelTagIndex(tag) >= 0; }

// Null answers both for a refused tag and for a slot that was empty; IsModelFactoryTag tells them
// apart.
ObjectConstructor RegisterObjectConstructor(TypeTag tag, ObjectConstructor constructor) {
  int32_t index = ModelTagIndex(tag);
  if (index < 0) return nullptr;
  ObjectConstructor previous = gConstructors[index];
  gConstructors[index] = constructor;
  return previous;
}

CObject* NewObjectForTag(TypeTag tag) { return ConstructedFor(tag); }

CObject* CreateByTag(TypeTag tag) {
  CObject* object = ElementFor(tag);
  if (object == nullptr) object = ConstructedFor(tag);
  if (object == nullptr) return nullptr;
  object->Init();
  return object;
}
