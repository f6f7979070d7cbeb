/*
 * Carries out the editing verbs of tree nodes, with the undo records and clipboard transfers
 * behind them. To carry a record or subtree, the code makes a memory stream the current output or
 * input stream, runs the node's write or read, and puts the previous stream back before releasing
 * its own. An undo step holds one such record and trades it for the node's present state, so one
 * swap function serves both undo and redo. Paste reads a private clone of the clipboard block and
 * checks the finished tree before attaching it. Detach stores the old parent and index for
 * ReAttach; Attach clears them.
 */
#include "core/Link.h"

#include <algorithm>
#include <cstring>

#include "core/ClassTable.h"
#include "core/ContainmentTable.h"
#include "core/EditorWords.h"
#include "core/GlobVars.h"
#include "core/Journal.h"
#include "core/LinkClipboard.h"
#include "core/LinkStream.h"
#include "core/ObjectFactory.h"
#include "core/PropertyList.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Stream.h"
#include "platform/korvath/Trace.h"

namespace {

const TraceModule kLinkModule = {kLinkTraceFlag, "Link"};
// Flags of the clipboard's global blocks: moveable and zero-initialised.
constexpr int32_t kGlobalBlockFlags = 0x42;

// 0 means no active link. Activate and SetActiveLink store an id here; Deactivate clears it, and
// so does Delete when the id still leads to the object being deleted.
ObjectId gActiveLinkId = 0;

// Traces the id high byte first, whatever the machine's byte order: 0x01020304 goes out as 01 02
// 03 04. A null object is traced as id 0.
void TraceId(const void* object) {
  uint32_t id = object != nullptr ? IdOfObject(object) : 0;
  uint8_t b[4] = {static_cast<uint8_t>(id >> 24), static_cast<uint8_t>(id >> 16), static_cast<uint8_t>(id >> 8),
                  static_cast<uint8_t>(id)};
  TraceHexBytes(b, 4);
}

void PostSnapshotError() {
  ErrRecord record;
  record.severity = kSevError;
  record.code = kLinkErrSnapshot;
  record.subcode = kLinkErrSnapshot;
  ErrSet(kErrStreamFormat, &record);
}

void PostRefused() {
  ErrRecord record;
  record.severity = kSevError;
  record.code = kLinkErrNode;
  record.subcode = kLinkErrNode;
  ErrSet(kErrStreamFormat, &record);
}


// The redo and undo of a snapshot step: the node reads the stored record and the
// step keeps the record it had before.
void SwapSnapshot(CObject* target, uint32_t* data, int32_t*) {
  auto* node = dynamic_cast<Link*>(target);
  if (node == nullptr || data == nullptr || *data == 0) {
    PostSnapshotError();
    return;
  }
  if (!SwapLinkRecord(node, data, 0)) PostSnapshotError();
}

// Pre-order over a subtree without recursion.
template <class Visit>
void WalkPreorder(Link* root, Visit visit) {
  // The visitor runs before the node's child and next links are read, so it must leave the node it
  // is given in the tree.
  visit(root);
  TNode* current = IsNodeLink(root->firstChild) ? root->firstChild : nullptr;
  while (current != nullptr) {
    // A node that is not a Link is not reported, but the walk still goes down into its children.
    if (auto* link = dynamic_cast<Link*>(current); link != nullptr) visit(link);
    if (IsNodeLink(current->firstChild)) {
      current = current->firstChild;
      continue;
    }
    while (current != root && !IsNodeLink(current->next)) current = current->parent;
    // The climb stops at the root without looking at its next link, so the root's siblings stay
    // out of the walk. With children A (holding A1) and B, the order is root, A, A1, up to A, B,
    // up to the root, end.
    if (current == root) break;
    current = current->next;
  }
}

}  // namespace

MemHandle CaptureLinkRecord(Link* node, int32_t mode) {
  const int32_t stream = NewStream(kStreamMemory);
  if (stream < 0) return 0;
  OpenStreamFile(stream);
  const int32_t previous = SetOutputStream(stream);
  MemHandle copy = 0;
  // Both tests are needed: a stream error may be pending although Write answered 0, and such a
  // record must not be kept as a snapshot.
  if (node->Write(mode) == 0 && ErrGet(kErrStreamIO) == 0) {
    int32_t length = 0;
    // The bytes belong to the stream, so they are copied into a handle of their own before the
    // stream is released.
    const uint8_t* bytes = GetStreamData(stream, &length);
    copy = MemNewHandle(length);
    if (copy != 0 && length > 0) std::memcpy(MemHandleDref(copy), bytes, static_cast<size_t>(length));
  }
  SetOutputStream(previous);
  ReleaseStream(stream);
  return copy;
}

bool SwapLinkRecord(Link* node, uint32_t* data, int32_t captureMode) {
  // Captured before the read below overwrites the node's state; without this record the step could
  // not be reversed.
  MemHandle current = CaptureLinkRecord(node, captureMode);
  if (current == 0) return false;
  // The stream reads a copy: the step keeps its record until the swap succeeded.
  MemHandle stored = MemHandleClone(*data);
  const int32_t stream = stored != 0 ? NewStream(kStreamMemory) : -1;
  // Until the stream has accepted the buffer, the clone has to be released here. After that only
  // the stream is released, and the clone goes with it.
  if (stream < 0 || SetStreamBuffer(stream, stored) != 0) {
    if (stream >= 0) ReleaseStream(stream);
    if (stored != 0) MemHandleRelease(stored);
    MemHandleRelease(current);
    return false;
  }
  const int32_t previous = SetInputStream(stream);
  const bool ok = node->Read(0) == 0;
  SetInputStream(previous);
  ReleaseStream(stream);
  if (!ok) {
    MemHandleRelease(current);
    return false;
  }
  // Only now is the old record dropped. The step then owns the state from before this call, which
  // the next undo or redo reads back in turn.
  MemHandleRelease(*data);
  *data = current;
  return true;
}

Link::Link(const Link& source) : TNode(source), names(source.names) {
  lastParentId = 0;
  lastIndex = 0;
  propertyList = nullptr;
}

// The pointer is cleared first because CloneLinkAs calls Delete on the copy when this answers
// false, and Delete frees any list it finds there; it must not find the source's.
bool Link::CopyPropertyListTo(const Link& source, Link& copy) {
  copy.propertyList = nullptr;
  return PropertyListCopy(&source, &copy) == 0;
}

TypeTag Link::GetTag() const { return kTagLink; }

void Link::Delete() {
  // The id's object is compared, not this object's id: most objects never get an
  // id, and asking for one would make one for every object a closed document drops.
  if (gActiveLinkId != 0 && ObjectFromId(gActiveLinkId) == this) gActiveLinkId = 0;
  // Most objects carry no properties.
  if (propertyList != nullptr) PropertyListFree(this);
  // Last, because the steps above still need the object and its property list.
  TNode::Delete();
}

CObject* Link::Clone() const { return CloneLinkAs(*this); }

void Link::GetName(char* buffer) const {
  if (buffer != nullptr) GetLangNameText(names, buffer, kLinkNameSize);
}

const char* Link::GetNameText() const { return GetLangNameTextPtr(names); }

void Link::GetCaption(char* buffer) const { GetName(buffer); }

void Link::SetName(const char* text) {
  // Every object made is named, and a read names it again: the text goes in as it
  // stands, cut to the longest name. Only a text lying in the name's own bytes is
  // copied out first, as setting the flags may move the name into a block.
  const size_t length = text != nullptr ? strnlen(text, kLinkNameMax) : 0;
  const auto at = reinterpret_cast<uintptr_t>(text);
  const auto own = reinterpret_cast<uintptr_t>(&names);
  // One unsigned comparison covers both ends of the range: a text below the name, or a null one,
  // wraps round to a huge difference and fails the test.
  if (at - own < sizeof names) {
    char kept[kLinkNameSize] = "";
    std::memcpy(kept, text, length);
    SetLangNameTextAt(names, std::string_view(kept, length), GetCurLanguage());
    return;
  }
  SetNameText(std::string_view(text != nullptr ? text : "", length));
}

void Link::SetCaption(const char* text) { SetName(text); }

int32_t Link::Write(int32_t) { return 0; }
int32_t Link::Read(int32_t) { return 0; }

void Link::Edit() {
  // Room for "Edit", the four characters of the tag and the terminator: 4 + 4 + 1 = 9.
  char word[9];
  EditWordName(GetTag(), true, word);
  if (RunEditorWords(word, this) != 0 && ObjectDerivesFrom(this, MakeTag("CGLK"))) Activate();
}

void Link::Activate() { gActiveLinkId = RegisterObject(this); }

void Link::Attach(TNode* newParent, int32_t position) {
  lastParentId = 0;
  lastIndex = 0;
  TNode::Attach(newParent, position);
}

// The base detach reports into locals, so the place is remembered even when the caller passes null
// for either result. A node that had no parent gets id 0, which ReAttach takes as no place to
// return to.
void Link::Detach(TNode** oldParent, int32_t* index) {
  TNode* parentBefore = nullptr;
  int32_t indexBefore = 0;
  TNode::Detach(&parentBefore, &indexBefore);
  lastParentId = parentBefore != nullptr ? RegisterObject(parentBefore) : 0;
  lastIndex = indexBefore;
  if (oldParent != nullptr) *oldParent = parentBefore;
  if (index != nullptr) *index = indexBefore;
}

int32_t Link::WriteNames() { return WriteLanguageName(names); }
int32_t Link::ReadNames() { return ReadLanguageName(names); }

void Link::GetRawCaption(char* buffer) const { GetName(buffer); }

Link* Link::NewChild(TypeTag type, int32_t position) {
  // Asked before anything is created, so a refused type leaves nothing to clean up.
  if (!CanContainType(this, type)) return nullptr;
  CObject* object = CreateByTag(type);
  auto* child = dynamic_cast<Link*>(object);
  if (child == nullptr) {
    // The factory may make an object that is not a Link; it cannot be attached here, so it is
    // deleted.
    if (object != nullptr) object->Delete();
    return nullptr;
  }
  child->Attach(this, position);
  return child;
}

int32_t Link::SaveUndoSnapshot(int16_t textId, int32_t kind) {
  // CaptureLinkRecord fails while a stream error is pending, even one left by earlier work, so the
  // snapshot is given up before anything is written.
  if (ErrGet(kErrStreamIO) != 0) {
    PostSnapshotError();
    return 1;
  }
  MemHandle record = CaptureLinkRecord(this, 0);
  Journal* journal = CurrentJournal();
  if (record == 0 || journal == nullptr) {
    if (record != 0) MemHandleRelease(record);
    PostSnapshotError();
    return 1;
  }
  if (kind < 0 || kind > 3) kind = 2;
  // The step keeps the record handle from here on. SwapSnapshot is passed for both directions
  // because each call leaves the opposite state in the step.
  RecordUndoStep(journal, this, record, SwapSnapshot, SwapSnapshot, nullptr, textId, kind, 0);
  return 0;
}

Link* Link::Duplicate() {
  auto* copy = static_cast<Link*>(CloneTree());
  // Positions count from 1: the copy of a node at index 2 is attached at 3. The copy of a root
  // stays unattached and is the caller's to place or delete.
  if (copy != nullptr && parent != nullptr) copy->Attach(parent, GetNodeIndex(this) + 1);
  return copy;
}

void Link::Remove() { DeleteTree(); }

void Link::DiscardReadTree() { DeleteTree(); }

int32_t BuildLinkCopyText(const Link* node, char* buffer) {
  // "TAG:" and the display name in the rest of a 256-byte buffer.
  TagToSignature(node->GetTag(), buffer);
  buffer[4] = ':';
  LoadClassDisplayName(node->GetTag(), buffer + 5, static_cast<int16_t>(kLinkTextSize - 5));
  auto length = static_cast<int32_t>(std::strlen(buffer));
  char name[kLinkNameSize] = "";
  node->GetName(name);
  const auto nameLength = static_cast<int32_t>(std::strlen(name));
  // The limit leaves room for the second colon, CR LF and the terminator: a sum of 252 gives 253
  // with the colon, 255 with CR LF and 256 with the terminator. A name that does not fit is left
  // out whole, not cut.
  if (length + nameLength < 253) {
    buffer[length++] = ':';
    std::memcpy(buffer + length, name, static_cast<size_t>(nameLength));
    length += nameLength;
  } else if (length > 252) {
    length = 253;
  }
  buffer[length++] = '\r';
  buffer[length++] = '\n';
  buffer[length] = '\0';
  return length;
}

void Link::CopyText() {
  const LinkClipboardOps* ops = GetLinkClipboardOps();
  if (ops == nullptr) return;
  char line[kLinkTextSize + 4];
  const int32_t length = BuildLinkCopyText(this, line);
  // One byte more than the text, because the terminator goes to the clipboard too.
  MemHandle block = MemGlobalAlloc(kGlobalBlockFlags, length + 1);
  if (block == 0) return;
  std::memcpy(MemHandleDref(block), line, static_cast<size_t>(length) + 1);
  // A block the clipboard accepted belongs to it and must not be freed here; a refused one is
  // still ours.
  if (ops->setData(ops->context, kClipFormatText, block) == 0) MemGlobalFree(block);
}

int32_t Link::Copy() {
  const LinkClipboardOps* ops = GetLinkClipboardOps();
  const uint32_t format = GetClipFormat();
  if (ops == nullptr || format == 0) return 1;
  const int32_t stream = NewStream(kStreamMemory);
  if (stream < 0) return 1;
  OpenStreamFile(stream);
  const int32_t previous = SetOutputStream(stream);
  // Written as a lone root, whatever its place in the tree.
  TNode* savedPrev = prev;
  TNode* savedNext = next;
  prev = nullptr;
  next = nullptr;
  // The sibling links are put back right after the write, whether it failed or not; otherwise the
  // node would stay cut off from its neighbours.
  const int32_t failed = WriteTree(1);
  prev = savedPrev;
  next = savedNext;
  SetOutputStream(previous);
  int32_t result = 1;
  if (failed == 0) {
    int32_t length = 0;
    const uint8_t* bytes = GetStreamData(stream, &length);
    MemHandle block = bytes != nullptr ? MemGlobalAlloc(kGlobalBlockFlags, length) : 0;
    if (block != 0) {
      std::memcpy(MemHandleDref(block), bytes, static_cast<size_t>(length));
      // The clipboard is opened only once the block is complete, so a failed write or allocation
      // leaves its contents alone.
      if (ops->open(ops->context) != 0) {
        ops->empty(ops->context);
        if (ops->setData(ops->context, format, block) != 0) {
          result = 0;
          // Runs while the clipboard is still open, as CopyText needs. Its failure does not change
          // the result, but ClipboardContentTag reads the type from this line.
          CopyText();
        } else {
          MemGlobalFree(block);
        }
        ops->close(ops->context);
      } else {
        MemGlobalFree(block);
      }
    }
  }
  ReleaseStream(stream);
  return result;
}

int32_t Link::Cut() {
  if (Copy() != 0) return 1;
  Remove();
  return 0;
}

Link* Link::Paste() { return PasteFromClipboard(this); }

// Clears the active link whichever node it is; this node is not compared with it.
void Link::Deactivate() { gActiveLinkId = 0; }

void Link::Refresh() {}

void Link::ForEach(LinkVisitor function, int32_t value) {
  if (function == nullptr) return;
  WalkPreorder(this, [&](Link* node) { function(node, value); });
}

void Link::NoteChanged(int16_t) {}

void Link::GetTypeName(char* buffer) const {
  LoadClassDisplayName(GetTag(), buffer, static_cast<int16_t>(kLinkTextSize));
}

int32_t Link::IsShown() const { return 1; }

TNode* Link::GetLastParent() const {
  return lastParentId != 0 ? dynamic_cast<TNode*>(static_cast<CObject*>(ObjectFromId(lastParentId))) : nullptr;
}

void Link::SetLastParent(TNode* newParent) { lastParentId = newParent != nullptr ? RegisterObject(newParent) : 0; }

int32_t Link::IsCameraView() const { return 0; }
int32_t Link::IsPlugInEntry() const { return 0; }

void InitLink(Link* node, TNode* parent) {
  node->lastParentId = 0;
  node->lastIndex = 0;
  InitNode(node, parent);
}

void ReAttach(Link* node) {
  TNode* lastParent = node->GetLastParent();
  if (node->parent == nullptr && lastParent != nullptr) {
    // The index is passed by value, so Attach can clear the remembered place and still use it. A
    // second ReAttach without a new Detach therefore changes nothing and is traced.
    node->Attach(lastParent, node->lastIndex);
    return;
  }
  if (GetTraceFlag(kLinkTraceFlag) != 0 && TraceRecHeader(&kLinkModule, 5) != 0) {
    TraceString("Invalid ReAttach, this = ");
    TraceId(node);
    TraceString(", lastParent = ");
    TraceId(lastParent);
    TraceEndMarker();
  }
}

Link* GetActiveLink() {
  if (gActiveLinkId == 0) return nullptr;
  return dynamic_cast<Link*>(static_cast<CObject*>(ObjectFromId(gActiveLinkId)));
}

void SetActiveLink(Link* node) { gActiveLinkId = node != nullptr ? RegisterObject(node) : 0; }

int32_t LinkIsSet(const void* link) { return link != nullptr ? 1 : 0; }

Link* PasteFromClipboard(Link* target) {
  if (target == nullptr) target = GetActiveLink();
  const LinkClipboardOps* ops = GetLinkClipboardOps();
  const uint32_t format = GetClipFormat();
  if (target == nullptr || ops == nullptr || format == 0) return nullptr;
  if (ops->open(ops->context) == 0) return nullptr;
  // The stream reads its own copy, so the clipboard is closed before the read and
  // nothing the read does can reach the clipboard's block.
  MemHandle copy = 0;
  if (ops->isFormatAvailable(ops->context, format) != 0) {
    MemHandle data = ops->getData(ops->context, format);
    if (data != 0 && MemHandleValid(data)) copy = MemHandleClone(data);
  }
  ops->close(ops->context);
  // The copy is handed over for good. When the format was absent or the block invalid it is 0, and
  // PasteLinkBlock answers null.
  return PasteLinkBlock(target, copy, kAttachLast);
}

// Takes the block on every path: it is released here until the stream accepts it, and goes with
// the stream afterwards. The caller must not use the handle again.
Link* PasteLinkBlock(Link* target, MemHandle block, int32_t position) {
  if (block == 0) return nullptr;
  if (target == nullptr) {
    MemHandleRelease(block);
    return nullptr;
  }
  const int32_t stream = NewStream(kStreamMemory);
  if (stream < 0 || SetStreamBuffer(stream, block) != 0) {
    if (stream >= 0) ReleaseStream(stream);
    MemHandleRelease(block);
    return nullptr;
  }
  const int32_t previous = SetInputStream(stream);
  bool complete = false;
  Link* root = ReadLinkStream(1, &complete);
  SetInputStream(previous);
  ReleaseStream(stream);
  if (root == nullptr) return nullptr;
  // Data from the clipboard may come from anywhere: only a whole tree of a type the
  // target may hold is pasted.
  if (!complete || !CanContainType(target, root->GetTag())) {
    // The tree was never attached, so it has to be deleted here. The refusal is posted only for a
    // whole tree of a type the target may not hold, not for an incomplete read.
    root->DiscardReadTree();
    if (complete) PostRefused();
    return nullptr;
  }
  root->Attach(target, position);
  return root;
}

TypeTag ClipboardContentTag() {
  const LinkClipboardOps* ops = GetLinkClipboardOps();
  const uint32_t format = GetClipFormat();
  if (ops == nullptr || format == 0) return kTagEnd;
  // The private format must be present before the text is looked at; otherwise the first four
  // characters of some other program's text would pass for a tag.
  if (ops->isFormatAvailable(ops->context, format) == 0) return kTagEnd;
  if (ops->open(ops->context) == 0) return kTagEnd;
  TypeTag tag = kTagEnd;
  MemHandle text = ops->getData(ops->context, kClipFormatText);
  // The tag is the first four bytes of the line BuildLinkCopyText made, so "LINK:..." gives the
  // LINK tag; a shorter block cannot hold one.
  if (text != 0 && MemHandleValid(text) && MemHandleSize(text) >= 4) {
    const void* bytes = MemHandleLock(text);
    if (bytes != nullptr) tag = SignatureToTag(bytes);
    MemHandleUnlock(text);
  }
  ops->close(ops->context);
  return tag;
}
