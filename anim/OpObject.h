#pragma once
// An operation: a parameterised step applied to an object's geometry (a
// deformation), held in a record that a data-dictionary entry lays out. Operations
// hang in a chain in their owner's behaviour; each may have a behaviour of its own
// whose tracks animate the record's fields. Writing a field passes the whole record
// to the owner, which applies it.

#include <cstdint>

#include "core/NamedObject.h"
#include "platform/korvath/Memory.h"

class Behaviour;
class DDEntry;

inline constexpr TypeTag kTagOpObject = MakeTag("OPOB");
inline constexpr int32_t kOpObjectRecordVersion = 0x200B;
// Names read from a record are cut to this many bytes.
inline constexpr int32_t kOpObjectNameSize = 64;

class OpObject : public NamedObject {
 public:
  OpObject() = default;
  OpObject(const OpObject& source) = default;
  TypeTag GetTag() const override;
  // Releases the record, deletes its behaviour, then goes as a named object.
  void Delete() override;
  // No chain links, its own copy of the record and a clone of the behaviour.
  CObject* Clone() const override;
  int32_t Write(int32_t mode) override;
  // Leaves the operation unchanged when the record is not an operation's.
  int32_t Read(int32_t mode) override;
  void Activate() override;
  int32_t CountDictFields() const override;
  DDNode* GetDictField(int32_t index) const override;
  // One field of the record.
  int32_t GetAttribute(const int32_t* key, void* out, int32_t point) override;
  // Keys the field (unless its own tracks are writing it), writes it, and hands
  // the record to the owner.
  int32_t SetAttribute(const int32_t* key, const void* value, int32_t point) override;
  CObject* GetBehavior() const override;
  void SetBehavior(CObject* behaviour) override;

  virtual void InitOperation(DDEntry* entry, MemHandle data, DDNode* owner);
  void GetDictKey(int32_t* out) const {
    out[0] = dictKey[0];
    out[1] = dictKey[1];
  }
  // Releases the old record and reads the new one its key describes; 0 on success.
  int32_t ReadRecord();
  int32_t WriteRecord();
  MemHandle GetData() const { return data; }
  void SetData(MemHandle h) { data = h; }
  DDNode* GetFieldEntry(int32_t index) const { return GetDictField(index); }
  OpObject* GetNextOperation() const { return next; }
  void SetNextOperation(OpObject* op) { next = op; }
  OpObject* GetPrevOperation() const { return prev; }
  void SetPrevOperation(OpObject* op) { prev = op; }
  DDNode* GetOwner() const { return owner; }
  void SetOwner(DDNode* node) { owner = node; }
  // Called on the head of a chain: links the operation after the last one and
  // numbers it among the operations of its key.
  void AppendOperation(OpObject* op);
  int32_t GetOperationNumber() const { return number; }
  void SetOperationNumber(int32_t n) { number = n; }
  int32_t ChainPosition() const;
  // Whether another operation followed this one in the record it was read from.
  int32_t FollowedInRecord() const { return followed; }
  void ClearFollowed() { followed = 0; }

  MemHandle data = 0;
  DDEntry* entry = nullptr;
  int32_t dictKey[2] = {0, 0};
  int32_t number = 1;
  OpObject* next = nullptr;
  OpObject* prev = nullptr;
  DDNode* owner = nullptr;
  Behaviour* behaviour = nullptr;
  int32_t followed = 0;
};

// A new operation of the built-in dictionary's entry for the key, appended to the
// owner's chain (the owner's behaviour is made when needed); null when the key has
// no entry or memory runs out.
OpObject* MakeOperation(DDNode* owner, const int32_t* key, MemHandle data);
