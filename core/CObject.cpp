/*
 * Ties an object's life to the object registry: both constructors register it and the destructor
 * unregisters it, so a copy gets an entry of its own.
 */
#include "core/CObject.h"

#include "core/ClassTable.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Memory.h"

CObject::CObject() { AddObject(this); }

CObject::CObject(const CObject&) { AddObject(this); }

CObject::~CObject() { UnregisterObject(this); }

TypeTag CObject::GetTag() const { return kTagBase; }

void CObject::Init() {}

void CObject::Delete() { DeleteBlock(); }

CObject* CObject::Clone() const { return CloneBlock(*this); }

void CObject::RefuseClone() { ErrQSet(kErrViews, kSevError, kViewErrCannotCopy, 0); }

void CObject::DeleteBlock() {
  // Single inheritance keeps the object at the start of its block.
  void* block = this;
  this->~CObject();
  FreeBlock(block);
}

bool ObjectDerivesFrom(const CObject* object, TypeTag tag) {
  // The registry is asked before GetTag, because a virtual call through a stale pointer would read
  // freed memory.
  if (object == nullptr || !ValidObjectPtr(object)) return false;
  return TagDerivesFrom(object->GetTag(), tag);
}
