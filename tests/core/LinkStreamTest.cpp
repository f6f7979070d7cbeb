/*
 * Exercises the binary form of link trees: test nodes are built into a tree, written to bytes and
 * read back, and the results are compared through a shape text that gives type, value, name and
 * nesting. Input the writer would not produce comes from hand-made records, cut or flipped bytes
 * and forced allocation failures. For these the root, the complete flag and the pending error
 * record belong together: a read may stop early and still return a partial tree, which the caller
 * has to delete. Stream, error, language and trace settings outlive a single call, so order of
 * setup and cleanup matters.
 */
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/ContainmentTable.h"
#include "platform/korvath/Trace.h"
#include "LinkTestSupport.h"

namespace {

class LinkStreamTest : public LinkFixture {
 protected:
  // MODL(1:Model)[OBJT(2)[LINE(3:a) ARCS(4)[LINE(5) LINE(6)] LINE(7)] VGRP(8)[VIEW(9:Front)]]
  TestLink* SampleTree() {
    // The values run from 1 to 9 in preorder, so a lost, repeated or misplaced node shows up in
    // the shape. The caller owns the root and ends it with DeleteTree.
    TestLink* model = Make("MODL", 1, "Model");
    TestLink* objects = Child(model, "OBJT", 2);
    Child(objects, "LINE", 3, "a");
    TestLink* arc = Child(objects, "ARCS", 4);
    Child(arc, "LINE", 5);
    Child(arc, "LINE", 6);
    Child(objects, "LINE", 7);
    TestLink* views = Child(model, "VGRP", 8);
    Child(views, "VIEW", 9, "Front");
    return model;
  }
  // Has to change together with SampleTree. One test also cuts off the closing bracket to append a
  // further child.
  static constexpr const char* kSampleShape =
      "MODL(1:Model)[OBJT(2)[LINE(3:a) ARCS(4)[LINE(5) LINE(6)] LINE(7)] VGRP(8)[VIEW(9:Front)]]";

  // A stream written by hand: the header, then nodes of (next, child, type, value).
  struct RawNode {
    // 1 announces that a sibling record follows once this node's subtree is done; 0 ends the
    // chain.
    int32_t next;
    // 1 means the very next record is this node's first child, so the flags alone give the
    // nesting.
    int32_t child;
    TypeTag type;
    int32_t value;
  };
  static std::string RawStream(const std::vector<RawNode>& nodes, int32_t version = kLinkStreamVersion) {
    // No tree is involved here, so flags and types can contradict each other or the containment
    // rules, which is what the reader tests need.
    return BytesWrittenBy([&] {
      WriteTag(kTagStreamMagic);
      int32_t header[2] = {version, static_cast<int32_t>(kTagPlatformWins)};
      WriteLongs(header, 2);
      for (const RawNode& n : nodes) {
        WriteTag(kTagLink);
        // One node takes 28 bytes: 4 for the tag, 20 for these five longs and 4 for the length of
        // the empty name.
        int32_t longs[5] = {n.next, n.child, static_cast<int32_t>(n.type), n.value, 0};
        WriteLongs(longs, 5);
        WriteString("");
      }
    });
  }

  static int32_t Depth(const TNode* root) {
    int32_t depth = 0;
    // Follows first children alone and counts the steps, not the nodes: a lone root gives 0, a
    // root with one child gives 1.
    for (const TNode* n = root; n->firstChild != nullptr; n = n->firstChild) ++depth;
    return depth;
  }

  static void ExpectFormatError(int32_t code) {
    ErrRecord record;
    // A failed ASSERT leaves just this helper; the calling test carries on after it.
    ASSERT_EQ(ErrGet(kErrStreamFormat, &record), kSevError);
    EXPECT_EQ(record.code, code);
    EXPECT_EQ(record.subcode, code);
  }
};

TEST_F(LinkStreamTest, ATreeReadsBackEqualInBothByteOrdersAndRewritesToTheSameBytes) {
  TestLink* tree = SampleTree();
  ASSERT_EQ(Shape(tree), kSampleShape);
  // The read below is not told the order. It has to find it in the header, so the same call must
  // work for both rounds.
  for (int32_t order : {kStreamLSBFirst, kStreamMSBFirst}) {
    SCOPED_TRACE(order);
    std::string first = WriteBytes(tree, order);
    bool complete = false;
    Link* copy = ReadBytes(first, 0, &complete);
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(complete);
    EXPECT_EQ(Shape(copy), kSampleShape);
    EXPECT_EQ(ErrGet(kErrStreamFormat), 0);
    // Comparing bytes again catches fields that the shape text does not show.
    EXPECT_EQ(WriteBytes(copy, order), first) << "write, read, write changed the bytes";
    copy->DeleteTree();
  }
  tree->DeleteTree();
}

TEST_F(LinkStreamTest, TheHeaderAndNodeRecordsHaveTheirByteLayout) {
  // Four different bytes make the order visible: 0x01020304 is stored as 4 3 2 1 in one form and 1
  // 2 3 4 in the other.
  TestLink* root = Make("OBJT", 0x01020304);
  Child(root, "LINE", 7);
  const std::string little = WriteBytes(root, kStreamLSBFirst);
  const std::string big = WriteBytes(root, kStreamMSBFirst);
  root->DeleteTree();
  // magic, version 8458, platform, then the root: LINK, next 0 (a lone root), child 1, type.
  EXPECT_EQ(little.substr(0, 28), std::string("LDMP\x0A\x21\0\0SNIWKNIL\0\0\0\0\1\0\0\0TJBO", 28));
  // 8458 is 0x210A, hence 0A 21 above and 21 0A here; tags are turned round in the same way as
  // numbers. The explicit length 28 is needed because the literals contain zero bytes, at which a
  // plain string would end.
  EXPECT_EQ(big.substr(0, 28), std::string("PMDL\0\0\x21\x0AWINSLINK\0\0\0\0\0\0\0\1OBJT", 28));
  // The root's record, then the child: LINK, next 0, child 0, LINE.
  EXPECT_EQ(little.substr(28, 12), std::string("\4\3\2\1\0\0\0\0\0\0\0\0", 12));
  // The child starts at offset 40: 12 header bytes, 16 for the root's tag, next, child and type,
  // then 12 for its value, a zero long and an empty name.
  EXPECT_EQ(big.substr(40, 16), std::string("LINK\0\0\0\0\0\0\0\0LINE", 16));
}

// A round trip cannot notice a layout change made in writer and reader alike. Comparing with
// stored files does, in both byte orders.
TEST_F(LinkStreamTest, GoldenFilesOfASmallTreeMatch) {
  TestLink* tree = SampleTree();
  const struct {
    int32_t order;
    const char* file;
  } cases[] = {{kStreamLSBFirst, "linkstream_lsb.bin"}, {kStreamMSBFirst, "linkstream_msb.bin"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = std::string(ZENTORA_SOURCE_DIR) + "/tests/core/data/" + c.file;
    const std::string bytes = WriteBytes(tree, c.order);
    // With this variable set the files are replaced by the current output before the comparison,
    // so such a run refreshes them and says nothing about the layout.
    if (std::getenv("ZENTORA_UPDATE_GOLDEN") != nullptr) {
      // The temporary stream closes at the end of this statement, so the data is in the file
      // before it is opened for reading below.
      std::ofstream(path, std::ios::binary) << bytes;
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in.good()) << path;
    // The extra parentheses round the first argument keep this from being parsed as a function
    // declaration.
    const std::string golden((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes, golden);
    Link* read = ReadBytes(golden);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(Shape(read), kSampleShape);
    read->DeleteTree();
  }
  tree->DeleteTree();
}

TEST_F(LinkStreamTest, TheHeaderDecidesByteOrderVersionAndValidity) {
  // The version bytes are low byte first in the LDMP rows: 40 1F is 0x1F40 or 8000, and 0B 21 is
  // 8459, one above the version written today. For the refused rows order and version are not
  // compared.
  const struct {
    const char* name;
    std::string header;
    bool ok;
    int32_t order;
    int32_t version;
  } cases[] = {
      {"little-endian", std::string("LDMP\x0A\x21\0\0SNIW", 12), true, kStreamLSBFirst, 8458},
      {"big-endian", std::string("PMDL\0\0\x21\x0AWINS", 12), true, kStreamMSBFirst, 8458},
      {"older version", std::string("LDMP\x40\x1F\0\0SNIW", 12), true, kStreamLSBFirst, 8000},
      {"version 8459", std::string("LDMP\x0B\x21\0\0SNIW", 12), false, 0, 8459},
      {"foreign magic", std::string("XDMP\x0A\x21\0\0SNIW", 12), false, 0, 0},
      {"short header", std::string("LDMP\x0A\x21", 6), false, 0, 0},
      {"empty", std::string(), false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One test runs all the cases, so an error left by a refused header must not be taken for the
    // result of the next.
    ResetErrorHandler(kErrStreamFormat);
    ResetErrorHandler(kErrStreamIO);
    // A root LINE with no record bytes of its own beyond the test record.
    std::string bytes = c.header;
    if (c.ok) {
      TestLink* probe = Make("LINE", 42);
      // The node is written in the byte order of the case and its own 12 header bytes are dropped,
      // which leaves a body that fits the header under test.
      std::string body = WriteBytes(probe, c.order);
      probe->DeleteTree();
      bytes += body.substr(12);
    }
    int32_t stream = NewStream(kStreamMemory);
    MemHandle h = MemNewHandle(static_cast<int32_t>(bytes.size()));
    // The empty case has nothing to copy and goes to the reader as a buffer of size zero.
    if (!bytes.empty()) std::memcpy(MemHandleDref(h), bytes.data(), bytes.size());
    SetStreamBuffer(stream, h);
    SetInputStream(stream);
    Link* root = ReadLinkStream(0);
    if (c.ok) {
      ASSERT_NE(root, nullptr);
      EXPECT_EQ(Shape(root), "LINE(42)");
      EXPECT_EQ(GetStreamByteOrder(stream), c.order);
      EXPECT_EQ(GetStreamAttribute(stream, kStreamAttrVersion), c.version);
      EXPECT_EQ(GetStreamAttribute(stream, kStreamAttrPlatform), static_cast<int32_t>(kTagPlatformWins));
      // The current version is that of the stream just read, here possibly 8000, and not the one
      // the program writes.
      EXPECT_EQ(GetCurrentStreamVersion(), c.version);
      root->DeleteTree();
    } else {
      EXPECT_EQ(root, nullptr);
      ExpectFormatError(kLinkErrHeader);
      EXPECT_EQ(MemGetStats().livePtrs, 0) << "nothing is created for a bad header";
    }
    ReleaseStream(stream);
  }
}

// A child its parent may not hold ends the read at that point. LINE(5) is legal but comes after
// the refused VIEW, so it is lost as well.
TEST_F(LinkStreamTest, AViewUnderObjectsIsRefusedAndTheSiblingsBeforeItStay) {
  TestLink* objects = Make("OBJT", 1);
  Child(objects, "LINE", 2);
  Child(objects, "ARCS", 3);
  Child(objects, "VIEW", 4);  // the writer does not check, the reader does
  Child(objects, "LINE", 5);
  const std::string bytes = WriteBytes(objects, kStreamLSBFirst);
  objects->DeleteTree();
  // Starts as true, so the check below proves that the reader itself cleared the flag.
  bool complete = true;
  Link* read = ReadBytes(bytes, 0, &complete);
  ASSERT_NE(read, nullptr);
  EXPECT_FALSE(complete);
  ExpectFormatError(kLinkErrNode);
  EXPECT_EQ(Shape(read), "OBJT(1)[LINE(2) ARCS(3)]");
  read->DeleteTree();
}

// Containment is a rule between parent and child, and a root has no parent. So VIEW, refused under
// OBJT in the test before, is fine here.
TEST_F(LinkStreamTest, AnyTypeIsAcceptedAsTheRoot) {
  for (const char* tag : {"VIEW", "LINE", "MATR"}) {
    TestLink* root = static_cast<TestLink*>(CreateByTag(SignatureToTag(tag)));
    std::string bytes = WriteBytes(root, kStreamLSBFirst);
    root->DeleteTree();
    Link* read = ReadBytes(bytes);
    ASSERT_NE(read, nullptr) << tag;
    EXPECT_EQ(read->GetTag(), SignatureToTag(tag));
    read->DeleteTree();
  }
}

TEST_F(LinkStreamTest, ATypeNoFactoryMakesStopsTheRead) {
  // GRID is allowed under OBJT but has no constructor in this test.
  const std::string bytes = RawStream({{0, 1, MakeTag("OBJT"), 1},
                                       {1, 0, MakeTag("LINE"), 2},
                                       {0, 0, MakeTag("GRID"), 3}});
  bool complete = true;
  // The OBJT and LINE records are already in the tree when GRID fails. They are kept, and the flag
  // and the error record tell that something is missing.
  Link* read = ReadBytes(bytes, 0, &complete);
  ASSERT_NE(read, nullptr);
  EXPECT_FALSE(complete);
  ExpectFormatError(kLinkErrNode);
  EXPECT_EQ(Shape(read), "OBJT(1)[LINE(2)]");
  read->DeleteTree();
}

TEST_F(LinkStreamTest, ADeepChainIsReadToTheLimitAndNoFurther) {
  // The first round sits exactly on the limit and must be whole; the second goes 50 levels past it
  // and must be cut.
  for (int32_t levels : {kLinkStreamMaxDepth, kLinkStreamMaxDepth + 50}) {
    SCOPED_TRACE(levels);
    ResetErrorHandler(kErrStreamFormat);
    std::vector<RawNode> nodes;
    // Makes levels + 1 records, since the root is level 0. All but the last announce a child, so
    // the chain itself is well formed and depth is the one reason to stop.
    for (int32_t i = 0; i <= levels; ++i) nodes.push_back({0, i < levels ? 1 : 0, MakeTag("LINE"), i});
    bool complete = false;
    Link* read = ReadBytes(RawStream(nodes), 0, &complete);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(complete, levels <= kLinkStreamMaxDepth);
    // At the limit nothing is lost. Beyond it the tree is cut to kLinkStreamMaxDepth levels
    // instead of being thrown away.
    EXPECT_EQ(Depth(read), std::min(levels, kLinkStreamMaxDepth));
    // The pending marker must be gone after a read, whole or cut. Walks such as Depth test links
    // against null alone and would follow it as if it were a node.
    for (const TNode* n = read; n != nullptr; n = n->firstChild) {
      ASSERT_NE(n->firstChild, NodeLinkPending());
      ASSERT_NE(n->next, NodeLinkPending());
    }
    if (!complete) ExpectFormatError(kLinkErrNode);
    read->DeleteTree();
  }
}

TEST_F(LinkStreamTest, AWriterRefusesATreeNoReaderWouldAccept) {
  TestLink* root = Make("LINE", 0);
  Link* tip = root;
  // The loop hangs kLinkStreamMaxDepth + 1 nodes below the root, one level more than the reader
  // takes.
  for (int32_t i = 0; i < kLinkStreamMaxDepth + 1; ++i) tip = Child(tip, "LINE", i);
  int32_t result = 0;
  // The refusal comes through the result and the error record, with the same code the reader uses,
  // so a caller learns about it when saving rather than at the next load.
  WriteBytes(root, kStreamLSBFirst, 0, &result);
  EXPECT_NE(result, 0);
  ExpectFormatError(kLinkErrNode);
  root->DeleteTree();
}

TEST_F(LinkStreamTest, ASiblingChainThatNeverEndsStopsAtTheEndOfTheData) {
  std::vector<RawNode> nodes = {{0, 1, MakeTag("OBJT"), 0}};
  // All 50 children claim a following sibling, including the last one, after which the data ends.
  for (int32_t i = 1; i <= 50; ++i) nodes.push_back({1, 0, MakeTag("LINE"), i});
  bool complete = true;
  Link* read = ReadBytes(RawStream(nodes), 0, &complete);
  ASSERT_NE(read, nullptr);
  EXPECT_FALSE(complete);
  ExpectFormatError(kLinkErrNode);
  // The 50 complete records are kept; the missing 51st costs nothing but the complete flag.
  EXPECT_EQ(CountNodeChildren(read), 50);
  Shape(read);  // no marker left on the last child
  read->DeleteTree();
}

TEST_F(LinkStreamTest, EveryTruncationOrDamagedByteLeavesAConsistentTree) {
  TestLink* tree = SampleTree();
  const std::string bytes = WriteBytes(tree, kStreamLSBFirst);
  tree->DeleteTree();
  // Runs one damaged copy. The errors are reset first because hundreds of reads follow each other
  // within this test.
  auto check = [&](const std::string& damaged, bool mustFail) {
    ResetErrorHandler(kErrStreamFormat);
    ResetErrorHandler(kErrStreamIO);
    bool complete = false;
    Link* read = ReadBytes(damaged, 0, &complete);
    // No root at all is a valid answer, for instance when the damage lies in the header.
    if (read == nullptr) return;
    if (mustFail) {
      EXPECT_FALSE(complete);
    }
    // Called for its walk over the whole tree, not for the text: a bad link would show here or in
    // the delete that follows.
    Shape(read);
    read->DeleteTree();
  };
  // Covers lengths from 0 to one byte short of the whole. Since something is missing each time, a
  // returned root must not be called complete.
  for (size_t length = 0; length < bytes.size(); ++length) {
    SCOPED_TRACE(length);
    check(bytes.substr(0, length), true);
  }
  for (size_t i = 0; i < bytes.size(); ++i) {
    SCOPED_TRACE(i);
    std::string damaged = bytes;
    // Flips all eight bits, so the byte is sure to differ: 0x01 becomes 0xFE. A changed value can
    // still form a legal stream, which is why this loop does not demand failure.
    damaged[i] = static_cast<char>(damaged[i] ^ 0xFF);
    check(damaged, false);
  }
}

TEST_F(LinkStreamTest, NodesOfOneReadLiveAndDieOnTheirOwn) {
  TestLink* tree = SampleTree();
  const std::string bytes = WriteBytes(tree, kStreamLSBFirst);
  tree->DeleteTree();
  Link* first = ReadBytes(bytes);
  Link* second = ReadBytes(bytes);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(Shape(first), kSampleShape);
  // A subtree kept after its document is gone, and a node edited into another tree.
  auto* views = static_cast<Link*>(GetNthChild(first, 2));
  // Both out-parameters may be null when the old place is of no interest. Once detached, the
  // subtree is no longer reached by the delete of its former root.
  views->Detach(nullptr, nullptr);
  first->DeleteTree();
  EXPECT_EQ(Shape(views), "VGRP(8)[VIEW(9:Front)]");
  views->Attach(second, kAttachLast);
  // Expected text: the sample shape without its last bracket, then the moved group, then the
  // bracket again.
  EXPECT_EQ(Shape(second), std::string(kSampleShape, std::strlen(kSampleShape) - 1) + " VGRP(8)[VIEW(9:Front)]]");
  // The moved group now belongs to this tree and goes with it; the count below would reveal a node
  // left behind or owned by nobody.
  second->DeleteTree();
  EXPECT_EQ(MemGetStats().livePtrs, 0);
}

TEST_F(LinkStreamTest, ARunOutOfMemoryAnywhereLeavesAConsistentTreeAndNoLeak) {
  TestLink* tree = SampleTree();
  const std::string bytes = WriteBytes(tree, kStreamMSBFirst);
  tree->DeleteTree();
  bool failedOnce = false;
  // Moves the failure one allocation further per round, from the first one the read makes, so
  // successive stages of reading are hit in turn.
  for (int32_t after = 0; after < 40; ++after) {
    SCOPED_TRACE(after);
    const int32_t stream = NewStream(kStreamMemory);
    MemHandle h = MemNewHandle(static_cast<int32_t>(bytes.size()));
    std::memcpy(MemHandleDref(h), bytes.data(), bytes.size());
    SetStreamBuffer(stream, h);
    const int32_t previous = SetInputStream(stream);
    // Switched on after the stream and its buffer exist, so the countdown covers the read and not
    // the setup.
    MemSetTest(1);
    MemSetFailure(after, 0.0);
    bool complete = false;
    Link* read = ReadLinkStream(0, &complete);
    // Has to be asked before the countdown is set back to -1 below, which would look the same as
    // one that ran out.
    const bool failed = MemGetFailure(nullptr) < 0;  // the countdown was used up
    MemSetTest(0);
    MemSetFailure(-1, 0.0);
    SetInputStream(previous);
    ReleaseStream(stream);
    if (failed) {
      failedOnce = true;
      // Either half alone is allowed: no root, or a root marked incomplete.
      EXPECT_FALSE(read != nullptr && complete) << "a read that ran out of memory is not whole";
    }
    if (read != nullptr) {
      Shape(read);
      read->DeleteTree();
    }
    // The test does not fix which class reports the shortage, so the classes from 1 up are all
    // cleared before the next round.
    for (int32_t c = 1; c < kErrClassCount; ++c) ResetErrorHandler(c);
    EXPECT_EQ(MemGetStats().livePtrs, 0);
  }
  // Without this the test would also pass if no round had ever hit an allocation.
  EXPECT_TRUE(failedOnce);
}

TEST_F(LinkStreamTest, APlugInEntryEndsItsChainForWriterAndReader) {
  const struct {
    const char* name;
    // A 1 makes the entry a plug-in. With {0, 1, 0} the chain stops before the second child, so
    // DCLS(2) and the ordinary DREL(3) behind it are both left out.
    std::vector<int32_t> plugIn;  // per child of the dictionary
    const char* shape;
  } cases[] = {
      {"first child", {1, 0, 0}, "DDEN(0)"},
      {"middle child", {0, 1, 0}, "DDEN(0)[DREL(1)]"},
      {"none", {0, 0, 0}, "DDEN(0)[DREL(1) DCLS(2)[DREL(4)] DREL(3)]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestLink* dict = Make("DDEN", 0);
    TestLink* kids[3] = {Child(dict, "DREL", 1), Child(dict, "DCLS", 2), Child(dict, "DREL", 3)};
    for (int i = 0; i < 3; ++i) kids[i]->plugIn = c.plugIn[static_cast<size_t>(i)];
    // Shows that a skipped entry takes its subtree along: DREL(4) appears just in the case without
    // a plug-in.
    Child(kids[1], "DREL", 4);  // below the middle entry
    const std::string bytes = WriteBytes(dict, kStreamLSBFirst);
    dict->DeleteTree();
    bool complete = false;
    Link* read = ReadBytes(bytes, 0, &complete);
    ASSERT_NE(read, nullptr);
    // The node before the cut must announce no sibling, or the dictionary no child if the first
    // entry is the plug-in. Otherwise the reader would wait for a record that was not written.
    EXPECT_TRUE(complete) << "the headers agree with what was written";
    EXPECT_EQ(Shape(read), c.shape);
    read->DeleteTree();
  }
}

TEST_F(LinkStreamTest, ACameraViewIsNotWrittenForTheClipboard) {
  TestLink* camera = Make("VIEW", 1);
  camera->camera = 1;
  int32_t result = 0;
  // Mode 1 is the clipboard form. The refusal comes before any output, so not even the header is
  // there.
  EXPECT_EQ(WriteBytes(camera, kStreamLSBFirst, 1, &result), "");
  EXPECT_NE(result, 0);
  ErrRecord record;
  EXPECT_EQ(ErrGet(kErrViews, &record), kSevError);
  EXPECT_EQ(record.code, 38);
  ResetErrorHandler(kErrViews);
  // The same view is written in mode 0, so the camera flag matters for the clipboard form and not
  // for the node as such.
  EXPECT_NE(WriteBytes(camera, kStreamLSBFirst, 0, &result), "");
  EXPECT_EQ(result, 0);
  camera->DeleteTree();
}

TEST_F(LinkStreamTest, TheModeReachesEveryRecord) {
  TestLink* tree = SampleTree();
  const std::string bytes = WriteBytes(tree, kStreamLSBFirst, 1);
  tree->DeleteTree();
  Link* read = ReadBytes(bytes, 1);
  ASSERT_NE(read, nullptr);
  int32_t visited = 0;
  // The callback has no captures, so it reaches the local count through this static pointer.
  static int32_t* counter;
  counter = &visited;
  read->ForEach(
      [](Link* node, int32_t mode) {
        EXPECT_EQ(static_cast<TestLink*>(node)->readMode, mode);
        ++*counter;
      },
      1);
  // All nine nodes of the sample must be visited; a walk that visited none would otherwise pass
  // unnoticed.
  EXPECT_EQ(visited, 9);
  read->DeleteTree();
}

TEST_F(LinkStreamTest, ReadIntoFillsTheExistingNodeAndKeepsItsPlace) {
  TestLink* source = Make("MODL", 5, "Read");
  Child(source, "OBJT", 6);
  Child(source, "VGRP", 7);
  const std::string bytes = WriteBytes(source, kStreamLSBFirst);
  source->DeleteTree();

  TestLink* holder = Make("LINE", 0);  // any parent: the node's place is not the stream's business
  TestLink* target = Child(holder, "MODL", 1);
  TestLink* after = Child(holder, "ARCS", 2);
  Child(target, "MATG", 3);  // what the node already has stays in front
  int32_t stream = NewStream(kStreamMemory);
  MemHandle h = MemNewHandle(static_cast<int32_t>(bytes.size()));
  std::memcpy(MemHandleDref(h), bytes.data(), bytes.size());
  SetStreamBuffer(stream, h);
  SetInputStream(stream);
  EXPECT_EQ(target->ReadInto(0), 0);
  // The root record overwrites value and name, 1 becoming 5:Read, while the children from the
  // stream go behind the existing MATG(3).
  EXPECT_EQ(Shape(target), "MODL(5:Read)[MATG(3) OBJT(6) VGRP(7)]");
  // The stream's root says it has no sibling, and that must not cut the node off from its real
  // one.
  EXPECT_EQ(target->next, after);

  // A stream whose root has another type is refused and changes nothing.
  RewindStream(stream);
  // The node is an ARCS and the stream holds a MODL. The types have to be compared before the
  // record is read, or the node would already be altered.
  EXPECT_NE(after->ReadInto(0), 0);
  ExpectFormatError(kLinkErrHeader);
  EXPECT_EQ(Shape(after), "ARCS(2)");
  ReleaseStream(stream);
  holder->DeleteTree();
}

TEST_F(LinkStreamTest, ReadTreeAttachesTheRootToTheActiveLink) {
  TestLink* source = Make("OBJT", 9);
  const std::string bytes = WriteBytes(source, kStreamLSBFirst);
  int32_t stream = NewStream(kStreamMemory);
  MemHandle h = MemNewHandle(static_cast<int32_t>(bytes.size()));
  std::memcpy(MemHandleDref(h), bytes.data(), bytes.size());
  SetStreamBuffer(stream, h);
  SetInputStream(stream);
  // The node the call is made on is not the target. With no active link the new root stays loose
  // and the caller must delete it.
  Link* loose = source->ReadTree(0);
  ASSERT_NE(loose, nullptr);
  EXPECT_EQ(loose->parent, nullptr);
  TestLink* model = Make("MODL", 0);
  model->Activate();
  RewindStream(stream);
  Link* attached = source->ReadTree(0);
  ASSERT_NE(attached, nullptr);
  EXPECT_EQ(attached->parent, model);
  ReleaseStream(stream);
  loose->DeleteTree();
  // Takes the attached root with it, so that one needs no delete of its own, unlike the loose one.
  model->DeleteTree();
  source->DeleteTree();
}

TEST_F(LinkStreamTest, NamesTravelInEveryLanguageWithTheLanguageTable) {
  SetLanguageNames({"English", "Deutsch"});
  SetAllLanguagesIO(1);
  TestLink* root = Make("OBJT", 1, "Objects");
  // SetName writes in the current language, so the second name needs this switch; language 0 is
  // restored before writing.
  SetCurLanguage(1);
  root->SetName("Objekte");
  SetCurLanguage(0);
  const std::string bytes = WriteBytes(root, kStreamLSBFirst);
  root->DeleteTree();
  // After the header: the table of two names.
  EXPECT_EQ(bytes.substr(12, 4), std::string("\2\0\0\0", 4));
  // A string is its length in four bytes and then its characters, with no terminator: 4 + 7 = 11
  // bytes for English.
  EXPECT_EQ(bytes.substr(16, 11), std::string("\7\0\0\0English", 11));

  Link* read = ReadBytes(bytes);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(GetStreamLanguageCount(), 2);
  EXPECT_STREQ(read->names.Text(0), "Objects");
  EXPECT_STREQ(read->names.Text(1), "Objekte");
  EXPECT_EQ(WriteBytes(read, kStreamLSBFirst), bytes);
  read->DeleteTree();

  // A table that claims more names than the stream holds is refused before any node.
  std::string huge = bytes.substr(0, 12) + std::string("\x40\x42\x0F\0", 4) + bytes.substr(16);
  // The count was replaced by 40 42 0F 00, low byte first, which is 1000000 names. The reader must
  // fail on it instead of relying on the number.
  EXPECT_EQ(ReadBytes(huge), nullptr);
  ExpectFormatError(kLinkErrHeader);
}

// A description made for more languages than the program has fails with the record
// error; the program's language names and a node read into stay as they were.
TEST_F(LinkStreamTest, AStreamOfMoreLanguagesThanTheProgramHasIsNotRead) {
  SetLanguageNames({"English", "Deutsch", "Francais"});
  SetAllLanguagesIO(1);
  TestLink* root = Make("OBJT", 1, "Objects");
  const std::string bytes = WriteBytes(root, kStreamLSBFirst);
  root->DeleteTree();

  // Now the program has two languages and the stream three, so the stream's table does not fit.
  SetLanguageNames({"Anglais", "Allemand"});
  EXPECT_EQ(ReadBytes(bytes), nullptr);
  ExpectFormatError(kLinkErrNode);
  EXPECT_EQ(GetLanguageCount(), 2);
  EXPECT_STREQ(GetLanguageNameAt(0), "Anglais");
  EXPECT_STREQ(GetLanguageNameAt(1), "Allemand");

  TestLink* old = Make("OBJT", 1, "Old");
  int32_t stream = NewStream(kStreamMemory);
  MemHandle h = MemNewHandle(static_cast<int32_t>(bytes.size()));
  std::memcpy(MemHandleDref(h), bytes.data(), bytes.size());
  SetStreamBuffer(stream, h);
  int32_t previous = SetInputStream(stream);
  // Reading into an existing node meets the same refusal. The checks below show that neither its
  // name nor its child list was touched.
  EXPECT_NE(old->ReadInto(0), 0);
  SetInputStream(previous);
  ReleaseStream(stream);
  ExpectFormatError(kLinkErrNode);
  EXPECT_STREQ(old->names.Text(0), "Old");
  EXPECT_EQ(CountNodeChildren(old), 0);
  old->DeleteTree();
}

// The refresh hook runs before every node, and a flag it switches on counts from
// that very node: the trace flag is asked again node after node.
TEST_F(LinkStreamTest, ATraceFlagSwitchedBetweenNodesCountsAtTheNextNode) {
  static int calls;
  // The static survives a repeated run of the test, so it is set to zero here.
  calls = 0;
  std::vector<std::string> lines;
  SetTraceSink(
      [](const char* line, int32_t length, void* out) {
        static_cast<std::vector<std::string>*>(out)->emplace_back(line, static_cast<size_t>(length));
      },
      &lines);
  const int32_t previous = SetTraceFlag(kLinkTraceFlag, 0);
  InitTrace(kTraceWindow);
  SetLinkTraceRefreshHook([] {
    // Turns tracing on during the third call. That is LINE(3:a) in preorder, so nodes 3 to 9 are
    // traced, seven lines in all.
    if (++calls == 3) SetTraceFlag(kLinkTraceFlag, 1);
  });
  TestLink* root = SampleTree();
  Link* read = ReadBytes(WriteBytes(root, kStreamLSBFirst));
  // The cleanup stands before the first ASSERT: a failed one leaves the function, and the sink
  // would keep pointing at the local vector.
  SetLinkTraceRefreshHook(nullptr);
  QuitTrace();
  SetTraceFlag(kLinkTraceFlag, previous);
  SetTraceSink(nullptr, nullptr);
  ASSERT_NE(read, nullptr);
  // The tree was written with the hook in place too, so nine calls for nine nodes show that
  // writing does not run it.
  EXPECT_EQ(calls, 9);
  std::vector<std::string> nodes;
  for (const std::string& l : lines)
    if (l.find("ReadLinkNode: theSig = ") != std::string::npos) nodes.push_back(l);
  ASSERT_EQ(nodes.size(), 7u) << "the third node and those after it";
  EXPECT_NE(nodes[0].find("theSig = LINE"), std::string::npos) << nodes[0];
  EXPECT_NE(nodes[0].find("Name = a"), std::string::npos) << nodes[0];
  read->DeleteTree();
  root->DeleteTree();
}

TEST_F(LinkStreamTest, TheHeaderReadIsTraced) {
  std::vector<std::string> lines;
  SetTraceSink(
      [](const char* line, int32_t length, void* out) {
        static_cast<std::vector<std::string>*>(out)->emplace_back(line, static_cast<size_t>(length));
      },
      &lines);
  int32_t previous = SetTraceFlag(kLinkTraceFlag, 1);
  InitTrace(kTraceWindow);
  TestLink* root = Make("LINE", 1, "Axis");
  Link* read = ReadBytes(WriteBytes(root, kStreamLSBFirst));
  QuitTrace();
  SetTraceFlag(kLinkTraceFlag, previous);
  SetTraceSink(nullptr, nullptr);
  ASSERT_NE(read, nullptr);
  // Joined into one text so that a failed check prints the complete trace.
  std::string all;
  for (const std::string& l : lines) all += l + "\n";
  EXPECT_NE(all.find("HRead header = LDMP, version = 8458, platform = WINS"), std::string::npos) << all;
  // The text stops in front of the pointer, whose value differs from run to run.
  EXPECT_NE(all.find("ReadLinkNode: theSig = LINE, ptr = "), std::string::npos) << all;
  EXPECT_NE(all.find(", Name = Axis"), std::string::npos) << all;
  read->DeleteTree();
  root->DeleteTree();
}

}  // namespace
