#pragma once
// The root of the class tree. Every object answers its type tag first; the tag and
// the class table are the only run-time type information of the program.
//
// Objects live in blocks of AllocBlock, zero-filled before the constructor runs,
// and leave through their own Delete. Every live object holds an id of the object
// registry, so a 32-bit field, a script value or a file can name it and a stale
// pointer is refused by the class test instead of being followed.

#include <cstdint>
#include <new>
#include <typeinfo>
#include <utility>

#include "core/TypeTag.h"
#include "platform/korvath/ObjectRegistry.h"

// Class 16 (views) code of an object that cannot be copied, as a camera view
// refuses its copy.
inline constexpr int32_t kViewErrCannotCopy = 38;

// The one pair of allocation functions for objects and fixed blocks: zero-filled
// blocks of the common library, pooled while a bulk scope is open (BlockPool.h);
// null (class 1 pending) when memory runs out.
void* AllocBlock(int32_t size);
// The same block left uncleared, for a constructor that clears all of it itself.
void* AllocBlockUncleared(int32_t size);
void FreeBlock(void* block);

// True for a class whose default constructor is the implicit one: `new T()` then
// clears the whole object before any constructor runs, and New takes its block
// uncleared rather than have it cleared twice. Classes made by the thousand opt in
// next to their definition (a test checks that each one still qualifies).
template <class T>
inline constexpr bool kClearsItsBlock = false;

class CObject {
 public:
  CObject();
  CObject(const CObject& source);
  CObject& operator=(const CObject&) = delete;

  // The tag of the class; a class without its own answers its parent's.
  virtual TypeTag GetTag() const;
  // Runs once right after creation by tag.
  virtual void Init();
  // Releases the object's block (DeleteBlock); classes add their own clean-up.
  virtual void Delete();
  // A copy in a block of its own, sharing what the class says it shares; null when
  // the block cannot be had. Every class with fields of its own overrides it.
  virtual CObject* Clone() const;

  ObjectId GetObjectId() const { return IdOfObject(this); }

  // Constructs a T in a fresh zero-filled block; null when allocation fails.
  template <class T, class... Args>
  static T* New(Args&&... args) {
    constexpr bool clears = sizeof...(Args) == 0 && kClearsItsBlock<T>;
    void* block = clears ? AllocBlockUncleared(static_cast<int32_t>(sizeof(T)))
                         : AllocBlock(static_cast<int32_t>(sizeof(T)));
    if (block == nullptr) return nullptr;
    return ::new (block) T(std::forward<Args>(args)...);
  }

 protected:
  virtual ~CObject();
  // Posts the refusal of a copy (class 16, kViewErrCannotCopy).
  static void RefuseClone();
  // Ends the object and frees its block, no other clean-up.
  void DeleteBlock();
  // A member-by-member copy of the source in a block of the same size. A class
  // that did not override Clone would come out as its base, losing its own fields:
  // such a copy is refused (kViewErrCannotCopy) and answers null.
  template <class T>
  static T* CloneBlock(const T& source) {
    if (typeid(source) != typeid(T)) {
      RefuseClone();
      return nullptr;
    }
    void* block = AllocBlock(static_cast<int32_t>(sizeof(T)));
    if (block == nullptr) return nullptr;
    return ::new (block) T(source);
  }
};

// A pointer kept over time (the current model, an object waiting for a later step),
// held with the registry id its object had: it reads as null once that object is
// gone, even when a new object has been made at the same address.
template <class T>
class KeptObject {
 public:
  KeptObject() = default;
  KeptObject(T* object) : object_(object), id_(IdOfObject(object)) {}  // NOLINT: stands in for T*
  KeptObject& operator=(T* object) {
    object_ = object;
    id_ = IdOfObject(object);
    return *this;
  }
  T* Get() const { return ValidObjectRef(object_, id_) ? object_ : nullptr; }
  operator T*() const { return Get(); }  // NOLINT: stands in for T*
  T* operator->() const { return Get(); }

 private:
  T* object_ = nullptr;
  ObjectId id_ = 0;
};

// The "is a" test: true when the object's class is the tagged class or below it in
// the class table. Null or unregistered pointers answer false.
bool ObjectDerivesFrom(const CObject* object, TypeTag tag);
