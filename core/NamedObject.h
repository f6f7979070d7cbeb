#pragma once
// The light base of objects that need a name and the property-object operations but
// are not tree nodes: animation tracks, rows of hierarchical lists, renderer and
// shader entries, operator objects and the items of several lists. The name is a
// kept copy of the string table owned by the object, or a text borrowed from
// someone else that the object never releases.

#include <cstdint>

#include "core/DDNode.h"

inline constexpr TypeTag kTagNamedObject = MakeTag("NOBJ");
// GetName fills a buffer of this many bytes at most (longer names are cut).
inline constexpr int32_t kNamedObjectNameSize = 256;

class NamedObject : public DDNode {
 public:
  NamedObject() = default;
  // The copy owns its own copy of the name and of the property list.
  NamedObject(const NamedObject& source);

  TypeTag GetTag() const override;
  // DeleteNamedObject: drops the name (releasing it when owned), then the object.
  void Delete() override;
  CObject* Clone() const override;
  // Copies the name into the buffer (empty when there is none) under an object pin.
  void GetName(char* buffer) const override;
  const char* GetNameText() const override;
  void SetName(const char* text) override;
  // Runs the editor words "Edit" + the tag's bytes least significant first.
  void Edit() override;
  // ActivateNamedObject: nothing; classes that publish themselves override it.
  void Activate() override;

  virtual void InitName();
  // With a non-zero borrow the object refers to the caller's text, which must outlive
  // it; with 0 it behaves as SetName.
  virtual void SetNameRef(const char* text, int32_t borrow);

  const char* name = nullptr;
  int32_t borrowed = 0;
 protected:
  // The clone of a class below this one: its own block, then the name and property
  // list made its own; null when any of it fails.
  template <class T>
  static T* CloneNamedAs(const T& source) {
    T* copy = CloneBlock(source);
    if (copy != nullptr && copy->FinishNamedClone(source) != 0) return nullptr;
    return copy;
  }
  // Deletes the copy and answers non-zero when its property list cannot be copied.
  int32_t FinishNamedClone(const NamedObject& source);
};

// Sets the name to a kept copy of the text (none for null) and answers the borrowed
// flag the object had before.
int32_t SetNamedObjectName(NamedObject* object, const char* text);
