#pragma once
// Binding an item to a shared variable of the notify table: the item's elements then
// show the variable and write it when the user changes them.
#include <cstdint>

#include "core/TypeTag.h"

class Item;

// Subscribes the item to the variable of its kind's type and the name, and keeps the
// subscription; nothing without a notify table, when the item is subscribed already
// or when its kind binds no variable.
void HookUpItem(Item* item, const char* name);
// The same without keeping the subscription.
void HookUpItemAdditional(Item* item, const char* name);
// HookUpItem with an explicit type; nothing for "NULL".
void HookUpItemAs(Item* item, const char* name, TypeTag type);
// Subscribes with an explicit type; the subscription, or -1 (no table, or "NULL").
int16_t HookUpItemAsAdditional(Item* item, const char* name, TypeTag type);
// Removes the kept subscription.
void UnHookItem(Item* item);
