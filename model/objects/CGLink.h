#pragma once
// The base of every node of a document's scene graph: the model, its groups, views,
// lights, materials and every geometric object. On top of the stream node it keeps
// link flags (fixed, transform locked, internal, name fixed, construction), a
// reference id by which records refer to nodes across a write and a read, and the
// node's behaviour (its animation tracks), which it owns.
//
// Attaching, detaching, renaming and activating a node is announced in "gGeoLink";
// new child, paste, duplicate and remove each become one undo step, and a failed one
// leaves nothing behind but model error 7.
//
// Reference ids: while in memory a node's refId is its own registry id. A document
// writer numbers the tree (NumberRefIdsTree) so the file's ids follow tree order and
// the same tree always writes the same bytes; after a read the ids are those of the
// file until the reader resolves the references and resets them (ResetRefIds).

#include <cstdint>

#include "core/Change.h"
#include "core/Link.h"

inline constexpr TypeTag kTagCGLink = MakeTag("CGLK");

// Link flags.
inline constexpr int32_t kLinkFixed = 0x1;
inline constexpr int32_t kLinkTransformLocked = 0x2;
inline constexpr int32_t kLinkInternal = 0x4;
inline constexpr int32_t kLinkNameFixed = 0x8;
inline constexpr int32_t kLinkConstruction = 0x20;
// What a copy never keeps: fixed, internal, name fixed.
inline constexpr int32_t kLinkCopyClearMask = 0xd;

// Undo names of the editing steps.
inline constexpr int16_t kUndoTextRemove = 628;
inline constexpr int16_t kUndoTextAdd = 629;
inline constexpr int16_t kUndoTextDuplicate = 631;

class CGLink : public Link {
 public:
  CGLink() = default;

  // ---- Object and tree operations ----
  TypeTag GetTag() const override;
  void Init() override;
  // The behaviour goes; the node itself stays while it is fixed.
  void Delete() override;
  // Null while a memory error is pending; the copy has its own refId and a copy of
  // the behaviour.
  CObject* Clone() const override;
  void SetCaption(const char* text) override;
  void Activate() override;
  void Attach(TNode* parent, int32_t position) override;
  // Nothing for a fixed node.
  void Detach(TNode** oldParent, int32_t* index) override;

  // ---- Class description in the data dictionary ----
  int32_t CountDictFields() const override;
  DDNode* GetDictField(int32_t index) const override;
  // The entry and field count are cached per class (per type tag).
  DDNode* GetClassDictEntry() const override;
  int32_t SetClassDictEntry(DDNode* entry) override;
  int32_t GetDictFieldCount() const override;
  int32_t SetDictFieldCount(int32_t count) override;

  // ---- Attributes and behaviour ----
  int32_t GetAttribute(const int32_t* key, void* out, int32_t qualifier) override;
  int32_t SetAttribute(const int32_t* key, const void* value, int32_t qualifier) override;
  int32_t GetAttributeCode(int32_t argument) const override;
  int32_t SetAttributeCode(int32_t first, int32_t second) override;
  CObject* GetBehavior() const override;
  void SetBehavior(CObject* behaviour) override;

  // ---- Editing verbs, each one undo step ----
  Link* NewChild(TypeTag type, int32_t position) override;
  Link* Duplicate() override;
  // Detaches the node into an undo step that owns it (a fixed node beeps).
  void Remove() override;
  Link* Paste() override;
  // A document may fix any node: the flag does not keep a node of a given-up read.
  void DiscardReadTree() override;

  // ---- Graph operations ----
  // Turns stored reference ids into live pointers; nothing here.
  virtual void ResolveRefs();
  // ResolveRefs on the node, then on every descendant, parents before children.
  virtual void ResolveRefsTree();
  virtual void SetLinkFlags(int32_t mask, int32_t on);
  // The node, its subtree, and every following sibling with its subtree.
  virtual void SetLinkFlagsTree(int32_t mask, int32_t on);
  // A copy of the subtree as the node's first child, when the node's class may
  // contain its own; null otherwise.
  virtual CGLink* DuplicateAsChild();
  // refId := own id on the node and every descendant.
  virtual void ResetRefIds();
  // The node's own registry id, made when first asked for (OwnRefId).
  virtual ObjectId OwnId() const;

  int32_t linkFlags = 0;
  uint32_t refId = 0;
  CObject* behaviour = nullptr;  // owned

 protected:
  // The clone of a class below this one, as Clone describes it.
  template <class T>
  static T* CloneGraphAs(const T& source) {
    if (MemoryErrorPending()) return nullptr;
    T* copy = CloneLinkAs(source);
    if (copy != nullptr) copy->FinishGraphClone(source);
    return copy;
  }
  void FinishGraphClone(const CGLink& source);
  static bool MemoryErrorPending();
};

// The node's own reference id (its registry id).
uint32_t OwnRefId(const CGLink* node);
// Numbers the graph nodes of the tree in pre-order from `first`; answers the next
// number. A writer calls it before it writes a document.
uint32_t NumberRefIdsTree(CGLink* root, uint32_t first = 1);
// The first graph node of the tree (pre-order) with the reference id, or null.
CGLink* FindGraphNodeByRefId(CGLink* root, uint32_t id);

// The end of every failed edit: a memory error of severity 3 is cleared, then model
// error 7 is posted.
void RollBackEdit();
// The undo callbacks of the editing verbs: detach the target again (the step then
// owns it), and put it back where it was (the tree owns it again).
void DetachAgainStep(CObject* target, uint32_t* data, int32_t* owned);
void ReAttachStep(CObject* target, uint32_t* data, int32_t* owned);
// Records an editing step in the application's journal; false when there is none.
bool RecordGraphStep(CGLink* target, ChangeProc redo, ChangeProc undo, int16_t textId, int32_t kind,
                     int32_t owned);
// A graph tree just pasted under its parent made part of the model: copy flags
// cleared, references resolved, an undo step recorded. Null (the tree deleted) when
// its references failed.
CGLink* AdoptPastedGraph(CGLink* graph);
// Forgets the cached class descriptions (a new class dictionary, a test).
void ResetGraphClassCache();
