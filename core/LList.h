#pragma once
// A counted doubly linked list of LNodes. Nodes go in at the front, so the head is
// the newest node. The list keeps head, tail and count; each node keeps its own
// links (LNode.h).

#include <cstdint>

#include "core/CObject.h"

class LNode;

class LList : public CObject {
 public:
  LList() = default;
  // A copy starts without nodes; Clone fills it.
  LList(const LList& source);

  TypeTag GetTag() const override;
  // LListDelete: deletes every node through its own Delete, then the list.
  void Delete() override;
  // LListClone: a list holding clones of the nodes in the same order; null when a
  // node cannot be cloned (nothing of the copy is kept then).
  CObject* Clone() const override;

  LNode* head = nullptr;
  LNode* tail = nullptr;
  int16_t count = 0;

 protected:
  // Fills an empty list with clones of the source's nodes; false when one failed
  // (the clones made so far are deleted again).
  bool CloneNodesFrom(const LList& source);
};

void LListInit(LList* list);
int16_t LListCount(const LList* list);
LNode* LListHead(const LList* list);
LNode* LListTail(const LList* list);
// Bookkeeping only: count, head and tail; the node's own links are LNode's.
void LListLinkIn(LList* list, LNode* node);
void LListUnlink(LList* list, LNode* node);
void LListDelete(LList* list);
LList* LListClone(const LList* list);
