/*
 * Keeps nodes in trees through four links: parent, both siblings and first child. Attach and
 * Detach do the upkeep of the sibling lists, and Delete, DeleteTree and InitNode go through them,
 * while the raw setters write a single link. A hint shared by the whole file remembers the child
 * last put at the end of a list, so that a run of appends skips the walk; code that changes links
 * must keep it true or drop it. DeleteTree and CloneTree walk by the links, without recursion.
 */
#include "core/TNode.h"

#include <cstdint>

#include "platform/korvath/Trace.h"

namespace {

const TraceModule kTNodeModule = {kTreeTraceFlag, "TNode"};

// Nodes are named by their registry ids, big-endian so the dump reads as the number.
void TraceNode(const TNode* node) {
  uint32_t id = node != nullptr ? RegisterObject(node) : 0;
  uint8_t b[4] = {static_cast<uint8_t>(id >> 24), static_cast<uint8_t>(id >> 16), static_cast<uint8_t>(id >> 8),
                  static_cast<uint8_t>(id)};
  TraceHexBytes(b, 4);
}

void TraceMisuse(const char* text, const TNode* node, const TNode* parent, bool withParent) {
  if (GetTraceFlag(kTreeTraceFlag) == 0 || TraceRecHeader(&kTNodeModule, 5) == 0) return;
  TraceString(text);
  TraceString(", this = ");
  TraceNode(node);
  if (withParent) {
    TraceString(", parent = ");
    TraceNode(parent);
  }
  TraceEndMarker();
}

// Turns the pending marker into null, so that walks need to test for null alone.
TNode* RealLink(TNode* link) { return IsNodeLink(link) ? link : nullptr; }

// The child appended last, with its parent: reading a document appends every node
// after its siblings, and finding the end of the sibling list each time would make
// reading quadratic in the number of siblings.
struct AppendHint {
  TNode* parent = nullptr;
  TNode* last = nullptr;
};
AppendHint gAppendHint;

void ForgetHint() { gAppendHint = AppendHint{}; }

// The remembered child is trusted only while it still ends the parent's list and is
// linked from its neighbour: a node detached and given its parent link back (as the
// structure undo steps do) is no member and must not be appended to.
bool HintIsTheEnd(const TNode* parent) {
  const TNode* last = gAppendHint.last;
  if (gAppendHint.parent != parent || last == nullptr || last->parent != parent || IsNodeLink(last->next)) {
    return false;
  }
  return last->prev != nullptr ? last->prev->next == last && last->prev->parent == parent
                               : parent->firstChild == last;
}

TNode* DeepestFirst(TNode* node) {
  while (IsNodeLink(node->firstChild)) node = node->firstChild;
  return node;
}

}  // namespace

TNode::TNode(const TNode& source) : DDNode(source) {}

TypeTag TNode::GetTag() const { return MakeTag("TNOD"); }

void TNode::Delete() {
  // HintIsTheEnd reads the remembered child, and a new node could take a freed parent's address,
  // so the hint must not outlive either of them.
  if (gAppendHint.last == this || gAppendHint.parent == this) ForgetHint();
  if (parent != nullptr) {
    TNode* oldParent;
    int32_t index;
    Detach(&oldParent, &index);
  }
  DeleteBlock();
}

CObject* TNode::Clone() const { return CloneBlock(*this); }

void TNode::Attach(TNode* newParent, int32_t position) {
  if (newParent == nullptr || parent != nullptr) {
    TraceMisuse("Invalid Attach", this, newParent, true);
    return;
  }
  parent = newParent;
  TNode* c = RealLink(newParent->firstChild);
  if (c == nullptr) {
    newParent->firstChild = this;
    prev = nullptr;
    // A marker set while reading says that a sibling is still to come, so it survives being
    // attached at the end.
    if (next != NodeLinkPending()) next = nullptr;
    return;
  }
  if (position <= 1) {
    prev = nullptr;
    next = c;
    c->prev = this;
    newParent->firstChild = this;
    return;
  }
  TNode* p = c;
  if (position == kAttachLast && HintIsTheEnd(newParent)) {
    p = gAppendHint.last;
  } else {
    // Stops at the node to insert behind. Among A, B and C, position 3 steps once to B and the new
    // node lands before C; position 9 runs out at C and appends.
    for (int32_t i = 0; i < position - 2 && IsNodeLink(p->next); ++i) p = p->next;
  }
  TNode* n = RealLink(p->next);
  if (n == nullptr) gAppendHint = AppendHint{newParent, this};
  p->next = this;
  prev = p;
  if (n != nullptr) {
    n->prev = this;
    next = n;
  } else if (next != NodeLinkPending()) {
    next = nullptr;
  }
}

void TNode::Detach(TNode** oldParent, int32_t* index) {
  if (parent == nullptr) {
    TraceMisuse("Invalid Detach", this, nullptr, false);
    if (oldParent != nullptr) *oldParent = nullptr;
    if (index != nullptr) *index = 0;
    return;
  }
  if (gAppendHint.last == this) ForgetHint();
  int32_t i = 1;
  for (TNode* c = RealLink(parent->firstChild); c != nullptr && c != this; c = RealLink(c->next)) ++i;
  TNode* after = RealLink(next);
  // The raw link is passed on, so a marker for a sibling still to come moves to the previous
  // child.
  if (prev != nullptr) prev->next = next;
  if (after != nullptr) after->prev = prev;
  if (parent->firstChild == this) parent->firstChild = after;
  if (oldParent != nullptr) *oldParent = parent;
  if (index != nullptr) *index = i;
  parent = nullptr;
  prev = nullptr;
  next = nullptr;
}

void TNode::DeleteTree() {
  if (parent != nullptr) {
    TNode* oldParent;
    int32_t index;
    Detach(&oldParent, &index);
  }
  TNode* current = DeepestFirst(this);
  while (current != this) {
    // Taken before Delete, which unlinks and frees the node. For R with children A and B, and A1
    // under A, the order is A1, A, B, R. Each descendant is its parent's first child by then, so
    // Detach finds its index at once.
    TNode* target = IsNodeLink(current->next) ? DeepestFirst(current->next) : current->parent;
    current->Delete();
    current = target;
  }
  Delete();
}

TNode* TNode::CloneTree() const {
  auto* root = static_cast<TNode*>(Clone());
  if (root == nullptr) return nullptr;
  // The links are cleared here, whatever Clone left in them.
  root->parent = root->prev = root->next = root->firstChild = nullptr;
  // Pre-order over the source with the copy kept in step; no recursion, so a deep
  // tree cannot exhaust the stack.
  const TNode* s = this;
  TNode* d = root;
  for (;;) {
    const TNode* from;
    TNode* copy;
    if (IsNodeLink(s->firstChild)) {
      from = s->firstChild;
      copy = static_cast<TNode*>(from->Clone());
      if (copy == nullptr) break;
      copy->parent = d;
      copy->prev = copy->next = copy->firstChild = nullptr;
      d->firstChild = copy;
    } else {
      // Climbs in source and copy together until a sibling is left to copy. Stopping at the
      // starting node keeps the walk from going on to that node's own siblings.
      while (s != this && !IsNodeLink(s->next)) {
        s = s->parent;
        d = d->parent;
      }
      if (s == this) return root;
      from = s->next;
      copy = static_cast<TNode*>(from->Clone());
      if (copy == nullptr) break;
      copy->parent = d->parent;
      copy->prev = d;
      copy->next = copy->firstChild = nullptr;
      d->next = copy;
    }
    s = from;
    d = copy;
  }
  // Each copy is linked in before the next Clone, so the whole partial tree is reached from root.
  root->DeleteTree();
  return nullptr;
}

void InitNode(TNode* node, TNode* parent) {
  node->firstChild = nullptr;
  if (parent != nullptr) {
    // Position 0 puts the node in front of the other children. Attach refuses a node that already
    // has a parent, so its parent link must be null here.
    node->Attach(parent, 0);
    return;
  }
  node->parent = nullptr;
  node->prev = nullptr;
  node->next = nullptr;
}

TNode* GetNodeParent(const TNode* node) { return node->parent; }
TNode* GetNodePrev(const TNode* node) { return node->prev; }
// May answer the pending marker, so test with IsNodeLink before following it.
TNode* GetNodeNext(const TNode* node) { return node->next; }
TNode* GetNodeFirstChild(const TNode* node) { return node->firstChild; }
// The raw setters bypass the list upkeep, so the append hint is dropped.
void SetNodeParent(TNode* node, TNode* link) {
  ForgetHint();
  node->parent = link;
}
void SetNodePrev(TNode* node, TNode* link) {
  ForgetHint();
  node->prev = link;
}
void SetNodeNext(TNode* node, TNode* link) {
  ForgetHint();
  node->next = link;
}
void SetNodeFirstChild(TNode* node, TNode* link) {
  ForgetHint();
  node->firstChild = link;
}

int32_t GetNodeIndex(const TNode* node) {
  if (node->parent == nullptr) return 0;
  int32_t i = 1;
  for (TNode* c = RealLink(node->parent->firstChild); c != nullptr && c != node; c = RealLink(c->next)) ++i;
  return i;
}

int32_t CountNodeChildren(const TNode* node) {
  int32_t n = 0;
  for (TNode* c = RealLink(node->firstChild); c != nullptr; c = RealLink(c->next)) ++n;
  return n;
}

TNode* GetNthChild(const TNode* node, int32_t position) {
  if (position < 1) return nullptr;
  TNode* c = RealLink(node->firstChild);
  for (int32_t i = 1; c != nullptr && i < position; ++i) c = RealLink(c->next);
  return c;
}

TNode* FirstPostorderNode(TNode* node) { return DeepestFirst(node); }

TNode* NextPostorderNode(TNode* node) {
  // The next sibling's subtree starts at its deepest first node; without a sibling the parent is
  // due. The step does not know where the walk began, so the caller must stop at its root.
  if (IsNodeLink(node->next)) return DeepestFirst(node->next);
  return node->parent;
}

TNode* PrevPostorderNode(TNode* node) {
  // In post-order a node's last child comes directly before it.
  if (TNode* c = RealLink(node->firstChild); c != nullptr) {
    while (IsNodeLink(c->next)) c = c->next;
    return c;
  }
  if (node->prev != nullptr) return node->prev;
  if (node->parent != nullptr && node->parent->prev != nullptr) return node->parent->prev;
  return nullptr;
}
