#pragma once
// What a behaviour asks of an owner whose geometry its operations deform: a copy of
// the undeformed geometry (the base state), which the behaviour keeps while its
// operations apply, and that copy's record after the behaviour's own in a document.
// Owners without deformable geometry do not take this on: they keep no base state
// and store nothing for it.

#include <cstdint>

#include "core/TypeTag.h"
#include "platform/korvath/Memory.h"

// Leads a behaviour's base-state record in a document (absent when it keeps none).
inline constexpr TypeTag kTagBaseShape = MakeTag("BSHP");

// How a kept state is released and copied when its owner is not at hand (a behaviour
// that an undo step holds has none).
struct BaseStateKind {
  void (*release)(MemHandle* state);
  MemHandle (*copy)(MemHandle state);
};

class BaseStateOwner {
 public:
  virtual const BaseStateKind* GetBaseStateKind() const = 0;
  // Copies the present geometry into the state, making the state when it is 0.
  virtual void SaveBaseState(MemHandle* state) = 0;
  // Releases the state and sets it to 0.
  virtual void FreeBaseState(MemHandle* state) = 0;
  virtual void RestoreBaseState(MemHandle state) = 0;
  // A copy of the state, 0 when there is none or memory runs out.
  virtual MemHandle CloneBaseState(MemHandle state) = 0;
  // The state's record (0 stands for none). Both answer 0 when done, else 1;
  // reading gives the state read (0 for none) to the caller.
  virtual int32_t WriteBaseState(MemHandle state) = 0;
  virtual int32_t ReadBaseState(MemHandle* state) = 0;

 protected:
  ~BaseStateOwner() = default;
};

// The tag that leads a base state's record in a document: written only for a state
// that is present, so that a behaviour without one (and every behaviour of a document
// from before its owner kept a base state) is followed straight by the rest of its
// owner's record. Both answer 0 when done, else 1 (an error pending).
int32_t WriteBaseStateTag();
// Whether the tag follows: *follows is set when it does (and was read); else the
// stream is left where it was.
int32_t ReadBaseStateTag(bool* follows);
