// Playback on the test clock: a step is shown only once a preview frame has passed,
// and the range ends playback (play once), wraps (loop) or turns (back and forth).
#include <cmath>

#include "core/GlobVars.h"
#include "model/views/WatchLinks.h"
#include "platform/korvath/Mat.h"
#include "tests/anim/AnimTestSupport.h"

namespace {

class PlaybackTest : public AnimTest {
 protected:
  void SetUp() override {
    AnimTest::SetUp();
    WinReset();
    model = NewModel();
    SetCurrentModel(model);
    box = NewMover(model->objectRoot, "box");
    Track* t = GetOrMakeBehaviour(box)->MakeTrack(kAttrKind, kAttrLevel, -1);
    for (auto [time, v] : {std::pair{0.0, 0.0}, std::pair{1.0, 10.0}}) t->AddKey(time, &v);
    Base()->SetPreviewFPS(10);
  }
  void TearDown() override {
    ResetWatchLinks();
    ResetPlayback();
    WinReset();
    AnimTest::TearDown();
  }
  // Idle passes with the clock moving `ms` before each; the times the steps showed
  // (the level is ten times the time).
  std::vector<double> Run(int32_t passes, DWORD ms) {
    std::vector<double> shown;
    for (int32_t i = 0; i < passes; ++i) {
      WinTestAdvanceClock(ms);
      if (PlaybackIdleStep() != 0) shown.push_back(box->level / 10);
    }
    return shown;
  }
  CGModel* model = nullptr;
  Mover* box = nullptr;
};

TEST_F(PlaybackTest, AStepWaitsForItsFrameAndPlayOnceStopsAtTheEnd) {
  SetGlobalTime(0.7, 0);
  StartPlayback();
  EXPECT_EQ(AnimatedObjectCount(), 1);
  // 100 ms a frame: passes 40 ms apart show a step every third pass.
  const std::vector<double> shown = Run(12, 40);
  ASSERT_EQ(shown.size(), 4u);
  EXPECT_NEAR(shown[0], 0.7, 1e-9);
  EXPECT_NEAR(shown[1], 0.8, 1e-9);
  EXPECT_NEAR(shown[2], 0.9, 1e-9);
  // The step that lands exactly on the end keeps playing; the next one stops there.
  EXPECT_NEAR(shown[3], 1.0, 1e-9);
  EXPECT_EQ(GetAnimPlaying(), 0);
  EXPECT_EQ(GetGlobalTime(), 1.0);
  EXPECT_EQ(AnimatedObjectCount(), -1);
  EXPECT_NEAR(box->level, 10.0, 1e-9);
  EXPECT_EQ(Run(5, 200), std::vector<double>{});
}

TEST_F(PlaybackTest, PlaybackStopsOnRequest) {
  StartPlayback();
  Run(3, 100);
  StopPlayback();
  const double stoppedAt = GetGlobalTime();
  EXPECT_EQ(Run(3, 100), std::vector<double>{});
  EXPECT_EQ(GetGlobalTime(), stoppedAt);
  EXPECT_EQ(AnimatedObjectCount(), -1);
  EXPECT_NEAR(stoppedAt, 0.3, 1e-12);
}

TEST_F(PlaybackTest, LoopAndBackAndForthKeepPlayingInsideTheRange) {
  Base()->SetEnd(0.3);
  Base()->SetPlaybackMode(kPlayLoop);
  SetGlobalTime(0.1, 0);
  StartPlayback();
  std::vector<double> shown = Run(6, 100);
  const std::vector<double> loop = {0.1, 0.2, 0.3, 0.0, 0.1, 0.2};
  ASSERT_EQ(shown.size(), loop.size());
  for (size_t i = 0; i < loop.size(); ++i) EXPECT_NEAR(shown[i], loop[i], 1e-9) << i;
  StopPlayback();
  Run(1, 100);

  Base()->SetPlaybackMode(kPlayPingPong);
  SetGlobalTime(-1.0, 0);  // before the start: moved to it, going forward
  StartPlayback();
  shown = Run(8, 100);
  const std::vector<double> pingPong = {0.0, 0.1, 0.2, 0.3, 0.2, 0.1, 0.0, 0.1};
  ASSERT_EQ(shown.size(), pingPong.size());
  for (size_t i = 0; i < pingPong.size(); ++i) EXPECT_NEAR(shown[i], pingPong[i], 1e-9) << i;
  EXPECT_EQ(GetAnimPlaying(), 1);
}

TEST_F(PlaybackTest, AStepWithThePlayingFlagClearDoesNothing) {
  SetGlobalTime(0.5, 0);
  BeginAnimPlayback();
  DisplayAnimation();
  EXPECT_EQ(GetGlobalTime(), 0.5);
  EndAnimPlayback();
  // Without an end time the latest key ends the range.
  Base()->SetEnd(0.0);
  SetGlobalTime(0.95, 0);
  StartPlayback();
  Run(3, 100);
  EXPECT_EQ(GetGlobalTime(), 1.0);
  EXPECT_EQ(GetAnimPlaying(), 0);
}

// The cosine between the watcher's -z axis and the way to the target.
double Facing(const CGObj* watcher, const CGObj* target) {
  double w[16], t[16];
  ComputeWorldMatrix(watcher, w);
  ComputeWorldMatrix(target, t);
  const double to[3] = {t[12] - w[12], t[13] - w[13], t[14] - w[14]};
  const double dir[3] = {-w[8], -w[9], -w[10]};
  const double n = std::sqrt(to[0] * to[0] + to[1] * to[1] + to[2] * to[2]);
  const double m = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
  return (dir[0] * to[0] + dir[1] * to[1] + dir[2] * to[2]) / (n * m);
}

// An object that watches a keyed object turns to it whenever the time changes: set
// directly and step by step in playback.
TEST_F(PlaybackTest, AWatcherFollowsTheObjectItWatchesAsTimeChanges) {
  Track* path = GetOrMakeBehaviour(box)->MakeTrack(kAttrKind, kAttrPosition, -1);
  const double from[3] = {0, 0, -10}, to[3] = {10, 0, -10};
  path->AddKey(0.0, from);
  path->AddKey(1.0, to);
  Mover* eye = NewMover(model->objectRoot, "eye");
  SetGlobalTime(0.0, 0);
  CreateWatchLink(eye, box);
  ASSERT_EQ(WatchLinkCount(), 1);
  EXPECT_NEAR(Facing(eye, box), 1.0, 1e-9);

  SetGlobalTime(1.0, 0);
  EXPECT_NEAR(Pos(box)[0], 10.0, 1e-9);
  EXPECT_NEAR(Facing(eye, box), 1.0, 1e-9) << "the watcher did not turn with the time";

  // Played from the start: every step leaves the watcher facing the box, and the
  // watcher is among the objects each step moves.
  SetGlobalTime(0.0, 0);
  StartPlayback();
  EXPECT_EQ(AnimatedObjectCount(), 2);
  for (int32_t i = 0; i < 6; ++i) {
    WinTestAdvanceClock(100);
    if (PlaybackIdleStep() == 0) continue;
    EXPECT_NEAR(Facing(eye, box), 1.0, 1e-9) << "step " << i << " at " << GetGlobalTime();
  }
  EXPECT_GT(Pos(box)[0], 3.0);
  StopPlayback();
  PlaybackIdleStep();
}

}  // namespace
