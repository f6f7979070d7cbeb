/*
 * Sends commands, requests and menu updates up a chain of superiors until an object overrides the
 * call or the chain ends. GopherHandleCommand starts that walk at the current gopher, and deleting
 * the gopher hands its place on.
 */
#include "app/Bureaucr.h"

#include "app/EWindow.h"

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

bool GopherHandleCommand(int32_t command) {
  if (Bureaucr* gopher = GetGopherBureaucr(); gopher != nullptr) {
    gopher->HandleCommand(command);
    return true;
  }
  // Covers a gopher that is no Bureaucr. True says only that a receiver was found, not that the
  // command had an effect.
  if (auto* element = dynamic_cast<EWindow*>(GetGopher()); element != nullptr) {
    element->HandleCommand(command);
    return true;
  }
  return false;
}

TypeTag Bureaucr::GetTag() const { return kTagBureaucr; }

// A superior of another class gives null, which ends the chain there.
Bureaucr* Bureaucr::GetSuperior() const { return dynamic_cast<Bureaucr*>(::GetSuperior(this)); }
void Bureaucr::SetSuperior(Bureaucr* boss) { ::SetSuperior(this, boss); }

CObject* Bureaucr::Clone() const { return CloneBlock(*this); }

void Bureaucr::Delete() {
  if (GetGopher() == this) {
    Bureaucr* view = gActiveViewFinder != nullptr ? gActiveViewFinder() : nullptr;
    // The found view is refused if it is this dying object; the superior then follows, null at the
    // top. This runs before TNode::Delete, while the link can still be read.
    SetGopher("Bureaucr", view != nullptr && view != this ? view : GetSuperior());
  }
  TNode::Delete();
}

void Bureaucr::HandleCommand(int32_t command) {
  if (Bureaucr* boss = GetSuperior(); boss != nullptr) boss->HandleCommand(command);
}

void Bureaucr::HandleRequest(int32_t a, int32_t b, int32_t c) {
  if (Bureaucr* boss = GetSuperior(); boss != nullptr) boss->HandleRequest(a, b, c);
}

void Bureaucr::UpdateMenuGroup(int32_t group) {
  if (Bureaucr* boss = GetSuperior(); boss != nullptr) boss->UpdateMenuGroup(group);
}

void Bureaucr::IdleTime(int32_t*) {}
