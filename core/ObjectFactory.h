#pragma once
// Creation by tag. Two factories serve disjoint sets of tags: the interface-element
// factory (filled by the interface elements when they start) and the model-object
// factory, whose classes register their constructors as they come. CreateByTag asks
// the element factory first, then the model factory, and initialises the answer.

#include <cstdint>

#include "core/TypeTag.h"

class CObject;

// A constructor only makes the object an instance of its class (and builds the name
// member of links); the class's Init sets the rest. Null when allocation fails.
using ObjectConstructor = CObject* (*)();

// The interface-element factory: a new, not yet initialised element for its tags,
// null for any other tag. Answers the factory it replaces.
using ElementFactory = CObject* (*)(TypeTag tag);
ElementFactory SetUIElementFactory(ElementFactory factory);
CObject* UIElementFactory(TypeTag tag);

// The tags of the model-object factory, in ascending order.
inline constexpr int32_t kModelFactoryTagCount = 55;
extern const TypeTag kModelFactoryTags[kModelFactoryTagCount];

// Installs the constructor of one of the model-factory tags; null removes it. A class
// installs one per tag it serves: LGHT makes a local light (which answers LLIT), CAMR
// a view marked as a camera view (which answers VIEW). Answers
// the constructor it replaces, or null; a tag outside the list is refused (null) and
// installs nothing.
ObjectConstructor RegisterObjectConstructor(TypeTag tag, ObjectConstructor constructor);
bool IsModelFactoryTag(TypeTag tag);

// A new, uninitialised object of the class of the tag; null when the tag is not a
// model-factory tag, its class has not registered yet, or allocation fails.
CObject* NewObjectForTag(TypeTag tag);

// A new, initialised object of the tag, or null.
CObject* CreateByTag(TypeTag tag);
