/*
 * Keeps head, tail and count for the nodes a list owns, while LNode.cpp sets the links between
 * them and calls LListLinkIn and LListUnlink to keep both sides in step.
 */
#include "core/LList.h"

#include "core/LNode.h"

// Only the base is copied; with shared nodes both lists would delete them.
LList::LList(const LList& source) : CObject(source) {}

TypeTag LList::GetTag() const { return MakeTag("LLST"); }

void LList::Delete() {
  while (head != nullptr) head->Delete();
  DeleteBlock();
}

bool LList::CloneNodesFrom(const LList& source) {
  // From tail to head, each copy going in front, keeps the order.
  for (LNode* node = source.tail; node != nullptr; node = node->prev) {
    auto* copy = static_cast<LNode*>(node->Clone());
    if (copy == nullptr) {
      while (head != nullptr) head->Delete();
      return false;
    }
    // Source A B C goes in as C, B, A, so the copy reads A B C again.
    LNodeInsertFront(copy, this);
  }
  return true;
}

CObject* LList::Clone() const {
  LList* copy = CloneBlock(*this);
  if (copy == nullptr) return nullptr;
  if (!copy->CloneNodesFrom(*this)) {
    copy->Delete();
    return nullptr;
  }
  return copy;
}

// Nodes still held are forgotten, not deleted.
void LListInit(LList* list) {
  list->head = nullptr;
  list->tail = nullptr;
  list->count = 0;
}

int16_t LListCount(const LList* list) { return list->count; }
LNode* LListHead(const LList* list) { return list->head; }
LNode* LListTail(const LList* list) { return list->tail; }

void LListLinkIn(LList* list, LNode* node) {
  ++list->count;
  list->head = node;
  if (list->tail == nullptr) list->tail = node;
}

void LListUnlink(LList* list, LNode* node) {
  --list->count;
  // No node is left, so both ends are cleared without looking at the node's links.
  if (list->count <= 0) {
    list->count = 0;
    list->head = nullptr;
    list->tail = nullptr;
    return;
  }
  if (list->head == node) list->head = node->next;
  if (list->tail == node) list->tail = node->prev;
}

void LListDelete(LList* list) { list->Delete(); }

LList* LListClone(const LList* list) { return static_cast<LList*>(list->Clone()); }
