// Trim loops arranged in the parameter square (closed along the border, oriented,
// nested, flipped by where the user picked), the loop tests, and trims applied to a
// surface and taken off again with undo restoring the document byte for byte.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "core/BlockUndo.h"
#include "core/Journal.h"
#include "core/ObjectFactory.h"
#include "model/document/CGModel.h"
#include "model/editing/CGSelect.h"
#include "model/words/ToolWordList.h"
#include "model/ModelErrors.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/ObjectRegistry.h"
#include "script/Compiler.h"
#include "script/Intrprt.h"
#include "script/Registration.h"
#include "surfaces/patches/CPatchSurf.h"
#include "surfaces/SurfaceFields.h"
#include "surfaces/SurfaceObjects.h"
#include "surfaces/trims/TrimApply.h"
#include "surfaces/trims/TrimCurve.h"
#include "surfaces/trims/TrimLoops.h"
#include "surfaces/trims/TrimmedMeshes.h"
#include "tests/curves/CurveDocumentTest.h"
#include "tests/surfaces/PatchSamples.h"

namespace {

using ApplyUV = std::vector<std::pair<double, double>>;

// Twice the signed area of a closed (u, v) loop: positive counter-clockwise.
double ApplyArea2(const double* uv, int32_t n) {
  double a = 0;
  for (int32_t i = 0; i < n; ++i) {
    const double* p = uv + 2 * i;
    const double* q = uv + 2 * ((i + 1) % n);
    a += p[0] * q[1] - q[0] * p[1];
  }
  return a;
}

ApplyUV ApplySquare(double lo, double hi, bool counterClockwise) {
  ApplyUV s = {{lo, lo}, {hi, lo}, {hi, hi}, {lo, hi}, {lo, lo}};
  if (!counterClockwise) std::reverse(s.begin(), s.end());
  return s;
}

class TrimApplyTest : public CurveDocumentTest {
 protected:
  void SetUp() override {
    CurveDocumentTest::SetUp();
    StartSurfaceObjects();
    model = NewDocument();
    surface = static_cast<CPatchSurf*>(CreateByTag(kTagPatchSurf));
    surface->InitPatchSurf(model->objectRoot, patch_samples::MakeGrid(1, 1, [](double, double) { return 0.0; }));
  }
  void TearDown() override {
    if (IntrprtIsRunning()) IntrprtRelease();
    IntrprtSetPrintSink(nullptr, nullptr);
    SetScriptRegistrar(kRegistrarTools, nullptr);
    DeleteDocuments();
    QuitSurfaceObjects();
    CurveDocumentTest::TearDown();
  }

  // A trim of the (u, v) points, its 3D points on the flat sheet; attached to `owner`
  // when one is given.
  CTrimCurve* Trim(const ApplyUV& uv, CGObj* owner) {
    auto* trim = static_cast<CTrimCurve*>(CreateByTag(kTagTrimCurve));
    EXPECT_NE(trim, nullptr);
    for (const auto& [u, v] : uv) {
      const double q[3] = {u, v, 0}, p[2] = {u, v};
      trim->AddPointUV(q, p);
    }
    if (owner != nullptr) {
      trim->patchSelector = 0;
      AttachSurfaceTrim(owner, trim);
      trim->curveOwner = owner;
      trim->ownerRole = kRoleTrim;
      trim->visible |= kObjVisible;
    } else {
      trim->Attach(model->objectRoot, kAttachLast);
    }
    return trim;
  }
  static double Area(CTrimCurve* t) { return ApplyArea2(t->UV(0), t->pointCount - 1); }
  static int32_t ModelError() {
    ErrRecord r{};
    return ErrGet(kErrModel, &r) != 0 ? r.code : 0;
  }
  // Applies the list as the word does: one block, the surface picked at (u, v).
  void Apply(std::vector<CTrimCurve*> list, double u, double v) {
    CGObj* picked[1] = {surface};
    const double pick[2] = {u, v};
    BeginBlockUndo(kUndoTextTrimApply);
    ApplyTrims(picked, pick, 1, &list);
    EndBlockUndo();
  }
  void RunScript(const std::string& text) {
    SetScriptRegistrar(kRegistrarTools, &RegisterAppExternals);
    EXPECT_TRUE(StartInterpreter());
    EXPECT_NE(IntrprtSpaceNew(4000), 0);
    IntrprtSpaceSelect(1);
    const std::string wrapped = "void test() { " + text + " } test();";
    RunScriptText(wrapped.data(), static_cast<int32_t>(wrapped.size()));
    EXPECT_FALSE(IntrprtErrorPending()) << IntrprtErrorCode() << " " << IntrprtMessage();
    IntrprtRelease();
  }
  static bool Applied(CTrimCurve* t) {
    return (t->trimFlags & kTrimActive) != 0 && t->GetVisible() == 0 && (t->objFlags & kObjTrimApplied) != 0;
  }

  CGModel* model = nullptr;
  CPatchSurf* surface = nullptr;
};

TEST_F(TrimApplyTest, InnerLoopsTurnCounterClockwiseAndEachNestingLevelFlips) {
  CTrimCurve* outer = Trim(ApplySquare(0.1, 0.9, false), surface);
  CTrimCurve* inner = Trim(ApplySquare(0.3, 0.7, true), surface);
  const double outside[2] = {0.05, 0.05};
  TrimLoopNode* tree = nullptr;
  ASSERT_TRUE(CollectTrimLoops({inner, outer}, outside, true, &tree));
  EXPECT_GT(Area(outer), 0) << "drawn clockwise, turned";
  EXPECT_LT(Area(inner), 0) << "one level down: clockwise";
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(tree->trim, outer);
  EXPECT_EQ(tree->next, nullptr);
  ASSERT_NE(tree->firstChild, nullptr);
  EXPECT_EQ(tree->firstChild->trim, inner);
  FreeLoopTree(tree);
  EXPECT_EQ(outer->trimFlags & kTrimNesting, 0) << "the lock is lifted after arranging";
  // Picking between the loops lies inside one: every trim turns round.
  const double between[2] = {0.2, 0.5};
  ASSERT_TRUE(CollectTrimLoops({inner, outer}, between, true, nullptr));
  EXPECT_LT(Area(outer), 0);
  EXPECT_GT(Area(inner), 0);
  // Inside both: an even count keeps them as arranged.
  const double middle[2] = {0.5, 0.5};
  ASSERT_TRUE(CollectTrimLoops({inner, outer}, middle, true, nullptr));
  EXPECT_GT(Area(outer), 0);
  EXPECT_LT(Area(inner), 0);
}

TEST_F(TrimApplyTest, BorderLoopsCloseAlongTheBorderAndOneIsTurnedRatherThanEncloseAnother) {
  // Two cuts from bottom to top: the left piece closes through (0, 1) and (0, 0); the
  // right cut, drawn the same way, would enclose the left piece and is turned round.
  CTrimCurve* left = Trim({{0.3, 0}, {0.3, 1}}, surface);
  CTrimCurve* right = Trim({{0.7, 0}, {0.7, 1}}, surface);
  const double outside[2] = {0.5, 0.5};
  TrimLoopNode* tree = nullptr;
  ASSERT_TRUE(CollectTrimLoops({left, right}, outside, true, &tree));
  EXPECT_EQ(left->UV(0)[1], 0.0);
  EXPECT_EQ(right->UV(0)[1], 1.0) << "the right cut now runs downwards";
  ASSERT_NE(tree, nullptr);
  ASSERT_NE(tree->next, nullptr);
  EXPECT_EQ(tree->next->next, nullptr);
  // Each chain is one closed polygon on one side: the left one covers u < 0.3.
  for (TrimLoopNode* n = tree; n != nullptr; n = n->next) {
    const std::vector<double>& p = n->polygon;
    ASSERT_GE(n->pointCount, 4);
    EXPECT_EQ(p[0], p[3 * (n->pointCount - 1)]);
    EXPECT_EQ(p[1], p[3 * (n->pointCount - 1) + 1]);
    std::vector<double> uv;
    for (int32_t i = 0; i + 1 < n->pointCount; ++i) uv.insert(uv.end(), {p[3 * i], p[3 * i + 1]});
    const double area = ApplyArea2(uv.data(), n->pointCount - 1) / 2;
    EXPECT_NEAR(area, 0.3, 1e-12) << (n->trim == left ? "left" : "right");
  }
  FreeLoopTree(tree);
  // With the directions locked the enclosing chain cannot be mended.
  CTrimCurve* again = Trim({{0.7, 0}, {0.7, 1}}, surface);
  EXPECT_FALSE(CollectTrimLoops({left, again}, nullptr, false, nullptr));
  // Nothing closed on the surface: no loops at all.
  CTrimCurve* open = Trim({{0.2, 0.2}, {0.4, 0.3}}, surface);
  EXPECT_FALSE(CollectTrimLoops({open}, outside, true, nullptr));
}

TEST_F(TrimApplyTest, AClosedLoopTouchingTheBorderAtOnePointIsOrientedAsAnInnerLoop) {
  // A clockwise diamond resting on the bottom edge at (0.5, 0): closed in itself, it
  // bounds its own inside and must be turned like any inner loop, wherever it starts.
  struct Case {
    ApplyUV uv;
    const char* what;
  } cases[] = {
      {{{0.5, 0}, {0.3, 0.2}, {0.5, 0.4}, {0.7, 0.2}, {0.5, 0}}, "starting on the border"},
      {{{0.5, 0.4}, {0.7, 0.2}, {0.5, 0}, {0.3, 0.2}, {0.5, 0.4}}, "starting inside"},
  };
  for (const Case& c : cases) {
    CTrimCurve* diamond = Trim(c.uv, surface);
    ASSERT_LT(Area(diamond), 0) << c.what;
    // Picked outside it: the loop keeps its outside, so it turns counter-clockwise.
    const double outside[2] = {0.9, 0.9};
    TrimLoopNode* tree = nullptr;
    ASSERT_TRUE(CollectTrimLoops({diamond}, outside, true, &tree)) << c.what;
    EXPECT_GT(Area(diamond), 0) << c.what;
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->pointCount, 5) << c.what << ": no border corners joined in";
    FreeLoopTree(tree);
    // Picked inside it: the inside is kept, so it runs clockwise.
    const double inside[2] = {0.5, 0.2};
    ASSERT_TRUE(CollectTrimLoops({diamond}, inside, true, nullptr)) << c.what;
    EXPECT_LT(Area(diamond), 0) << c.what;
  }
}

TEST_F(TrimApplyTest, LoopTestsFindCrossingsAndNotSharedCorners) {
  struct Case {
    std::vector<double> a, b;
    bool selfA, cross;
  } cases[] = {
      // A closed square touches itself only at its closing corner.
      {{0.1, 0.1, 0, 0.5, 0.1, 0, 0.5, 0.5, 0, 0.1, 0.5, 0, 0.1, 0.1, 0}, {0.2, 0.2, 0, 0.3, 0.3, 0}, false, false},
      // A figure eight crosses itself; a segment through it crosses it.
      {{0.1, 0.1, 0, 0.5, 0.5, 0, 0.5, 0.1, 0, 0.1, 0.5, 0, 0.1, 0.1, 0}, {0.0, 0.3, 0, 1.0, 0.3, 0}, true, true},
      // Nested squares never meet.
      {{0.1, 0.1, 0, 0.9, 0.1, 0, 0.9, 0.9, 0, 0.1, 0.9, 0, 0.1, 0.1, 0},
       {0.3, 0.3, 0, 0.6, 0.3, 0, 0.6, 0.6, 0, 0.3, 0.3, 0},
       false,
       false},
  };
  for (const Case& c : cases) {
    const auto na = static_cast<int32_t>(c.a.size() / 3), nb = static_cast<int32_t>(c.b.size() / 3);
    EXPECT_EQ(LoopSelfIntersects(c.a.data(), na), c.selfA);
    EXPECT_EQ(LoopsIntersect(c.a.data(), na, c.b.data(), nb), c.cross);
    EXPECT_EQ(LoopsIntersect(c.b.data(), nb, c.a.data(), na), c.cross);
  }
}

TEST_F(TrimApplyTest, ApplyingHidesTheTrimCutsTheOwnerAndUndoGivesTheSameDocumentBack) {
  CTrimCurve* hole = Trim(ApplySquare(0.3, 0.7, true), surface);
  RefreshCurrentModel();
  const std::string before = SaveDocumentBytes(model);
  Apply({hole}, 0.05, 0.05);
  ASSERT_EQ(ModelError(), 0);
  EXPECT_TRUE(Applied(hole));
  EXPECT_NE(surface->trimState & kSurfTrimmed, 0);
  EXPECT_EQ(CountActiveTrims(surface), 1);
  const std::string after = SaveDocumentBytes(model);
  EXPECT_NE(after, before);
  UndoStep(CurrentJournal());
  EXPECT_FALSE(Applied(hole));
  EXPECT_EQ(hole->GetVisible(), 1);
  EXPECT_EQ(SaveDocumentBytes(model), before);
  RedoStep(CurrentJournal());
  EXPECT_TRUE(Applied(hole));
  EXPECT_EQ(SaveDocumentBytes(model), after);
  // Applying it again changes nothing: it is already applied.
  Apply({hole}, 0.05, 0.05);
  EXPECT_EQ(SaveDocumentBytes(model), after);
  // Taking it off leaves it hidden, as the switch left it, but no longer cutting.
  RemoveTrims({hole});
  EXPECT_EQ(hole->trimFlags & kTrimActive, 0);
  EXPECT_EQ(CountActiveTrims(surface), 0);
}

TEST_F(TrimApplyTest, UndoTurnsBackATrimTheArrangementTurnedRound) {
  // Drawn clockwise: arranging turns it counter-clockwise; picked inside it, every
  // trim is turned once more. Either way undo gives the drawn direction back.
  for (const bool pickInside : {false, true}) {
    CTrimCurve* hole = Trim(ApplySquare(0.3, 0.7, false), surface);
    const std::vector<double> drawn(hole->UV(0), hole->UV(0) + 2 * hole->pointCount);
    RefreshCurrentModel();
    const std::string before = SaveDocumentBytes(model);
    Apply({hole}, pickInside ? 0.5 : 0.05, pickInside ? 0.5 : 0.05);
    ASSERT_TRUE(Applied(hole)) << pickInside;
    EXPECT_EQ(Area(hole) > 0, !pickInside) << pickInside;
    const std::string after = SaveDocumentBytes(model);
    UndoStep(CurrentJournal());
    EXPECT_EQ(std::vector<double>(hole->UV(0), hole->UV(0) + 2 * hole->pointCount), drawn) << pickInside;
    EXPECT_EQ(SaveDocumentBytes(model), before) << pickInside;
    RedoStep(CurrentJournal());
    EXPECT_EQ(SaveDocumentBytes(model), after) << pickInside;
    RemoveTrims({hole});
  }
}

TEST_F(TrimApplyTest, InvalidTrimsPostTheirErrorAndTheValidOnesAreStillApplied) {
  struct Case {
    ApplyUV bad;
    int32_t error;  // 0: dropped silently (drawn on another object)
  } cases[] = {
      {{{0.1, 0.1}, {0.25, 0.25}, {0.25, 0.1}, {0.1, 0.25}, {0.1, 0.1}}, kTrimErrSelfCrossing},
      {{{0.1, 0.1}, {0.2, 0.1}, {0.2, 0.2}}, kTrimErrNotClosed},
      // Crosses the valid square.
      {{{0.5, 0.5}, {0.8, 0.5}, {0.8, 0.8}, {0.5, 0.8}, {0.5, 0.5}}, kTrimErrLoopsCross},
      {ApplySquare(0.05, 0.1, true), 0},
  };
  for (const Case& c : cases) {
    auto* other = static_cast<CPatchSurf*>(CreateByTag(kTagPatchSurf));
    other->InitPatchSurf(model->objectRoot, patch_samples::MakeGrid(1, 1, [](double, double) { return 1.0; }));
    CTrimCurve* bad = Trim(c.bad, c.error == 0 ? static_cast<CGObj*>(other) : surface);
    CTrimCurve* good = Trim(ApplySquare(0.4, 0.6, true), surface);
    ResetErrorHandler(kErrModel);
    // The crossing trim is listed first: it is the one tested against the later one.
    Apply({bad, good}, 0.95, 0.95);
    EXPECT_EQ(ModelError(), c.error) << c.error;
    EXPECT_FALSE(Applied(bad)) << c.error;
    EXPECT_TRUE(Applied(good)) << c.error;
    ResetErrorHandler(kErrModel);
    UndoStep(CurrentJournal());
    EXPECT_FALSE(Applied(good));
  }
}

TEST_F(TrimApplyTest, AnErrorPostedForOneTrimDoesNotStopTheTestsOfTheNext) {
  CTrimCurve* eight = Trim({{0.1, 0.1}, {0.25, 0.25}, {0.25, 0.1}, {0.1, 0.25}, {0.1, 0.1}}, surface);
  CTrimCurve* crossing = Trim({{0.5, 0.5}, {0.8, 0.5}, {0.8, 0.8}, {0.5, 0.8}, {0.5, 0.5}}, surface);
  CTrimCurve* good = Trim(ApplySquare(0.4, 0.6, true), surface);
  ResetErrorHandler(kErrModel);
  Apply({eight, crossing, good}, 0.95, 0.95);
  EXPECT_NE(ModelError(), 0);
  EXPECT_FALSE(Applied(eight));
  EXPECT_FALSE(Applied(crossing)) << "it crosses the good square";
  EXPECT_TRUE(Applied(good));
  ResetErrorHandler(kErrModel);
  // The document goes with the trim applied: the trim goes with its surface.
}

TEST_F(TrimApplyTest, AFailedArrangementTakesOffTheTrimsAlreadyApplied) {
  CTrimCurve* hole = Trim(ApplySquare(0.4, 0.6, true), surface);
  Apply({hole}, 0.05, 0.05);
  ASSERT_TRUE(Applied(hole));
  // One chain of two upward cuts: once the left cut closes, the chain's direction is
  // fixed, and the right cut would have to turn round to avoid enclosing it.
  auto* chain = static_cast<CTrimChain*>(CreateByTag(kTagTrimChain));
  chain->Attach(model->objectRoot, kAttachLast);
  const double spans[2][2][5] = {{{0, 0, 0, 0.3, 0}, {1, 0, 0, 0.3, 1}}, {{1, 0, 0, 0.7, 0}, {2, 0, 0, 0.7, 1}}};
  for (const auto& span : spans) {
    auto* piece = static_cast<CTrimCurve*>(CreateByTag(kTagTrimCurve));
    for (const auto& p : span) piece->AddPointUV(p, p + 3);
    ASSERT_TRUE(chain->AppendSpan(piece));
    piece->Delete();
  }
  chain->Detach(nullptr, nullptr);
  chain->patchSelector = 0;
  AttachSurfaceTrim(surface, chain);
  chain->curveOwner = surface;
  chain->ownerRole = kRoleTrim;
  chain->visible |= kObjVisible;
  ASSERT_NE(chain->IsClosedOnSurface(), 0);
  ResetErrorHandler(kErrModel);
  Apply({chain}, 0.5, 0.5);
  EXPECT_EQ(ModelError(), kTrimErrArrangement);
  EXPECT_FALSE(Applied(chain));
  EXPECT_EQ(chain->GetVisible(), 1);
  EXPECT_EQ(hole->trimFlags & kTrimActive, 0) << "the earlier trim is taken off too";
  EXPECT_EQ(hole->GetVisible(), 1);
  ResetErrorHandler(kErrModel);
}

// A document keeps its trims acting: read back, the surface knows its applied trim
// again and cuts its hole.
TEST_F(TrimApplyTest, AnAppliedTrimReadBackStillCutsItsSurface) {
  Apply({Trim(ApplySquare(0.3, 0.7, true), surface)}, 0.05, 0.05);
  ASSERT_EQ(CountActiveTrims(surface), 1);
  EnsureCurrentLayer(model);
  const std::string bytes = Save(model);
  CGModel* again = NewDocument();
  Load(again, bytes);
  ASSERT_FALSE(ErrAnyPending());
  CPatchSurf* read = nullptr;
  for (TNode* c = again->objectRoot->firstChild; IsNodeLink(c) && read == nullptr; c = c->next)
    read = dynamic_cast<CPatchSurf*>(c);
  ASSERT_NE(read, nullptr);
  ASSERT_EQ(read->trims.size(), 1u);
  auto* trim = dynamic_cast<CTrimCurve*>(static_cast<CObject*>(ObjectFromId(read->trims[0])));
  ASSERT_NE(trim, nullptr);
  EXPECT_EQ(trim->parent, read);
  EXPECT_EQ(trim->curveOwner, read);
  EXPECT_EQ(CountActiveTrims(read), 1);
  RetessellateTrimmedSurface(read);
  EXPECT_NE(read->trimState & kSurfTrimmed, 0);
  ASSERT_EQ(read->trimmedMeshes.size(), 1u);
  EXPECT_NE(read->trimmedMeshes[0], 0u);
  EXPECT_EQ(Save(again), bytes);
}

TEST_F(TrimApplyTest, TheWordsNeedAPickedSurfaceAndUntrimLeavesTheTrimHidden) {
  CTrimCurve* hole = Trim(ApplySquare(0.3, 0.7, true), surface);
  model->selection->AddObj(hole, 0);
  const std::string before = SaveDocumentBytes(model);
  // Nothing picked: nothing changes.
  RunScript("long n[1]; TrimSurface(n);");
  EXPECT_FALSE(Applied(hole));
  EXPECT_EQ(SaveDocumentBytes(model), before);
  Apply({hole}, 0.05, 0.05);
  ASSERT_TRUE(Applied(hole));
  // The selection is narrowed to the trims first.
  auto* other = static_cast<CPatchSurf*>(CreateByTag(kTagPatchSurf));
  other->InitPatchSurf(model->objectRoot, patch_samples::MakeGrid(1, 1, [](double, double) { return 1.0; }));
  model->selection->AddObj(other, 1);
  auto selected = [this] {
    int32_t n = 0;
    model->selection->ForEachSelected([](CGObj*, void* count) { ++*static_cast<int32_t*>(count); }, &n);
    return n;
  };
  ASSERT_EQ(selected(), 2);
  RunScript("UntrimSurface();");
  EXPECT_EQ(selected(), 1);
  EXPECT_EQ(hole->trimFlags & kTrimActive, 0);
  EXPECT_EQ(hole->objFlags & kObjTrimApplied, 0);
  EXPECT_EQ(hole->GetVisible(), 0);
  // Off, it is no longer kept: the user may take it away.
  EXPECT_EQ(hole->linkFlags & kLinkFixed, 0);
  EXPECT_NE(hole->linkFlags & kLinkInternal, 0);
}

}  // namespace
