/*
 * Keeps one name per object, either an owned string-table copy or a borrowed pointer; the borrowed
 * flag decides whether dropping the name releases the text. Renaming, deletion and the last step
 * of a clone go through SetNamedObjectName, which leaves an owned copy or no name. SetNameRef with
 * a non-zero borrow stores the caller's pointer as it is.
 */
#include "core/NamedObject.h"

#include <cstring>

#include "core/EditorWords.h"
#include "core/PropertyList.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/Text.h"

namespace {

// Leaves the borrowed flag as it was, so each caller that stores a new name sets the flag after
// this call, not before.
void DropName(NamedObject* object) {
  if (object->borrowed == 0 && object->name != nullptr) StrTblErase(object->name);
  object->name = nullptr;
}

}  // namespace

NamedObject::NamedObject(const NamedObject& source) : DDNode(source) {
  name = nullptr;
  borrowed = 0;
  propertyList = nullptr;
}

TypeTag NamedObject::GetTag() const { return kTagNamedObject; }

void NamedObject::Delete() {
  SetNamedObjectName(this, nullptr);
  DDNode::Delete();
}

CObject* NamedObject::Clone() const { return CloneNamedAs(*this); }

int32_t NamedObject::FinishNamedClone(const NamedObject& source) {
  if (PropertyListCopy(&source, this) != 0) {
    Delete();
    return 1;
  }
  SetNamedObjectName(this, source.name);
  return 0;
}

void NamedObject::GetName(char* buffer) const {
  if (buffer == nullptr) return;
  ObjLock(this);
  // At most 255 characters are taken, which leaves room for the terminator: a name of 300
  // characters arrives as its first 255.
  size_t n = name != nullptr ? strnlen(name, kNamedObjectNameSize - 1) : 0;
  if (n > 0) std::memcpy(buffer, name, n);
  buffer[n] = '\0';
  ObjUnlock(this);
}

const char* NamedObject::GetNameText() const { return name; }

void NamedObject::SetName(const char* text) { SetNamedObjectName(this, text); }

void NamedObject::Edit() {
  char word[9];
  EditWordName(GetTag(), false, word);
  RunEditorWords(word, this);
}

void NamedObject::Activate() {}

void NamedObject::InitName() {
  name = nullptr;
  borrowed = 0;
}

void NamedObject::SetNameRef(const char* text, int32_t borrow) {
  if (borrow == 0) {
    SetName(text);
    return;
  }
  DropName(this);
  name = text;
  borrowed = 1;
}

int32_t SetNamedObjectName(NamedObject* object, const char* text) {
  const int32_t before = object->borrowed;
  // Kept before the old name goes: the text may be the old name itself.
  const char* kept = text != nullptr ? StrTblSave(text) : nullptr;
  DropName(object);
  object->name = kept;
  object->borrowed = 0;
  return before;
}
