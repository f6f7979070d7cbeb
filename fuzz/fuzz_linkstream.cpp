// Feeds arbitrary bytes to the link-stream reader, as a document or the clipboard
// would. Whatever comes in, the reader must not crash, leak or leave a pending link
// marker in the tree it answers.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/LanguageName.h"
#include "core/Link.h"
#include "core/LinkStream.h"
#include "core/ObjectFactory.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/Stream.h"

namespace {

// A link with a record of its own: a long and the names.
class FuzzLink : public Link {
 public:
  explicit FuzzLink(TypeTag t) : tag(t) {}
  TypeTag GetTag() const override { return tag; }
  CObject* Clone() const override { return CloneLinkAs(*this); }
  int32_t Write(int32_t) override { return WriteLongs(&value, 1) != 0 ? 1 : WriteNames(); }
  int32_t Read(int32_t) override { return ReadLongs(&value, 1) != 0 ? 1 : ReadNames(); }
  TypeTag tag;
  int32_t value = 0;
};

// A link whose record is the typed property list, so its reader is fuzzed too.
class FuzzPropertyLink : public FuzzLink {
 public:
  using FuzzLink::FuzzLink;
  CObject* Clone() const override { return CloneLinkAs(*this); }
  int32_t Write(int32_t mode) override { return DDNode::Write(mode); }
  int32_t Read(int32_t mode) override { return DDNode::Read(mode); }
};

template <TypeTag T>
CObject* Make() {
  return CObject::New<FuzzLink>(T);
}

template <TypeTag T>
CObject* MakeWithProperties() {
  return CObject::New<FuzzPropertyLink>(T);
}

void Setup() {
  MemInit();
  ErrInit();
  InitStream();
  SetLanguageNames({"English", "Deutsch"});
  RegisterObjectConstructor(MakeTag("MODL"), &Make<MakeTag("MODL")>);
  RegisterObjectConstructor(MakeTag("OBJT"), &Make<MakeTag("OBJT")>);
  RegisterObjectConstructor(MakeTag("LINE"), &Make<MakeTag("LINE")>);
  RegisterObjectConstructor(MakeTag("ARCS"), &Make<MakeTag("ARCS")>);
  RegisterObjectConstructor(MakeTag("VGRP"), &Make<MakeTag("VGRP")>);
  RegisterObjectConstructor(MakeTag("VIEW"), &Make<MakeTag("VIEW")>);
  RegisterObjectConstructor(MakeTag("DDEN"), &Make<MakeTag("DDEN")>);
  RegisterObjectConstructor(MakeTag("DREL"), &Make<MakeTag("DREL")>);
  RegisterObjectConstructor(MakeTag("MATG"), &Make<MakeTag("MATG")>);
  RegisterObjectConstructor(MakeTag("MATR"), &MakeWithProperties<MakeTag("MATR")>);
}

void CheckTree(const TNode* root) {
  // Iterative: the tree may be as deep as the reader allows.
  const TNode* node = root;
  for (;;) {
    if (node->firstChild == NodeLinkPending() || node->next == NodeLinkPending()) std::abort();
    if (node->firstChild != nullptr) {
      if (node->firstChild->parent != node || node->firstChild->prev != nullptr) std::abort();
      node = node->firstChild;
      continue;
    }
    while (node != root && node->next == nullptr) node = node->parent;
    if (node == root) return;
    if (node->next->prev != node || node->next->parent != node->parent) std::abort();
    node = node->next;
  }
}

void ReadOnce(const uint8_t* data, size_t size, int32_t allLanguages) {
  SetAllLanguagesIO(allLanguages);
  int32_t stream = NewStream(kStreamMemory);
  MemHandle h = MemNewHandle(static_cast<int32_t>(size));
  if (size > 0) std::memcpy(MemHandleDref(h), data, size);
  SetStreamBuffer(stream, h);
  SetInputStream(stream);
  Link* root = ReadLinkStream(0);
  if (root != nullptr) {
    CheckTree(root);
    root->DeleteTree();
  }
  SetInputStream(-1);
  ReleaseStream(stream);
  for (int32_t c = 1; c < kErrClassCount; ++c) ResetErrorHandler(c);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (Setup(), true);
  (void)ready;
  if (size > 1 << 20) return 0;
  ReadOnce(data, size, 0);
  ReadOnce(data, size, 1);
  SetLanguageNames({"English", "Deutsch"});  // a table read may rename them
  MemStats stats = MemGetStats();
  if (stats.livePtrs != 0 || stats.liveHandles != 0) std::abort();
  return 0;
}
