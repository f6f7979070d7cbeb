#pragma once
// The tree node of everything stored in a document, a user-interface description or
// on the clipboard. On top of TNode it remembers where it was last attached (so that
// undo can put it back), carries a name in every user-interface language, and offers
// the editing verbs of menus and scripts: new child, duplicate, remove, copy, cut,
// paste, copy as text, edit, undo snapshot and a pre-order walk. Its stream form is
// in LinkStream.h.
//
// The last parent and the active link are kept as registry ids, so a parent or an
// active link that was deleted meanwhile is simply gone, never followed.

#include <cstdint>
#include <string_view>

#include "core/LanguageName.h"
#include "core/TNode.h"
#include "platform/korvath/Memory.h"

inline constexpr TypeTag kTagLink = MakeTag("LINK");
// Names keep at most this many characters (a name buffer holds kLinkNameSize bytes).
inline constexpr int32_t kLinkNameMax = 63;
inline constexpr int32_t kLinkNameSize = 64;
// The trace flag and module name of link records.
inline constexpr int32_t kLinkTraceFlag = 12;
// The buffer of GetTypeName and of the clipboard text line.
inline constexpr int32_t kLinkTextSize = 256;
// Class 19 code of a failed undo snapshot.
inline constexpr int32_t kLinkErrSnapshot = 6;

class Link;
using LinkVisitor = void (*)(Link* node, int32_t value);

class Link : public TNode {
 public:
  Link() = default;
  // The copy starts unlinked, with no remembered place, a copy of the names and no
  // property list (Clone gives it its own copy).
  Link(const Link& source);

  TypeTag GetTag() const override;
  // DeleteNode; the node's property list goes with it.
  void Delete() override;
  // CloneLink: the node alone, with its own names and property list.
  CObject* Clone() const override;
  // The name in the current language, at most 63 characters; the buffer holds 64.
  void GetName(char* buffer) const override;
  const char* GetNameText() const override;
  void GetCaption(char* buffer) const override;
  // Keeps at most 63 characters as the current language's text.
  void SetName(const char* text) override;
  // SetName of a text of at most 63 characters that does not lie in the name itself.
  void SetNameText(std::string_view text) { SetLangNameTextAt(names, text, GetCurLanguage()); }
  void SetCaption(const char* text) override;
  // A plain link has no record of its own.
  int32_t Write(int32_t mode) override;
  int32_t Read(int32_t mode) override;
  // Runs the editor words "Edit" + tag (reading order); a graph link is then activated.
  void Edit() override;
  // Makes the node the active link.
  void Activate() override;
  // LinkAttach: forgets the remembered place, then the tree-node attach.
  void Attach(TNode* parent, int32_t position) override;
  // LinkDetach: the tree-node detach, remembering the old parent and index.
  void Detach(TNode** oldParent, int32_t* index) override;

  // The stream form (LinkStream.h): the node's LinkNodeRecord header. 0 or non-zero.
  virtual int32_t WriteNodeHeader();
  virtual int32_t WriteNames();
  virtual int32_t ReadNames();
  // The header and the node's subtree on the current output stream. 0 or non-zero.
  virtual int32_t WriteTree(int32_t mode);
  // Reads a stream from the current input stream and attaches its root as the last
  // child of the active link when there is one; answers the root or null.
  virtual Link* ReadTree(int32_t mode);
  virtual void GetRawCaption(char* buffer) const;
  // A child of a type the containment table allows under this node, attached at the
  // position; null when not allowed or not created.
  virtual Link* NewChild(TypeTag type, int32_t position);
  // Records the node's own record as an undo step (text id, kind 0..3, else 2).
  // 0, or non-zero with class 19 code 6 pending.
  virtual int32_t SaveUndoSnapshot(int16_t textId, int32_t kind);
  // LinkDuplicate: a deep copy right behind the node (unattached for a root).
  virtual Link* Duplicate();
  // DeleteTree.
  virtual void Remove();
  // Deletes a tree that a read made and then gave up (a record that failed, data
  // refused): what the records set, such as a flag that keeps a node, keeps none of it.
  virtual void DiscardReadTree();
  // CopyLinkText: puts the node's text line on the clipboard, which the caller opened.
  virtual void CopyText();
  // Puts the node's subtree on the clipboard in the private format (the link stream
  // in mode 1), with its text line. 0, or non-zero when nothing was put there (the
  // clipboard is untouched). A geometric object overrides it to carry its world
  // placement: local matrix set to local-to-world around this Copy, then restored.
  virtual int32_t Copy();
  // Copy, then Remove; the node stays when the copy failed.
  virtual int32_t Cut();
  // LinkPaste: PasteFromClipboard with this node as the target.
  virtual Link* Paste();
  virtual void Deactivate();
  virtual void Refresh();
  // Calls the function on the node and every descendant, in pre-order.
  virtual void ForEach(LinkVisitor function, int32_t value);
  // A shared variable this node subscribed to changed (Notify.h); the argument is
  // the node's own subscription index.
  virtual void NoteChanged(int16_t subscription);
  // The class display name into a buffer of kLinkTextSize bytes.
  virtual void GetTypeName(char* buffer) const;
  // Reads a stream whose root has this node's type into the node: the node reads the
  // root's record and receives the root's children. 0 or non-zero.
  virtual int32_t ReadInto(int32_t mode);
  virtual int32_t IsShown() const;
  virtual TNode* GetLastParent() const;
  virtual void SetLastParent(TNode* parent);

  // Writing consults these: a view marked as a camera is not copied to the
  // clipboard, and a data-dictionary entry from a plug-in definition ends the chain
  // it is in. The classes concerned answer 1.
  virtual int32_t IsCameraView() const;
  virtual int32_t IsPlugInEntry() const;

  // Registry id of the last parent (0 when none) and its 1-based index there.
  ObjectId lastParentId = 0;
  int32_t lastIndex = 0;
  LanguageName names;

 protected:
  // The Clone of a class below Link: a copy of the block with its own property list;
  // null when memory runs out.
  template <class T>
  static T* CloneLinkAs(const T& source) {
    T* copy = CloneBlock(source);
    if (copy == nullptr) return nullptr;
    if (!CopyPropertyListTo(source, *copy)) {
      copy->Delete();
      return nullptr;
    }
    return copy;
  }

 private:
  static bool CopyPropertyListTo(const Link& source, Link& copy);
};

// Clears the remembered place, then InitNode with the optional parent. Every class
// below Link calls it from its Init.
void InitLink(Link* node, TNode* parent);
// The node's own record, written in the given mode into a new memory handle; 0 on
// failure. Undo steps keep such snapshots.
MemHandle CaptureLinkRecord(Link* node, int32_t mode);
// Reads the record kept in *data into the node and keeps the node's record before
// (captured in captureMode) in its place. On failure the node's data and *data stay
// as they were and the answer is false.
bool SwapLinkRecord(Link* node, uint32_t* data, int32_t captureMode);
// Puts a detached node back at its remembered place; otherwise nothing changes and
// the misuse is traced.
void ReAttach(Link* node);
// The active link: the default target of paste and the parent of a read tree.
Link* GetActiveLink();
void SetActiveLink(Link* node);
// 1 for a non-null link pointer, else 0.
int32_t LinkIsSet(const void* link);

// The paste of LinkPaste as a plain function: the clipboard's private data read as a
// link stream and attached as the last child of the target (the active link when
// null), when the target may contain the root's type. Answers the pasted root, null
// on failure (class 19 pending when the data were refused).
Link* PasteFromClipboard(Link* target);
// A link stream (mode 1) in a memory block, which it takes, read and attached under
// the target at the position, on the same terms; null on failure.
Link* PasteLinkBlock(Link* target, MemHandle block, int32_t position);
// The type tag of the object on the clipboard; "????" when the clipboard holds none
// of the program's own data.
TypeTag ClipboardContentTag();
// The clipboard text line of a node: "TAG:display name:name" and CR LF, into a buffer
// of kLinkTextSize bytes; answers its length without the terminator.
int32_t BuildLinkCopyText(const Link* node, char* buffer);
