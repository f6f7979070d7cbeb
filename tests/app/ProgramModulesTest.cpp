// The started program with its module table: animation starts with the global
// time, and playback shows its frames on the main loop's clock.
#include <algorithm>
#include <iterator>

#include "anim/AnimationModule.h"
#include "anim/Behaviour.h"
#include "anim/CGTimeBase.h"
#include "anim/Playback.h"
#include "anim/Track.h"
#include "app/ModuleSeams.h"
#include "program/ProgramModules.h"
#include "app/StartupLog.h"
#include "core/AnimationServices.h"
#include "core/GlobVars.h"
#include "model/document/CGModel.h"
#include "model/objects/CGObj.h"
#include "model/services/CameraViewHooks.h"
#include "model/editing/UndoRecords.h"
#include "core/ObjectFactory.h"
#include "model/editing/CWorkPlane.h"
#include "model/services/SnapTargets.h"
#include "surfaces/CGrid.h"
#include "surfaces/patches/CPatchSurf.h"
#include "surfaces/implicit/CImplicitSurf.h"
#include "surfaces/particles/CParticleSys.h"
#include "platform/win/WinTest.h"
#include "script/Intrprt.h"
#include "tests/app/AppTestSupport.h"

namespace {

// An object whose only attribute is a level.
class Lamp : public CGObj {
 public:
  TypeTag GetTag() const override { return MakeTag("LINE"); }
  CObject* Clone() const override { return CloneObjAs(*this); }
  // Accepts whichever attribute is addressed and reads the value as one double, so after a frame
  // the level holds what the track last delivered. A track with another value type would be
  // misread here.
  int32_t SetAttribute(const int32_t*, const void* value, int32_t) override {
    level = *static_cast<const double*>(value);
    return 1;
  }
  // Lies outside the keyed range 0 to 10, so a lamp that playback never reached is easy to tell
  // from one set to its first key.
  double level = -1;
};

class ProgramModulesTest : public StartedProgramTest {
 protected:
  void TearDown() override {
    // Runs before the base fixture shuts down: the seams, the global time and the animation state
    // would otherwise carry over into the next test.
    SetModuleSeams(nullptr);
    ResetGlobalTime();
    QuitAnimation();
    StartedProgramTest::TearDown();
  }
  // A current model with a lamp keyed 0 at 0 s and 10 at 1 s, playing at 10 frames
  // a second up to 0.3 s.
  static Lamp* AnimatedModel(CGModel** model) {
    *model = CObject::New<CGModel>();
    EXPECT_EQ((*model)->InitModel(), 0);
    // Comes before CurrentTimeBase below, which takes no model and so depends on what is current
    // at the time of the call. The caller deletes the model.
    SetCurrentModel(*model);
    auto* lamp = CObject::New<Lamp>();
    lamp->Init();
    lamp->Attach((*model)->objectRoot, kAttachLast);
    Track* t = MakeTrackByTag(kTagTrack);
    t->InitTrack(15, 3001, -1);
    // AddKey takes the value by address; v is a double, the type that Lamp::SetAttribute reads
    // back.
    for (auto [time, v] : {std::pair{0.0, 0.0}, std::pair{1.0, 10.0}}) t->AddKey(time, &v);
    GetOrMakeBehaviour(lamp)->AddTrack(t);
    CGTimeBase* base = CurrentTimeBase();
    // The end lies before the second key, so playback stops partway through the ramp. At 10 frames
    // a second the frames fall at 0, 0.1, 0.2 and 0.3 s.
    base->SetEnd(0.3);
    base->SetPreviewFPS(10);
    return lamp;
  }
};

TEST_F(ProgramModulesTest, PlaybackRunsOnTheMainLoopUntilTheEndOrAStop) {
  // The table has to be in place before Run, because the modules join during the program's
  // start-up.
  InstallProgramModules();
  EXPECT_EQ(Run("",
                [](Applicat* app) {
                  const auto& steps = StartupSteps();
                  EXPECT_NE(std::find(steps.begin(), steps.end(), "global time"), steps.end());
                  EXPECT_NE(GetAnimationServices(), nullptr);
                  EXPECT_NE(GetDocTimeBaseOps(), nullptr);
                  CGModel* model = nullptr;
                  Lamp* lamp = AnimatedModel(&model);
                  int32_t code = 0;
                  // The interface's scripts reach the time base through the words.
                  for (auto [rate, fps] : {std::pair{29.97, 29}, std::pair{0.5, 29}, std::pair{25.0, 25}}) {
                    // The word takes its argument from the interpreter's stack, so the push comes
                    // first. The rate is cut to a whole number: 29.97 gives 29, the refused 0.5
                    // leaves that 29 standing, and 25.0 gives 25.
                    IntrprtPushReal(rate);
                    IntrprtRunWord(IntrprtFindWord("SetFPS"));
                    EXPECT_EQ(CurrentTimeBase()->GetFPS(), fps) << rate;
                    // A rate below one frame a second is refused with script error 11.
                    EXPECT_EQ(IntrprtErrorPending(), rate < 1.0) << rate;
                    // Clears the error left by the refused rate, so the check for the next rate
                    // starts from a clean state.
                    IntrprtClearError();
                  }
                  for (const char* word : {"GetGlobalTime", "SetGlobalTime", "BeginAnimPlayback", "DisplayAnimation",
                                           "EndAnimPlayback", "GetBaseAnimTime", "SetPlaybackMode"})
                    EXPECT_NE(IntrprtFindWord(word), 0u) << word;
                  // To the end: a frame every 100 ms of the loop's clock.
                  StartPlayback();
                  int32_t passes = 0;
                  // The limit of 100 passes turns a playback that never ends into a failed check
                  // instead of a hang. Each pass advances the clock 50 ms, half a frame: with the
                  // first frame at 50 ms, the fourth is due at 350 ms, in the seventh pass.
                  for (; passes < 100 && GetAnimPlaying() != 0; ++passes) {
                    WinTestAdvanceClock(50);
                    app->RunLoopPass(&code);
                  }
                  EXPECT_EQ(GetAnimPlaying(), 0);
                  EXPECT_GE(passes, 7);  // four frames 100 ms apart need 300 ms of the clock
                  EXPECT_EQ(GetGlobalTime(), 0.3);
                  // The level runs from 0 to 10 over one second, so at 0.3 s it is 3.0; this shows
                  // that the last frame reached the object and not just the clock.
                  EXPECT_DOUBLE_EQ(lamp->level, 3.0);
                  // On request: the flag clears and the next pass ends playback.
                  SetGlobalTime(0.0, 0);
                  // Starts from the rewound time. Without the rewind the time would still be 0.3,
                  // the end, and there would be nothing left to interrupt.
                  StartPlayback();
                  // Two passes of 100 ms bring playback past the first frame but not to the end,
                  // which the checks on the stopped time rely on.
                  for (int32_t i = 0; i < 2; ++i) {
                    WinTestAdvanceClock(100);
                    app->RunLoopPass(&code);
                  }
                  StopPlayback();
                  const double stopped = GetGlobalTime();
                  // These 400 ms are longer than the whole animation, so a playback that was still
                  // running would visibly move the time.
                  for (int32_t i = 0; i < 4; ++i) {
                    WinTestAdvanceClock(100);
                    app->RunLoopPass(&code);
                  }
                  EXPECT_GT(stopped, 0.0);
                  EXPECT_LT(stopped, 0.3);
                  EXPECT_EQ(GetGlobalTime(), stopped);
                  EXPECT_EQ(AnimatedObjectCount(), -1);
                  model->Delete();
                  // Queues the quit message first, so RunLoop returns once it meets it; its exit
                  // code 0 is what Run hands to the comparison.
                  PostQuitMessage(0);
                  return app->RunLoop();
                }),
            0);
}

TEST_F(ProgramModulesTest, TheUndoRecordsReachTracksSurfacesAndControlPointsInTheStartedProgram) {
  // The fixture installed the program's table as main does: the tracks' and the
  // control points' entries come with it.
  const TrackPathOps* tracks = GetTrackPathOps();
  const ControlPointOps* points = GetControlPointOps();
  ASSERT_NE(tracks, nullptr);
  ASSERT_NE(points, nullptr);
  // Collects the entries so that one loop checks them all; the index in a failure message names
  // the missing one, for example 4 for removeTrack.
  const bool filled[] = {tracks->findTrack != nullptr,    tracks->shownPath != nullptr,
                         tracks->setShownPath != nullptr, tracks->trackOwner != nullptr,
                         tracks->removeTrack != nullptr,  tracks->addTrack != nullptr,
                         tracks->deleteTrack != nullptr,  tracks->reattachTrackPaths != nullptr,
                         points->insert != nullptr,       points->remove != nullptr};
  for (size_t i = 0; i < std::size(filled); ++i) EXPECT_TRUE(filled[i]) << i;
  // The surfaces' fields and texture spaces come with the surface objects, which the
  // started program brings in, and go with its quit.
  EXPECT_EQ(Run("",
                [](Applicat* app) {
                  const TextureSpaceOps* texture = GetTextureSpaceOps();
                  const SurfaceUndoOps* surfaces = GetSurfaceUndoOps();
                  EXPECT_NE(texture, nullptr);
                  EXPECT_NE(surfaces, nullptr);
                  // EXPECT_NE carries on after a failure, and ASSERT_NE cannot be used in a lambda
                  // that returns a value, so the pointers are tested again before use.
                  if (texture != nullptr && surfaces != nullptr) {
                    const bool entries[] = {texture->exchange != nullptr,       surfaces->flags != nullptr,
                                            surfaces->settings != nullptr,      surfaces->rebuild != nullptr,
                                            surfaces->transferCache != nullptr, surfaces->polygonData != nullptr,
                                            surfaces->detachTrim != nullptr,    surfaces->attachTrim != nullptr};
                    for (size_t i = 0; i < std::size(entries); ++i) EXPECT_TRUE(entries[i]) << i;
                  }
                  PostQuitMessage(0);
                  return app->RunLoop();
                }),
            0);
  // The quit clears these two tables, while the track and control point tables stay until
  // RemoveProgramModules.
  EXPECT_EQ(GetTextureSpaceOps(), nullptr);
  EXPECT_EQ(GetSurfaceUndoOps(), nullptr);
  RemoveProgramModules();
  EXPECT_EQ(GetTrackPathOps(), nullptr);
  EXPECT_EQ(GetControlPointOps(), nullptr);
  // Puts back the table that the fixture had installed, so tear-down finds the state it expects.
  InstallProgramModules();
}

TEST_F(ProgramModulesTest, ViewsReachTheirCameraObjectsInTheStartedProgram) {
  InstallProgramModules();
  EXPECT_EQ(Run("",
                [](Applicat* app) {
                  const CameraViewOps* ops = GetCameraViewOps();
                  EXPECT_NE(ops, nullptr);
                  if (ops != nullptr) {
                    EXPECT_NE(ops->syncCameraFromView, nullptr);
                    EXPECT_NE(ops->findOrMakeCamera, nullptr);
                    EXPECT_NE(ops->setCameraEyeDistance, nullptr);
                  }
                  PostQuitMessage(0);
                  return app->RunLoop();
                }),
            0);
  EXPECT_EQ(GetCameraViewOps(), nullptr) << "the program's quit takes the entries away";
}

// The surface objects are made by the factory, the snap knows surfaces and grids, and
// a document's ground plane gets its grid; the quit takes them away again.
TEST_F(ProgramModulesTest, SurfaceObjectsJoinTheStartedProgram) {
  InstallProgramModules();
  EXPECT_EQ(Run("",
                [](Applicat* app) {
                  for (TypeTag tag : {kTagGrid, kTagPatchSurf}) {
                    // The caller owns the new object and deletes it at once; only its class
                    // matters here.
                    CObject* o = CreateByTag(tag);
                    EXPECT_NE(AsSurface(o), nullptr) << tag;
                    if (o != nullptr) o->Delete();
                  }
                  const SnapObjectOps* ops = GetSnapObjectOps();
                  EXPECT_NE(ops, nullptr);
                  if (ops != nullptr) {
                    EXPECT_NE(ops->isCurve, nullptr);
                    EXPECT_NE(ops->isGrid, nullptr);
                    EXPECT_NE(ops->pickPoint, nullptr);
                    EXPECT_NE(ops->snapParams, nullptr);
                  }
                  auto* model = CObject::New<CGModel>();
                  EXPECT_EQ(model->InitModel(), 0);
                  // Keeps the model that was current, so it can be restored before this one is
                  // deleted and no deleted model stays current.
                  CGModel* previous = SetCurrentModel(model);
                  // Works on the current model, so the switch above has to come first. The cast
                  // also yields null for a missing ground plane, so one check covers both a wrong
                  // class and no object.
                  SetGPVis(1);
                  EXPECT_NE(dynamic_cast<CGrid*>(model->gpObject), nullptr);
                  // Must run before the previous model is restored, or it would hide that model's
                  // ground plane instead.
                  SetGPVis(0);
                  SetCurrentModel(previous);
                  model->Delete();
                  PostQuitMessage(0);
                  return app->RunLoop();
                }),
            0);
  EXPECT_EQ(NewObjectForTag(kTagGrid), nullptr) << "the program's quit takes the classes away";
}

TEST_F(ProgramModulesTest, ImplicitSurfacesAndParticleSystemsJoinTheStartedProgram) {
  InstallProgramModules();
  EXPECT_EQ(Run("",
                [](Applicat* app) {
                  for (TypeTag tag : {kTagImplicitSurf, kTagParticleSys}) {
                    CObject* o = CreateByTag(tag);
                    EXPECT_NE(AsSurface(o), nullptr) << tag;
                    if (o != nullptr) o->Delete();
                  }
                  // Profile curves reach their surface's sources.
                  const ImplicitSourceOps* ops = SetImplicitSourceOps(nullptr);
                  // The setter returns the table it replaces, which is how the installed one is
                  // read here. Until it is put back below, no table is installed.
                  EXPECT_NE(ops, nullptr);
                  if (ops != nullptr) {
                    EXPECT_NE(ops->findSource, nullptr);
                    EXPECT_NE(ops->getSourceParams, nullptr);
                    EXPECT_NE(ops->setSourceParams, nullptr);
                  }
                  // Restores the table before the loop runs, so the program quits with the entries
                  // it started with.
                  SetImplicitSourceOps(ops);
                  PostQuitMessage(0);
                  return app->RunLoop();
                }),
            0);
  EXPECT_EQ(NewObjectForTag(kTagImplicitSurf), nullptr) << "the program's quit takes the classes away";
  EXPECT_EQ(NewObjectForTag(kTagParticleSys), nullptr);
}

}  // namespace
