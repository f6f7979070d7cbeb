#pragma once
// The named-item list: a pointer list of named objects (DDNode and below) with one
// current item, shown to the user through a shared variable of type CLST. The list
// publishes itself in the variable it is bound to and tells the variable's
// subscribers (list boxes, script items) what changed: the contents (change kind 1)
// or only the current item (change kind 2).
//
// It lives in the object model rather than with the interface elements because the
// scene model keeps its layer and watch lists in it, and the scene model is below
// the interface elements.

#include <cstdint>

#include "core/CList.h"

class DDNode;

inline constexpr int32_t kListChangeContents = 1;
inline constexpr int32_t kListChangeCurrent = 2;
// Undo name of deleting or duplicating the current item.
inline constexpr int16_t kUndoTextListItem = 634;
// The only sort mode: by name under the locale's collation.
inline constexpr int32_t kSortByName = 1;

class CNamedList : public CList {
 public:
  CNamedList() = default;
  CNamedList(const CNamedList& source) = default;

  // A copy lists the same items (as a pointer list copy does), has no current item
  // and is bound to no variable.
  CObject* Clone() const override;
  // Stops publishing itself: a variable that holds this list is cleared first, so
  // no subscriber reads a list that is gone. The items are not touched.
  void Delete() override;
  // Deletes the item and takes it out; when it was current, no item is current and
  // the contents count as changed.
  void RemoveItem(void* item) override;

  virtual void InitNamedList(int16_t variableIndex);
  // The first item whose name equals the text exactly; null when none.
  virtual DDNode* FindByName(const char* name) const;
  // 1-based; 0 when absent.
  virtual int32_t IndexOfName(const char* name) const;
  // The item's name, or the empty text outside 1..count (buffer of kNamedObjectNameSize).
  virtual void GetNameAt(int32_t index, char* buffer) const;
  virtual int32_t Count() const;
  // The current item for n = 1; null for any other n.
  virtual DDNode* GetCurrent(int32_t n) const;
  // Makes the item current and tells the variable's subscribers.
  virtual void SetCurrent(DDNode* item);
  // Makes the item at the index current (none out of range) without telling
  // anyone, activates it and answers it.
  virtual DDNode* SelectAt(int32_t index);
  virtual int32_t IndexOfCurrent() const;
  virtual void SetChangeKind(int32_t kind);
  virtual int32_t GetChangeKind() const;
  // Change kind 1; when bound, the variable's value becomes this list and its
  // subscribers are told.
  virtual void Publish();
  // Takes the current item out (kept by the undo step), selects the first item,
  // one undo step.
  virtual void DeleteCurrentUndoable();
  virtual void ReservedListOperation1();
  virtual void ReservedListOperation2();
  // A copy of the current item named with "i" added, inserted after it and
  // selected, one undo step.
  virtual void DuplicateCurrentUndoable();
  virtual void EditCurrent();
  virtual void NewFromFirst();
  // Binds to another variable (-1: none); no item stays current.
  virtual void SetVariableIndex(int16_t index);
  // Mode 1: insertion sort by name; publishes when anything moved. Answers the count.
  virtual int32_t SortByName(int32_t mode);

  DDNode* current = nullptr;
  int32_t changeKind = kListChangeContents;
  int16_t variable = -1;
};

// A new, initialised list bound to the variable (-1: none); null without memory.
CNamedList* NewNamedList(int16_t variableIndex);
// The collation of the names: letters compare without case first, then a lower-case
// letter before its capital; answers <0, 0 or >0.
int32_t CollateNames(const char* a, const char* b);
