/*
 * Script words that read and change how finely patch surfaces are faceted, by tolerance or by
 * fixed subdivisions, at one of two levels held in gLevel. A word that sets something either walks
 * the selection, changing each patch surface and refaceting it on request, or stores the value as
 * the document's setting for the level. A word that reads asks the selection first and falls back
 * to the document. The walks share gWithChildren, so each word sets it, or clears and restores it,
 * before walking.
 */
#include "surfaces/facets/FacetWords.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "model/document/CGModel.h"
#include "model/editing/CGSelect.h"
#include "model/services/EditHooks.h"
#include "model/document/ModelServices.h"
#include "model/services/RenderServices.h"
#include "model/editing/UndoRecords.h"
#include "model/words/WordArguments.h"
#include "platform/korvath/Beeper.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Numbers.h"
#include "script/Registration.h"
#include "surfaces/patches/CPatchSurf.h"
#include "surfaces/SurfaceErrors.h"

namespace {

// The tolerances at fraction 1 and fraction 0 of the scale the words use.
constexpr double kFinest = 0.00025, kCoarsest = 0.02;
// Used only as a last resort, when refaceting has failed with the new tolerance and again with the
// old one.
constexpr double kFallbackTolerance = 10.0;
constexpr int32_t kFastWireStyle = 2048;
// The bit of surfaceFlags that marks fixed subdivisions, indexed by level.
constexpr int32_t kFixedBit[2] = {0x8000, 0x40000};

int32_t gLevel = 0;
// Whether a word on the selection reaches every descendant too, and whether a
// setting of some object really changed.
bool gWithChildren = false;
bool gChanged = false;

CGModel* Model() { return GetCurrentModel(); }

// Every object of the subtree below `node` (not the node itself).
template <class F>
void ForDescendants(TNode* node, F&& f) {
  for (TNode* n = node->firstChild; IsNodeLink(n); n = n->next) {
    if (auto* o = dynamic_cast<CGObj*>(n)) f(o);
    ForDescendants(n, f);
  }
}

// The selected objects (and, with the children flag, their descendants).
template <class F>
void ForSelected(F&& f) {
  CGSelect* selection = ModelSelection(Model());
  if (selection == nullptr) return;
  // ForEachSelected takes a plain function and a user pointer, so the capturing callable travels
  // by address in this struct, which need only live for the length of the call.
  struct Call {
    F* f;
  } call{&f};
  selection->ForEachSelected(
      [](CGObj* o, void* user) {
        F& g = *static_cast<Call*>(user)->f;
        g(o);
        if (gWithChildren) ForDescendants(o, g);
      },
      &call);
}

// Errors a refacet can leave: memory and the surface's own.
void ResetRefacetErrors() {
  ResetErrorHandler(kErrMemory);
  ResetErrorHandler(kErrTools);
}

// Refacets; a failure is retried with `restore` and then with `fallback`, and
// reported as 13/32 when the first try failed.
template <class R, class B>
void RefacetOrFallBack(CPatchSurf* s, R&& restore, B&& fallback) {
  s->InvalidateObj();
  s->RefacetEditedPart();
  s->objFlags |= kObjChangedAndDirty;
  if (!ErrAnyPending()) return;
  ResetRefacetErrors();
  restore();
  s->RefacetEditedPart();
  if (ErrAnyPending()) {
    ResetRefacetErrors();
    fallback();
    s->RefacetEditedPart();
    ResetRefacetErrors();
  }
  PostSurfaceError(kSurfErrMemory);
}

void ApplyTolerance(CGObj* o, double t, bool refacet) {
  auto* s = dynamic_cast<CPatchSurf*>(o);
  if (s == nullptr) return;
  const int32_t level = gLevel;
  // The flag and the mode are read before the switch to tolerance below, because the undo record
  // needs the old bit and the comparison needs the old mode.
  const int32_t oldBit = (s->surfaceFlags & kFixedBit[level]) != 0 ? 1 : 0;
  const int32_t wasFixed = s->UsesFixedSubdivisions();
  s->SetFixedSubdivisions(0);
  const double old = s->GetFacetTolerance();
  // An equal tolerance is no change only if the surface already went by tolerance; coming from
  // fixed subdivisions, the switch itself must be recorded.
  if (wasFixed == 0 && FpRCmp(old, t) == 0) return;
  gChanged = true;
  s->SetFacetTolerance(t);
  // Recorded before refaceting and also when no refacet is asked for, so the change of setting can
  // be undone either way.
  RecordSurfaceRealUndo(s, level, oldBit, 0, old, t);
  if (!refacet) return;
  RefacetOrFallBack(
      s, [&] { s->SetFacetTolerance(old); }, [&] { s->SetFacetTolerance(kFallbackTolerance); });
}

void ApplySubdivisions(CGObj* o, int32_t u, int32_t v, bool refacet) {
  auto* s = dynamic_cast<CPatchSurf*>(o);
  if (s == nullptr) return;
  if (refacet) s->InvalidateObj();
  const int32_t wasFixed = s->UsesFixedSubdivisions();
  s->SetFixedSubdivisions(1);
  const int32_t oldU = s->GetUSubdivisions(), oldV = s->GetVSubdivisions();
  // Negative counts become 0 before the comparison, so asking for -3 on a fixed surface that
  // already has 0 is no change.
  u = std::max(u, 0);
  v = std::max(v, 0);
  if (wasFixed != 0 && oldU == u && oldV == v) return;
  gChanged = true;
  s->SetUSubdivisions(u);
  s->SetVSubdivisions(v);
  if (!refacet) return;
  RefacetOrFallBack(
      s,
      [&] {
        s->SetUSubdivisions(oldU);
        s->SetVSubdivisions(oldV);
      },
      [&] {
        s->SetUSubdivisions(0);
        s->SetVSubdivisions(0);
      });
}

// Whether the surface's settings differ between the two levels.
bool LevelsDiffer(const CPatchSurf* s) {
  const bool fixed0 = (s->surfaceFlags & kFixedBit[0]) != 0, fixed1 = (s->surfaceFlags & kFixedBit[1]) != 0;
  if (fixed0 != fixed1) return true;
  if (fixed0)
    return s->facet[0].subdivU != s->facet[1].subdivU || s->facet[0].subdivV != s->facet[1].subdivV;
  return FpRCmp(s->facetTolerance[0], s->facetTolerance[1]) != 0;
}

// Refacets at `level`, the level in force put back afterwards.
void RefacetAtLevel(CGObj* o, int32_t level) {
  auto* s = dynamic_cast<CPatchSurf*>(o);
  if (s == nullptr) return;
  // The global level is switched for the length of the refacet, so code that asks for the current
  // level sees the target one, and then put back because the walk may still have other objects to
  // visit.
  const int32_t was = gLevel;
  gLevel = level;
  ModelNotifyObjChanged(s);
  s->RefacetEditedPart();
  gLevel = was;
}

void RefacetIfLevelsDiffer(CGObj* o, int32_t level) {
  auto* s = dynamic_cast<CPatchSurf*>(o);
  // Hidden surfaces are passed over, as are those whose facets would come out the same at both
  // levels.
  if (s != nullptr && s->GetVisible() != 0 && LevelsDiffer(s)) RefacetAtLevel(s, level);
}

// ---- Words ----

// RefacetSurfaces(r fraction, i refacet, i document, i with children).
ScriptResult RefacetSurfacesWord(ScriptCall& call) {
  const double f = call.Real(0);
  // Clamping would let a NaN through, so it is refused here before any setting is touched.
  if (!std::isfinite(f)) {
    pBeeper(kBeepRefused);
    return {};
  }
  gWithChildren = call.Long(3) != 0;
  const double t = FacetToleranceFromFraction(std::clamp(f, 0.0, 1.0));
  gChanged = false;
  CGModel* m = Model();
  if (m == nullptr) return {};
  if (call.Long(2) == 0) {
    const bool refacet = call.Long(1) != 0;
    ForSelected([&](CGObj* o) { ApplyTolerance(o, t, refacet); });
    m->Refresh();
  } else {
    // The document branch stores the setting for this level and touches no existing object.
    m->byTolerance[gLevel] = 1;
    m->surfTolerance[gLevel] = t;
  }
  if (Rdr(&RenderServices::getRenderStyle) == kFastWireStyle && m->objectRoot != nullptr)
    m->objectRoot->SetObjFlagsTree(kObjChangedAndDirty, 1);
  return {};
}

// GetSurfaceTolerance: the fraction of the last selected surface's tolerance, else
// of the document's.
ScriptResult GetSurfaceToleranceWord(ScriptCall&) {
  // A negative value means that no surface was found. The children flag left by an earlier word is
  // put aside, so only the selected objects themselves answer, and the last one wins.
  double t = -1.0;
  const bool was = gWithChildren;
  gWithChildren = false;
  ForSelected([&](CGObj* o) {
    if (auto* s = dynamic_cast<CPatchSurf*>(o)) t = s->GetFacetTolerance();
  });
  gWithChildren = was;
  if (t < 0.0) {
    const CGModel* m = Model();
    t = m != nullptr ? m->surfTolerance[gLevel] : kCoarsest;
  }
  return ScriptReal(FacetFractionFromTolerance(t));
}

// GetSurfaceSubdivisions(pi two longs).
ScriptResult GetSurfaceSubdivisionsWord(ScriptCall& call) {
  // Checked before any work, since both results are written through the caller's argument.
  if (!WordCanWriteLongs(call, 0, 2)) return {};
  int32_t n[2] = {-1, -1};
  const bool was = gWithChildren;
  gWithChildren = false;
  ForSelected([&](CGObj* o) {
    if (auto* s = dynamic_cast<CPatchSurf*>(o)) {
      n[0] = s->GetUSubdivisions();
      n[1] = s->GetVSubdivisions();
    }
  });
  gWithChildren = was;
  // Reached when the selection holds no patch surface, as the -1 start values then survive.
  if (n[0] < 0 || n[1] < 0) {
    const CGModel* m = Model();
    n[0] = m != nullptr ? m->surfSubdiv[gLevel][0] : 0;
    n[1] = m != nullptr ? m->surfSubdiv[gLevel][1] : 0;
  }
  call.SetLongs(0, n, 2);
  return {};
}

// ReSubdivideSurfaces(i u, i v, i refacet, i document).
ScriptResult ReSubdivideSurfacesWord(ScriptCall& call) {
  const int32_t u = call.Long(0), v = call.Long(1);
  // Too large a count is refused outright and not reduced, before the children flag or any surface
  // changes.
  if (u > kMaxSubdivisions || v > kMaxSubdivisions) {
    pBeeper(kBeepRefused);
    return {};
  }
  // Descendants are included here by the option key, not by an argument as in the other setting
  // words.
  gWithChildren = EditOptionKeyDown() != 0;
  CGModel* m = Model();
  if (m == nullptr) return {};
  if (call.Long(3) == 0) {
    gChanged = false;
    const bool refacet = call.Long(2) != 0;
    ForSelected([&](CGObj* o) { ApplySubdivisions(o, u, v, refacet); });
    // Redraws only if some surface took a new setting and its facets were rebuilt.
    if (gChanged && refacet) m->Refresh();
  } else {
    m->byTolerance[gLevel] = 0;
    m->surfSubdiv[gLevel][0] = u;
    m->surfSubdiv[gLevel][1] = v;
  }
  return {};
}

ScriptResult GetFacetTypeWord(ScriptCall&) {
  int32_t type = 0;
  const bool was = gWithChildren;
  gWithChildren = false;
  ForSelected([&](CGObj* o) {
    // Answers 2 for fixed subdivisions and 1 for tolerance; 0 stays free to mean that no surface
    // was found.
    if (auto* s = dynamic_cast<CPatchSurf*>(o)) type = s->UsesFixedSubdivisions() != 0 ? 2 : 1;
  });
  gWithChildren = was;
  if (type == 0) {
    const CGModel* m = Model();
    type = m != nullptr && m->byTolerance[gLevel] == 0 ? 2 : 1;
  }
  return ScriptLong(type);
}

ScriptResult GetFacetLevelWord(ScriptCall&) { return ScriptLong(gLevel); }

// SetFacetLevel(i level, i refacet, i all objects, i with children).
ScriptResult SetFacetLevelWord(ScriptCall& call) {
  // Any non-zero level means 1, which keeps gLevel usable as an index into the two-entry arrays.
  const int32_t level = call.Long(0) != 0 ? 1 : 0;
  if (level == gLevel) return {};
  gWithChildren = call.Long(3) != 0;
  CGModel* m = Model();
  if (call.Long(1) != 0 && m != nullptr) {
    if (call.Long(2) != 0) {
      if (m->objectRoot != nullptr) ForDescendants(m->objectRoot, [&](CGObj* o) { RefacetIfLevelsDiffer(o, level); });
    } else if (CGSelect* selection = ModelSelection(m)) {
      struct Ctx {
        int32_t level;
      } ctx{level};
      selection->ForEachSelected(
          [](CGObj* o, void* user) {
            const int32_t to = static_cast<Ctx*>(user)->level;
            // Without children, each selected surface is refaceted even if its levels agree or it
            // is hidden. With children, the whole subtree goes through the check that skips such
            // surfaces.
            if (!gWithChildren) {
              RefacetAtLevel(o, to);
              return;
            }
            RefacetIfLevelsDiffer(o, to);
            ForDescendants(o, [&](CGObj* d) { RefacetIfLevelsDiffer(d, to); });
          },
          &ctx);
    }
  }
  // Set only after the walks, during which RefacetAtLevel switches to the new level and back for
  // each surface.
  gLevel = level;
  return {};
}

ScriptResult GetDrawSurfNormsWord(ScriptCall&) {
  int32_t shown = -1;
  const bool was = gWithChildren;
  gWithChildren = false;
  ForSelected([&](CGObj* o) {
    // The first selected surface answers here, not the last, since later ones find shown already
    // set.
    if (auto* s = dynamic_cast<CPatchSurf*>(o); s != nullptr && shown < 0) shown = s->DrawsNormals();
  });
  gWithChildren = was;
  if (shown < 0) {
    const CGModel* m = Model();
    shown = m != nullptr ? m->surfNormals[gLevel] : 0;
  }
  return ScriptLong(shown);
}

// SetDrawSurfNorms(i on, i notify views, i document, i with children).
ScriptResult SetDrawSurfNormsWord(ScriptCall& call) {
  CGModel* m = Model();
  if (m == nullptr) return {};
  gWithChildren = call.Long(3) != 0;
  const int32_t on = call.Long(0) != 0 ? 1 : 0;
  const bool notify = call.Long(1) != 0;
  if (call.Long(2) != 0) {
    m->surfNormals[gLevel] = on;
    return {};
  }
  // A surface already in the wanted state is left alone and adds no undo record, though the caller
  // still notifies the views about it if asked.
  auto applyTo = [&](CPatchSurf* s) {
    const int32_t was = s->DrawsNormals();
    if (was == on) return;
    s->SetDrawNormals(on);
    RecordSurfaceFlagUndo(s, gLevel, was);
  };
  CGSelect* selection = ModelSelection(m);
  if (selection == nullptr) return {};
  struct Ctx {
    decltype(applyTo)* apply;
    bool notify;
  } ctx{&applyTo, notify};
  selection->ForEachSelected(
      [](CGObj* o, void* user) {
        auto* c = static_cast<Ctx*>(user);
        auto* s = dynamic_cast<CPatchSurf*>(o);
        if (s == nullptr) return;
        (*c->apply)(s);
        if (gWithChildren)
          ForDescendants(s, [&](CGObj* d) {
            if (auto* ds = dynamic_cast<CPatchSurf*>(d)) {
              (*c->apply)(ds);
              if (c->notify) ModelNotifyObjChanged(ds);
            }
          });
        if (c->notify) ModelNotifyObjChanged(s);
      },
      &ctx);
  return {};
}

const ScriptNativeBinding kFacetWords[] = {
    {"RefacetSurfaces", RefacetSurfacesWord},
    {"GetSurfaceTolerance", GetSurfaceToleranceWord},
    {"GetSurfaceSubdivisions", GetSurfaceSubdivisionsWord},
    {"ReSubdivideSurfaces", ReSubdivideSurfacesWord},
    {"GetFacetType", GetFacetTypeWord},
    {"GetFacetLevel", GetFacetLevelWord},
    {"SetFacetLevel", SetFacetLevelWord},
    {"GetDrawSurfNorms", GetDrawSurfNormsWord},
    {"SetDrawSurfNorms", SetDrawSurfNormsWord},
};

}  // namespace

int32_t CurrentFacetLevel() { return gLevel; }
// Changes the level alone: unlike the SetFacetLevel word, it refacets nothing.
void SetCurrentFacetLevel(int32_t level) { gLevel = level != 0 ? 1 : 0; }

// Interpolates between the square roots of the two limits, so equal steps change fine tolerances
// less than coarse ones. Fraction 0.5 gives a root of about 0.0786 and a tolerance of about
// 0.0062, where a linear scale would give about 0.0101. The fraction is not clamped here;
// RefacetSurfaces does that first.
double FacetToleranceFromFraction(double fraction) {
  const double root = std::sqrt(kFinest) + (1.0 - fraction) * (std::sqrt(kCoarsest) - std::sqrt(kFinest));
  return root * root;
}

// The inverse of the mapping above, also unclamped: tolerance 0 gives about 1.13, and the fallback
// tolerance of 10 gives about -24. Negative tolerances count as 0, so the square root stays
// defined.
double FacetFractionFromTolerance(double tolerance) {
  return 1.0 - (std::sqrt(std::max(tolerance, 0.0)) - std::sqrt(kFinest)) / (std::sqrt(kCoarsest) - std::sqrt(kFinest));
}

void InstallFacetWords() { BindScriptNatives(kFacetWords, static_cast<int32_t>(std::size(kFacetWords))); }
// Must name the same table as the installation, so that each word bound there is unbound again.
void RemoveFacetWords() { UnbindScriptNatives(kFacetWords, static_cast<int32_t>(std::size(kFacetWords))); }
