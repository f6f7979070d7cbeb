#include "app/Bureaucr.h"

#include "core/CObject.h"
#include "core/GlobVars.h"

namespace {
ActiveViewFinder gActiveViewFinder = nullptr;
}

ActiveViewFinder SetActiveViewFinder(ActiveViewFinder finder) {
  ActiveViewFinder previous = gActiveViewFinder;
  gActiveViewFinder = finder;
  return previous;
}

Bureaucr* GetGopherBureaucr() {
  // The class table puts every window element under Bureaucr, but an interface
  // element is not one in this program yet: ask the object itself.
  return dynamic_cast<Bureaucr*>(GetGopher());
}

TypeTag Bureaucr::GetTag() const { return kTagBureaucr; }

CObject* Bureaucr::Clone() const { return CloneBlock(*this); }

void Bureaucr::Delete() {
  if (GetGopher() == this) {
    Bureaucr* view = gActiveViewFinder != nullptr ? gActiveViewFinder() : nullptr;
    SetGopher("Bureaucr", view != nullptr && view != this ? view : superior);
  }
  TNode::Delete();
}

void Bureaucr::HandleCommand(int32_t command) {
  if (superior != nullptr) superior->HandleCommand(command);
}

void Bureaucr::HandleRequest(int32_t a, int32_t b, int32_t c) {
  if (superior != nullptr) superior->HandleRequest(a, b, c);
}

void Bureaucr::UpdateMenuGroup(int32_t group) {
  if (superior != nullptr) superior->UpdateMenuGroup(group);
}

void Bureaucr::IdleTime(int32_t*) {}
