#pragma once
// The chain of command: every window object and the application is a Bureaucr with
// a superior. Commands, requests and menu updates start at the gopher and climb the
// superiors until one handles them; the idle pass asks the gopher alone.

#include <cstdint>

#include "core/TNode.h"

inline constexpr TypeTag kTagBureaucr = MakeTag("BURO");

class Bureaucr : public TNode {
 public:
  Bureaucr() = default;
  Bureaucr(const Bureaucr& source) = default;

  TypeTag GetTag() const override;
  CObject* Clone() const override;
  // A gopher going away hands the commands on (the active document view, else its
  // superior) before the node is deleted.
  void Delete() override;

  virtual void HandleCommand(int32_t command);
  virtual void HandleRequest(int32_t a, int32_t b, int32_t c);
  virtual void UpdateMenuGroup(int32_t group);
  // nextTime: the time the object next wants to be asked, which it may lower.
  virtual void IdleTime(int32_t* nextTime);

  // The superior lives in the shared block's table, kept by registry id, so a
  // deleted superior reads as none instead of a dangling pointer.
  Bureaucr* GetSuperior() const;
  void SetSuperior(Bureaucr* boss);
};

// The active document's active view, which takes over as gopher when the gopher
// goes; the documents install the finder when they start. Null: none.
using ActiveViewFinder = Bureaucr* (*)();
ActiveViewFinder SetActiveViewFinder(ActiveViewFinder finder);

// The gopher as a Bureaucr (null when none or of another class).
Bureaucr* GetGopherBureaucr();

// Hands a command to the gopher, a Bureaucr or an interface element (a panel or a
// document view, whose commands climb to the application); false when there is none.
bool GopherHandleCommand(int32_t command);
