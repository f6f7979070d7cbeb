// Behaviours and the current time: which behaviours a time change concerns, the
// objects they move, and documents with animated objects written and read back.
#include "core/BlockPool.h"
#include "platform/korvath/Memory.h"
#include "tests/anim/AnimTestSupport.h"

namespace {

class BehaviourTest : public AnimTest {
 protected:
  // A model with a moving parent, its still child, a level-animated object and a
  // plain one; keys at 0 and 2 s (and 4 s for the level).
  CGModel* Animated() {
    CGModel* model = NewModel();
    parent = NewMover(model->objectRoot, "parent");
    child = NewMover(parent, "child");
    dimmer = NewMover(model->objectRoot, "dimmer");
    plain = NewMover(model->objectRoot, "plain");
    Pos(plain)[0] = 9;
    Behaviour* b = GetOrMakeBehaviour(parent);
    Track* path = b->MakeTrack(kAttrKind, kAttrPosition, -1);
    const double p[3][3] = {{0, 0, 0}, {1, 0, 0}, {4, 0, 0}};
    for (int i = 0; i < 3; ++i) path->AddKey(i, p[i]);
    Track* level = GetOrMakeBehaviour(dimmer)->MakeTrack(kAttrKind, kAttrLevel, -1);
    for (auto [t, v] : {std::pair{0.0, 0.0}, std::pair{4.0, 10.0}}) level->AddKey(t, &v);
    level->SetEaseSpan(0, 1, 50, 50, 0);
    return model;
  }
  Mover* parent = nullptr;
  Mover* child = nullptr;
  Mover* dimmer = nullptr;
  Mover* plain = nullptr;
};

TEST_F(BehaviourTest, SettingTheTimeMovesEachAnimatedObject) {
  CGModel* model = Animated();
  // Worked by hand: the path of TrackTest; the level eased 50 % each way over 4 s
  // has timing controls 0, 0, 0.25, 0.5 up to 2 s and 0.5, 0.75, 1, 1 after, so at
  // 0.5 s it is 10 * (3 * 0.75 * 0.25^2 * 0.25 + 0.25^3 * 0.5).
  struct Row {
    double time, x, level;
  } rows[] = {{0.5, 0.3125, 0.4296875}, {1.0, 1.0, 1.5625}, {1.5, 2.3125, 3.1640625}, {2.0, 4.0, 5.0},
              {3.0, 4.0, 8.4375},       {-1.0, 0.0, 0.0}};
  for (const Row& r : rows) {
    SetGlobalTime(r.time, 0);
    EXPECT_EQ(GetGlobalTime(), r.time);
    EXPECT_NEAR(Pos(parent)[0], r.x, 1e-6) << r.time;
    EXPECT_NEAR(dimmer->level, r.level, 1e-9) << r.time;
    EXPECT_EQ(Pos(child)[0], 0.0);
    EXPECT_EQ(Pos(plain)[0], 9.0);
  }
  // Applying a time does not key what it changes.
  EXPECT_EQ(GetOrMakeBehaviour(parent)->GetTrack(1)->GetKeyCount(), 3);
  EXPECT_EQ(plain->GetBehavior(), nullptr);
  EXPECT_EQ(Base()->GetLatest(), 4.0);
  (void)model;
}

TEST_F(BehaviourTest, ATimeChangeConcernsOnlyBehavioursWhoseKeysItTouches) {
  NewModel();
  Mover* obj = NewMover(nullptr, "loose");
  Behaviour* b = GetOrMakeBehaviour(obj);
  EXPECT_EQ(b->NeedsUpdateAt(7.0), 1);  // new
  b->EvaluateTracks(2.0);
  EXPECT_EQ(b->NeedsUpdateAt(2.0), 0);
  Track* t = b->MakeTrack(kAttrKind, kAttrLevel, -1);
  for (auto [time, v] : {std::pair{1.0, 1.0}, std::pair{3.0, 3.0}}) t->AddKey(time, &v);
  struct Case {
    double last, time;
    int32_t needs;
  } cases[] = {{0.0, 0.5, 0}, {0.0, 1.5, 1}, {4.0, 5.0, 0}, {4.0, 2.0, 1}, {0.0, 4.0, 1}};
  for (const Case& c : cases) {
    b->EvaluateTracks(c.last);
    EXPECT_EQ(b->NeedsUpdateAt(c.time), c.needs) << c.last << " to " << c.time;
  }
  double first = 0, last = 0;
  b->GetTimeRange(&first, &last);
  EXPECT_EQ(first, 1.0);
  EXPECT_EQ(last, 3.0);
  b->DeleteTrackAt(1);
  b->GetTimeRange(&first, &last);
  EXPECT_EQ(first, 1e8);
  EXPECT_EQ(last, -1e8);
  obj->DeleteTree();
}

TEST_F(BehaviourTest, TracksAreFoundByAttributeAndPoint) {
  NewModel();
  Mover* obj = NewMover(nullptr, "loose");
  Behaviour* b = GetOrMakeBehaviour(obj);
  Track* whole = b->MakeTrack(kAttrKind, kAttrLevel, -1);
  Track* second = b->MakeTrack(kAttrKind, kAttrLevel, 2);
  int32_t index = 0;
  EXPECT_EQ(b->FindTrack(kAttrKind, kAttrLevel, -1, &index), whole);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(b->FindTrack(kAttrKind, kAttrLevel, 2, &index), second);
  EXPECT_EQ(index, 2);
  EXPECT_EQ(b->FindTrack(kAttrKind, kAttrPosition, -1, &index), nullptr);
  EXPECT_EQ(index, 3);
  // The class of a track follows the attribute's type; types no track holds give
  // none.
  EXPECT_EQ(b->MakeTrack(kAttrKind, kAttrTint, -1)->GetTag(), kTagColorTrack);
  EXPECT_EQ(b->MakeTrack(kAttrKind, kAttrPosition, -1)->GetTag(), kTagCoordTrack);
  EXPECT_EQ(b->MakeTrack(kAttrKind, 4444, -1), nullptr);
  EXPECT_EQ(b->MakeTrack(kAttrKind, kAttrSpin, -1)->GetTag(), kTagOrientTrack);
  EXPECT_EQ(b->MakeTrack(kAttrKind, kAttrFrame, -1), nullptr);
  obj->DeleteTree();
}

TEST_F(BehaviourTest, AnAnimatedDocumentReadsBackByteForByte) {
  CGModel* source = Animated();
  CGTimeBase* base = Base();
  base->SetEnd(2.0);
  base->SetFPS(25);
  base->SetPreviewFPS(12);
  base->SetPlaybackMode(kPlayPingPong);
  SetGlobalTime(1.5, 0);
  EnsureCurrentLayer(source);  // as a read document has it
  const std::string first = Save(source);
  CGModel* copy = NewModel();
  SetCurrentModel(copy);
  Load(copy, first);
  ASSERT_EQ(ErrGet(kErrViews), 0);
  const std::string second = Save(copy);
  ASSERT_EQ(second.size(), first.size());
  EXPECT_TRUE(second == first);
  CGTimeBase* read = TimeBaseOf(copy);
  EXPECT_EQ(read->GetCurrent(), 1.5);
  EXPECT_EQ(read->GetEnd(), 2.0);
  EXPECT_EQ(read->GetFPS(), 25);
  EXPECT_EQ(read->GetPreviewFPS(), 12);
  EXPECT_EQ(read->GetPlaybackMode(), kPlayPingPong);
  // The objects read move as the originals did.
  SetCurrentModel(copy);
  auto* p = static_cast<Mover*>(copy->objectRoot->firstChild);
  auto* d = static_cast<Mover*>(p->next);
  SetGlobalTime(0.5, 0);
  EXPECT_NEAR(Pos(p)[0], 0.3125, 1e-6);
  EXPECT_NEAR(d->level, 0.4296875, 1e-9);
  // A model that never read a time base writes the stored defaults.
  CGModel* fresh = NewModel();
  const std::string defaults = Written([&] { return TimeBaseOf(fresh)->Write(); });
  QuitAnimation();
  EXPECT_EQ(Written([&] { return DefaultModelSectionOps(kSectionTimeBase)->write(NewModel()); }), defaults);
  StartAnimation();
}

TEST_F(BehaviourTest, ARecordWithATrackKindNotInTheProgramIsRefused) {
  CGModel* source = Animated();
  std::string bytes = Save(source);
  // The first track tag in the document becomes a tag no track class has.
  const std::string coord = "CKRT";  // TRKC as a little-endian long
  const size_t at = bytes.find(coord);
  ASSERT_NE(at, std::string::npos);
  bytes.replace(at, 4, "XKRT");
  CGModel* copy = NewModel();
  Mover* kept = NewMover(copy->objectRoot, "kept");
  Load(copy, bytes);
  EXPECT_EQ(AnimErrorCode(), kAnimErrBadRecord);
  // The open model is untouched.
  EXPECT_EQ(copy->objectRoot->firstChild, kept);
  ResetErrorHandler(kErrViews);
  ResetErrorHandler(kErrModel);
}

TEST_F(BehaviourTest, EveryDamagedDocumentGivesBackWhatItsReadMade) {
  CGModel* source = Animated();
  Base()->SetEnd(2.0);
  auto* light = static_cast<CGLink*>(CreateByTag(kTagLight));
  light->Attach(source->lightGroup, kAttachLast);
  auto* view = static_cast<CGLink*>(CreateByTag(kTagView));
  view->Attach(source->viewGroup, kAttachLast);
  const std::string good = Save(source);
  // Every cut, and a byte changed every few bytes: each read stops somewhere else
  // (in the time base, a behaviour, a track, a fixed view's record, a section).
  std::vector<std::string> damaged;
  for (size_t cut = 0; cut < good.size(); ++cut) damaged.push_back(good.substr(0, cut));
  for (size_t at = 0; at < good.size(); at += 5) {
    damaged.push_back(good);
    damaged.back()[at] = static_cast<char>(damaged.back()[at] ^ 0x41);
  }
  damaged.push_back(good);
  auto readAndDelete = [](const std::string& bytes) {
    auto* model = CObject::New<CGModel>();
    ASSERT_EQ(model->InitModel(), 0);
    Load(model, bytes);
    for (int32_t c = 1; c < kErrClassCount; ++c) ResetErrorHandler(c);
    model->Delete();
  };
  readAndDelete(good);  // what the first read makes for good
  const int32_t livePtrs = MemGetStats().livePtrs;
  for (size_t i = 0; i < damaged.size(); ++i) {
    readAndDelete(damaged[i]);
    const BulkBlockStats stats = GetBulkBlockStats();
    ASSERT_EQ(stats.liveBlocks, 0) << "input " << i << " of " << damaged[i].size() << " bytes";
    ASSERT_EQ(stats.chunks, 0) << "input " << i;
    ASSERT_EQ(MemGetStats().livePtrs, livePtrs) << "input " << i;
  }
  // The objects of a good read come from the pool and go with their model.
  auto* model = CObject::New<CGModel>();
  ASSERT_EQ(model->InitModel(), 0);
  Load(model, good);
  ASSERT_EQ(ErrGet(kErrModel), 0);
  EXPECT_GT(GetBulkBlockStats().liveBlocks, 0);
  model->Delete();
  EXPECT_EQ(GetBulkBlockStats().liveBlocks, 0);
  EXPECT_EQ(GetBulkBlockStats().chunks, 0);
  EXPECT_EQ(MemGetStats().livePtrs, livePtrs);
}

}  // namespace
