/*
 * Builds trees of test nodes, sends them through the link stream and turns the result back into
 * text, so a test compares strings instead of walking pointers. Make asks CreateByTag for a node,
 * which works only after SetUp has registered the tag. Child hangs nodes into a tree, WriteBytes
 * and ReadBytes carry the tree to bytes and back, and Shape prints it while checking its pointers.
 * The clipboard callbacks reach the fixture's MemoryClipboard through a context pointer, and only
 * once a test has called InstallClipboard. TearDown takes these global settings back before the
 * base fixture ends.
 */
#pragma once
// Links of any tag for the link tests: a record of one long and the names, so trees
// carry data that a broken reader would lose or shift. The fixture registers them
// for the tags the tests use, starts the stream service and the languages clean, and
// offers an in-memory clipboard with the operations the application installs.

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/GlobVars.h"
#include "core/LanguageName.h"
#include "core/Link.h"
#include "core/LinkClipboard.h"
#include "core/LinkStream.h"
#include "core/ObjectFactory.h"
#include "platform/korvath/Stream.h"
#include "CoreTestSupport.h"
#include "tests/platform/korvath/StreamBytes.h"

class TestLink : public Link {
 public:
  explicit TestLink(TypeTag t) : tag(t) {}
  TypeTag GetTag() const override { return tag; }
  CObject* Clone() const override { return CloneLinkAs(*this); }
  // The record is two longs, value and then mode, followed by the names, and Read has to take them
  // in the same order. A nonzero result from WriteLongs ends the method with 1 before the names go
  // out.
  int32_t Write(int32_t mode) override {
    int32_t v[2] = {value, mode};
    if (WriteLongs(v, 2) != 0) return 1;
    return WriteNames();
  }
  // Both longs are read so that the names start at the right place, but only the first is kept:
  // readMode takes the mode passed in, not the one in the record. If the longs can't be read,
  // value and readMode stay as they were.
  int32_t Read(int32_t mode) override {
    int32_t v[2] = {0, 0};
    if (ReadLongs(v, 2) != 0) return 1;
    value = v[0];
    readMode = mode;
    return ReadNames();
  }
  int32_t IsCameraView() const override { return camera; }
  int32_t IsPlugInEntry() const override { return plugIn; }

  TypeTag tag;
  int32_t value = 0;
  // Stays -1 until Read has got its two longs, which tells a node made by Make from one read with
  // mode 0.
  int32_t readMode = -1;
  int32_t camera = 0;
  int32_t plugIn = 0;
};

// The registered constructor takes no arguments, so the tag is bound at compile time: each T
// yields a function of its own that hands T to TestLink.
template <TypeTag T>
CObject* MakeTestLink() {
  return CObject::New<TestLink>(T);
}

// The in-memory clipboard: formats to global blocks it owns.
struct MemoryClipboard {
  // While this is false, empty, setData and getData refuse with 0; isFormatAvailable answers
  // either way.
  bool open = false;
  // Counts successful opens only, since an open while already open returns 0 before reaching it.
  int32_t opens = 0;
  std::map<uint32_t, MemHandle> data;

  // The map holds plain handles that free nothing by themselves, so each block is freed before the
  // entries go. The open flag plays no part, so TearDown can call this in either state.
  void Clear() {
    for (auto& [format, handle] : data) MemGlobalFree(handle);
    data.clear();
  }
  // The callbacks are lambdas without captures, so they find their clipboard through the void
  // pointer, which must be the one Ops stores in context.
  static MemoryClipboard& Of(void* c) { return *static_cast<MemoryClipboard*>(c); }
  LinkClipboardOps Ops() {
    LinkClipboardOps ops{};
    ops.open = [](void* c) -> int32_t {
      if (Of(c).open) return 0;
      Of(c).open = true;
      ++Of(c).opens;
      return 1;
    };
    ops.close = [](void* c) -> int32_t {
      bool was = Of(c).open;
      Of(c).open = false;
      return was ? 1 : 0;
    };
    ops.empty = [](void* c) -> int32_t {
      if (!Of(c).open) return 0;
      Of(c).Clear();
      return 1;
    };
    // On success the clipboard owns h, and a block kept earlier under the same format is freed
    // first. When the clipboard is closed, h is neither stored nor freed here.
    ops.setData = [](void* c, uint32_t format, MemHandle h) -> int32_t {
      if (!Of(c).open) return 0;
      auto it = Of(c).data.find(format);
      if (it != Of(c).data.end()) MemGlobalFree(it->second);
      Of(c).data[format] = h;
      return 1;
    };
    // The handle stays the clipboard's: empty, Clear or a later setData of the same format frees
    // it.
    ops.getData = [](void* c, uint32_t format) -> MemHandle {
      if (!Of(c).open) return 0;
      auto it = Of(c).data.find(format);
      return it == Of(c).data.end() ? 0 : it->second;
    };
    ops.isFormatAvailable = [](void* c, uint32_t format) -> int32_t { return Of(c).data.count(format) ? 1 : 0; };
    ops.context = this;
    return ops;
  }
  // Takes the length from the block, so zero bytes inside the data survive. A format that isn't
  // there gives an empty string, the same as an empty block would.
  std::string Bytes(uint32_t format) const {
    auto it = data.find(format);
    if (it == data.end()) return {};
    return std::string(static_cast<const char*>(MemHandleDref(it->second)),
                       static_cast<size_t>(MemHandleSize(it->second)));
  }
};

inline constexpr uint16_t kTestClipFormat = 0xC123;

class LinkFixture : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    InitStream();
    ResetLanguages();
    SetActiveLink(nullptr);
    SetCurrentStreamVersion(0);
    // Make casts what CreateByTag returns to TestLink without a check, so a tag used with it needs
    // a line here.
    Register<MakeTag("MODL")>();
    Register<MakeTag("OBJT")>();
    Register<MakeTag("LINE")>();
    Register<MakeTag("ARCS")>();
    Register<MakeTag("VIEW")>();
    Register<MakeTag("VGRP")>();
    Register<MakeTag("LGTG")>();
    Register<MakeTag("MATG")>();
    Register<MakeTag("MATR")>();
    Register<MakeTag("DDEN")>();
    Register<MakeTag("DCLS")>();
    Register<MakeTag("DREL")>();
    Register<MakeTag("AXIS")>();
  }
  void TearDown() override {
    // Newest first, so a tag registered twice ends with its first constructor: the second entry
    // puts MakeTestLink back, then the first entry puts back what was there before.
    for (auto it = registered_.rbegin(); it != registered_.rend(); ++it) RegisterObjectConstructor(it->first, it->second);
    SetLinkClipboardOps(nullptr);
    clipboard.Clear();
    SetActiveLink(nullptr);
    ResetLanguages();
    QuitStream();
    CoreTest::TearDown();
  }
  template <TypeTag T>
  void Register() {
    registered_.emplace_back(T, RegisterObjectConstructor(T, &MakeTestLink<T>));
  }
  void InstallClipboard() {
    SetClipFormat("LinkTest", kTestClipFormat);
    LinkClipboardOps ops = clipboard.Ops();
    SetLinkClipboardOps(&ops);
  }

  // The array parameter fits only a literal of four characters and its terminator, so a tag of
  // another length doesn't compile.
  TestLink* Make(const char (&tag)[5], int32_t value = 0, const char* name = nullptr) {
    auto* node = static_cast<TestLink*>(CreateByTag(MakeTag(tag)));
    EXPECT_NE(node, nullptr) << tag;
    node->value = value;
    if (name != nullptr) node->SetName(name);
    return node;
  }
  TestLink* Child(Link* parent, const char (&tag)[5], int32_t value, const char* name = nullptr) {
    TestLink* node = Make(tag, value, name);
    node->Attach(parent, kAttachLast);
    return node;
  }

  // The bytes of a tree written in the byte order (and mode).
  static std::string WriteBytes(Link* root, int32_t order, int32_t mode = 0, int32_t* result = nullptr) {
    int32_t r = 0;
    std::string bytes = BytesWrittenBy([&] { r = root->WriteTree(mode); }, order);
    if (result != nullptr) *result = r;
    return bytes;
  }

  // Reads bytes as a link stream; the root or null.
  static Link* ReadBytes(const std::string& bytes, int32_t mode = 0, bool* complete = nullptr) {
    int32_t stream = NewStream(kStreamMemory);
    MemHandle h = MemNewHandle(static_cast<int32_t>(bytes.size()));
    if (!bytes.empty()) std::memcpy(MemHandleDref(h), bytes.data(), bytes.size());
    SetStreamBuffer(stream, h);
    // The input stream is a global setting. The previous one is put back before this stream is
    // released, or the setting would go on naming a released stream.
    int32_t previous = SetInputStream(stream);
    Link* root = ReadLinkStream(mode, complete);
    SetInputStream(previous);
    ReleaseStream(stream);
    return root;
  }

  // "TAG(value:name)[children]" in pre-order; also checks parent and previous links
  // and that no pending marker is left anywhere.
  static std::string Shape(const TNode* node) {
    // An OBJT of value 1 named Box with one unnamed LINE of value 2 below it gives
    // OBJT(1:Box)[LINE(2)]. A node that is no TestLink shows its tag and children without the
    // parentheses.
    const auto* link = dynamic_cast<const TestLink*>(node);
    char tag[5];
    TagToSignature(node->GetTag(), tag);
    tag[4] = '\0';
    std::string s = tag;
    if (link != nullptr) {
      char name[kLinkNameSize];
      link->GetName(name);
      s += "(" + std::to_string(link->value) + (name[0] ? std::string(":") + name : "") + ")";
    }
    EXPECT_NE(node->firstChild, NodeLinkPending());
    EXPECT_NE(node->next, NodeLinkPending());
    if (node->firstChild != nullptr) {
      s += "[";
      // Starts as null, so the first child must have no previous node and each later one must
      // point at the child before it.
      const TNode* prev = nullptr;
      for (const TNode* c = node->firstChild; c != nullptr; c = c->next) {
        EXPECT_EQ(c->parent, node);
        EXPECT_EQ(c->prev, prev);
        EXPECT_NE(c->next, NodeLinkPending());
        if (prev != nullptr) s += " ";
        s += Shape(c);
        prev = c;
      }
      s += "]";
    }
    return s;
  }

  static int32_t PendingClass(int32_t errClass, ErrRecord* record = nullptr) { return ErrGet(errClass, record); }

  MemoryClipboard clipboard;

 private:
  // Each tag with the constructor it had before, given back at the end.
  std::vector<std::pair<TypeTag, ObjectConstructor>> registered_;
};
