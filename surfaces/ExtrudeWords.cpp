// "MakeExtrude", "ExtrudeDepth" and "CreateCube": the selected profiles (or a
// square of the word's own) moved along a straight line. Each outer profile
// becomes one extrusion with its holes; the sources are replaced by copies the
// extrusion owns, and the word's block undo brings the sources back.
#include "surfaces/ExtrudeWords.h"

#include <cmath>
#include <iterator>
#include <vector>

#include "core/BlockUndo.h"
#include "curves/CCurve.h"
#include "curves/CLine.h"
#include "curves/CPolyline.h"
#include "curves/Glue.h"
#include "model/CGLink.h"
#include "model/CGModel.h"
#include "model/CGSelect.h"
#include "model/CWorkPlane.h"
#include "model/ModelServices.h"
#include "model/UndoRecords.h"
#include "platform/korvath/Beeper.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/Numbers.h"
#include "platform/korvath/Vect.h"
#include "script/Registration.h"
#include "surfaces/CLathe.h"
#include "surfaces/CSweep.h"
#include "surfaces/ParamGrid.h"
#include "surfaces/ProfileNesting.h"
#include "surfaces/RevolvedGrids.h"
#include "surfaces/SurfaceErrors.h"

namespace {

constexpr int16_t kUndoTextBuild = 629;
constexpr double kPi = 3.141592653589793;

// Nonzero only while CreateCube calls BuildExtrusion, which stamps it on the sweep it makes.
int32_t gPrimitiveKind = 0;
// While ExtrudeSelected nests its profiles this points to its list, and BuildExtrusion adds each
// new sweep there instead of activating it.
std::vector<CGObj *> *gCreated = nullptr;

// Carries the two points through the untyped user pointer of NestProfiles.
struct Extrusion {
  double start[3];
  double end[3];
};

// A copy of the source that the surface will own; the source leaves the tree.
CCurve *CopyForSurface(CCurve *source) {
  auto *copy = dynamic_cast<CCurve *>(source->Clone());
  if (copy == nullptr) return nullptr;
  double world[16];
  source->GetLocalToWorldMatrix(world);
  // The source's whole world placement goes into the copy's local matrix, so the copy keeps its
  // place without the source's parents.
  MatCopy(4, world, copy->localMatrix);
  copy->linkFlags &= ~(kLinkFixed | kLinkInternal);
  ModelDeselectObj(source);
  // Detached, not deleted: the sources list brings this same object back on failure or undo.
  if (source->parent != nullptr) source->Detach(nullptr, nullptr);
  return copy;
}

// Puts the listed sources back and releases the list, so the handle is dead after the call.
void CurvesToRoot(MemHandle sources) {
  if (sources == 0) return;
  ReattachSources(sources);
  MemHandleRelease(sources);
}

}  // namespace

CSweep *BuildExtrusion(CCurve *profile, const std::vector<CCurve *> &holes, const double *start, const double *end) {
  CGObj *root = ModelObjectRoot();
  if (profile == nullptr || root == nullptr) return nullptr;
  // Sources out of the tree, copies in their place.
  std::vector<CGObj *> sources;
  sources.push_back(profile);
  for (CCurve *h : holes) sources.push_back(h);
  CCurve *copy = CopyForSurface(profile);
  std::vector<CCurve *> holeCopies;
  for (CCurve *h : holes)
    if (CCurve *c = CopyForSurface(h)) holeCopies.push_back(c);
  MemHandle list = MakeSourcesList(sources.data(), static_cast<int32_t>(sources.size()));
  auto *sweep = CObject::New<CSweep>();
  bool taken = false;
  // The one way out on failure: it deletes what was made, puts the sources back and returns null
  // for the caller to pass on. Until `taken` is set the copies belong to no sweep and have to be
  // deleted one by one.
  auto abandon = [&](CSweep *s) {
    // Once taken in, the copies go with the extrusion.
    if (!taken) {
      if (copy != nullptr) copy->Delete();
      for (CCurve *c : holeCopies) c->Delete();
    }
    if (s != nullptr) s->Delete();
    CurvesToRoot(list);
    ResetErrorHandler(kErrMemory);
    ReleaseTessPools();
    return nullptr;
  };
  if (sweep == nullptr || copy == nullptr || list == 0) {
    PostSurfaceError(kSurfErrMemory);
    return abandon(sweep);
  }
  // The count is that of the hole copies actually made, since a hole that could not be cloned is
  // left out.
  sweep->InitSweep(root, static_cast<int32_t>(holeCopies.size()), 1);
  sweep->Detach(nullptr, nullptr);
  sweep->Attach(root, 1);
  sweep->primitiveKind = gPrimitiveKind;
  sweep->surfaceFlags |= kSurfStartCapPlanar | kSurfEndCapPlanar | kSurfCapsAtDraw;
  // The direction: the profile's own normal, or the working plane's for a
  // straight profile, which must then not run along it.
  double w[3] = {0, 0, 1};
  copy->GetNormal(w);
  // A straight profile lies in many planes, so its own normal cannot be used. An angle of 0 or pi
  // between its tangent and the working plane's normal would sweep the line along itself and
  // enclose no area, so that case beeps and stops.
  if (copy->IsStraight() != 0 || FpRSign(VectMag(3, w)) == 0) {
    GetWPNormal(w);
    double d[3] = {0, 0, 0};
    copy->DerivativeAt(0.0, 1, 0, d);
    const double angle = VectAngle(d, w);
    if (FpSign(angle) == 0 || FpCmp(angle, kPi) == 0) {
      pBeeper(10);
      return abandon(sweep);
    }
  }
  double v[3];
  VectSub(3, end, start, v);
  // Only the length and the side of start-to-end count, not its slant. With w = (0,0,1), start at
  // the origin and end (3,0,4), m is 5 and e becomes (0,0,5); with end (3,0,-4), m is -5 and e
  // becomes (0,0,-5).
  double m = VectMag(3, v);
  if (FpRSign(m) == 0) m = 1.0;
  if (VectDot(3, v, w) < 0.0) m = -m;
  double e[3], along[3];
  VectNormalize(3, w, m, along);
  VectAdd(3, start, along, e);
  if (copy->IsClosed() != 0) {
    if (CapSurfacesWanted()) {
      sweep->surfaceFlags |= kPatchSurfCaps;
      sweep->renderLevel |= kCullOutside;
    }
    // The outer profile's normal has to point against the extrusion. The dot product has the sign
    // of m, so a profile pushed along its normal is reversed and one pushed backwards is kept.
    if (VectDot(3, along, w) > 0.0) copy->Reverse();
    sweep->facetOptions = kMeshClosedProfile;
  }
  auto *line = CObject::New<CLine>();
  if (line == nullptr) {
    PostSurfaceError(kSurfErrMemory);
    return abandon(sweep);
  }
  line->InitLine(nullptr, start, e);
  // From here the copies go with the sweep, so abandon must delete the sweep alone; deleting both
  // would free the copies twice.
  taken = true;
  sweep->TakeProfile(copy, kRoleExtrusionProfile);
  sweep->TakePath(line, kRoleExtrusionPath);
  copy->Attach(sweep, kAttachLast);
  line->Attach(sweep, kAttachLast);
  for (CCurve *h : holeCopies) {
    double n[3] = {0, 0, 0};
    h->GetNormal(n);
    // Holes get the opposite sense to the outer profile: their normals point along the extrusion.
    if (FpRSign(VectDot(3, n, along)) < 0) h->Reverse();
    sweep->AddHole(h);
    h->Attach(sweep, kAttachLast);
  }
  sweep->Rebuild();
  // A rebuild can fail without returning a status, so both a pending error and an absent control
  // grid count as failure.
  if (ErrAnyPending() || sweep->controlGrid == 0) {
    ResetErrorHandler(kErrTools);
    return abandon(sweep);
  }
  double centre[3], world[3];
  // The bounds hold three low values, then three high ones; their midpoint, turned into a world
  // vector, is how far the origin moves. A box from 0 to 5 along one axis gives 2.5 there.
  for (int k = 0; k < 3; ++k) centre[k] = (sweep->bounds[k] + sweep->bounds[k + 3]) / 2;
  sweep->LocalVectorToWorld(centre, world);
  sweep->MoveOriginBy(world);
  sweep->objFlags |= kObjChangedAndDirty;
  // The sources list passes to the undo step here, which is why the successful path does not
  // release it.
  AddBlockUndoStep(sweep, list, &RedoConsumeSources, &UndoConsumeSources, &FreeConsumeSources, kUndoTextBuild, 0, 0);
  if (gCreated != nullptr)
    gCreated->push_back(sweep);
  else
    sweep->Activate();
  return sweep;
}

void ExtrudeSelected(const double *start, const double *end) {
  CGModel *model = GetCurrentModel();
  if (model == nullptr) return;
  double normal[3] = {0, 0, 1}, v[3];
  GetWPNormal(normal);
  VectSub(3, end, start, v);
  // The block opens before the curves are joined, so that joining and every extrusion fall into
  // one undo step.
  BeginBlockUndo(kUndoTextBuild);
  std::vector<CCurve *> profiles;
  GlueSelectedCurves([](CCurve *c, void *user) { static_cast<std::vector<CCurve *> *>(user)->push_back(c); },
                     &profiles);
  std::vector<CGObj *> created;
  gCreated = &created;
  const Extrusion ex{{start[0], start[1], start[2]}, {end[0], end[1], end[2]}};
  // NestProfiles calls back once for each outer profile with its holes; the result of
  // BuildExtrusion is not needed, because gCreated collects the sweeps.
  NestProfiles(
      profiles, normal,
      [](CCurve *outer, const std::vector<CCurve *> &holes, void *user) {
        const auto *e = static_cast<const Extrusion *>(user);
        BuildExtrusion(outer, holes, e->start, e->end);
      },
      const_cast<Extrusion *>(&ex));
  gCreated = nullptr;
  EndBlockUndo();
  if (model->selection != nullptr)
    for (CGObj *o : created) model->selection->AddObj(o, 1);
  RefreshCurrentModel();
}

// The second point gives only a distance; the direction is the working plane's normal. With that
// normal (0,0,1), a = (0,0,0) and b = (3,4,0), the end is (0,0,5).
void MakeExtrude(const double *a, const double *b) {
  double n[3] = {0, 0, 1}, e[3];
  GetWPNormal(n);
  VectNormalize(3, n, VectDist(3, a, b), n);
  VectAdd(3, a, n, e);
  ExtrudeSelected(a, e);
}

// The sign of the depth chooses the side: -2 puts the end two units behind the working plane's
// normal.
void ExtrudeDepth(const double *a, double depth) {
  double n[3] = {0, 0, 1}, e[3];
  GetWPNormal(n);
  VectNormalize(3, n, depth, n);
  VectAdd(3, a, n, e);
  ExtrudeSelected(a, e);
}

void CreateCube(const double *centre, double edge) {
  CGObj *root = ModelObjectRoot();
  if (root == nullptr) return;
  const double h = edge / 2;
  double origin[3] = {0, 0, 0}, hor[3] = {1, 0, 0}, ver[3] = {0, 1, 0}, nor[3] = {0, 0, 1};
  GetWPOrientation(origin, hor, ver);
  GetWPHorizontal(hor);
  GetWPVertical(ver);
  GetWPNormal(nor);
  auto *square = CObject::New<CPolyLine>();
  if (square == nullptr) return;
  square->InitPolyline(nullptr);
  // The square lies half an edge below the centre in its own axes, and the fifth corner repeats
  // the first to close it. For an edge of 10 the corners are at plus or minus 5 with z at -5.
  const double corners[5][3] = {{-h, h, -h}, {-h, -h, -h}, {h, -h, -h}, {h, h, -h}, {-h, h, -h}};
  for (const auto &c : corners) square->AddPoint(c);
  MatIdent(4, square->localMatrix);
  // The matrix rows are the working plane's three unit axes, then the centre as the translation.
  VectNormalize(3, hor, 1.0, square->localMatrix);
  VectNormalize(3, ver, 1.0, square->localMatrix + 4);
  VectNormalize(3, nor, 1.0, square->localMatrix + 8);
  VectCopy(3, centre, square->localMatrix + 12);
  double s[3], e[3], half[3];
  // Start and end lie half an edge either side of the centre, so their distance, which
  // BuildExtrusion takes as the depth, equals the edge.
  VectNormalize(3, nor, h, half);
  VectSub(3, centre, half, s);
  VectAdd(3, centre, half, e);
  BeginBlockUndo(kUndoTextBuild);
  // The square first enters the document as a recorded addition, so BuildExtrusion can consume it
  // like any drawn profile within the same undo block.
  square->Attach(root, kAttachLast);
  RecordAddObjectUndo(square);
  gPrimitiveKind = kPrimitiveCube;
  BuildExtrusion(square, {}, s, e);
  gPrimitiveKind = 0;
  EndBlockUndo();
  RefreshCurrentModel();
}

namespace {

ScriptResult MakeExtrudeWord(ScriptCall &call) {
  double a[3], b[3];
  if (!call.GetCoordinates(0, a, 3) || !call.GetCoordinates(1, b, 3)) return {};
  MakeExtrude(a, b);
  return {};
}

ScriptResult ExtrudeDepthWord(ScriptCall &call) {
  double a[3], depth = 0.0;
  if (!call.GetCoordinates(0, a, 3) || !call.RealIn(1, -kScriptCoordinateLimit, kScriptCoordinateLimit, &depth))
    return {};
  ExtrudeDepth(a, depth);
  return {};
}

ScriptResult CreateCubeWord(ScriptCall &call) {
  double c[3], edge = 0.0;
  if (!call.GetCoordinates(0, c, 3) || !call.RealIn(1, 0.0, kScriptCoordinateLimit, &edge)) return {};
  // A zero edge must stop here: the square would collapse to a point while BuildExtrusion replaced
  // the zero depth by 1.
  if (FpRSign(edge) == 0) return {};
  CreateCube(c, edge);
  return {};
}

// Installing and removing share this table, so a word added here is bound and unbound together.
const ScriptNativeBinding kExtrudeWords[] = {
    {"MakeExtrude", MakeExtrudeWord},
    {"ExtrudeDepth", ExtrudeDepthWord},
    {"CreateCube", CreateCubeWord},
};

}  // namespace

void InstallExtrudeWords() { BindScriptNatives(kExtrudeWords, static_cast<int32_t>(std::size(kExtrudeWords))); }
void RemoveExtrudeWords() { UnbindScriptNatives(kExtrudeWords, static_cast<int32_t>(std::size(kExtrudeWords))); }
