#pragma once
// A node of an LList: its owner list and its neighbours towards tail and head.

#include "core/CObject.h"

class LList;

class LNode : public CObject {
 public:
  LNode() = default;
  // A copy belongs to no list until it is inserted.
  LNode(const LNode& source);

  TypeTag GetTag() const override;
  // LNodeDelete: out of the list, then the block. A derived node cleans up its own
  // data first and then calls this.
  void Delete() override;
  CObject* Clone() const override;

  LList* owner = nullptr;
  LNode* next = nullptr;  // towards the tail
  LNode* prev = nullptr;  // towards the head
};

// With a list the node becomes its head; without one its links are cleared.
void LNodeInit(LNode* node, LList* list);
void LNodeInsertFront(LNode* node, LList* list);
void LNodeDelete(LNode* node);
LNode* LNodeNext(const LNode* node);
LNode* LNodePrev(const LNode* node);
// Takes the node out of its list without deleting it.
void LNodeUnlink(LNode* node);
