/*
 * Subscribes items to named variables in the notify table and removes the subscription again. An
 * item keeps one subscription number, negative when it has none; additional subscriptions are not
 * stored in the item, so UnHookItem does not touch them.
 */
#include "ui/ItemHook.h"

#include "app/Item.h"
#include "core/GlobVars.h"
#include "core/Notify.h"

namespace {

constexpr TypeTag kTypeNull = MakeTag("NULL");

Notify* Table() { return static_cast<Notify*>(GetNotify()); }

}  // namespace

void HookUpItemAs(Item* item, const char* name, TypeTag type) {
  if (item == nullptr || name == nullptr || type == 0 || type == kTypeNull || Table() == nullptr) return;
  // Hooking again would overwrite the number needed to unhook the first.
  if (item->subscription >= 0) return;
  item->subscription = HookNote(Table(), item, type, name);
}

void HookUpItem(Item* item, const char* name) {
  if (item != nullptr) HookUpItemAs(item, name, ItemKindVariableType(item->kind));
}

int16_t HookUpItemAsAdditional(Item* item, const char* name, TypeTag type) {
  if (item == nullptr || name == nullptr || type == 0 || type == kTypeNull || Table() == nullptr) return -1;
  return HookNote(Table(), item, type, name);
}

void HookUpItemAdditional(Item* item, const char* name) {
  if (item != nullptr) HookUpItemAsAdditional(item, name, ItemKindVariableType(item->kind));
}

void UnHookItem(Item* item) {
  if (item == nullptr || item->subscription < 0) return;
  if (Notify* notify = Table()) UnhookNote(notify, static_cast<int16_t>(item->subscription));
  // The number is cleared even without a table, so the item can be hooked again.
  item->subscription = -1;
}
