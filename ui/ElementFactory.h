#pragma once
// The interface-element factory: makes the elements and templates of the interface
// by their type tag. Element kinds whose classes are not in the program yet are
// refused: the factory answers none, traces the refusal and notes the kind in the
// start-up record once, so a panel simply lacks that element.

#include <cstdint>

#include "core/TypeTag.h"

class CObject;

// The list-box tag, which is not four printable characters.
inline constexpr TypeTag kTagEListbox = 0x45449C53;

CObject* MakeUIElement(TypeTag tag);
// True for the tags that take the keyboard focus and the Tab order.
bool IsFocusableControlTag(TypeTag tag);
// The class name the factory gives a tag ("EButton"), null for tags it does not know.
const char* UIElementClassName(TypeTag tag);
// True when the factory knows the tag but its class is not in the program yet.
bool IsRefusedElementTag(TypeTag tag);
// The tag refused last (0 when none); the count of refusals since the reset.
TypeTag LastRefusedElementTag();
int32_t RefusedElementCount();

// Puts the factory in front of the one in place (the templates'); Remove restores it.
void InstallUIElementFactory();
void RemoveUIElementFactory();
void ResetElementFactoryState();
