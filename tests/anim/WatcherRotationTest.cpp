// A watcher turns towards its target; an object whose rotation is keyed over time
// cannot also be one.
#include "anim/Behaviour.h"
#include "model/ModelErrors.h"
#include "model/views/WatchLinks.h"
#include "tests/anim/AnimTestSupport.h"

namespace {

// The target stands off at x = 5, so a watcher has a direction to turn to and a wrongly accepted
// link could show in its matrix.
class WatcherRotationTest : public AnimTest {
 protected:
  void SetUp() override {
    AnimTest::SetUp();
    model = NewModel();
    SetCurrentModel(model);
    camera = NewMover(model->objectRoot, "camera");
    target = NewMover(model->objectRoot, "target");
    Pos(target)[0] = 5;
  }
  void TearDown() override {
    // Links are reset while the base fixture has not yet torn down the animation and its objects.
    ResetWatchLinks();
    AnimTest::TearDown();
  }
  static int32_t ModelErrorCode() {
    // Code 0 stands for no pending error, so a test compares one number whether or not ErrGet
    // found a record.
    ErrRecord record{};
    return ErrGet(kErrModel, &record) == 0 ? 0 : record.code;
  }
  CGModel* model = nullptr;
  Mover* camera = nullptr;
  Mover* target = nullptr;
};

TEST_F(WatcherRotationTest, AnObjectWithARotationTrackIsRefusedAsWatcher) {
  // Another track does not stand in the way.
  Track* level = GetOrMakeBehaviour(camera)->MakeTrack(kAttrKind, kAttrLevel, -1);
  const double one = 1.0;
  level->AddKey(0.0, &one);
  CreateWatchLink(camera, target);
  EXPECT_EQ(ModelErrorCode(), 0);
  EXPECT_EQ(ObjIsWatcher(camera), 1);
  CreateWatchLink(camera, model->objectRoot);  // object number 0: stop watching
  EXPECT_EQ(ObjIsWatcher(camera), 0);

  Track* spin = GetOrMakeBehaviour(camera)->MakeTrack(kAttrKind, kAttrSpin, -1);
  // The keys differ, 0 and 90 at times 0 and 2, so the rotation really changes over time.
  const double a[3] = {0, 0, 0}, b[3] = {0, 0, 90};
  spin->AddKey(0.0, a);
  spin->AddKey(2.0, b);
  // Copied before the refused call; all 16 numbers are compared byte for byte, so even a tiny turn
  // would fail.
  double before[16];
  std::memcpy(before, camera->localMatrix, sizeof before);
  CreateWatchLink(camera, target);
  EXPECT_EQ(ModelErrorCode(), kModelErrWatcherRotates);
  ResetErrorHandler(kErrModel);
  EXPECT_EQ(ObjIsWatcher(camera), 0);
  EXPECT_TRUE(model->heldSections.watchLinks.empty());
  EXPECT_EQ(std::memcmp(before, camera->localMatrix, sizeof before), 0) << "nothing turned";
}

}  // namespace
