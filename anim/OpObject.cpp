/*
 * Holds one step of an operation chain as a record of fields laid out by a dictionary entry, with
 * an optional behaviour that animates those fields. MakeOperation looks the key up, builds the
 * operation and hands it to the owner's behaviour, which is made if needed. From then on each
 * successful field write passes the whole record on to the owner. Saving writes the tag, version,
 * name, key, a flag for a following operation, the record and then the behaviour; reading must
 * take them in that same order. Chain links and owner are not saved, so whoever reads an operation
 * has to set them.
 */
#include "anim/OpObject.h"

#include "anim/AnimErrors.h"
#include "anim/AutoKey.h"
#include "anim/Behaviour.h"
#include "core/GlobVars.h"
#include "platform/korvath/Stream.h"
#include "script/DDEntry.h"
#include "script/DictionaryAccess.h"

TypeTag OpObject::GetTag() const { return kTagOpObject; }

void OpObject::Delete() {
  if (data != 0) MemHandleRelease(data);
  data = 0;
  if (behaviour != nullptr) {
    Behaviour* b = behaviour;
    // Both links are cut before the behaviour is deleted, so neither object can reach the other
    // while it goes.
    behaviour = nullptr;
    b->owner = nullptr;
    b->Delete();
  }
  NamedObject::Delete();
}

CObject* OpObject::Clone() const {
  OpObject* copy = CloneNamedAs(*this);
  if (copy == nullptr) return nullptr;
  // The links, record handle and behaviour are replaced one by one; shared with the source, the
  // handle would be released twice.
  copy->next = copy->prev = nullptr;
  copy->followed = 0;
  copy->data = data != 0 ? MemHandleClone(data) : 0;
  copy->behaviour = nullptr;
  if (behaviour != nullptr) {
    auto* b = static_cast<Behaviour*>(behaviour->Clone());
    if (b != nullptr) {
      b->SetOwner(copy);
      copy->behaviour = b;
    }
  }
  return copy;
}

// Takes over the handle without copying it: Delete releases it later. A null entry leaves the key
// at 0, 0.
void OpObject::InitOperation(DDEntry* e, MemHandle h, DDNode* node) {
  InitName();
  data = h;
  entry = e;
  dictKey[0] = e != nullptr ? e->key[0] : 0;
  dictKey[1] = e != nullptr ? e->key[1] : 0;
  if (e != nullptr) SetName(e->GetNameText());
  behaviour = nullptr;
  owner = node;
  number = 1;
  next = prev = nullptr;
  followed = 0;
}

void OpObject::Activate() {
  if (owner != nullptr) owner->Activate();
}

int32_t OpObject::CountDictFields() const { return entry != nullptr ? entry->CountDictFields() : 0; }

DDNode* OpObject::GetDictField(int32_t index) const {
  return entry != nullptr ? entry->GetDictField(index) : nullptr;
}

int32_t OpObject::GetAttribute(const int32_t* key, void* out, int32_t point) {
  if (key == nullptr || data == 0) return 0;
  return ReadDictField(dictKey, key, data, out, 256, point < 0 ? 0 : point);
}

int32_t OpObject::SetAttribute(const int32_t* key, const void* value, int32_t point) {
  if (key == nullptr || data == 0) return 0;
  // Values its own tracks write are what the keys already hold.
  if (behaviour == nullptr || behaviour->evaluating == 0)
    SetKeyAtCurrentTime(this, key, static_cast<const double*>(value), point, 1);
  if (WriteDictField(dictKey, key, data, value, 256, point < 0 ? 0 : point) == 0) return 0;
  // The owner gets this operation's own key and the address of the record handle, not the key of
  // the field that changed.
  if (owner != nullptr) owner->SetAttribute(dictKey, &data, point);
  return 1;
}

CObject* OpObject::GetBehavior() const { return behaviour; }

void OpObject::SetBehavior(CObject* b) { behaviour = dynamic_cast<Behaviour*>(b); }

void OpObject::AppendOperation(OpObject* op) {
  if (op == nullptr) return;
  prev = nullptr;
  int32_t same = 0;
  OpObject* last = this;
  for (OpObject* o = this; o != nullptr; o = o->next) {
    // The head counts too: appending key A to a chain of A, B, A finds two of the same and numbers
    // the new one 3.
    if (o->dictKey[0] == op->dictKey[0] && o->dictKey[1] == op->dictKey[1]) ++same;
    last = o;
  }
  last->next = op;
  op->prev = last;
  op->next = nullptr;
  op->number = same + 1;
}

int32_t OpObject::ChainPosition() const {
  int32_t position = 1;
  for (const OpObject* o = prev; o != nullptr; o = o->prev) ++position;
  return position;
}

int32_t OpObject::WriteRecord() { return WriteDictRecord(dictKey, data) != 0 ? 0 : 1; }

int32_t OpObject::ReadRecord() {
  // The old record goes before the new one is read, so after a failure data is 0 and field access
  // answers 0.
  if (data != 0) MemHandleRelease(data);
  data = 0;
  MemHandle h = 0;
  if (ReadDictRecord(dictKey, &h) == 0) return 1;
  data = h;
  return 0;
}

int32_t OpObject::Write(int32_t mode) {
  const int32_t head[2] = {static_cast<int32_t>(kTagOpObject), kOpObjectRecordVersion};
  if (WriteLongs(head, 2) != 0) return 1;
  if (WriteString(name != nullptr ? name : "") != 0) return 1;
  const int32_t links[3] = {dictKey[0], dictKey[1], next != nullptr ? 1 : 0};
  if (WriteLongs(links, 3) != 0) return 1;
  if (WriteRecord() != 0) return 1;
  const int32_t hasBehaviour = behaviour != nullptr ? 1 : 0;
  if (WriteLongs(&hasBehaviour, 1) != 0) return 1;
  return behaviour != nullptr ? behaviour->Write(mode) : 0;
}

int32_t OpObject::Read(int32_t mode) {
  int32_t tag = 0;
  if (ReadLongs(&tag, 1) != 0) return 1;
  // A foreign tag is no failure: 0 comes back with the tag already consumed.
  if (static_cast<TypeTag>(tag) != kTagOpObject) return 0;
  auto fail = [] {
    PostAnimError(kAnimErrBadRecord);
    return 1;
  };
  int32_t version = 0;
  char text[kOpObjectNameSize] = {};
  int32_t links[3] = {};
  if (ReadLongs(&version, 1) != 0 || ReadString(text, kOpObjectNameSize) != 0 || ReadLongs(links, 3) != 0)
    return fail();
  dictKey[0] = links[0];
  dictKey[1] = links[1];
  entry = nullptr;
  // The entry may stay null when the dictionary lacks the key. The record is read by key alone,
  // but the operation then reports no fields.
  if (auto* dictionary = dynamic_cast<DDEntry*>(GetAppDataDict())) entry = dictionary->FindEntryByKey(dictKey);
  followed = links[2] != 0 ? 1 : 0;
  // A record its key does not describe cannot be read past.
  if (ReadRecord() != 0) return fail();
  int32_t hasBehaviour = 0;
  if (ReadLongs(&hasBehaviour, 1) != 0) return fail();
  if (behaviour != nullptr) {
    behaviour->owner = nullptr;
    behaviour->Delete();
    behaviour = nullptr;
  }
  if (hasBehaviour != 0) {
    auto* b = CObject::New<Behaviour>();
    if (b == nullptr) return fail();
    b->InitBehaviour(this);
    if (b->Read(mode) != 0) {
      b->owner = nullptr;
      b->Delete();
      return 1;
    }
    b->SetOwner(this);
    behaviour = b;
  }
  SetName(text);
  prev = nullptr;
  owner = nullptr;
  return 0;
}

// The record passes to the new operation only on success; after a null result the caller still
// owns it.
OpObject* MakeOperation(DDNode* owner, const int32_t* key, MemHandle data) {
  auto* builtins = dynamic_cast<DDEntry*>(GetBuiltinsDict());
  if (builtins == nullptr || key == nullptr) return nullptr;
  DDEntry* e = builtins->FindEntryByKey(key);
  if (e == nullptr || e->GetEntryKind() != kDictRecord) return nullptr;
  auto* op = CObject::New<OpObject>();
  if (op == nullptr) return nullptr;
  op->InitOperation(e, data, owner);
  Behaviour* b = GetOrMakeBehaviour(owner);
  if (b == nullptr) {
    op->data = 0;  // the caller keeps its record
    op->Delete();
    return nullptr;
  }
  b->AddOperation(op);
  return op;
}
