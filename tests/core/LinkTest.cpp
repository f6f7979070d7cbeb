/*
 * Checks what operations on a single link do to the tree around it: naming, detaching and putting
 * back, duplicating, creating children, walking, editing, clipboard transfer and undo. Most tests
 * take the shape text or the child count before and after, so an unwanted side effect shows as
 * well as a missing result. Copy puts a text line and a stream on the clipboard, and Paste builds
 * new nodes from that stream under the rules of the stream reader. Clipboard tests must install
 * the test clipboard first, and callbacks without captures hand their results back through
 * statics.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/ContainmentTable.h"
#include "core/EditorWords.h"
#include "core/Journal.h"
#include "platform/korvath/Text.h"
#include "platform/korvath/Trace.h"
#include "LinkTestSupport.h"

namespace {

class LinkTest : public LinkFixture {
 protected:
  // Tests install a string loader and an edit runner. Both are taken out here so the next test
  // starts without them, and the base version has to be called by hand because this one overrides
  // it.
  void TearDown() override {
    SetStringLoader(nullptr, nullptr);
    SetEditorWordsRunner(nullptr);
    LinkFixture::TearDown();
  }
  // OBJT(0)[LINE(1:a) ARCS(2:b)[LINE(3) LINE(4)] LINE(5:c)]
  TestLink* Objects() {
    // The one child with a subtree sits in the middle, so operations on it must cope with siblings
    // on both sides.
    TestLink* objects = Make("OBJT", 0);
    Child(objects, "LINE", 1, "a");
    TestLink* arc = Child(objects, "ARCS", 2, "b");
    Child(arc, "LINE", 3);
    Child(arc, "LINE", 4);
    Child(objects, "LINE", 5, "c");
    return objects;
  }
};

TEST_F(LinkTest, NamesKeepSixtyThreeCharactersInTheCurrentLanguage) {
  TestLink* node = Make("LINE");
  const std::string longName(100, 'n');
  node->SetName(longName.c_str());
  char buffer[kLinkNameSize];
  node->GetName(buffer);
  // 63 of the 100 characters remain; the buffer of kLinkNameSize also has to hold the terminator.
  EXPECT_EQ(std::string(buffer), longName.substr(0, 63));
  node->SetCaption("Caption");
  node->GetCaption(buffer);
  EXPECT_STREQ(buffer, "Caption");
  // Caption and name are the same text, so setting the caption replaced the long name.
  EXPECT_STREQ(node->GetNameText(), "Caption");
  SetLanguageNames({"English", "Deutsch"});
  SetCurLanguage(1);
  node->GetName(buffer);
  EXPECT_STREQ(buffer, "") << "no text in the second language yet";
  node->DeleteTree();
}

TEST_F(LinkTest, ReAttachPutsADetachedNodeBackAtItsIndex) {
  // Child indexes start at 1; the three rounds take the first, the middle and the last child.
  for (int32_t index = 1; index <= 3; ++index) {
    SCOPED_TRACE(index);
    TestLink* objects = Objects();
    auto* node = static_cast<Link*>(GetNthChild(objects, index));
    const std::string before = Shape(objects);
    TNode* oldParent = nullptr;
    int32_t oldIndex = 0;
    node->Detach(&oldParent, &oldIndex);
    EXPECT_EQ(oldParent, objects);
    EXPECT_EQ(oldIndex, index);
    EXPECT_EQ(node->GetLastParent(), objects);
    // Uses the parent and index that Detach remembered in the node itself, not the two values
    // returned above.
    ReAttach(node);
    EXPECT_EQ(Shape(objects), before);
    EXPECT_EQ(node->GetLastParent(), nullptr) << "attaching forgets the remembered place";
    ReAttach(node);  // already attached: nothing changes
    EXPECT_EQ(Shape(objects), before);
    objects->DeleteTree();
  }
}

TEST_F(LinkTest, ReAttachDoesNothingAfterAnAttachOrWhenTheParentIsGone) {
  TestLink* objects = Objects();
  TestLink* other = Make("OBJT", 9);
  auto* node = static_cast<Link*>(objects->firstChild);
  node->Detach(nullptr, nullptr);
  node->Attach(other, 1);
  node->Detach(nullptr, nullptr);
  // The remembered parent is that of the latest detach, so the earlier place under the first tree
  // is forgotten.
  EXPECT_EQ(node->GetLastParent(), other);
  node->Attach(other, 1);
  other->DeleteTree();  // takes the node with it

  Link* orphan = static_cast<Link*>(objects->firstChild);
  orphan->Detach(nullptr, nullptr);
  // Deleted while the detached node still remembers it as its parent. The memory must be cleared,
  // or the next ReAttach would follow a dead pointer.
  objects->DeleteTree();
  EXPECT_EQ(orphan->GetLastParent(), nullptr) << "a deleted parent is never followed";
  ReAttach(orphan);
  EXPECT_EQ(orphan->parent, nullptr);
  // Still loose after the failed ReAttach, so it needs a delete of its own.
  orphan->DeleteTree();
}

TEST_F(LinkTest, AMisusedReAttachIsTraced) {
  std::vector<std::string> lines;
  SetTraceSink(
      [](const char* line, int32_t length, void* out) {
        static_cast<std::vector<std::string>*>(out)->emplace_back(line, static_cast<size_t>(length));
      },
      &lines);
  int32_t previous = SetTraceFlag(kLinkTraceFlag, 1);
  InitTrace(kTraceWindow);
  TestLink* node = Make("LINE");
  // The node was never detached and has no place to return to. The call leaves it alone and writes
  // one trace line.
  ReAttach(node);
  QuitTrace();
  SetTraceFlag(kLinkTraceFlag, previous);
  SetTraceSink(nullptr, nullptr);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("Invalid ReAttach, this = "), std::string::npos);
  EXPECT_NE(lines[0].find(", lastParent = 00000000"), std::string::npos);
  node->DeleteTree();
}

TEST_F(LinkTest, DuplicatePutsADeepCopyRightBehindTheNode) {
  TestLink* objects = Objects();
  auto* arc = static_cast<Link*>(GetNthChild(objects, 2));
  Link* copy = arc->Duplicate();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(Shape(objects), "OBJT(0)[LINE(1:a) ARCS(2:b)[LINE(3) LINE(4)] ARCS(2:b)[LINE(3) LINE(4)] LINE(5:c)]");
  // The original stays at index 2, the copy takes 3 and LINE(5:c) moves on to 4.
  EXPECT_EQ(GetNodeIndex(copy), 3);
  copy->SetName("copy");
  char name[kLinkNameSize];
  arc->GetName(name);
  EXPECT_STREQ(name, "b") << "the copy has names of its own";

  Link* rootCopy = objects->Duplicate();
  ASSERT_NE(rootCopy, nullptr);
  // A root has no sibling list to join, so its copy comes back loose and the caller must delete
  // it.
  EXPECT_EQ(rootCopy->parent, nullptr);
  EXPECT_EQ(Shape(rootCopy), Shape(objects));
  rootCopy->DeleteTree();
  objects->DeleteTree();
}

TEST_F(LinkTest, NewChildMakesOnlyWhatTheContainmentTableAllows) {
  TestLink* objects = Objects();
  const struct {
    const char* tag;
    // VIEW fails on the containment table and GRID on the missing constructor; both end in a null
    // result and an unchanged tree.
    bool made;
  } cases[] = {{"LINE", true}, {"AXIS", true}, {"VIEW", false}, {"GRID", false /* no constructor */}, {"????", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    Link* child = objects->NewChild(SignatureToTag(c.tag), 2);
    EXPECT_EQ(child != nullptr, c.made);
    if (child != nullptr) {
      EXPECT_EQ(child->parent, objects);
      EXPECT_EQ(GetNodeIndex(child), 2);
      // Takes the new child out again, so the next case and the final count start from three
      // children.
      child->Remove();
    }
  }
  EXPECT_EQ(CountNodeChildren(objects), 3);
  objects->DeleteTree();
}

TEST_F(LinkTest, ForEachVisitsTheSubtreeInPreorder) {
  TestLink* objects = Objects();
  static std::vector<int32_t> seen;
  seen.clear();
  // The second argument is passed through to the callback: 100 is added to the values 0 to 5.
  objects->ForEach([](Link* node, int32_t value) { seen.push_back(static_cast<TestLink*>(node)->value + value); },
                   100);
  EXPECT_EQ(seen, (std::vector<int32_t>{100, 101, 102, 103, 104, 105}));
  seen.clear();
  // Starts at ARCS(2), which has a sibling behind it. A walk that followed the start node's own
  // next link would also report 5.
  static_cast<Link*>(GetNthChild(objects, 2))->ForEach([](Link* node, int32_t) {
    seen.push_back(static_cast<TestLink*>(node)->value);
  }, 0);
  EXPECT_EQ(seen, (std::vector<int32_t>{2, 3, 4})) << "the walk stays inside the subtree";
  objects->DeleteTree();
}

TEST_F(LinkTest, EditRunsTheEditWordsOfTheTagAndActivatesAGraphLink) {
  static std::string word;
  word.clear();
  TestLink* node = Make("LINE");
  // Without a runner the call must not activate the node either.
  node->Edit();  // no interpreter: nothing runs
  EXPECT_EQ(GetActiveLink(), nullptr);
  SetEditorWordsRunner([](const char* w, CObject*) -> int32_t {
    word = w;
    return 1;
  });
  node->Edit();
  // The word is the text Edit followed by the four characters of the tag.
  EXPECT_EQ(word, "EditLINE");
  EXPECT_EQ(GetActiveLink(), node) << "LINE is a graph link";
  node->DeleteTree();
  EXPECT_EQ(GetActiveLink(), nullptr) << "a deleted active link is gone";
}

TEST_F(LinkTest, CopyTextIsTagDisplayNameAndName) {
  static std::string display;
  SetStringLoader(
      [](int32_t, char* buffer, int32_t size, void*) -> int32_t {
        // Leaves room for the terminator: with a size of 10 at most 9 characters are copied.
        int32_t n = std::min(static_cast<int32_t>(display.size()), size - 1);
        std::memcpy(buffer, display.data(), static_cast<size_t>(n));
        buffer[n] = '\0';
        return n;
      },
      nullptr);
  // The limit is 253 characters before CR LF. LINE and its colon take 5, so 200 + 47 needs 5 + 200
  // + 1 + 47 = 253 and fits. With 48 it would be 254, and the name goes with its colon instead of
  // being cut. A display text of 250 makes 255 and loses two characters.
  const struct {
    size_t displayLength;
    size_t nameLength;
    bool withName;
    size_t lineLength;  // without CR LF
  } cases[] = {
      {4, 4, true, 5 + 4 + 1 + 4},       {200, 47, true, 253},  // 5 + 200 + 47 = 252: kept
      {200, 48, false, 205},                                     // 253: the name is left out
      {250, 10, false, 253},                                     // the display part is cut to 253
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.displayLength * 1000 + c.nameLength);
    display = std::string(c.displayLength, 'd');
    TestLink* node = Make("LINE", 0, std::string(c.nameLength, 'n').c_str());
    char line[kLinkTextSize + 4];
    int32_t length = BuildLinkCopyText(node, line);
    std::string expected = "LINE:" + display;
    if (c.withName) expected += ":" + std::string(c.nameLength, 'n');
    // The cut affects just the last row, 255 to 253; the other expected lines already have their
    // final length.
    expected = expected.substr(0, c.lineLength) + "\r\n";
    EXPECT_EQ(std::string(line, static_cast<size_t>(length)), expected);
    // The returned length counts CR LF but not the terminator that follows them.
    EXPECT_EQ(line[length], '\0');
    node->DeleteTree();
  }
}

TEST_F(LinkTest, CopyThenPasteGivesAClone) {
  InstallClipboard();
  TestLink* objects = Objects();
  auto* arc = static_cast<Link*>(GetNthChild(objects, 2));
  const std::string before = Shape(objects);
  ASSERT_EQ(arc->Copy(), 0);
  EXPECT_EQ(Shape(objects), before) << "the node keeps its siblings";
  EXPECT_FALSE(clipboard.open);
  // Ten bytes: nine characters and the terminating zero. No string loader is installed, so nothing
  // stands between the two colons.
  EXPECT_EQ(clipboard.Bytes(kClipFormatText), std::string("ARCS::b\r\n", 10));
  EXPECT_EQ(clipboard.Bytes(kTestClipFormat).substr(0, 4), "LDMP");
  EXPECT_EQ(ClipboardContentTag(), MakeTag("ARCS"));

  TestLink* target = Make("OBJT", 7);
  Link* pasted = target->Paste();
  ASSERT_NE(pasted, nullptr);
  EXPECT_EQ(pasted->parent, target);
  EXPECT_EQ(Shape(target), "OBJT(7)[ARCS(2:b)[LINE(3) LINE(4)]]");
  EXPECT_EQ(static_cast<TestLink*>(pasted)->readMode, 1) << "the clipboard form is mode 1";

  // Without a target the active link receives it; without either nothing happens.
  EXPECT_EQ(PasteFromClipboard(nullptr), nullptr);
  objects->Activate();
  Link* second = PasteFromClipboard(nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->parent, objects);
  // The active link had three children and the paste appends. It is the second paste from one
  // copy, so pasting does not use up the clipboard.
  EXPECT_EQ(GetNodeIndex(second), 4);
  objects->DeleteTree();
  target->DeleteTree();
}

TEST_F(LinkTest, CutRemovesTheSubtreeAndPasteBringsItBack) {
  InstallClipboard();
  TestLink* objects = Objects();
  auto* arc = static_cast<Link*>(GetNthChild(objects, 2));
  ASSERT_EQ(arc->Cut(), 0);
  EXPECT_EQ(Shape(objects), "OBJT(0)[LINE(1:a) LINE(5:c)]");
  ASSERT_NE(objects->Paste(), nullptr);
  // The subtree comes back at the end and not at its old index 2, because Paste appends.
  EXPECT_EQ(Shape(objects), "OBJT(0)[LINE(1:a) LINE(5:c) ARCS(2:b)[LINE(3) LINE(4)]]");
  objects->DeleteTree();
}

TEST_F(LinkTest, ACutThatCannotCopyKeepsTheNode) {
  TestLink* objects = Objects();
  auto* arc = static_cast<Link*>(GetNthChild(objects, 2));
  // Cut has to copy first and remove the node once that has succeeded, or a failure here would
  // lose it.
  EXPECT_NE(arc->Cut(), 0) << "no clipboard installed";
  EXPECT_EQ(CountNodeChildren(objects), 3);
  InstallClipboard();
  // The helper does not check containment, so a VIEW can be placed under OBJT for this test.
  TestLink* camera = Child(objects, "VIEW", 8);
  camera->camera = 1;
  EXPECT_NE(camera->Cut(), 0) << "a camera view is not copied";
  ResetErrorHandler(kErrViews);
  EXPECT_EQ(camera->parent, objects);
  EXPECT_TRUE(clipboard.data.empty()) << "a failed copy leaves the clipboard untouched";
  EXPECT_EQ(ClipboardContentTag(), kTagEnd);
  objects->DeleteTree();
}

TEST_F(LinkTest, PastingARefusedTypeIsRefused) {
  InstallClipboard();
  TestLink* view = Make("VIEW", 3);
  ASSERT_EQ(view->Copy(), 0);
  TestLink* objects = Objects();
  const std::string before = Shape(objects);
  // The same stream is legal by itself but not under OBJT. The refusal leaves the target as it
  // was, and the clipboard still serves the VGRP below.
  EXPECT_EQ(objects->Paste(), nullptr);
  ErrRecord record;
  EXPECT_EQ(ErrGet(kErrStreamFormat, &record), kSevError);
  EXPECT_EQ(record.code, kLinkErrNode);
  EXPECT_EQ(Shape(objects), before);
  TestLink* views = Make("VGRP", 4);
  EXPECT_NE(views->Paste(), nullptr);
  views->DeleteTree();
  objects->DeleteTree();
  view->DeleteTree();
}

TEST_F(LinkTest, DamagedClipboardDataPastesNothing) {
  InstallClipboard();
  TestLink* objects = Objects();
  ASSERT_EQ(static_cast<Link*>(objects->firstChild)->Copy(), 0);
  const std::string good = clipboard.Bytes(kTestClipFormat);
  // The lengths stand for no data, a cut inside the magic, a cut behind the 12 header bytes inside
  // the first node, and a stream short of its last byte.
  for (size_t length : {size_t{0}, size_t{3}, size_t{20}, good.size() - 1}) {
    SCOPED_TRACE(length);
    MemHandle h = MemGlobalAlloc(0x42, static_cast<int32_t>(length));
    std::memcpy(MemHandleDref(h), good.data(), length);
    // The old block is freed before its entry is overwritten, otherwise nothing would refer to it
    // any more.
    MemGlobalFree(clipboard.data[kTestClipFormat]);
    clipboard.data[kTestClipFormat] = h;
    EXPECT_EQ(objects->Paste(), nullptr);
    // Paste is all or nothing: incomplete data must not leave a part of it under the target.
    EXPECT_EQ(CountNodeChildren(objects), 3);
    ResetErrorHandler(kErrStreamFormat);
    ResetErrorHandler(kErrStreamIO);
  }
  // A text shorter than a tag answers no tag.
  MemHandle shortText = MemGlobalAlloc(0x42, 2);
  MemGlobalFree(clipboard.data[kClipFormatText]);
  clipboard.data[kClipFormatText] = shortText;
  // A tag needs four bytes and the block has two, so the length must be checked before the tag is
  // read.
  EXPECT_EQ(ClipboardContentTag(), kTagEnd);
  objects->DeleteTree();
}

TEST_F(LinkTest, AnUndoSnapshotSwapsTheNodesOwnRecord) {
  Journal* journal = NewJournal(kJournalCapacity);
  ASSERT_NE(journal, nullptr);
  SetJournal("LinkTest", journal);
  TestLink* node = Make("LINE", 5, "kept");
  Child(node, "LINE", 6);
  // Has to come before the change, because it stores the record as it is now, with the value 5.
  ASSERT_EQ(node->SaveUndoSnapshot(0, 7), 0);
  int32_t kind = -1;
  EXPECT_EQ(GetLastUndoStep(journal, &kind), node);
  EXPECT_EQ(kind, 2) << "a kind outside 0..3 becomes 2";
  node->value = 9;
  // Undo exchanges node and snapshot: the node gets 5 back and the journal keeps 9, which the redo
  // then returns.
  UndoStep(journal);
  EXPECT_EQ(node->value, 5);
  RedoStep(journal);
  EXPECT_EQ(node->value, 9);
  EXPECT_EQ(CountNodeChildren(node), 1) << "children are not part of the snapshot";
  ClearJournal(journal);
  // Unregistered before the delete, so the snapshot attempt below finds no journal rather than a
  // deleted one.
  SetJournal("LinkTest", nullptr);
  journal->Delete();

  EXPECT_NE(node->SaveUndoSnapshot(0, 1), 0) << "no journal";
  ErrRecord record;
  EXPECT_EQ(ErrGet(kErrStreamFormat, &record), kSevError);
  EXPECT_EQ(record.code, kLinkErrSnapshot);
  node->DeleteTree();
}

}  // namespace
