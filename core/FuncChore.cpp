/*
 * Wraps a plain function and its data pointer as a chore, so a task can run as one without a class
 * of its own.
 */
#include "core/FuncChore.h"

TypeTag FuncChore::GetTag() const { return kTagFuncChore; }

CObject* FuncChore::Clone() const { return CloneBlock(*this); }

void FuncChore::DoChore(int32_t*) {
  if (callback != nullptr) callback(data);
}

void FuncChore::SetChoreCallback(ChoreCallback function, void* value) {
  callback = function;
  data = value;
}

FuncChore* NewFuncChore(ChoreCallback callback, void* data) {
  FuncChore* chore = CObject::New<FuncChore>();
  if (chore != nullptr) chore->SetChoreCallback(callback, data);
  return chore;
}
