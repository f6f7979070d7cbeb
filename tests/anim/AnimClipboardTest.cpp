// Whole behaviours and operations through the clipboard: copied with their text
// line, cut and pasted onto other objects, fitted to the target's size, each undone
// and redone byte for byte.
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "anim/AnimClipboard.h"
#include "anim/OpObject.h"
#include "anim/TrackClipboard.h"
#include "core/GlobVars.h"
#include "core/Journal.h"
#include "core/LinkClipboard.h"
#include "platform/korvath/Memory.h"
#include "platform/win/Win.h"
#include "script/DictionaryAccess.h"
#include "surfaces/patches/CPatchSurf.h"
#include "surfaces/SurfaceRecords.h"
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

// A bend: one real, then five points; the kind a paste fits to its target.
const int32_t kBendKey[2] = {0x7001, static_cast<int32_t>(0xC0000100)};
// An operation kind a paste refuses.
const int32_t kWaveKey[2] = {0x7001, 0x51};
const int32_t kAmountKey[2] = {0x7001, 11};
const int32_t kPointsKey[2] = {0x7001, 12};
constexpr int32_t kBendSize = 16 * 8;

class AnimClipboardTest : public AnimTest {
 protected:
  void SetUp() override {
    AnimTest::SetUp();
    builtins = Entry(dictionary, kDictFolder, {0x7001, 999}, -1, -1, "DDBuiltins");
    SetBuiltinsDict(builtins);
    for (const int32_t* key : {kBendKey, kWaveKey}) {
      DDEntry* rec = Entry(builtins, kDictRecord, {key[0], key[1]}, -1, kBendSize, key == kBendKey ? "Bend" : "Wave");
      Entry(rec, kDictReal, {kAmountKey[0], kAmountKey[1]}, 0, 8, "amount");
      Entry(rec, kDictBytes5, {kPointsKey[0], kPointsKey[1]}, 8, 120, "points");
    }
    // The class of the movers animates position and level, not tint.
    moverClass = Entry(dictionary, kDictFolder, {0x7002, 1}, -1, -1, "Mover");
    Entry(moverClass, kDictVector, {kAttrKind, kAttrPosition}, -1, -1, "position");
    Entry(moverClass, kDictReal, {kAttrKind, kAttrLevel}, -1, -1, "level");
    model = NewModel();
    SetCurrentModel(model);
    SetLinkClipboardOps(&kClipboard);
    SetClipFormat("test", static_cast<uint16_t>(RegisterClipboardFormat(kPrivateClipFormatName)));
    EmptyIt();
    a = NewMover(model->GetObjectRoot(), "a");
    b = NewMover(model->GetObjectRoot(), "b");
    a->SetClassDictEntry(moverClass);
  }
  void TearDown() override {
    EmptyIt();
    a->SetClassDictEntry(nullptr);
    SetLinkClipboardOps(nullptr);
    SetCurrentModel(nullptr);
    SetBuiltinsDict(nullptr);
    ForgetDictRecordMemo();
    ResetErrorHandler(kErrViews);
    ResetErrorHandler(kErrModel);
    AnimTest::TearDown();
  }
  static void EmptyIt() {
    OpenClipboard(0);
    EmptyClipboard();
    CloseClipboard();
  }
  static DDEntry* Entry(DDEntry* parent, int32_t kind, std::array<int32_t, 2> key, int32_t offset, int32_t size,
                        const char* name) {
    auto* e = dynamic_cast<DDEntry*>(CreateByTag(kTagDDEntry));
    e->kind = kind;
    e->key[0] = key[0];
    e->key[1] = key[1];
    e->offset = offset;
    e->size = size;
    if (name != nullptr) e->SetEntryName(name);
    InsertDictEntry(parent, e);
    return e;
  }
  static std::string ClipboardText() {
    OpenClipboard(0);
    const MemHandle h = static_cast<MemHandle>(GetClipboardData(kClipFormatText));
    std::string text = h != 0 ? static_cast<const char*>(MemHandleDref(h)) : "";
    CloseClipboard();
    return text;
  }
  // The object's behaviour as its record writes it ("" without one).
  static std::string Animation(CGObj* o) {
    auto* beh = dynamic_cast<Behaviour*>(o->GetBehavior());
    if (beh == nullptr) return "";
    return Written([beh] { return beh->Write(0); });
  }
  // Undo gives the animation from before the edit, redo the one after it.
  void ExpectUndoRedo(CGObj* o, const std::string& before) {
    const std::string after = Animation(o);
    EXPECT_NE(after, before);
    UndoStep(journal);
    EXPECT_TRUE(Animation(o) == before) << "undo";
    RedoStep(journal);
    EXPECT_TRUE(Animation(o) == after) << "redo";
  }
  static void Key(CGObj* o, const int32_t* key, double time, std::vector<double> value) {
    GetOrMakeBehaviour(o)->SetKey(key[0], key[1], value.data(), -1, time, 0);
  }
  // A bend whose points are (1, 2, 3) .. (13, 14, 15), appended to the object.
  OpObject* Bend(CGObj* o, const int32_t* key = kBendKey) {
    const MemHandle h = MemNewHandle(kBendSize);
    auto* reals = static_cast<double*>(MemHandleDref(h));
    reals[0] = 0.5;
    for (int32_t i = 1; i < 16; ++i) reals[i] = i;
    return MakeOperation(o, key, h);
  }
  // Keys the operation's amount at 0, 1, 2 .. s; its track is current.
  static void AnimateOp(OpObject* op, std::vector<double> amounts) {
    Behaviour* ob = GetOrMakeBehaviour(op);
    for (size_t k = 0; k < amounts.size(); ++k)
      ob->SetKey(kAmountKey[0], kAmountKey[1], &amounts[k], -1, static_cast<double>(k), 0);
    ob->SetCurrentIndex(1);
  }
  static std::vector<double> Points(const OpObject* op) {
    const auto* reals = static_cast<const double*>(MemHandleDref(op->GetData()));
    return std::vector<double>(reals + 1, reals + 16);
  }
  static void SetBox(CGObj* o, std::array<double, 6> box) {
    std::memcpy(o->bounds, box.data(), sizeof o->bounds);
    o->objFlags &= ~kObjBoundsDirty;
  }
  static int32_t ErrorOf(int32_t errClass) {
    ErrRecord record{};
    return ErrGet(errClass, &record) != 0 ? record.code : 0;
  }

  DDEntry* builtins = nullptr;
  DDEntry* moverClass = nullptr;
  CGModel* model = nullptr;
  Mover* a = nullptr;
  Mover* b = nullptr;
};

// A behaviour copied from one object replaces another's; the tint track, of an
// attribute the target's class does not have, is dropped. Undo brings the old
// behaviour back.
TEST_F(AnimClipboardTest, ABehaviourPastedReplacesTheTargetsAndDropsForeignTracks) {
  Key(b, kPositionKey, 0, {0, 0, 0});
  Key(b, kPositionKey, 2, {4, 0, 0});
  Key(b, kLevelKey, 0, {1});
  Key(b, kLevelKey, 1, {3});
  const int32_t tint[2] = {kAttrKind, kAttrTint};
  Key(b, tint, 0, {0, 0, 0, 1});
  Key(b, tint, 1, {1, 1, 1, 1});
  ASSERT_EQ(CopyBehaviourToClipboard(static_cast<Behaviour*>(b->GetBehavior())), 1);
  EXPECT_EQ(ClipboardText().substr(0, 5), "BEHV:");
  EXPECT_EQ(ClipboardProgramType(), kTagBehaviour);
  EXPECT_FALSE(ClipboardHasTrack());

  Key(a, kLevelKey, 0, {7});
  Key(a, kLevelKey, 5, {9});
  const std::string before = Animation(a);
  PasteBehaviour(a);
  auto* pasted = dynamic_cast<Behaviour*>(a->GetBehavior());
  ASSERT_NE(pasted, nullptr);
  EXPECT_EQ(pasted->GetOwner(), a);
  ASSERT_EQ(pasted->GetTrackCount(), 2);
  EXPECT_EQ(pasted->GetTrack(1)->attrId, kAttrPosition);
  EXPECT_EQ(pasted->GetTrack(2)->attrId, kAttrLevel);
  EXPECT_EQ(pasted->GetTrack(2)->GetKeyTime(1), 1.0);
  // Played at one second the pasted position track puts a half way along x.
  SetGlobalTime(1.0, 0);
  EXPECT_NEAR(Pos(a)[0], 2.0, 1e-9);
  ExpectUndoRedo(a, before);

  // An object whose class the dictionary does not describe keeps the tracks of
  // the attributes it can read: position and level, not tint.
  Mover* c = NewMover(model->GetObjectRoot(), "c");
  PasteBehaviour(c);
  auto* kept = dynamic_cast<Behaviour*>(c->GetBehavior());
  ASSERT_NE(kept, nullptr);
  ASSERT_EQ(kept->GetTrackCount(), 2);
  EXPECT_EQ(kept->GetTrack(1)->attrId, kAttrPosition);
  EXPECT_EQ(kept->GetTrack(2)->attrId, kAttrLevel);
}

TEST_F(AnimClipboardTest, ACutBehaviourGoesToTheClipboardAndComesBackOnUndo) {
  Key(a, kLevelKey, 0, {1});
  Key(a, kLevelKey, 2, {5});
  const std::string before = Animation(a);
  model->SetSelectedTrack(a, static_cast<Behaviour*>(a->GetBehavior())->GetTrack(1));
  CutBehaviour(a, 1);
  EXPECT_EQ(a->GetBehavior(), nullptr);
  EXPECT_EQ(ClipboardProgramType(), kTagBehaviour);
  // The selection keeps no track of the behaviour that went.
  CObject* object = nullptr;
  CObject* item = reinterpret_cast<CObject*>(1);
  model->GetSelectedTrack(&object, &item);
  EXPECT_EQ(object, a);
  EXPECT_EQ(item, nullptr);
  UndoStep(journal);
  EXPECT_TRUE(Animation(a) == before);
  EXPECT_EQ(static_cast<Behaviour*>(a->GetBehavior())->GetOwner(), a);
  RedoStep(journal);
  EXPECT_EQ(a->GetBehavior(), nullptr);
  // What was cut pastes onto another object as it was.
  PasteBehaviour(b);
  EXPECT_TRUE(Animation(b) == before);
}

TEST_F(AnimClipboardTest, PastingABehaviourNeedsOneOnTheClipboard) {
  Owned t(LevelTrack({{0, 1}, {1, 2}}));
  ASSERT_EQ(t->CopySelectionToClipboard(), 1);
  PasteBehaviour(a);
  EXPECT_EQ(AnimErrorCode(), kAnimErrNoClipTrack);
  EXPECT_EQ(a->GetBehavior(), nullptr);
}

// An operation copied from an object twice as large as the target pastes with its
// five points halved; x alone when only x differs.
TEST_F(AnimClipboardTest, APastedOperationIsFittedToTheTargetsSize) {
  const struct {
    std::array<double, 6> source, target;
    std::array<double, 3> ratio;
  } rows[] = {
      {{0, 0, 0, 4, 4, 4}, {-1, -1, -1, 1, 1, 1}, {0.5, 0.5, 0.5}},
      {{0, 0, 0, 4, 2, 2}, {0, 0, 0, 2, 2, 2}, {0.5, 1, 1}},
      // A flat source or target keeps that axis as it is.
      {{0, 0, 0, 4, 0, 2}, {0, 0, 0, 8, 3, 0}, {2, 1, 1}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.source[3]);
    SetBox(a, row.source);
    SetBox(b, row.target);
    OpObject* op = Bend(a);
    ASSERT_NE(op, nullptr);
    AnimateOp(op, {0.25, 0.75});
    ASSERT_EQ(CopyOperation(op), 1);
    EXPECT_EQ(ClipboardText().substr(0, 5), "OPOB:");
    const std::string before = Animation(b);
    PasteOperation(b);
    auto* beh = dynamic_cast<Behaviour*>(b->GetBehavior());
    ASSERT_NE(beh, nullptr);
    OpObject* pasted = beh->GetFirstOperation();
    ASSERT_NE(pasted, nullptr);
    EXPECT_EQ(pasted->GetOwner(), b);
    const std::vector<double> points = Points(pasted);
    for (int32_t i = 0; i < 15; ++i) EXPECT_DOUBLE_EQ(points[i], (i + 1) * row.ratio[i % 3]) << i;
    EXPECT_EQ(static_cast<const double*>(MemHandleDref(pasted->GetData()))[0], 0.5);
    UndoStep(journal);
    EXPECT_TRUE(Animation(b) == before);
    static_cast<Behaviour*>(a->GetBehavior())->Delete();
  }
}

TEST_F(AnimClipboardTest, OperationPastesThatCannotBeDoneAreRefused) {
  SetBox(a, {0, 0, 0, 1, 1, 1});
  PasteOperation(b);  // nothing there
  EXPECT_EQ(AnimErrorCode(), kAnimErrNoClipOperation);
  ResetErrorHandler(kErrViews);

  OpObject* wave = Bend(a, kWaveKey);
  EXPECT_EQ(CopyOperation(wave), 0);  // no animation of its own
  EXPECT_EQ(AnimErrorCode(), kAnimErrOpCopy);
  ResetErrorHandler(kErrViews);
  AnimateOp(wave, {0.25, 0.75});
  ASSERT_EQ(CopyOperation(wave), 1);
  PasteOperation(b);  // a kind that is not fitted
  EXPECT_EQ(AnimErrorCode(), kAnimErrOpPaste);
  EXPECT_EQ(b->GetBehavior(), nullptr);
  ResetErrorHandler(kErrViews);

  PasteOperation(static_cast<Behaviour*>(a->GetBehavior()));  // neither object nor operation
  EXPECT_EQ(AnimErrorCode(), kAnimErrOpPaste);
  ResetErrorHandler(kErrViews);

  auto* loose = CObject::New<OpObject>();
  loose->InitOperation(nullptr, 0, nullptr);
  EXPECT_EQ(CopyOperation(loose), 0);  // no owner
  EXPECT_EQ(AnimErrorCode(), kAnimErrOpCopy);
  loose->Delete();
}

// Cutting an operation with its whole track selected takes the operation out of its
// place in the chain; undo puts it back there. With a part of the keys selected
// only those keys go.
TEST_F(AnimClipboardTest, CuttingAnOperationTakesItOrOnlyItsSelectedKeys) {
  Key(a, kLevelKey, 0, {1});
  Key(a, kLevelKey, 1, {2});
  OpObject* first = Bend(a);
  OpObject* second = Bend(a);
  ASSERT_NE(second, nullptr);
  for (OpObject* op : {first, second}) AnimateOp(op, {0.25, 0.75, 0.5});
  const std::string full = Animation(a);
  CutOperation(first, 1);
  auto* beh = static_cast<Behaviour*>(a->GetBehavior());
  EXPECT_EQ(beh->GetFirstOperation(), second);
  EXPECT_EQ(second->GetNextOperation(), nullptr);
  EXPECT_EQ(ClipboardProgramType(), kTagOpObject);
  ExpectUndoRedo(a, full);
  UndoStep(journal);
  EXPECT_EQ(beh->GetFirstOperation(), first);

  // Keys 1 s to 2 s of the second operation's track.
  Track* t = static_cast<Behaviour*>(second->GetBehavior())->GetCurrentTrack();
  t->SetSelStartTime(1.0);
  t->SetSelEndTime(2.0);
  CutOperation(second, 0);
  ASSERT_EQ(beh->GetFirstOperation()->GetNextOperation(), second);
  const Track* rest = static_cast<Behaviour*>(second->GetBehavior())->GetCurrentTrack();
  ASSERT_NE(rest, nullptr);
  EXPECT_EQ(rest->GetKeyCount(), 2);
  EXPECT_EQ(rest->GetLastKeyTime(), 1.0);
  ExpectUndoRedo(a, full);
}

// Pasting onto an operation whose current track is wholly selected puts the
// clipboard's operation in its place; undo brings the first one back.
TEST_F(AnimClipboardTest, AnOperationPastedOntoAnotherTakesItsPlace) {
  SetBox(a, {0, 0, 0, 2, 2, 2});
  SetBox(b, {0, 0, 0, 1, 1, 1});
  OpObject* source = Bend(a);
  AnimateOp(source, {0.1, 0.2, 0.3, 0.9});
  ASSERT_EQ(CopyOperation(source), 1);

  Key(b, kLevelKey, 0, {1});
  Key(b, kLevelKey, 1, {2});
  OpObject* target = Bend(b);
  AnimateOp(target, {0.3, 0.4});
  Behaviour* tb = GetOrMakeBehaviour(target);
  tb->GetTrack(1)->SetSelStartKey(0);
  tb->GetTrack(1)->SetSelEndKey(1);
  const std::string before = Animation(b);
  PasteOperation(target);
  OpObject* now = static_cast<Behaviour*>(b->GetBehavior())->GetFirstOperation();
  ASSERT_NE(now, nullptr);
  EXPECT_NE(now, target);
  EXPECT_EQ(now->GetNextOperation(), nullptr);
  EXPECT_EQ(now->GetOperationNumber(), 1);
  EXPECT_DOUBLE_EQ(Points(now)[0], 0.5);
  const Track* keys = static_cast<Behaviour*>(now->GetBehavior())->GetTrack(1);
  EXPECT_EQ(keys->GetLastKeyTime(), 3.0);
  ExpectUndoRedo(b, before);
}

// A behaviour goes between objects that keep a base state and objects that do not:
// the source's saved shape stays behind, the tracks go over.
TEST_F(AnimClipboardTest, ABehaviourPastesBetweenASurfaceAndAMover) {
  const MemHandle grid = NewPatchGrid(3, 3, 4, 4, 0);
  auto* surface = CObject::New<CPatchSurf>();
  surface->InitPatchSurf(model->GetObjectRoot(), grid);
  Behaviour* own = GetOrMakeBehaviour(surface);
  MemHandle state = 0;
  surface->SaveBaseState(&state);
  own->SetSavedState(state);
  Key(b, kLevelKey, 0, {1});
  Key(b, kLevelKey, 1, {3});
  ASSERT_EQ(CopyBehaviourToClipboard(static_cast<Behaviour*>(b->GetBehavior())), 1);
  PasteBehaviour(surface);
  EXPECT_EQ(ErrGet(kErrViews), 0);
  auto* pasted = dynamic_cast<Behaviour*>(surface->GetBehavior());
  ASSERT_NE(pasted, nullptr);
  EXPECT_NE(pasted, own);
  EXPECT_EQ(pasted->GetSavedState(), 0u);
  // And back: the surface's behaviour, saved shape and all, onto a mover.
  pasted->SetSavedState(0);
  state = 0;
  surface->SaveBaseState(&state);
  pasted->SetSavedState(state);
  ASSERT_EQ(CopyBehaviourToClipboard(pasted), 1);
  PasteBehaviour(a);
  EXPECT_EQ(ErrGet(kErrViews), 0);
  auto* onMover = dynamic_cast<Behaviour*>(a->GetBehavior());
  ASSERT_NE(onMover, nullptr);
  EXPECT_EQ(onMover->GetSavedState(), 0u);
  EXPECT_EQ(onMover->GetOwner(), a);
  surface->DeleteTree();
}

}  // namespace
