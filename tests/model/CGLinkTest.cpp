// Graph links: flags over subtrees and siblings, the gGeoLink announcements, the
// editing verbs with their undo steps and the rollback of a failed edit, reference
// ids, and the class description in the data dictionary.

#include <string>
#include <vector>

#include "ModelTestSupport.h"
#include "core/BlockUndo.h"
#include "core/Journal.h"
#include "model/ModelErrors.h"
#include "script/DDClass.h"
#include "script/DDEntry.h"
#include "tests/platform/korvath/StreamBytes.h"

namespace {

// Graph nodes of a tag that may hold its own kind, so whole trees go through streams.
constexpr TypeTag kNode = MakeTag("PLIN");

class CGLinkTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    Register(kNode, &MakeTestGraph<kNode>);
  }
  // root [a [a1] b [b1] c]
  TestGraph* Tree() {
    TestGraph* root = Graph(kNode, nullptr, "root");
    roots.push_back(root);
    a = Graph(kNode, root, "a");
    a1 = Graph(kNode, a, "a1");
    b = Graph(kNode, root, "b");
    b1 = Graph(kNode, b, "b1");
    c = Graph(kNode, root, "c");
    return root;
  }
  TestGraph *a = nullptr, *a1 = nullptr, *b = nullptr, *b1 = nullptr, *c = nullptr;
};

TEST_F(CGLinkTest, FlagsTreeReachesLaterSiblingsAndTheirSubtrees) {
  TestGraph* root = Tree();
  b->SetLinkFlagsTree(kLinkConstruction, 1);
  EXPECT_EQ(a->linkFlags | a1->linkFlags | root->linkFlags, 0);
  for (CGLink* n : {static_cast<CGLink*>(b), static_cast<CGLink*>(b1), static_cast<CGLink*>(c)})
    EXPECT_EQ(n->linkFlags, kLinkConstruction);
  c->SetLinkFlagsTree(kLinkConstruction, 0);
  EXPECT_EQ(c->linkFlags, 0);
  EXPECT_EQ(b->linkFlags, kLinkConstruction);  // the last child reaches only itself
}

TEST_F(CGLinkTest, AnnouncementsOfAttachDetachActivateAndRename) {
  TestGraph* root = Tree();
  recorder->seen.clear();
  TNode* oldParent = nullptr;
  int32_t index = 0;
  b->Detach(&oldParent, &index);
  EXPECT_EQ(oldParent, root);
  EXPECT_EQ(index, 2);
  ASSERT_EQ(recorder->seen.size(), 1u);
  EXPECT_EQ(recorder->seen[0], std::make_pair(static_cast<CObject*>(nullptr), kNoteGone));  // no model
  b->Attach(root, 2);
  EXPECT_EQ(recorder->seen.back(), std::make_pair(static_cast<CObject*>(b), kNoteAttached));

  MakeModel();
  recorder->seen.clear();
  b->Detach(nullptr, nullptr);
  ASSERT_EQ(recorder->seen.size(), 1u);
  EXPECT_EQ(recorder->seen[0], std::make_pair(gFake->self, kNoteAttached));  // the model, not the node
  ReAttach(b);

  recorder->seen.clear();
  a->Activate();
  a->Activate();  // already the one announced
  EXPECT_EQ(recorder->seen.size(), 1u);
  a->SetCaption("renamed");
  EXPECT_EQ(recorder->seen.back(), std::make_pair(static_cast<CObject*>(a), kNoteRenamed));
}

TEST_F(CGLinkTest, FixedNodeIsNeitherDetachedNorRemoved) {
  TestGraph* root = Tree();
  b->linkFlags |= kLinkFixed;
  b->Detach(nullptr, nullptr);
  EXPECT_EQ(b->parent, root);
  b->Remove();
  EXPECT_EQ(b->parent, root);
  EXPECT_EQ(pBeeperCount(), 1);
  EXPECT_FALSE(CanUndo());
  b->linkFlags = 0;
}

TEST_F(CGLinkTest, RemoveIsAnUndoStepThatOwnsTheNode) {
  TestGraph* root = Tree();
  b->Remove();
  EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"a", "c"}));
  ASSERT_TRUE(CanUndo());
  UndoStep(journal);
  EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(b->firstChild, b1);
  RedoStep(journal);
  EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"a", "c"}));
  // The journal frees the removed node with its step (the leak check would tell).
}

// The nodes of one block (an import's objects) are taken away and put back by its
// replay with one redraw at the end, and a step of its own still redraws at once.
TEST_F(CGLinkTest, ABlocksNodesRedrawTheModelOnceAReplay) {
  MakeModel();
  UndoServices services{};
  services.refreshCurrentModel = [] {
    RefreshCurrentModel();
    return true;
  };
  const UndoServices* previous = SetUndoServices(&services);
  TestGraph* root = Tree();
  BeginBlockUndo(1);
  for (TestGraph* node : {a, b, c}) AddBlockUndoStep(node, 0, ReAttachStep, DetachAgainStep, nullptr, 1, 0, 0);
  EndBlockUndo();
  gFake->refreshes = 0;
  UndoStep(journal);
  EXPECT_TRUE(ChildNames(root).empty());
  EXPECT_EQ(gFake->refreshes, 1);
  RedoStep(journal);
  EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(gFake->refreshes, 2);
  b->Remove();
  UndoStep(journal);
  EXPECT_EQ(gFake->refreshes, 4) << "the remove and its undo";
  // Without the undo services' refresh, every node redraws as it goes.
  SetUndoServices(nullptr);
  UndoStep(journal);
  EXPECT_EQ(gFake->refreshes, 7);
  SetUndoServices(previous);
}

TEST_F(CGLinkTest, RemoveWithoutJournalFreesTheNode) {
  TestGraph* root = Tree();
  SetJournal("Applicat", nullptr);
  b->Remove();
  SetJournal("Applicat", journal);
  EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"a", "c"}));
}

TEST_F(CGLinkTest, DuplicateCopiesBehindWithOwnIdsAndWithoutFixedFlags) {
  TestGraph* root = Tree();
  b->linkFlags = kLinkFixed | kLinkInternal | kLinkConstruction;  // a profile curve
  auto* copy = dynamic_cast<CGLink*>(b->Duplicate());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"a", "b", "b", "c"}));
  EXPECT_EQ(copy->linkFlags, kLinkConstruction);
  EXPECT_EQ(copy->refId, OwnRefId(copy));
  auto* copyChild = dynamic_cast<CGLink*>(copy->firstChild);
  ASSERT_NE(copyChild, nullptr);
  EXPECT_EQ(copyChild->refId, OwnRefId(copyChild));
  EXPECT_NE(copyChild->refId, b1->refId);
  UndoStep(journal);
  EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"a", "b", "c"}));
  RedoStep(journal);
  EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"a", "b", "b", "c"}));
  b->linkFlags = 0;
}

TEST_F(CGLinkTest, PasteGivesOwnIdsAndIsUndone) {
  TestGraph* root = Tree();
  b->linkFlags = kLinkFixed | kLinkInternal;
  ASSERT_EQ(b->Copy(), 0);
  b->linkFlags = 0;
  auto* pasted = dynamic_cast<CGLink*>(root->Paste());
  ASSERT_NE(pasted, nullptr);
  EXPECT_EQ(pasted->parent, root);
  EXPECT_EQ(pasted->linkFlags, 0);
  EXPECT_EQ(pasted->refId, OwnRefId(pasted));
  EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"a", "b", "c", "b"}));
  EXPECT_EQ(ChildNames(pasted), (std::vector<std::string>{"b1"}));
  UndoStep(journal);
  EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"a", "b", "c"}));
  RedoStep(journal);
  EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"a", "b", "c", "b"}));
}

// A clipboard that holds something unreadable, or a memory failure during the read:
// the edit fails with model error 7 and leaves the tree and the journal as they were.
struct FailureCase {
  const char* what;
  bool damaged;
  int32_t memoryFailureAfter;
};

class CGLinkRollbackTest : public CGLinkTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(CGLinkRollbackTest, FailedPasteRollsBack) {
  const FailureCase& f = GetParam();
  TestGraph* root = Tree();
  ASSERT_EQ(b->Copy(), 0);
  if (f.damaged) {
    std::string bytes = clipboard.Bytes(kTestClipFormat);
    bytes.resize(bytes.size() - 6);
    MemHandle h = MemGlobalAlloc(0x42, static_cast<int32_t>(bytes.size()));
    std::memcpy(MemHandleDref(h), bytes.data(), bytes.size());
    MemGlobalFree(clipboard.data[kTestClipFormat]);
    clipboard.data[kTestClipFormat] = h;
  }
  const std::vector<std::string> before = ChildNames(root);
  if (f.memoryFailureAfter >= 0) {
    MemSetTest(1);
    MemSetFailure(f.memoryFailureAfter, 0);
  }
  Link* pasted = root->Paste();
  MemSetTest(0);
  EXPECT_EQ(pasted, nullptr) << f.what;
  EXPECT_EQ(ChildNames(root), before) << f.what;
  EXPECT_FALSE(CanUndo()) << f.what;
  ErrRecord record;
  EXPECT_NE(ErrGet(kErrModel, &record), 0) << f.what;
  EXPECT_EQ(record.code, kModelErrEditFailed) << f.what;
  EXPECT_NE(ErrGet(kErrMemory), kSevFatal) << f.what;  // an out-of-memory is taken back
}

INSTANTIATE_TEST_SUITE_P(Cases, CGLinkRollbackTest,
                         ::testing::Values(FailureCase{"damaged clipboard", true, -1},
                                           FailureCase{"memory runs out taking the data", false, 0}));

TEST_F(CGLinkTest, DuplicateAsChildOnlyWhereTheClassHoldsItself) {
  CGObj* plain = Obj(MakeTag("OBJT"), nullptr, "plain");  // its row does not list OBJT
  roots.push_back(plain);
  EXPECT_EQ(plain->DuplicateAsChild(), nullptr);
  EXPECT_EQ(plain->firstChild, nullptr);
  CGObj* mesh = Obj(MakeTag("MESH"), nullptr, "mesh");
  roots.push_back(mesh);
  CGLink* copy = mesh->DuplicateAsChild();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(mesh->firstChild, copy);
}

TEST_F(CGLinkTest, RefIdsAreNumberedInTreeOrder) {
  TestGraph* root = Tree();
  EXPECT_EQ(NumberRefIdsTree(root), 7u);
  std::vector<uint32_t> ids;
  for (CGLink* n : {static_cast<CGLink*>(root), static_cast<CGLink*>(a), static_cast<CGLink*>(a1),
                    static_cast<CGLink*>(b), static_cast<CGLink*>(b1), static_cast<CGLink*>(c)})
    ids.push_back(n->refId);
  EXPECT_EQ(ids, (std::vector<uint32_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(FindGraphNodeByRefId(root, 5), b1);
  root->ResetRefIds();
  EXPECT_EQ(b1->refId, OwnRefId(b1));
}

// Reference ids numbered in tree order before each write: writing, reading and
// writing again gives the same bytes, whatever the registry ids were.
TEST_F(CGLinkTest, NumberedTreesWriteTheSameBytesAfterARead) {
  CGObj* root = Obj(MakeTag("LINE"), nullptr, "root");
  roots.push_back(root);
  Obj(MakeTag("LINE"), Obj(MakeTag("LINE"), root, "a"), "a1");
  Obj(MakeTag("LINE"), root, "b");
  auto write = [](CGObj* tree) {
    NumberRefIdsTree(tree);
    const std::string bytes = BytesWrittenBy([tree] { EXPECT_EQ(tree->WriteTree(0), 0); });
    tree->ResetRefIds();
    return bytes;
  };
  const std::string first = write(root);
  auto* read = ReadFromBytes(first, [] { return dynamic_cast<CGObj*>(ReadLinkStream(0)); });
  ASSERT_NE(read, nullptr);
  roots.push_back(read);
  EXPECT_EQ(read->refId, 1u);  // the file's ids until they are reset
  EXPECT_EQ(write(read), first);
}

TEST_F(CGLinkTest, CloneWhileMemoryErrorPendingIsRefused) {
  TestGraph* root = Tree();
  ErrRecord record{kSevFatal, kMemErrOutOfMemory, kMemErrOutOfMemory, 0, nullptr, 0};
  ErrSet(kErrMemory, &record);
  EXPECT_EQ(a->Clone(), nullptr);
  ResetErrorHandler(kErrMemory);
  (void)root;
}

TEST_F(CGLinkTest, ClassDescriptionIsFoundPerClass) {
  CGObj* plain = Obj(MakeTag("OBJT"));
  CGObj* line = Obj(MakeTag("LINE"));
  roots.push_back(plain);
  roots.push_back(line);
  EXPECT_EQ(plain->CountDictFields(), -1);  // no class dictionary
  EXPECT_EQ(plain->GetDictField(1), nullptr);

  auto* builtins = static_cast<DDEntry*>(CreateByTag(kTagDDEntry));
  roots.push_back(builtins);
  SetClassDict(builtins);
  auto* objClass = static_cast<DDClass*>(CreateByTag(kTagDDClass));
  objClass->classTag = kTagCGObj;
  InsertDictEntry(builtins, objClass);
  auto* lineClass = static_cast<DDClass*>(CreateByTag(kTagDDClass));
  lineClass->classTag = MakeTag("LINE");
  InsertDictEntry(objClass, lineClass);
  for (int32_t i = 0; i < 2; ++i) {
    auto* f = static_cast<DDEntry*>(CreateByTag(MakeTag("DREL")));
    f->key[0] = 0x7001;
    f->key[1] = 10 + i;
    f->size = 8;
    InsertDictEntry(i == 0 ? objClass : lineClass, f);
  }
  EXPECT_EQ(plain->CountDictFields(), 1);
  EXPECT_EQ(line->CountDictFields(), 2);  // its own and the inherited field
  EXPECT_EQ(plain->GetDictField(0), objClass);
  EXPECT_EQ(line->GetDictField(0), lineClass);
  // A class dictionary that goes away is not followed.
  std::erase(roots, static_cast<Link*>(builtins));
  builtins->DeleteTree();
  EXPECT_EQ(line->GetDictField(0), nullptr);
  EXPECT_EQ(line->CountDictFields(), -1);
}

}  // namespace
