#pragma once
// A chore that calls a function with a data pointer: the application's own one-shot
// tasks (writing the turnkey interface, entering network-render node mode).

#include "core/Chore.h"

inline constexpr TypeTag kTagFuncChore = MakeTag("FCHR");

using ChoreCallback = void (*)(void* data);

class FuncChore : public Chore {
 public:
  FuncChore() = default;
  FuncChore(const FuncChore& source) = default;

  TypeTag GetTag() const override;
  CObject* Clone() const override;
  // Calls the callback with the data; nothing while no callback is set.
  void DoChore(int32_t* nextTime) override;

  virtual void SetChoreCallback(ChoreCallback function, void* value);

  void* data = nullptr;
  ChoreCallback callback = nullptr;
};

// A new chore with its callback and data; null when memory runs out.
FuncChore* NewFuncChore(ChoreCallback callback, void* data);
