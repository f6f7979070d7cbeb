/*
 * Lofts a surface (a skin) through two or more curves and offers this as two script words. Both
 * words gather curves and end in BuildSkin; the selection word sorts them with OrderSkinCurves
 * first, while the profile set keeps its order. BuildSkin works on copies, may align them with
 * OrientSkinCurves, lets the skin rebuild, and takes the sources out of the document once grid and
 * mesh exist. That exchange is recorded as one undo step.
 */
#include "surfaces/generated/SkinWords.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <vector>

#include "core/BlockUndo.h"
#include "curves/CCurve.h"
#include "curves/CurveData.h"
#include "model/objects/CGLink.h"
#include "model/document/CGModel.h"
#include "model/editing/CGSelect.h"
#include "model/GeometryHelpers.h"
#include "model/services/ModelHost.h"
#include "model/document/ModelMembers.h"
#include "model/document/ModelServices.h"
#include "model/editing/UndoRecords.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/Numbers.h"
#include "platform/korvath/Vect.h"
#include "script/Registration.h"
#include "surfaces/generated/CLathe.h"
#include "surfaces/generated/CSkin.h"
#include "surfaces/generated/CurveSelectSets.h"
#include "surfaces/facets/ParamGrid.h"
#include "surfaces/generated/RevolvedGrids.h"
#include "surfaces/SurfaceErrors.h"

namespace {

constexpr int16_t kUndoTextBuild = 629;

struct CurveInfo {
  double normal[3] = {0, 0, 0};
  double centre[3] = {0, 0, 0};
};

// The unit normal of the curve's plane and the middle of its bounds, in the world.
CurveInfo InfoOf(CCurve* curve) {
  // Both vectors start at zero, so a curve without Bezier data reports a zero normal and the
  // origin as its centre; callers get no other sign of failure.
  CurveInfo info;
  const MemHandle h = curve->ToBezierData();
  if (h == 0) return info;
  {
    // Locked in a block of its own, so the lock is gone before ReleaseCurveData.
    const CurveDataLock lock(h);
    double lo[3], hi[3];
    CurveDataBounds(*lock, lo, hi);
    for (int k = 0; k < 3; ++k) info.centre[k] = (lo[k] + hi[k]) / 2;
    CurveDataNormal(*lock, info.normal, IsCurveDataClosed(*lock), false);
  }
  ReleaseCurveData(h);
  return info;
}

bool Same(const double* a, const double* b) { return FpRSign(VectDist(3, a, b)) == 0; }

// Whether the two rungs l->t and m->u of a quadrilateral cross within both.
bool RungsCross(const double* l, const double* m, const double* t, const double* u) {
  const double* pts[4] = {l, m, t, u};
  double n[3] = {0, 0, 0};
  for (int i = 0; i < 4; ++i) {
    // Newell's sum over the outline l, m, t, u gives a normal even if the points are not quite
    // flat. An untwisted rectangle walked this way is a bow-tie whose halves cancel: (0,0), (1,0),
    // (0,1), (1,1) sums to zero, which is answered as no crossing.
    const double* a = pts[i];
    const double* b = pts[(i + 1) % 4];
    n[0] += (a[1] - b[1]) * (a[2] + b[2]);
    n[1] += (a[2] - b[2]) * (a[0] + b[0]);
    n[2] += (a[0] - b[0]) * (a[1] + b[1]);
  }
  if (FpRSign(VectMag(3, n)) == 0) return false;
  // Into the quadrilateral's plane (z across it).
  double frame[16];
  MatFromNormal(l, n, frame);
  double p[4][3];
  const double* src[4] = {l, m, t, u};
  for (int i = 0; i < 4; ++i) VectXform(3, src[i], frame, p[i]);
  const double d1[2] = {p[2][0] - p[0][0], p[2][1] - p[0][1]}, d2[2] = {p[3][0] - p[1][0], p[3][1] - p[1][1]};
  const double den = d1[0] * d2[1] - d1[1] * d2[0];
  if (FpRSign(den) == 0) return false;
  // Parameters along both rungs; both strictly inside means the rungs cross.
  const double wx = p[1][0] - p[0][0], wy = p[1][1] - p[0][1];
  // Solves l + a*d1 = m + b*d2 with cross products. For l (0,0), m (1,0), t (1,1), u (0,1): d1 =
  // (1,1), d2 = (-1,1), den = 2 and a = b = 0.5, so the rungs cross.
  const double a = (wx * d2[1] - wy * d2[0]) / den, b = (wx * d1[1] - wy * d1[0]) / den;
  return a > 0.0 && a < 1.0 && b > 0.0 && b < 1.0;
}

// A copy the skin will own, placed where the source is; the source leaves the tree.
CCurve* CopyForSkin(CCurve* source, bool detach) {
  auto* copy = dynamic_cast<CCurve*>(source->Clone());
  if (copy == nullptr) return nullptr;
  // The copy will hang under another parent, so the source's whole world placement becomes its
  // local matrix.
  double world[16];
  source->GetLocalToWorldMatrix(world);
  MatCopy(4, world, copy->localMatrix);
  copy->linkFlags &= ~(kLinkFixed | kLinkInternal);
  if (detach) {
    ModelDeselectObj(source);
    if (source->parent != nullptr) source->Detach(nullptr, nullptr);
  }
  return copy;
}

void ClearErrors() {
  // Runs before kSkinErrNotMade is posted, so that errors from a failed rebuild do not stay
  // pending beside it. Class 0 is not reset.
  for (int32_t c = 1; c < kErrClassCount; ++c) ResetErrorHandler(c);
}

}  // namespace

void OrientSkinCurves(const std::vector<CCurve*>& curves) {
  if (curves.size() < 2) return;
  // Closed ends are aligned by their plane normals; if either end is open, the end points decide
  // instead.
  if (curves.front()->IsClosed() != 0 && curves.back()->IsClosed() != 0) {
    CurveInfo first = InfoOf(curves.front());
    double n[3], start[3];
    VectCopy(3, first.normal, n);
    curves.front()->PointAt(0.0, start);
    double d = -VectDot(3, n, start);
    size_t i = 1;
    double side = 0.0;
    // Curves centred in the first one's plane tell nothing about the loft's direction and are
    // passed over; if none lies off it, the list stays as it is.
    for (; i < curves.size(); ++i) {
      side = VectDot(3, n, InfoOf(curves[i]).centre) + d;
      if (FpRSign(side) != 0) break;
    }
    if (i == curves.size()) return;
    // The profiles run so that each normal points back, away from the next.
    if (side > 0.0) {
      // With the first profile in z = 0, its normal (0,0,1) and the next centre at z = 5, side is
      // 5: the profile is reversed and n becomes (0,0,-1).
      curves.front()->Reverse();
      VectNeg(3, n, n);
      d = -d;
    }
    for (size_t j = 1; j < curves.size(); ++j) {
      if (curves[j]->IsClosed() == 0) continue;
      double m[3];
      VectCopy(3, InfoOf(curves[j]).normal, m);
      if (VectDot(3, m, n) < 0.0) {
        curves[j]->Reverse();
        VectNeg(3, m, m);
      }
      // Comparing with the previous closed profile lets the normals turn gradually: at 0, 60 and
      // 120 degrees neighbours agree, while 120 against 0 would cause a reversal.
      VectCopy(3, m, n);
    }
    return;
  }
  for (size_t j = 1; j < curves.size(); ++j) {
    // l and m are read after any reversal of the previous curve, so the direction of the first
    // curve spreads down the list.
    double l[3], m[3], t[3], u[3];
    curves[j - 1]->PointAt(0.0, l);
    curves[j - 1]->PointAt(1.0, m);
    curves[j]->PointAt(0.0, t);
    curves[j]->PointAt(1.0, u);
    // A curve whose ends coincide has no direction to compare, and curves sharing a start or an
    // end already run alike.
    if (Same(l, m) || Same(t, u) || Same(l, t) || Same(m, u)) continue;
    if (Same(l, u) || Same(m, t)) {
      curves[j]->Reverse();
      continue;
    }
    double lm[3], tu[3], lt[3], lu[3], c1[3], c2[3];
    VectSub(3, m, l, lm);
    VectSub(3, u, t, tu);
    VectSub(3, t, l, lt);
    VectSub(3, u, l, lu);
    VectCross(lm, lt, c1);
    VectCross(lm, lu, c2);
    // The four ends lie on one line, so there is no quadrilateral to test; the chord directions
    // decide.
    if (FpRSign(VectMag(3, c1)) == 0 && FpRSign(VectMag(3, c2)) == 0) {
      if (VectDot(3, lm, tu) < 0.0) curves[j]->Reverse();
      continue;
    }
    if (RungsCross(l, m, t, u)) curves[j]->Reverse();
  }
}

void OrderSkinCurves(std::vector<CCurve*>* curves) {
  if (curves == nullptr || curves->size() < 2) return;
  struct Record {
    CCurve* curve;
    double n[3];
    double d;
    double centre[3];
  };
  std::vector<Record> pool;
  for (CCurve* c : *curves) {
    const CurveInfo info = InfoOf(c);
    Record r{c, {info.normal[0], info.normal[1], info.normal[2]}, 0.0, {info.centre[0], info.centre[1], info.centre[2]}};
    r.d = -VectDot(3, r.n, r.centre);
    pool.push_back(r);
  }
  auto flip = [](Record& r) {
    VectNeg(3, r.n, r.n);
    r.d = -r.d;
  };
  // Signed distance from the plane. A zero normal gives 0 for any point, which counts as in front,
  // so such a curve picks its neighbour by distance alone.
  auto ahead = [](const Record& plane, const double* p) { return VectDot(3, plane.n, p) + plane.d; };
  // The chain grows from the first curve at both ends. With centres at z = 10, 20 and 0 and the
  // first normal pointing up, the forward pass appends 20 and the backward pass puts 0 in front:
  // 0, 10, 20.
  std::vector<Record> chain{pool.front()};
  pool.erase(pool.begin());
  // Takes from the pool the nearest curve on or in front of the current one's plane.
  auto pass = [&](bool forward) {
    for (;;) {
      // Fetched anew each round, because adding to the chain can move its records.
      Record& current = forward ? chain.back() : chain.front();
      size_t best = pool.size();
      double bestDistance = 0.0;
      for (size_t i = 0; i < pool.size(); ++i) {
        if (ahead(current, pool[i].centre) < 0.0) continue;
        const double dist = VectDist(3, current.centre, pool[i].centre);
        if (best == pool.size() || dist < bestDistance) {
          best = i;
          bestDistance = dist;
        }
      }
      if (best == pool.size()) return;
      Record taken = pool[best];
      pool.erase(pool.begin() + static_cast<std::ptrdiff_t>(best));
      // The normal is turned away from the curve it was reached from, so the walk goes on instead
      // of turning back.
      if (ahead(taken, current.centre) > 0.0) flip(taken);
      if (forward)
        chain.push_back(taken);
      else
        chain.insert(chain.begin(), taken);
    }
  };
  pass(true);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) flip(*it);
  pass(false);
  // Curves neither pass could reach keep their pool order at the end, so no input curve is lost.
  for (const Record& r : pool) chain.push_back(r);
  // When the passes took every curve, both end normals now look out of the chain. Ends that still
  // have each other in front mean the chain bends round to meet itself.
  flip(chain.back());
  if (chain.size() > 2 && ahead(chain.front(), chain.back().centre) >= 0.0 &&
      ahead(chain.back(), chain.front().centre) >= 0.0) {
    // A ring: opened at its widest gap.
    const size_t count = chain.size();
    size_t widest = count - 1;  // the gap from the last back to the first
    double widestGap = VectDist(3, chain.back().centre, chain.front().centre);
    for (size_t i = 0; i + 1 < count; ++i) {
      const double gap = VectDist(3, chain[i].centre, chain[i + 1].centre);
      // On a tie the lowest index wins, also against the gap from the last to the first.
      if (gap > widestGap || (gap == widestGap && i < widest)) {
        widest = i;
        widestGap = gap;
      }
    }
    // Puts the widest gap between the last and the first curve: with four curves and widest = 1
    // the order becomes 2, 3, 0, 1.
    if (widest != count - 1) std::rotate(chain.begin(), chain.begin() + static_cast<std::ptrdiff_t>(widest + 1), chain.end());
  }
  for (size_t i = 0; i < chain.size(); ++i) (*curves)[i] = chain[i].curve;
}

CSkin* BuildSkin(const std::vector<CCurve*>& curves, bool closed, bool capsOrient) {
  CGObj* root = ModelObjectRoot();
  if (root == nullptr || curves.size() < 2) return nullptr;
  std::vector<CCurve*> copies;
  for (CCurve* c : curves)
    if (CCurve* copy = CopyForSkin(c, false)) copies.push_back(copy);
  // A closed loft carries its first profile twice, so three curves give four copies.
  if (closed && !copies.empty())
    if (CCurve* again = CopyForSkin(copies.front(), false)) copies.push_back(again);
  auto* skin = CObject::New<CSkin>();
  auto fail = [&](CSkin* s) -> CSkin* {
    if (s != nullptr) s->Delete();
    else
      for (CCurve* c : copies) c->Delete();
    ClearErrors();
    ReleaseTessPools();
    PostSurfaceError(kSkinErrNotMade);
    return nullptr;
  };
  // CopyForSkin can return null, and the count reveals a profile dropped that way.
  if (skin == nullptr || copies.size() != curves.size() + (closed ? 1u : 0u)) return fail(skin);
  skin->InitSkin(root, static_cast<int32_t>(copies.size()));
  // Kept out of the tree while it is built; it is attached again below, after the rebuild has
  // succeeded.
  skin->Detach(nullptr, nullptr);
  const bool endsClosed = copies.front()->IsClosed() != 0 && copies.back()->IsClosed() != 0;
  if (endsClosed) {
    skin->surfaceFlags |= kSkinEndsClosed;
    skin->facetOptions |= kMeshClosedProfile;
  }
  // Capped ends want profiles that run the same way.
  // Caps close the two end profiles of an open loft of closed profiles.
  if (endsClosed && !closed && CapSurfacesWanted()) {
    skin->surfaceFlags |= kPatchSurfCaps;
    skin->renderLevel |= kCullOutside;
    if (capsOrient) skin->orient = 1;
  }
  // Reverses the copies, not the sources, so an undo brings the curves back with their own
  // direction. It has to come before Rebuild.
  if (skin->orient != 0) OrientSkinCurves(copies);
  if (closed) {
    skin->surfaceFlags |= kSkinClosedLoft;
    skin->facetOptions |= kMeshFullTurn;
  }
  skin->surfaceFlags = (skin->surfaceFlags & ~(kSurfStartCapPlanar | kSurfEndCapPlanar)) | kSurfCapsAtDraw;
  for (CCurve* c : copies) {
    skin->AddProfile(c);
    c->Attach(skin, kAttachLast);
  }
  skin->Rebuild();
  // An error already pending before the build makes it fail as well.
  if (ErrAnyPending() || skin->controlGrid == 0 || skin->facetMesh == 0) return fail(skin);
  // The sources leave the document; the skin takes their place.
  std::vector<CGObj*> sources(curves.begin(), curves.end());
  for (CCurve* c : curves) {
    ModelDeselectObj(c);
    if (c->parent != nullptr) c->Detach(nullptr, nullptr);
  }
  const MemHandle list = MakeSourcesList(sources.data(), static_cast<int32_t>(sources.size()));
  if (list == 0) {
    for (CGObj* c : sources) c->Attach(root, kAttachLast);
    return fail(skin);
  }
  skin->Attach(root, 1);
  double centre[3], world[3];
  // The bounds hold opposite corners at k and k + 3: x from -2 to 6 gives 2.
  for (int k = 0; k < 3; ++k) centre[k] = (skin->bounds[k] + skin->bounds[k + 3]) / 2;
  skin->LocalVectorToWorld(centre, world);
  skin->MoveOriginBy(world);
  skin->objFlags |= kObjChangedAndDirty;
  // The list goes to the undo step along with its free callback, so it is not released here.
  AddBlockUndoStep(skin, list, &RedoConsumeSources, &UndoConsumeSources, &FreeConsumeSources, kUndoTextBuild, 0, 0);
  skin->Activate();
  return skin;
}

int32_t MakeSkin(int32_t closed) {
  std::vector<CCurve*> curves;
  if (!TakeCurveSelectSet(0, &curves)) return 1;
  const size_t before = curves.size();
  // Filtered to compare the counts: one internal curve refuses the whole set instead of being left
  // out of the skin.
  curves.erase(
      std::remove_if(curves.begin(), curves.end(), [](CCurve* c) { return (c->linkFlags & kLinkInternal) != 0; }),
      curves.end());
  if (curves.size() != before) {
    PostSurfaceError(kSkinErrHeldCurve);
    return 1;
  }
  if (curves.size() < 2) return 1;
  if (BuildSkin(curves, closed != 0, true) != nullptr) RefreshCurrentModel();
  return 1;
}

int32_t SkinSelectedSet(int32_t closed) {
  CGModel* model = GetCurrentModel();
  if (model == nullptr || model->selection == nullptr) return 0;
  std::vector<CCurve*> curves;
  model->selection->ForEachSelected(
      [](CGObj* o, void* user) {
        auto* c = dynamic_cast<CCurve*>(o);
        // Unlike in MakeSkin, unsuitable objects are skipped without an error. Cameras need the
        // tag test because the cast alone lets them through.
        if (c == nullptr || (c->linkFlags & (kLinkConstruction | kLinkInternal)) != 0 || c->GetTag() == kTagCamera)
          return;
        static_cast<std::vector<CCurve*>*>(user)->push_back(c);
      },
      &curves);
  if (curves.size() < 2) {
    PostSurfaceError(curves.empty() ? kSkinErrNoCurves : kSkinErrOneCurve);
    return 0;
  }
  // The order matters to BuildSkin, which lofts the curves as listed and, when closed, joins the
  // last to the first.
  OrderSkinCurves(&curves);
  CSkin* skin = BuildSkin(curves, closed != 0, false);
  if (skin == nullptr || ErrAnyPending()) return 0;
  RefreshCurrentModel();
  return 1;
}

namespace {

ScriptResult MakeSkinWord(ScriptCall& call) {
  return ScriptLong(MakeSkin(call.Long(0)));
}

ScriptResult SkinSelectedSetWord(ScriptCall& call) {
  return ScriptLong(SkinSelectedSet(call.Long(0)));
}

// Install and remove share this table, so the same names are bound and unbound.
const ScriptNativeBinding kSkinWords[] = {
    {"MakeSkin", MakeSkinWord},
    {"SkinSelectedSet", SkinSelectedSetWord},
};

}  // namespace

void InstallSkinWords() { BindScriptNatives(kSkinWords, static_cast<int32_t>(std::size(kSkinWords))); }
void RemoveSkinWords() { UnbindScriptNatives(kSkinWords, static_cast<int32_t>(std::size(kSkinWords))); }
