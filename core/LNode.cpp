/*
 * Links a node into the front of its list and out again, changing the links of the node and its
 * neighbours here and leaving head, tail and count to LList.
 */
#include "core/LNode.h"

#include "core/LList.h"

LNode::LNode(const LNode& source) : CObject(source) {}

TypeTag LNode::GetTag() const { return MakeTag("LNOD"); }

void LNode::Delete() {
  LNodeUnlink(this);
  DeleteBlock();
}

CObject* LNode::Clone() const { return CloneBlock(*this); }

void LNodeInit(LNode* node, LList* list) {
  if (list != nullptr) {
    LNodeInsertFront(node, list);
    return;
  }
  node->owner = nullptr;
  node->next = nullptr;
  node->prev = nullptr;
}

void LNodeInsertFront(LNode* node, LList* list) {
  node->owner = list;
  node->prev = nullptr;
  // Read before LListLinkIn makes this node the head; afterwards next would point at the node
  // itself.
  node->next = list->head;
  if (list->head != nullptr) list->head->prev = node;
  LListLinkIn(list, node);
}

void LNodeUnlink(LNode* node) {
  // The list goes first because it reads next and prev to move its ends; the links are cleared
  // last.
  if (node->owner != nullptr) LListUnlink(node->owner, node);
  if (node->prev != nullptr) node->prev->next = node->next;
  if (node->next != nullptr) node->next->prev = node->prev;
  node->owner = nullptr;
  node->next = nullptr;
  node->prev = nullptr;
}

void LNodeDelete(LNode* node) { node->Delete(); }

LNode* LNodeNext(const LNode* node) { return node->next; }
LNode* LNodePrev(const LNode* node) { return node->prev; }
