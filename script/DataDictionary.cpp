/*
 * Connects the dictionary entry classes to the object factory and gives property lists a set of
 * functions for reading fields. One table of tags and constructors drives both start and stop, so
 * a class added there is registered and removed alike. The field functions take a general node and
 * test its type at run time, since a node need not be an entry.
 */
#include "script/DataDictionary.h"

#include "core/ObjectFactory.h"
#include "core/PropertyList.h"
#include "script/DDBitmap.h"
#include "script/DDByte.h"
#include "script/DDClass.h"
#include "script/DDColor.h"
#include "script/DDEntry.h"
#include "script/DDEnum.h"
#include "script/DDLong.h"
#include "script/DDMat.h"
#include "script/DDPrs.h"
#include "script/DDReal.h"
#include "script/DDTabSheet.h"
#include "script/DictionaryAccess.h"

namespace {

template <class T>
CObject* Construct() {
  return CObject::New<T>();
}

struct EntryClass {
  TypeTag tag;
  ObjectConstructor make;
};

const EntryClass kEntryClasses[] = {
    {kTagDDEntry, &Construct<DDEntry>},   {kTagDDClass, &Construct<DDClass>}, {kTagDDReal, &Construct<DDReal>},
    {kTagDDLong, &Construct<DDLong>},     {kTagDDColor, &Construct<DDColor>}, {kTagDDBitmap, &Construct<DDBitmap>},
    {kTagDDByte, &Construct<DDByte>},     {kTagDDPrs, &Construct<DDPrs>},     {kTagDDTabSheet, &Construct<DDTabSheet>},
    {kTagDDMat, &Construct<DDMat>},       {kTagDDEnum, &Construct<DDEnum>},
};

// Gives null for a node of another class and for a null node, so the functions below need one
// test.
const DDEntry* AsEntry(const DDNode* node) { return dynamic_cast<const DDEntry*>(node); }

// A node that is no entry answers key 0, 0, kind and size -1, and flags 0.
const DictFieldOps kFieldOps = {
    [](const DDNode* field, int32_t* key) {
      if (const DDEntry* e = AsEntry(field); e != nullptr) {
        e->GetEntryKey(key);
      } else {
        key[0] = key[1] = 0;
      }
    },
    [](const DDNode* field) -> int32_t {
      const DDEntry* e = AsEntry(field);
      return e != nullptr ? e->kind : -1;
    },
    [](const DDNode* field) -> int32_t {
      const DDEntry* e = AsEntry(field);
      return e != nullptr ? e->size : -1;
    },
    [](const DDNode* field) -> int32_t {
      const DDEntry* e = AsEntry(field);
      return e != nullptr ? e->flags : 0;
    },
};

}  // namespace

void StartDataDictionary() {
  for (const EntryClass& c : kEntryClasses) RegisterObjectConstructor(c.tag, c.make);
  SetDictFieldOps(&kFieldOps);
}

void QuitDataDictionary() {
  // Registering null under a tag takes its constructor out again.
  for (const EntryClass& c : kEntryClasses) RegisterObjectConstructor(c.tag, nullptr);
  SetDictFieldOps(nullptr);
  ResetDictEntrySerial();
  ForgetDictRecordMemo();
}
