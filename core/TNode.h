#pragma once
// The tree node under every document object, template and window element: parent,
// previous and next sibling, first child. A parent owns its children: DeleteTree
// takes the whole subtree with it.
//
// While a stream is read, the next-sibling and first-child links may hold the
// marker 1 (a sibling or child still to come); the tree operations take a link equal
// to 1 as none when they walk children.

#include <cstdint>

#include "core/DDNode.h"

inline constexpr int32_t kAttachLast = 0x0FFFFFFF;
// The trace flag under which misuse of Attach and Detach is recorded.
inline constexpr int32_t kTreeTraceFlag = 12;

class TNode : public DDNode {
 public:
  TNode() = default;
  // The copy starts unlinked; everything else (the property-list pointer too) is
  // copied as it stands.
  TNode(const TNode& source);

  TypeTag GetTag() const override;
  // DeleteNode: detaches the node and frees it; children and property list stay.
  void Delete() override;
  // The node alone, unlinked, sharing the source's property list.
  CObject* Clone() const override;

  // Detaches the node, then deletes every descendant and the node itself, each
  // through its own Delete, children before parents, siblings first to last.
  virtual void DeleteTree();
  // A deep copy without parent or siblings; null when a Clone fails on the way
  // (the partial copy is discarded).
  virtual TNode* CloneTree() const;
  // Links an unattached node in at a 1-based position: 1 or less in front, past
  // the end (kAttachLast) at the end. Misuse changes nothing and is traced.
  virtual void Attach(TNode* parent, int32_t position);
  // Unlinks the node; answers its old parent and 1-based index (null and 0 when it
  // had no parent). Its children stay with it.
  virtual void Detach(TNode** oldParent, int32_t* index);

  TNode* parent = nullptr;
  TNode* prev = nullptr;
  TNode* next = nullptr;
  TNode* firstChild = nullptr;
};

// The "still to be read" marker of next and first-child links. Both are asked at
// every step of a tree walk and of a read, so they are inline.
inline TNode* NodeLinkPending() { return reinterpret_cast<TNode*>(uintptr_t{1}); }
// True for a link that names a node (neither null nor the marker).
inline bool IsNodeLink(const TNode* link) { return link != nullptr && link != NodeLinkPending(); }

void InitNode(TNode* node, TNode* parent);
TNode* GetNodeParent(const TNode* node);
TNode* GetNodePrev(const TNode* node);
TNode* GetNodeNext(const TNode* node);
TNode* GetNodeFirstChild(const TNode* node);
void SetNodeParent(TNode* node, TNode* link);
void SetNodePrev(TNode* node, TNode* link);
void SetNodeNext(TNode* node, TNode* link);
void SetNodeFirstChild(TNode* node, TNode* link);
// 1-based position among the parent's children; 0 without a parent.
int32_t GetNodeIndex(const TNode* node);
int32_t CountNodeChildren(const TNode* node);
// The child at a 1-based position, null outside 1..count.
TNode* GetNthChild(const TNode* node, int32_t position);
// Post-order steps: a walk over the subtree of r starts at FirstPostorderNode(r)
// and ends when it reaches r; every child comes before its parent.
TNode* FirstPostorderNode(TNode* node);
TNode* NextPostorderNode(TNode* node);
TNode* PrevPostorderNode(TNode* node);

