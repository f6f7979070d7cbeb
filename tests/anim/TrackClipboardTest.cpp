// Tracks through the clipboard: a selected range copied as a track record with its
// text line, pasted into an object's behaviour and cut out of it, each undone and
// redone byte for byte.
#include <string>
#include <utility>
#include <vector>

#include "anim/TrackClipboard.h"
#include "core/GlobVars.h"
#include "core/Journal.h"
#include "core/LinkClipboard.h"
#include "platform/korvath/Beeper.h"
#include "platform/win/Win.h"
#include "tests/anim/AnimTestSupport.h"

namespace {

const LinkClipboardOps kClipboard{
    [](void*) -> int32_t { return OpenClipboard(0) ? 1 : 0; },
    [](void*) -> int32_t { return CloseClipboard() ? 1 : 0; },
    [](void*) -> int32_t { return EmptyClipboard() ? 1 : 0; },
    [](void*, uint32_t format, MemHandle data) -> int32_t {
      return SetClipboardData(format, static_cast<HANDLE>(data)) != 0 ? 1 : 0;
    },
    [](void*, uint32_t format) { return static_cast<MemHandle>(GetClipboardData(format)); },
    [](void*, uint32_t format) -> int32_t { return IsClipboardFormatAvailable(format) ? 1 : 0; },
    nullptr};

class TrackClipboardTest : public AnimTest {
 protected:
  void SetUp() override {
    AnimTest::SetUp();
    model = NewModel();
    SetCurrentModel(model);
    SetStraightInterpolation(true);
    SetLinkClipboardOps(&kClipboard);
    SetClipFormat("test", static_cast<uint16_t>(RegisterClipboardFormat(kPrivateClipFormatName)));
    OpenClipboard(0);
    EmptyClipboard();
    CloseClipboard();
    mover = NewMover(model->GetObjectRoot(), "mover");
    behaviour = GetOrMakeBehaviour(mover);
  }
  void TearDown() override {
    // The clipboard frees the blocks it holds.
    OpenClipboard(0);
    EmptyClipboard();
    CloseClipboard();
    SetLinkClipboardOps(nullptr);
    SetCurrentModel(nullptr);
    pBeeperReset();
    ResetErrorHandler(kErrViews);
    AnimTest::TearDown();
  }
  // A level track of the mover's behaviour, made current.
  Track* OwnLevel(std::initializer_list<std::pair<double, double>> keys) {
    Track* t = LevelTrack(keys);
    behaviour->AddTrack(t);
    behaviour->SetCurrentIndex(behaviour->GetTrackCount());
    return t;
  }
  static std::vector<std::pair<double, double>> Keys(const Track* t) {
    std::vector<std::pair<double, double>> keys;
    for (int32_t k = 0; k < t->GetKeyCount(); ++k) {
      double v = 0;
      t->ReadKeyValue(k, &v);
      keys.emplace_back(t->GetKeyTime(k), v);
    }
    return keys;
  }
  static std::string ClipboardText() {
    OpenClipboard(0);
    const MemHandle h = static_cast<MemHandle>(GetClipboardData(kClipFormatText));
    std::string text = h != 0 ? static_cast<const char*>(MemHandleDref(h)) : "";
    CloseClipboard();
    return text;
  }
  // The mover's tracks as their records write them ("" without a behaviour).
  std::string Tracks() const {
    auto* b = static_cast<Behaviour*>(mover->GetBehavior());
    if (b == nullptr) return "";
    return Written([b] { return b->Write(0); });
  }
  // Undo gives the tracks from before the edit, redo the ones after it.
  void ExpectUndoRedo(const std::string& before) {
    const std::string after = Tracks();
    EXPECT_NE(after, before);
    UndoStep(journal);
    EXPECT_TRUE(Tracks() == before) << "undo";
    RedoStep(journal);
    EXPECT_TRUE(Tracks() == after) << "redo";
  }
  CGModel* model = nullptr;
  Mover* mover = nullptr;
  Behaviour* behaviour = nullptr;
};

TEST_F(TrackClipboardTest, TheTextLineNamesTheKindAndTheObject) {
  const std::string longName(260, 'x');
  const struct {
    std::string display, name, text;
  } rows[] = {
      {"Position", "Box", "TRKC:Position:Box\r\n"},
      {"Position", "", "TRKC:Position:\r\n"},
      {longName, "Box", "TRKC:" + longName.substr(0, 248) + "\r\n"},  // cut to 253, no room for the name
      {std::string(240, 'y'), std::string(20, 'z'), "TRKC:" + std::string(240, 'y') + "\r\n"},
      {std::string(240, 'y'), "z", "TRKC:" + std::string(240, 'y') + ":z\r\n"},
  };
  for (const auto& row : rows)
    EXPECT_EQ(MakeClipText(kTagCoordTrack, row.display.c_str(), row.name.c_str()), row.text) << row.name;
}

// The range 1.5..2.5 of keys at 1, 2 and 3 s goes on the clipboard as a track of
// keys at 1.5, 2 and 2.5 s whose values lie on the first track's ramp; without a
// selection the whole track goes.
TEST_F(TrackClipboardTest, TheSelectedRangeIsCopiedAsATrack) {
  Owned t(LevelTrack({{1, 10}, {2, 20}, {3, 30}}));
  EXPECT_FALSE(ClipboardHasTrack());
  t->SetSelStartTime(1.5);
  t->SetSelEndTime(2.5);
  ASSERT_EQ(t->CopySelectionToClipboard(), 1);
  EXPECT_TRUE(ClipboardHasTrack());
  EXPECT_EQ(ClipboardProgramType(), kTagTrack);
  EXPECT_EQ(ClipboardText().substr(0, 5), "TRAK:");
  Owned range(ReadClipboardTrack());
  ASSERT_NE(range.track, nullptr);
  const auto keys = Keys(range.track);
  const std::vector<std::pair<double, double>> want{{1.5, 15}, {2, 20}, {2.5, 25}};
  ASSERT_EQ(keys.size(), want.size());
  for (size_t k = 0; k < want.size(); ++k) {
    EXPECT_NEAR(keys[k].first, want[k].first, 1e-12);
    EXPECT_NEAR(keys[k].second, want[k].second, 1e-9);
  }
  EXPECT_EQ(range->attrId, kAttrLevel);

  t->SetSelStartTime(-1.0);
  t->SetSelEndTime(-1.0);
  ASSERT_EQ(t->CopySelectionToClipboard(), 1);
  Owned whole(ReadClipboardTrack());
  ASSERT_NE(whole.track, nullptr);
  EXPECT_EQ(Keys(whole.track), Keys(t.track));
}

// Pasted at a point of the current track's selection, the clipboard's keys go in
// and the later key moves on; undo and redo give the document exactly.
TEST_F(TrackClipboardTest, APastedTrackGoesInAtTheSelectionWithUndo) {
  Owned source(LevelTrack({{10, 100}, {11, 110}, {12, 120}}));
  ASSERT_EQ(source->CopySelectionToClipboard(), 1);
  Track* t = OwnLevel({{0, 0}, {3, 30}});
  t->SetSelStartTime(1.0);
  t->SetSelEndTime(1.0);
  const std::string before = Tracks();
  behaviour->PasteTrackFromClipboard();
  Track* now = behaviour->GetCurrentTrack();
  ASSERT_NE(now, nullptr);
  EXPECT_EQ(Keys(now), (std::vector<std::pair<double, double>>{{0, 0}, {1, 10}, {2, 20}, {3, 30}, {5, 50}}));
  ExpectUndoRedo(before);
}

// A whole-track selection is replaced by the pasted track, which keeps the
// replaced track's attribute.
TEST_F(TrackClipboardTest, AWholeSelectionIsReplaced) {
  Owned source(LevelTrack({{10, 100}, {11, 110}}));
  source->SetAttribute(kAttrKind, kAttrTint);
  ASSERT_EQ(source->CopySelectionToClipboard(), 1);
  Track* t = OwnLevel({{0, 0}, {3, 30}});
  t->SetSelStartKey(0);
  t->SetSelEndKey(1);
  const std::string before = Tracks();
  behaviour->PasteTrackFromClipboard();
  ASSERT_EQ(behaviour->GetTrackCount(), 1);
  Track* now = behaviour->GetCurrentTrack();
  ASSERT_NE(now, nullptr);
  EXPECT_EQ(now->attrId, kAttrLevel);
  EXPECT_EQ(Keys(now), (std::vector<std::pair<double, double>>{{10, 100}, {11, 110}}));
  ExpectUndoRedo(before);
}

TEST_F(TrackClipboardTest, PastesThatCannotBePlacedAreRefused) {
  OwnLevel({{0, 0}, {3, 30}});
  behaviour->PasteTrackFromClipboard();  // nothing on the clipboard
  EXPECT_EQ(AnimErrorCode(), kAnimErrNoClipTrack);
  ResetErrorHandler(kErrViews);

  Owned other(MakeTrackByTag(kTagColorTrack));
  other->InitTrack(kAttrKind, kAttrTint, -1);
  const double c[2][4] = {{0, 0, 0, 1}, {1, 1, 1, 1}};
  other->AddKey(0, c[0]);
  other->AddKey(1, c[1]);
  ASSERT_EQ(other->CopySelectionToClipboard(), 1);
  const std::string before = Tracks();
  behaviour->PasteTrackFromClipboard();  // another kind than the current track
  EXPECT_EQ(AnimErrorCode(), kAnimErrPasteClass);
  EXPECT_EQ(pBeeperCount(), 1);
  EXPECT_TRUE(Tracks() == before);
}

// Cutting a partial selection leaves the rest of the track; cutting a whole track
// takes it and the emptied behaviour away. Both copy to the clipboard first and
// undo exactly.
TEST_F(TrackClipboardTest, CutsTakeTheSelectionOrTheWholeTrack) {
  Track* t = OwnLevel({{0, 0}, {1, 10}, {2, 20}, {3, 30}});
  t->SetSelStartTime(1.0);
  t->SetSelEndTime(2.0);
  const std::string before = Tracks();
  behaviour->CutSelection(1);
  EXPECT_TRUE(ClipboardHasTrack());
  Track* rest = behaviour->GetCurrentTrack();
  ASSERT_NE(rest, nullptr);
  EXPECT_EQ(Keys(rest), (std::vector<std::pair<double, double>>{{0, 0}, {1, 10}, {2, 20}}));
  ExpectUndoRedo(before);
  UndoStep(journal);

  auto* b = static_cast<Behaviour*>(mover->GetBehavior());
  ASSERT_NE(b, nullptr);
  b->SetCurrentIndex(1);
  b->GetCurrentTrack()->SetSelStartTime(-1.0);
  b->GetCurrentTrack()->SetSelEndTime(-1.0);
  const std::string full = Tracks();
  b->CutSelection(0);
  EXPECT_EQ(mover->GetBehavior(), nullptr);
  ExpectUndoRedo(full);
}

}  // namespace
