#include "core/LinkStream.h"

#include <cstddef>
#include <typeinfo>

#include "core/BlockPool.h"
#include "core/CachedCast.h"
#include "core/ContainmentTable.h"
#include "core/LanguageName.h"
#include "core/Link.h"
#include "core/ObjectFactory.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Stream.h"
#include "platform/korvath/Trace.h"

namespace {

const TraceModule kLinkModule = {kLinkTraceFlag, "Link"};

int32_t gCurrentStreamVersion = 0;
TraceRefreshHook gTraceRefresh = nullptr;

void PostFormatError(int32_t code) {
  ErrRecord record;
  record.severity = kSevError;
  record.code = code;
  record.subcode = code;
  ErrSet(kErrStreamFormat, &record);
}

void TraceChars(TypeTag tag) {
  char text[5];
  TagToSignature(tag, text);
  text[4] = '\0';
  TraceString(text);
}

bool TraceOn(int32_t level) {
  return GetTraceFlag(kLinkTraceFlag) != 0 && TraceRecHeader(&kLinkModule, level) != 0;
}

// A link that a writer puts into the stream: a node that is a Link and not a
// plug-in dictionary entry. Anything else ends the chain it is in.
Link* Written(TNode* link) {
  if (!IsNodeLink(link)) return nullptr;
  // Asked twice for every node written: the cast remembered per dynamic type.
  auto* node = CachedDynamicCast<Link>(link);
  if (node == nullptr || node->IsPlugInEntry() != 0) return nullptr;
  return node;
}

int32_t WriteHeaderFlags(Link* node, bool withNext) {
  if (WriteTag(kTagLink) != 0) return 1;
  int32_t values[3] = {withNext && Written(node->next) != nullptr ? 1 : 0,
                       Written(node->firstChild) != nullptr ? 1 : 0, static_cast<int32_t>(node->GetTag())};
  return WriteLongs(values, 3);
}

// The pending markers of a read that stopped: cleared from the node where it stopped
// up to the level where it began, so the tree holds real links only.
void ClearPending(TNode* node, int32_t depth, int32_t baseDepth) {
  for (; node != nullptr && depth >= baseDepth; node = node->parent, --depth) {
    if (node->next == NodeLinkPending()) node->next = nullptr;
    if (node->firstChild == NodeLinkPending()) node->firstChild = nullptr;
  }
}

// The loop below a node that was just read at `baseDepth`: its children, then its
// following siblings, each with their subtrees, never climbing above baseDepth.
int32_t ReadChainFrom(Link* start, int32_t mode, int32_t baseDepth) {
  Link* current = start;
  int32_t depth = baseDepth;
  for (;;) {
    if (current->firstChild == NodeLinkPending()) {
      Link* child = nullptr;
      if (depth < kLinkStreamMaxDepth) {
        child = ReadLinkNode(current, mode);
      } else {
        PostFormatError(kLinkErrNode);
      }
      if (child == nullptr) {
        current->firstChild = nullptr;
        ClearPending(current, depth, baseDepth);
        return 1;
      }
      current = child;
      ++depth;
      continue;
    }
    while (current->next != NodeLinkPending()) {
      if (depth == baseDepth) return 0;
      current = static_cast<Link*>(current->parent);
      --depth;
    }
    Link* sibling = current->parent != nullptr ? ReadLinkNode(static_cast<Link*>(current->parent), mode) : nullptr;
    if (sibling == nullptr) {
      current->next = nullptr;
      ClearPending(current, depth, baseDepth);
      return 1;
    }
    current = sibling;
  }
}

// Reads the first child announced by the root's child flag and everything after it.
// The root's own links are left alone apart from the child it receives.
int32_t ReadChildrenOf(Link* root, bool childPending, int32_t mode) {
  if (!childPending) return 0;
  Link* child = ReadLinkNode(root, mode);
  if (child == nullptr) return 1;
  return ReadChainFrom(child, mode, 1);
}

// Whether a parent type may hold a type. A read asks the same question node after
// node, and the containment table never changes: the last answer is kept.
bool AllowedUnder(TypeTag parentType, TypeTag type) {
  static TypeTag lastParent = 0, lastType = 0;
  static bool lastAnswer = false;
  if (type != lastType || parentType != lastParent || lastType == 0) {
    lastAnswer = TypeCanContain(parentType, type);
    lastParent = parentType;
    lastType = type;
  }
  return lastAnswer;
}

// The object as a Link, or null. Objects of one dynamic class sit at one offset
// from their Link part: the full cast runs once per class met in a row. The same
// class description object is the same class, which is all the quick test asks (a
// class with two descriptions only takes the full cast).
Link* AsLink(CObject* object) {
  static const std::type_info* lastClass = nullptr;
  static std::ptrdiff_t lastOffset = 0;
  const std::type_info& objectClass = typeid(*object);
  if (&objectClass == lastClass)
    return reinterpret_cast<Link*>(reinterpret_cast<char*>(object) + lastOffset);
  Link* link = dynamic_cast<Link*>(object);
  if (link != nullptr) {
    lastClass = &objectClass;
    lastOffset = reinterpret_cast<char*>(link) - reinterpret_cast<char*>(object);
  }
  return link;
}

// Reads a node header: 0 when it was read in full. The tag and the three flags
// are one run of longs, read at once.
[[gnu::always_inline]] inline int32_t ReadNodeHeader(TypeTag* tag, int32_t flags[3]) {
  int32_t header[4] = {0, 0, 0, 0};
  if (ReadLongs(header, 4) != 0) return 1;
  *tag = static_cast<TypeTag>(header[0]);
  for (int32_t i = 0; i < 3; ++i) flags[i] = header[i + 1];
  return 0;
}

}  // namespace

int32_t GetCurrentStreamVersion() { return gCurrentStreamVersion; }
void SetCurrentStreamVersion(int32_t version) { gCurrentStreamVersion = version; }

void SetLinkTraceRefreshHook(TraceRefreshHook hook) { gTraceRefresh = hook; }

int32_t WriteStreamHeader() {
  if (WriteTag(kTagStreamMagic) != 0) return 1;
  int32_t values[2] = {kLinkStreamVersion, static_cast<int32_t>(kTagPlatformWins)};
  if (WriteLongs(values, 2) != 0) return 1;
  if (LanguageTableInStream()) return WriteLanguageTable();
  return 0;
}

int32_t ReadStreamHeader() {
  const int32_t stream = GetInputStream();
  uint8_t magic[4] = {0, 0, 0, 0};
  bool valid = ReadBytes(magic, 4) == 0;
  const TypeTag signature = SignatureToTag(magic);
  if (valid && signature == kTagStreamMagic) {
    SetStreamByteOrder(stream, kStreamMSBFirst);
  } else if (valid && signature == kTagStreamMagicSwapped) {
    SetStreamByteOrder(stream, kStreamLSBFirst);
  } else {
    valid = false;
  }
  int32_t values[2] = {0, 0};
  int32_t table = 0;
  if (valid) {
    valid = ReadLongs(values, 2) == 0;
    SetStreamAttribute(stream, kStreamAttrVersion, values[0]);
    SetStreamAttribute(stream, kStreamAttrPlatform, values[1]);
    // The language table only follows a header that is one: garbage must not
    // become the program's language names.
    if (valid && LanguageTableInStream()) table = ReadLanguageTable();
  }
  SetCurrentStreamVersion(values[0]);
  // A table of more languages than the program has stays unread; the first record
  // would start amid its names, so the read ends here with the record error.
  if (valid && table == kLanguageTableTooLong) {
    PostFormatError(kLinkErrNode);
    return 1;
  }
  if (!valid || table != 0 || values[0] > kLinkStreamVersion) {
    PostFormatError(kLinkErrHeader);
    return 1;
  }
  if (TraceOn(3)) {
    TraceString("HRead header = ");
    char text[5] = {static_cast<char>(magic[0]), static_cast<char>(magic[1]), static_cast<char>(magic[2]),
                    static_cast<char>(magic[3]), '\0'};
    TraceString(text);
    TraceString(", version = ");
    TraceLongs(&values[0], 1);
    TraceString(", platform = ");
    TraceChars(static_cast<TypeTag>(values[1]));
    TraceEndMarker();
  }
  return 0;
}

Link* ReadLinkNode(Link* parent, int32_t mode) {
  if (gTraceRefresh != nullptr) gTraceRefresh();
  TypeTag tag = 0;
  int32_t flags[3] = {0, 0, 0};
  const bool acceptable = ReadNodeHeader(&tag, flags) == 0 && tag == kTagLink;
  const auto type = static_cast<TypeTag>(flags[2]);
  const bool allowed = parent == nullptr || AllowedUnder(parent->GetTag(), type);
  Link* node = nullptr;
  if (acceptable && allowed) {
    CObject* object = CreateByTag(type);
    node = object != nullptr ? AsLink(object) : nullptr;
    if (node == nullptr && object != nullptr) object->Delete();  // a factory answer that is no link
  }
  if (node != nullptr) {
    if (flags[0] != 0) node->next = NodeLinkPending();
    if (flags[1] != 0) node->firstChild = NodeLinkPending();
    if (parent != nullptr) node->Attach(parent, kAttachLast);
    if (node->Read(mode) != 0) {
      // A record that cannot be read leaves nothing half-made in the tree.
      node->next = nullptr;
      node->firstChild = nullptr;
      node->DiscardReadTree();
      node = nullptr;
    }
  }
  if (TraceOn(5)) {
    TraceString("ReadLinkNode: theSig = ");
    TraceChars(type);
    TraceString(", ptr = ");
    uint32_t id = node != nullptr ? RegisterObject(node) : 0;
    uint8_t b[4] = {static_cast<uint8_t>(id >> 24), static_cast<uint8_t>(id >> 16), static_cast<uint8_t>(id >> 8),
                    static_cast<uint8_t>(id)};
    TraceHexBytes(b, 4);
    TraceString(", Name = ");
    char name[kLinkNameSize] = "";
    if (node != nullptr) node->GetName(name);
    TraceString(name);
    TraceEndMarker();
  }
  if (node == nullptr) PostFormatError(kLinkErrNode);
  return node;
}

int32_t ReadSiblingChain(Link* node, int32_t mode) {
  BulkBlockScope bulk;
  int32_t depth = 0;
  for (TNode* p = node->parent; p != nullptr && depth <= kLinkStreamMaxDepth; p = p->parent) ++depth;
  return ReadChainFrom(node, mode, depth);
}

Link* ReadLinkStream(int32_t mode, bool* complete) {
  if (complete != nullptr) *complete = false;
  if (ReadStreamHeader() != 0) return nullptr;
  BulkBlockScope bulk;
  Link* root = ReadLinkNode(nullptr, mode);
  if (root == nullptr) return nullptr;
  root->next = nullptr;
  const bool childPending = root->firstChild == NodeLinkPending();
  root->firstChild = nullptr;
  const int32_t failed = ReadChildrenOf(root, childPending, mode);
  if (complete != nullptr) *complete = failed == 0;
  return root;
}

// ---- The stream operations of Link ---------------------------------------------------

int32_t Link::WriteNodeHeader() { return WriteHeaderFlags(this, true); }

int32_t Link::WriteTree(int32_t mode) {
  if (mode != 0 && GetTag() == MakeTag("VIEW") && IsCameraView() != 0) {
    ErrQSet(kErrViews, kSevError, kViewErrCannotCopy, 0);
    return 1;
  }
  if (WriteStreamHeader() != 0) return 1;
  if (WriteHeaderFlags(this, false) != 0 || Write(mode) != 0) return 1;
  // Pre-order over the subtree without recursion; a chain ends at its first node
  // that is not written (see Written).
  Link* current = Written(firstChild);
  int32_t depth = 1;
  while (current != nullptr) {
    if (depth > kLinkStreamMaxDepth) {
      // Deeper than any reader accepts: a file that could not be read back is refused.
      PostFormatError(kLinkErrNode);
      return 1;
    }
    if (current->WriteNodeHeader() != 0 || current->Write(mode) != 0) return 1;
    if (Link* child = Written(current->firstChild); child != nullptr) {
      current = child;
      ++depth;
      continue;
    }
    while (current != this) {
      if (Link* sibling = Written(current->next); sibling != nullptr) {
        current = sibling;
        break;
      }
      current = static_cast<Link*>(current->parent);
      --depth;
    }
    if (current == this) break;
  }
  return 0;
}

Link* Link::ReadTree(int32_t mode) {
  bool complete = false;
  Link* root = ReadLinkStream(mode, &complete);
  if (root == nullptr) return nullptr;
  Link* active = GetActiveLink();
  // A file may hold anything: only a whole tree of a type the active link may hold
  // joins it.
  if (!complete || (active != nullptr && !CanContainType(active, root->GetTag()))) {
    root->DiscardReadTree();
    if (complete) PostFormatError(kLinkErrNode);
    return nullptr;
  }
  if (active != nullptr) root->Attach(active, kAttachLast);
  return root;
}

int32_t Link::ReadInto(int32_t mode) {
  if (ReadStreamHeader() != 0) return 1;
  TypeTag tag = 0;
  int32_t flags[3] = {0, 0, 0};
  if (ReadNodeHeader(&tag, flags) != 0 || tag != kTagLink || static_cast<TypeTag>(flags[2]) != GetTag()) {
    PostFormatError(kLinkErrHeader);
    return 1;
  }
  // The node keeps its own place and siblings; only the root's record and children
  // come from the stream.
  BulkBlockScope bulk;
  if (Read(mode) != 0) {
    PostFormatError(kLinkErrNode);
    return 1;
  }
  return ReadChildrenOf(this, flags[1] != 0, mode);
}
