#pragma once
// One process-wide registry gives live objects 32-bit ids, so that records, scripts
// and files can name an object in 4 bytes. An id is never given twice in a run; the
// id of a dropped object is refused from then on.

#include <cstddef>
#include <cstdint>

using ObjectId = uint32_t;  // 0: none

// Gives the object an id (the same one when it already has one).
ObjectId RegisterObject(const void* object);
// Registers the object as live; its id is made when first asked for (RegisterObject,
// IdOfObject). Objects are made by the hundred thousand and few are ever named.
void AddObject(const void* object);
// Forgets the object; its id becomes invalid.
void UnregisterObject(const void* object);
// The live object of an id, or null.
void* ObjectFromId(ObjectId id);
// The id of a registered object (made now if it had none yet), or 0.
ObjectId IdOfObject(const void* object);
// True for a registered, live object.
bool ValidObjectPtr(const void* object);
bool ValidObjectId(ObjectId id);
// True while the id still names that very object. A pointer kept over time is kept
// with its id and checked with both: a new object at a freed address has another id.
bool ValidObjectRef(const void* object, ObjectId id);
// Forgets every object and range (start of a test).
void ResetObjectRegistry();

// A block of memory whose objects come and go in bulk (a chunk of the block pool).
// Objects at 16-byte steps of an announced range are marked in a table of its own, so
// registering and dropping them is a bit; the ids of those that are named, and all
// other objects, are kept in the hash. False when the table cannot be had: the
// range's objects then go to the hash.
bool RegisterObjectRange(const void* base, size_t bytes);
// Ends the range before its memory goes: objects still registered in it are
// forgotten, so nothing later made at those addresses meets their ids.
void UnregisterObjectRange(const void* base);
