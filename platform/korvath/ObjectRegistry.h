#pragma once
// One process-wide registry gives live objects 32-bit ids, so that records, scripts
// and files can name an object in 4 bytes. An id is never given twice in a run; the
// id of a dropped object is refused from then on.

#include <cstdint>

using ObjectId = uint32_t;  // 0: none

// Gives the object an id (the same one when it already has one).
ObjectId RegisterObject(const void* object);
// Forgets the object; its id becomes invalid.
void UnregisterObject(const void* object);
// The live object of an id, or null.
void* ObjectFromId(ObjectId id);
// The id of a registered object, or 0.
ObjectId IdOfObject(const void* object);
// True for a registered, live object.
bool ValidObjectPtr(const void* object);
bool ValidObjectId(ObjectId id);
// True while the id still names that very object. A pointer kept over time is kept
// with its id and checked with both: a new object at a freed address has another id.
bool ValidObjectRef(const void* object, ObjectId id);
// Forgets every object (start of a test).
void ResetObjectRegistry();
