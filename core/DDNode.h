#pragma once
// The layer under every tree object and named object: one common set of
// operations (names, captions, attribute text, stream record, editing, dictionary
// access, typed attributes, behaviour and tracks) with harmless defaults, and the
// typed property list of attribute values keyed by (kind, id).

#include <cstdint>

#include "core/CObject.h"

class CList;

class DDNode : public CObject {
 public:
  DDNode() = default;
  DDNode(const DDNode& source) = default;

  TypeTag GetTag() const override;
  // Frees the property list, then the block.
  void Delete() override;
  // Gets a property list of its own (this class frees its list on Delete).
  CObject* Clone() const override;

  virtual void GetName(char* buffer) const;
  virtual const char* GetNameText() const;
  virtual void GetCaption(char* buffer) const;
  virtual void SetName(const char* text);
  virtual void SetCaption(const char* text);
  virtual int32_t HasAttributeText(int32_t argument) const;
  virtual void GetAttributeText(char* buffer) const;
  // The stream record on the current output / input stream: the property list.
  // Both answer 0, or non-zero on failure with an error pending.
  virtual int32_t Write(int32_t mode);
  virtual int32_t Read(int32_t mode);
  virtual void Edit();
  virtual void Activate();
  // The class description is GetDictField(0); a description answers its fields as
  // GetDictField(1..CountDictFields()).
  virtual int32_t CountDictFields() const;
  virtual DDNode* GetDictField(int32_t index) const;
  virtual DDNode* GetClassDictEntry() const;
  virtual int32_t SetClassDictEntry(DDNode* entry);
  virtual int32_t GetDictFieldCount() const;
  virtual int32_t SetDictFieldCount(int32_t count);
  // key: two longs (kind, id). Answer 1 when a value was read or stored, else 0.
  virtual int32_t GetAttribute(const int32_t* key, void* out, int32_t qualifier);
  virtual int32_t SetAttribute(const int32_t* key, const void* value, int32_t qualifier);
  virtual int32_t GetAttributeCode(int32_t argument) const;
  virtual int32_t SetAttributeCode(int32_t first, int32_t second);
  virtual int32_t IsAttributeEnabled(const int32_t* key) const;
  virtual CObject* GetBehavior() const;
  virtual void SetBehavior(CObject* behaviour);
  virtual CObject* GetFirstTrack() const;
  // Hands the track to the object's behaviour, making one when there is none.
  virtual int32_t AddTrack(CObject* track);
  virtual int32_t CountTracks() const;
  virtual int32_t IsTimeDriven() const;
  virtual void ResetTimeState();

  // The typed property list: a CList of PropertyEntry handles, null until the first
  // value is stored. Owned by the node.
  CList* propertyList = nullptr;
};
