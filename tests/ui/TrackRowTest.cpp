// A score row on real tracks: its key markers and key spans, the x of a time on the
// row's scale, key selection as one run shared with the track, hit tests, and keys
// shifted and written back into the track with undo.
#include "anim/StepTrack.h"
#include "anim/TrackWords.h"
#include "core/Journal.h"
#include "platform/win/Win.h"
#include "tests/anim/AnimTestSupport.h"
#include "ui/TrackRow.h"

namespace {

// Runs a TrackRow against real tracks and reads back what it shows. Each test starts from a fresh
// model with one mover and a visible range of 0 to 10 s; Keys or a step track supplies the keys,
// SetRowTarget points the row at that track, and SpansOf and MarkerKinds collect the row's
// answers. Spans and markers count from 1 and marker 1 is the start marker, so the track's key k,
// counted from 0, is marker k + 2. The last test also writes the markers back and undoes that
// through the journal.
constexpr int32_t kRowSwitchId = 3004;  // a switch (on/off) attribute

class TrackRowTest : public AnimTest {
 protected:
  void SetUp() override {
    AnimTest::SetUp();
    // The switch test depends on this entry: it asks for a track under the same two key numbers
    // and expects a bool track.
    auto* entry = dynamic_cast<DDEntry*>(CreateByTag(kTagDDEntry));
    entry->kind = kDictBytes5;
    entry->key[0] = kAttrKind;
    entry->key[1] = kRowSwitchId;
    InsertDictEntry(dictionary, entry);
    model = NewModel();
    SetCurrentModel(model);
    box = NewMover(model->objectRoot, "box");
    // The pixel and crowding expectations below rest on these 10 s and on the bar width of 400.
    Base()->SetViewStart(0.0);
    Base()->SetViewEnd(10.0);
    row = CObject::New<TrackRow>();
    row->InitTrackRow();
    row->SetBarSize(400, 20);
  }
  void TearDown() override {
    // The row goes first, while the model and the track it was pointed at still exist; the base
    // class is torn down last, as it was set up first.
    row->Delete();
    ClearJournal(journal);
    SetCurrentModel(nullptr);
    AnimTest::TearDown();
  }
  // Puts a track for the attribute on the box and adds the keys in the order listed, which is
  // ascending in these tests. AddKey takes the value by address.
  Track* Keys(int32_t id, std::initializer_list<std::pair<double, double>> keys) {
    Track* t = GetOrMakeBehaviour(box)->MakeTrack(kAttrKind, id, -1);
    for (auto [time, value] : keys) t->AddKey(time, &value);
    return t;
  }
  CGModel* model = nullptr;
  Mover* box = nullptr;
  TrackRow* row = nullptr;
};

struct RowSpan {
  int32_t kind;
  double start, end;
};

std::vector<RowSpan> SpansOf(const TrackRow* r) {
  std::vector<RowSpan> out;
  // Both counts are inclusive upper bounds, because spans and markers are numbered from 1.
  for (int32_t i = 1; i <= r->CountSpans(); ++i) {
    RowSpan s{};
    r->GetSpan(i, &s.kind, &s.start, &s.end);
    out.push_back(s);
  }
  return out;
}

std::vector<int32_t> MarkerKinds(const TrackRow* r) {
  std::vector<int32_t> out;
  for (int32_t i = 1; i <= r->CountMarkers(); ++i) out.push_back(r->GetMarkerKind(i));
  return out;
}

TEST_F(TrackRowTest, KeysAndSegmentsBecomeMarkersAndSpans) {
  // Still from 0 to 1 s, moving from 1 to 2 s.
  Keys(kAttrLevel, {{0.0, 1.0}, {1.0, 1.0}, {2.0, 3.0}});
  row->SetRowTarget(box, kAttrKind, kAttrLevel, -1);
  const std::vector<RowSpan> spans = SpansOf(row);
  ASSERT_GE(spans.size(), 3u);
  // The first span covers the whole track, 0 to 2 s. Then comes one for each pair of neighbouring
  // keys: the value stays 1 up to 1 s (still) and goes from 1 to 3 after it (moving).
  const RowSpan expected[] = {{kSpanStill, 0, 2}, {kSpanStill, 0, 1}, {kSpanMoving, 1, 2}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(spans[i].kind, expected[i].kind) << i;
    EXPECT_DOUBLE_EQ(spans[i].start, expected[i].start) << i;
    EXPECT_DOUBLE_EQ(spans[i].end, expected[i].end) << i;
  }
  // Anything further is a straight-segment line.
  for (size_t i = 3; i < spans.size(); ++i) EXPECT_EQ(spans[i].kind, kSpanStraight);
  EXPECT_EQ(MarkerKinds(row), (std::vector<int32_t>{kMarkerStart, kMarkerKey, kMarkerKey, kMarkerKey}));
  // The key at 1 s is key 1 and so marker 3. A time without a marker gives -1, as 1.5 does between
  // two keys.
  EXPECT_EQ(row->FindMarkerAtTime(1.0), 3);
  EXPECT_EQ(row->FindMarkerAtTime(1.5), -1);
  // A target without the track shows nothing but the start marker.
  row->SetRowTarget(box, kAttrKind, kAttrTint, -1);
  EXPECT_EQ(row->CountSpans(), 0);
  EXPECT_EQ(MarkerKinds(row), (std::vector<int32_t>{kMarkerStart}));
}

TEST_F(TrackRowTest, ASwitchTrackShowsItsOnAndOffStates) {
  auto* t = static_cast<StepTrack*>(GetOrMakeBehaviour(box)->MakeTrack(kAttrKind, kRowSwitchId, -1));
  ASSERT_EQ(t->GetTag(), kTagBoolTrack);
  // Three keys make two states, each lasting until the next key: on from 0 to 1 s, off from 1 to 2
  // s. The last key opens no further span.
  t->AddStepKey(0.0, 1);
  t->AddStepKey(1.0, 0);
  t->AddStepKey(2.0, 1);
  row->SetRowTarget(box, kAttrKind, kRowSwitchId, -1);
  std::vector<RowSpan> states;
  for (const RowSpan& s : SpansOf(row))
    if (s.kind == kSpanOn || s.kind == kSpanOff) states.push_back(s);
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(states[0].kind, kSpanOn);
  EXPECT_DOUBLE_EQ(states[0].start, 0.0);
  EXPECT_DOUBLE_EQ(states[0].end, 1.0);
  EXPECT_EQ(states[1].kind, kSpanOff);
  EXPECT_DOUBLE_EQ(states[1].start, 1.0);
  EXPECT_DOUBLE_EQ(states[1].end, 2.0);
  EXPECT_EQ(MarkerKinds(row), (std::vector<int32_t>{kMarkerStart, kMarkerDiscrete, kMarkerDiscrete, kMarkerDiscrete}));
}

TEST_F(TrackRowTest, AnEaseSpanGivesAWedgeAndGreysTheKeysInsideIt) {
  Track* t = Keys(kAttrLevel, {{1.0, 0.0}, {2.0, 1.0}, {3.0, 4.0}});
  // The keys run from 1 to 3 s and the wedge is expected over the first half, 1 to 2 s. The middle
  // key turns grey, while the keys at both ends keep their normal marker.
  t->SetEaseSpan(0, 2, 0, 50, 0);
  row->SetRowTarget(box, kAttrKind, kAttrLevel, -1);
  bool wedge = false;
  for (const RowSpan& s : SpansOf(row))
    if (s.kind == kSpanEaseIn) {
      wedge = true;
      EXPECT_DOUBLE_EQ(s.start, 1.0);
      EXPECT_DOUBLE_EQ(s.end, 2.0);
    }
  EXPECT_TRUE(wedge);
  EXPECT_EQ(MarkerKinds(row), (std::vector<int32_t>{kMarkerStart, kMarkerKey, kMarkerInEase, kMarkerKey}));
  // Keys inside an ease do not move.
  row->ToggleMarkerSelection(3, 0);
  EXPECT_EQ(row->CanShiftSelection(), 0);
  row->ShiftSelectedMarkers(0.25);
  EXPECT_DOUBLE_EQ(row->GetMarkerTime(3), 2.0);
}

TEST_F(TrackRowTest, KeysCloserThanAFifthOfAPixelAreMarkedCrowded) {
  // 10 s over 400 + scroll-bar pixels: a fifth of a pixel is far more than 0.0001 s.
  Keys(kAttrLevel, {{1.0, 0.0}, {1.0001, 1.0}, {5.0, 2.0}});
  row->SetRowTarget(box, kAttrKind, kAttrLevel, -1);
  // With 416 pixels, for example, one pixel is about 0.024 s and a fifth of it about 0.0048 s, so
  // the pair 0.0001 s apart is crowded. Both keys of the pair get the mark, not just the second.
  EXPECT_EQ(MarkerKinds(row), (std::vector<int32_t>{kMarkerStart, kMarkerCrowded, kMarkerCrowded, kMarkerKey}));
}

TEST_F(TrackRowTest, TimesLieOnTheRowsScale) {
  const int32_t scroll = GetSystemMetrics(SM_CXVSCROLL);
  // The x is (time - start) / length * width, cut toward zero: (3 - 1) / 4 * 100 is 50, and 0.999
  // / 10 * 1000 is 99.9, which gives 99. A time before the start gives a negative x.
  struct Case {
    double time, start, length;
    int32_t width, x;
  } cases[] = {
      {2.5, 0.0, 10.0, 416, 104}, {0.0, 0.0, 10.0, 416, 0}, {10.0, 0.0, 10.0, 416, 416},
      {3.0, 1.0, 4.0, 100, 50},   {0.999, 0.0, 10.0, 1000, 99},  // trunc, not round
      {-1.0, 0.0, 10.0, 400, -40},
  };
  for (const Case& c : cases) EXPECT_EQ(TimeToRowX(c.time, c.start, c.length, c.width), c.x) << c.time;
  // The row's own scale: the visible 0 .. 10 s over the bar and the scroll bar.
  EXPECT_EQ(row->ScaleWidth(), 400 + scroll);
  EXPECT_EQ(row->TimeToX(5.0), (400 + scroll) / 2);
  // The row is not told of the new view, yet TimeToX must follow it: in 4 to 6 s the time 4.5 lies
  // a quarter of the way along.
  Base()->SetViewStart(4.0);
  Base()->SetViewEnd(6.0);
  EXPECT_EQ(row->TimeToX(4.5), (400 + scroll) / 4);
}

TEST_F(TrackRowTest, SelectionIsOneRunOfKeysSharedWithTheTrack) {
  Track* t = Keys(kAttrLevel, {{0.0, 0.0}, {1.0, 1.0}, {2.0, 0.0}, {3.0, 1.0}, {4.0, 0.0}, {5.0, 1.0}});
  row->SetRowTarget(box, kAttrKind, kAttrLevel, -1);
  // Key 1, then key 4 with Shift: keys 1 to 4.
  row->ToggleMarkerSelection(3, 0);
  row->ToggleMarkerSelection(6, 1);
  int32_t first = 0, last = 0;
  // The result is the number of selected markers. Markers 3 to 6 are the track's keys 1 to 4,
  // which the track must report as its own selection.
  EXPECT_EQ(row->GetSelectedMarkerRange(&first, &last), 4);
  EXPECT_EQ(first, 3);
  EXPECT_EQ(last, 6);
  EXPECT_EQ(t->FirstSelectedKey(), 1);
  EXPECT_EQ(t->LastSelectedKey(), 4);
  // The four results are the first and last selected time and the times of the unselected
  // neighbours on either side, here the keys at 0 and 5 s.
  double f = 0, l = 0, before = 0, after = 0;
  EXPECT_EQ(row->GetSelectionExtents(&f, &l, &before, &after), 1);
  EXPECT_EQ(f, 1.0);
  EXPECT_EQ(l, 4.0);
  EXPECT_EQ(before, 0.001);  // the key at 0 s counts as 0.001
  EXPECT_EQ(after, 5.0);
  // Frozen extents answer what was last computed.
  row->SetExtentsLive(0);
  row->ToggleMarkerSelection(3, 0);
  EXPECT_EQ(row->GetSelectionExtents(&f, &l, &before, &after), 1);
  EXPECT_EQ(l, 4.0);
  row->SetExtentsLive(1);
  // Made current, the row selects every key; another current row drops them.
  row->MakeCurrent();
  EXPECT_EQ(GetCurrentScoreRow(), row);
  // Seven is the start marker and the six keys; on the track itself the run is keys 0 to 5.
  EXPECT_EQ(row->GetSelectedMarkerRange(&first, &last), 7);
  EXPECT_EQ(t->FirstSelectedKey(), 0);
  EXPECT_EQ(t->LastSelectedKey(), 5);
  auto* other = CObject::New<TrackRow>();
  other->InitTrackRow();
  SetCurrentRow(other, 0);
  EXPECT_EQ(row->GetSelectedMarkerRange(&first, &last), 0);
  other->Delete();
  // Deleting the current row must also clear the current row, or the global would point at a
  // deleted object.
  EXPECT_EQ(GetCurrentScoreRow(), nullptr);
}

TEST_F(TrackRowTest, AHitWithinReachOfTwoKeysIsRefused) {
  Keys(kAttrLevel, {{0.0, 0.0}, {1.0, 1.0}, {1.05, 0.0}, {3.0, 1.0}});
  row->SetRowTarget(box, kAttrKind, kAttrLevel, -1);
  int32_t i = 0;
  // 3.02 is 0.02 s from the key at 3 s, inside the reach of 0.05. At 2.0 no key is within reach,
  // and the index becomes -1.
  EXPECT_EQ(row->HitTestMarker(3.02, 0.05, &i), 1);
  EXPECT_EQ(i, 5);
  EXPECT_EQ(row->HitTestMarker(2.0, 0.05, &i), 0);
  EXPECT_EQ(i, -1);
  // With a reach of 0.1 both 1.0 and 1.05 qualify. The answer is still 1, so a caller has to look
  // at the index, which is -1, to see that no key was chosen.
  EXPECT_EQ(row->HitTestMarker(1.02, 0.1, &i), 1);
  EXPECT_EQ(i, -1);
  EXPECT_EQ(AnimErrorCode(), kAnimErrAmbiguousKey);
  // Clears the error this test provoked on purpose.
  ResetErrorHandler(kErrViews);
}

TEST_F(TrackRowTest, ShiftedKeysAreWrittenBackWithOneUndoStep) {
  Keys(kAttrLevel, {{0.0, 0.0}, {1.0, 1.0}, {2.0, 0.0}});
  // The whole saved model is the reference, so a leftover of the write anywhere in it fails the
  // comparison, not just a wrong key time.
  const std::string before = Save(model);
  struct Case {
    double shift;
    double times[3];
  } cases[] = {
      {0.5, {0.0, 1.5, 2.0}},
      // Past its neighbour: the keys still ascend.
      {1.5, {0.0, 2.0, 2.5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shift);
    row->SetRowTarget(box, kAttrKind, kAttrLevel, -1);
    row->ToggleMarkerSelection(3, 0);
    row->ShiftSelectedMarkers(c.shift);
    row->ApplyMarkersToTrack(box, kAttrKind, kAttrLevel, -1);
    // The track is looked up again instead of kept from Keys, so the check reads what the model
    // holds after the write.
    Track* now = dynamic_cast<Behaviour*>(box->GetBehavior())->FindTrack(kAttrKind, kAttrLevel, -1, nullptr);
    ASSERT_EQ(now->GetKeyCount(), 3);
    for (int32_t k = 0; k < 3; ++k) EXPECT_DOUBLE_EQ(now->GetKeyTime(k), c.times[k]) << k;
    // One step has to bring back everything; the next case also starts from these restored keys.
    UndoStep(journal);
    EXPECT_TRUE(Save(model) == before);
  }
}

}  // namespace
