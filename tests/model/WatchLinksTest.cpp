// Watch links: turning a watcher towards its target with its roll kept, the order in
// which links are turned, cycles refused, undo, and the dropped links of objects
// that are gone.
#include <cmath>

#include "core/CNamedList.h"
#include "core/Journal.h"
#include "core/NamedObject.h"
#include "core/Notify.h"
#include "model/editing/CGSelect.h"
#include "model/views/WatchLinks.h"
#include "platform/korvath/Mat.h"
#include "tests/model/ModelOwnersSupport.h"

namespace {

class WatchLinksTest : public ModelOwnersTest {
 protected:
  void TearDown() override {
    ResetWatchLinks();
    ModelOwnersTest::TearDown();
  }
  static void Place(CGObj* o, double x, double y, double z) {
    MatIdent(4, o->localMatrix);
    o->localMatrix[12] = x;
    o->localMatrix[13] = y;
    o->localMatrix[14] = z;
  }
  // The world direction of the object's -z axis and the world point it sits on.
  static void Aim(const CGObj* o, double* dir, double* at) {
    double w[16];
    ComputeWorldMatrix(o, w);
    for (int k = 0; k < 3; ++k) {
      dir[k] = -w[8 + k];
      at[k] = w[12 + k];
    }
  }
  // The cosine between the object's -z axis and the way to the target's origin.
  static double Facing(const CGObj* watcher, const CGObj* target) {
    double dir[3], at[3], t[16];
    Aim(watcher, dir, at);
    ComputeWorldMatrix(target, t);
    double to[3] = {t[12] - at[0], t[13] - at[1], t[14] - at[2]};
    const double n = std::sqrt(to[0] * to[0] + to[1] * to[1] + to[2] * to[2]);
    const double m = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
    return (dir[0] * to[0] + dir[1] * to[1] + dir[2] * to[2]) / (n * m);
  }
  WatchLinkList& Links() { return model->heldSections.watchLinks; }
};

TEST_F(WatchLinksTest, AWatcherTurnsToItsTargetAndKeepsItsRoll) {
  CGObj* camera = Add(model->objectRoot, "camera");
  CGObj* ahead = Add(model->objectRoot, "ahead");
  Place(camera, 0, 0, 0);
  Place(ahead, 0, 0, -10);
  CreateWatchLink(camera, ahead);
  ASSERT_EQ(Links().size(), 1u);
  double identity[16];
  MatIdent(4, identity);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(camera->localMatrix[i], identity[i]) << "already aims: no turn";

  // A target straight behind: half a turn about y, up stays up.
  Place(ahead, 0, 0, 10);
  UpdateWatchLinks();
  const double half[16] = {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1};
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(camera->localMatrix[i], half[i], 1e-9) << i;

  // Anywhere else: the -z axis points at the target and +y stays on the up side.
  Place(ahead, 3, 4, -2);
  UpdateWatchLinks();
  EXPECT_NEAR(Facing(camera, ahead), 1.0, 1e-9);
  EXPECT_GT(camera->localMatrix[5], 0.0) << "the camera's y axis keeps pointing up";
  // No roll: the x axis stays level.
  EXPECT_NEAR(camera->localMatrix[1], 0.0, 1e-9);
}

TEST_F(WatchLinksTest, ALinkWhoseTargetHangsBelowAnotherWatcherTurnsAfterIt) {
  // A watches T, which hangs below B; B watches X. Whatever the list's order, B
  // turns first, so that A aims at where T ends up.
  for (bool aFirst : {true, false}) {
    SCOPED_TRACE(aFirst);
    CGObj* a = Add(model->objectRoot, "A");
    CGObj* b = Add(model->objectRoot, "B");
    CGObj* t = Add(b, "T");
    CGObj* x = Add(model->objectRoot, "X");
    Place(a, -5, 0, 0);
    Place(b, 5, 0, 0);
    Place(t, 0, 0, -3);  // in front of B
    Place(x, 5, 6, 0);   // B looks up at it
    WatchLink la = InitWatchLink(a, t), lb = InitWatchLink(b, x);
    Links() = aFirst ? WatchLinkList{la, lb} : WatchLinkList{lb, la};
    UpdateWatchLinks();
    EXPECT_EQ(ModelErrorCode(), 0);
    EXPECT_NEAR(Facing(b, x), 1.0, 1e-9);
    EXPECT_NEAR(Facing(a, t), 1.0, 1e-9);
    Links().clear();
    for (CGObj* o : {a, x, b}) o->DeleteTree();
  }
}

TEST_F(WatchLinksTest, CyclesAreRefused) {
  CGObj* a = Add(model->objectRoot, "A");
  CGObj* ca = Add(a, "child of A");
  CGObj* b = Add(model->objectRoot, "B");
  CGObj* cb = Add(b, "child of B");
  Place(a, -5, 0, 0);
  Place(b, 5, 0, 0);
  Place(ca, 0, 1, 0);
  Place(cb, 0, 1, 0);

  // Read from a document: A watches B's child and B watches A's child. Neither can
  // go first: error 28, and the later link is taken off.
  Links() = {InitWatchLink(a, cb), InitWatchLink(b, ca)};
  UpdateWatchLinks();
  EXPECT_EQ(ModelErrorCode(), kModelErrWatchCycle);
  ResetErrorHandler(kErrModel);
  ASSERT_EQ(Links().size(), 1u);
  EXPECT_EQ(Links().front().Watcher(), a);
  EXPECT_EQ(DetachedWatchLinks().size(), 1u);

  // Making the second link again: refused, the new link dropped, no undo step.
  ClearJournal(journal);
  CreateWatchLink(b, ca);
  EXPECT_EQ(ModelErrorCode(), kModelErrWatchCycle);
  ResetErrorHandler(kErrModel);
  ASSERT_EQ(Links().size(), 1u);
  EXPECT_EQ(Links().front().Watcher(), a);
  EXPECT_FALSE(CanUndo());

  // With no other links, watching one's own child is a cycle too.
  Links().clear();
  CreateWatchLink(a, ca);
  EXPECT_EQ(ModelErrorCode(), kModelErrWatchCycle);
  EXPECT_TRUE(Links().empty());
  EXPECT_EQ(WatchesSubtree(a, b), 0);
}

TEST_F(WatchLinksTest, MakingALinkIsOneUndoStepAndObjectNumberZeroStopsWatching) {
  CGObj* camera = Add(model->objectRoot, "camera");
  CGObj* cube = Add(model->objectRoot, "cube");
  Place(camera, 0, 0, 0);
  Place(cube, 4, 0, 0);
  double before[16];
  std::memcpy(before, camera->localMatrix, sizeof before);
  CreateWatchLink(camera, cube);
  ASSERT_EQ(Links().size(), 1u);
  EXPECT_EQ(ObjIsWatcher(camera), 1);
  EXPECT_EQ(ObjIsWatcher(cube), 0);
  EXPECT_NEAR(Facing(camera, cube), 1.0, 1e-9);
  double turned[16];
  std::memcpy(turned, camera->localMatrix, sizeof turned);

  UndoStep(journal);
  EXPECT_TRUE(Links().empty());
  for (int i = 0; i < 16; ++i) EXPECT_EQ(camera->localMatrix[i], before[i]);
  RedoStep(journal);
  ASSERT_EQ(Links().size(), 1u);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(camera->localMatrix[i], turned[i]);
  EXPECT_EQ(WatchLinkCount(), 1);
  EXPECT_EQ(WatchesSubtree(camera, cube), 1);

  // Asking to watch the object numbered 0 takes the camera's link off.
  CGObj* zero = Add(model->objectRoot, "zero");
  zero->objNumber = 0;
  BuildWatchList();
  CreateWatchLink(camera, zero);
  EXPECT_TRUE(Links().empty());
  EXPECT_EQ(WatchList()->Count(), 0) << "its item leaves the open watch list";
  // Closing the watch list without committing brings detached links back.
  DisposeWatchList(0);
  EXPECT_EQ(Links().size(), 1u);
  EXPECT_EQ(WatchList(), nullptr);
  BuildWatchList();
  RemoveWatchLinksOf(cube);
  DisposeWatchList(1);
  EXPECT_TRUE(Links().empty());
  EXPECT_TRUE(DetachedWatchLinks().empty());
  // Without an open list, closing does nothing.
  CreateWatchLink(camera, cube);
  CreateWatchLink(camera, zero);
  DisposeWatchList(0);
  EXPECT_TRUE(Links().empty());
}

TEST_F(WatchLinksTest, TheWatchListNamesTheLinksInOrderAndDetachedLinksComeBackUnlessCommitted) {
  CGObj* cube = Add(model->objectRoot, "cube");
  CGObj* one = Add(model->objectRoot, "one");
  CGObj* two = Add(model->objectRoot, "two");
  CGObj* away = Add(model->objectRoot, "away");
  Place(cube, 4, 0, 0);
  Place(one, 0, 4, 0);
  Place(two, 0, -4, 0);
  Links() = {InitWatchLink(one, cube), InitWatchLink(two, cube), InitWatchLink(away, cube)};
  away->Detach(nullptr, nullptr);
  BuildWatchList();
  CNamedList* list = WatchList();
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->Count(), 2) << "a link out of the tree is not listed";
  char name[kNamedObjectNameSize];
  list->GetNameAt(1, name);
  EXPECT_STREQ(name, "one -> cube");
  list->GetNameAt(2, name);
  EXPECT_STREQ(name, "two -> cube");
  const int16_t variable = list->variable;
  ASSERT_GE(variable, 0);
  EXPECT_EQ(*static_cast<CObject**>(GetNoteData(notify, variable)), list) << "published";

  // Picking the second item selects exactly its two objects.
  model->selection->AddObj(one, 1);
  list->SelectAt(2);
  EXPECT_STREQ(WatchNameNoteText(), "two -> cube");
  EXPECT_NE(two->objFlags & kObjSelected, 0);
  EXPECT_NE(cube->objFlags & kObjSelected, 0);
  EXPECT_EQ(one->objFlags & kObjSelected, 0);

  DetachWatchLink();
  EXPECT_EQ(list->Count(), 1);
  EXPECT_EQ(list->GetCurrent(1), nullptr);
  EXPECT_EQ(WatchLinkCount(), 1);
  EXPECT_EQ(ObjIsWatcher(two), 0);
  DisposeWatchList(0);
  EXPECT_EQ(WatchLinkCount(), 2) << "put back";
  EXPECT_EQ(Links().front().Watcher(), two) << "at the head of the list";
  EXPECT_EQ(*static_cast<CObject**>(GetNoteData(notify, variable)), nullptr) << "the closed list is unpublished";

  BuildWatchList();
  WatchList()->SelectAt(1);
  DetachWatchLink();
  DisposeWatchList(1);
  EXPECT_EQ(WatchLinkCount(), 1) << "committed: the detached link is gone";
  EXPECT_TRUE(DetachedWatchLinks().empty());
  away->Delete();
}

TEST_F(WatchLinksTest, LinksOfObjectsThatAreGoneAreDroppedAndDetachedOnesAreNotWritten) {
  CGObj* camera = Add(model->objectRoot, "camera");
  CGObj* cube = Add(model->objectRoot, "cube");
  CGObj* ball = Add(model->objectRoot, "ball");
  Place(cube, 4, 0, 0);
  Place(ball, 0, 4, 0);
  Links() = {InitWatchLink(camera, cube), InitWatchLink(ball, cube)};
  // A detached watcher: its link stays, is not counted, not written.
  TNode* parent = nullptr;
  int32_t index = 0;
  ball->Detach(&parent, &index);
  EXPECT_EQ(WatchLinkCount(), 1);
  const std::string bytes = Written([&] { return WriteWatchLinks(model); });
  int32_t count = 0;
  std::memcpy(&count, bytes.data(), 4);
  EXPECT_EQ(count, 1);
  UpdateWatchLinks();
  EXPECT_EQ(Links().size(), 2u);
  EXPECT_NE(Links().back().flags & kWatchInactive, 0);
  // Gone for good: the link goes at the next evaluation.
  ball->Delete();
  UpdateWatchLinks();
  EXPECT_EQ(Links().size(), 1u);
  EXPECT_EQ(ModelErrorCode(), 0);
}

}  // namespace
