// The objects' view-space matrices, immediate drawing in the current view, the depth
// test of a point, drag frames and rotation centres, and mirroring.
#include "model/objects/ObjectViewMatrices.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>

#include "core/BlockUndo.h"
#include "core/CObject.h"
#include "core/CachedCast.h"
#include "core/GlobVars.h"
#include "core/LnkTmplt.h"
#include "model/document/CGModel.h"
#include "model/objects/CGObj.h"
#include "model/editing/CGSelect.h"
#include "model/views/CGView.h"
#include "model/editing/CWorkPlane.h"
#include "model/services/CurveServices.h"
#include "model/GeometryHelpers.h"
#include "model/document/ModelDrawing.h"
#include "model/services/ModelHost.h"
#include "model/document/ModelMembers.h"
#include "model/document/ModelServices.h"
#include "model/services/RenderServices.h"
#include "model/services/RenderViewLink.h"
#include "model/views/ShaderEntry.h"
#include "model/editing/ToolOutline.h"
#include "model/editing/UndoRecords.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/ObjectRegistry.h"
#include "script/Registration.h"

namespace {

// Placements are kept as a local matrix per object, and the view-space matrices here are products
// of those locals with the view's transform, stored on the object together with the inverse.
// Drawing, view direction and dragging read what was stored, so a matrix update has to come before
// them when a placement or the view has changed. Mirroring clones a selected object, puts the
// clone into the tree, records the undo step and then mirrors the clone's world placement. The
// mirror-copy flag and the view pivot are the state kept between calls, and the script words at
// the end of the unnamed namespace are thin wrappers over the public functions.
constexpr TypeTag kTagCurve = MakeTag("CURV");
constexpr TypeTag kTagAxis = MakeTag("AXIS");
// An object pushed this far off is no pixel any more.
constexpr double kPixelLimit = 1.0e9;

// 0 puts the mirrored copy in the source's place; 1 leaves the source where it is and adds the
// copy beside it.
int32_t gMirrorCopy = 0;
double gViewPivot[3] = {0.0, 0.0, 0.0};

// Takes the lock only when the object is not locked yet. If it was, object stays null and the
// destructor does nothing, so with nested guards the outermost one releases the lock and an inner
// one cannot end it early.
struct ObjLockGuard {
  explicit ObjLockGuard(const void* o) : object(ObjLocked(o) ? nullptr : o) {
    if (object != nullptr) ObjLock(object);
  }
  ~ObjLockGuard() {
    if (object != nullptr) ObjUnlock(object);
  }
  const void* object;
};

// Null for a pointer that is no real node link as well as for a node of another class, so callers
// can pass a raw parent or child link and test the result once.
CGObj* AsObj(TNode* node) { return IsNodeLink(node) ? CachedDynamicCast<CGObj>(node) : nullptr; }

double Dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double Length(const double* a) { return std::sqrt(Dot(a, a)); }
// The result is built in a local array first, so out may be the same array as a or b.
void Cross(const double* a, const double* b, double* out) {
  const double r[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
  std::memcpy(out, r, sizeof r);
}
// Returns false and leaves the vector as it was when its length is zero, infinite or not a number;
// PickDragFrame uses this as its test for a degenerate frame.
bool Normalize(double* a) {
  const double l = Length(a);
  if (!(l > 0.0) || !std::isfinite(l)) return false;
  for (int k = 0; k < 3; ++k) a[k] /= l;
  return true;
}
// Row vector times matrix: the rows at 0, 4 and 8 are the images of the axes and 12 to 14 hold the
// translation. With a pure translation of (5, 0, 0) the point (1, 2, 3) becomes (6, 2, 3). The
// local result lets out be p itself.
void Xform(const double* p, const double* m, double* out) {
  double r[3];
  for (int k = 0; k < 3; ++k) r[k] = p[0] * m[k] + p[1] * m[4 + k] + p[2] * m[8 + k] + m[12 + k];
  std::memcpy(out, r, sizeof r);
}

bool Overlay(int32_t style) { return style == OVERLAYRENDER || style == HILITERENDER; }

const CGView* CurrentViewOf(const CGModel* model) {
  return model != nullptr ? dynamic_cast<const CGView*>(model->currentView) : nullptr;
}

// The view a render view shows, else the model's current view.
const CGLink* ShownViewOf(const CGModel* model, const RenderViewLink* rv) {
  const CGLink* shown = rv != nullptr ? rv->GetShownView() : nullptr;
  return shown != nullptr ? shown : (model != nullptr ? model->currentView : nullptr);
}

// Stores m as the object's view-space matrix and its inverse; a singular matrix
// (a flattened object) gets the identity for an inverse, as the drawing walks do.
void StoreViewSpace(CGObj* o, const double* m) {
  ObjLockGuard lock(o);
  double inverse[16];
  if (MSMatInvert(m, inverse) != 0) MatIdent(4, inverse);
  o->SetViewSpaceMatrix(m);
  o->SetViewSpaceInverse(inverse);
}

// The push / apply / store / recurse / pop walk with the transform in force given.
void UpdateSiblings(TNode* first, const double* parentTransform) {
  for (TNode* node = first; IsNodeLink(node); node = node->next) {
    CGObj* o = AsObj(node);
    if (o == nullptr) break;
    double m[16];
    {
      ObjLockGuard lock(o);
      MatMul4(o->localMatrix, parentTransform, m);
    }
    StoreViewSpace(o, m);
    UpdateSiblings(o->firstChild, m);
  }
}

// The transform a view pass starts objects from: the view's world-to-view matrix
// and the point scaling.
void ViewTransform(const CGModel* model, double* out) { ViewToRendererMatrix(CurrentViewOf(model), out); }

void ApplyViewToRenderer(const CGLink* view) {
  double m[16];
  ViewToRendererMatrix(view, m);
  Rdr(&RenderServices::setViewMatrix, static_cast<const double*>(m));
}

// An unattached object hangs under the root for a redraw: the links are set
// directly so that nobody hears of it, and taken back the same way.
struct TemporaryHang {
  // The object becomes the root's first child, with the old first child linked behind it. When it
  // already has a parent, or an argument is null, the members stay null and the destructor has
  // nothing to undo.
  TemporaryHang(CGObj* o, CGObj* root) {
    if (o == nullptr || root == nullptr || o->parent != nullptr) return;
    object = o;
    parent = root;
    TNode* first = IsNodeLink(root->firstChild) ? root->firstChild : nullptr;
    SetNodeParent(o, root);
    SetNodePrev(o, nullptr);
    SetNodeNext(o, first);
    if (first != nullptr) SetNodePrev(first, o);
    SetNodeFirstChild(root, o);
  }
  // Unlinks from the neighbours found now, not those seen at construction, since the redraw may
  // have reordered the children. Without a previous sibling the parent's first-child link has to
  // move on to the next node, or the root would go on pointing at a detached object.
  ~TemporaryHang() {
    if (object == nullptr) return;
    // Wherever the redraw left it among the root's children.
    TNode* before = object->prev;
    TNode* after = IsNodeLink(object->next) ? object->next : nullptr;
    if (before != nullptr) {
      SetNodeNext(before, after);
    } else if (parent->firstChild == object) {
      SetNodeFirstChild(parent, after);
    }
    if (after != nullptr) SetNodePrev(after, before);
    SetNodeParent(object, nullptr);
    SetNodeNext(object, nullptr);
    SetNodePrev(object, nullptr);
  }
  TemporaryHang(const TemporaryHang&) = delete;
  TemporaryHang& operator=(const TemporaryHang&) = delete;
  CGObj* object = nullptr;
  TNode* parent = nullptr;
};

// The fallback is what comes back when there is no host, when it offers no preference call, or
// when the call leaves value alone.
int32_t HostInt(const char* name, int32_t fallback) {
  int32_t value = fallback;
  const ModelHostOps* host = GetModelHostOps();
  if (host != nullptr && host->preferenceInt != nullptr) host->preferenceInt(name, &value);
  return value;
}

// Truncates toward zero, so 12.9 gives 12 and -0.5 gives 0. The clamp comes before the cast
// because converting a double outside the int32 range is undefined; 1e9 also leaves room for the
// small offsets that IsPointVisible adds.
int32_t PixelOf(double v) { return static_cast<int32_t>(std::clamp(std::trunc(v), -kPixelLimit, kPixelLimit)); }

// Owned parts go with their owner, except the axis object's lines.
bool MirroredOnItsOwn(const CGObj* o) {
  if ((o->linkFlags & kLinkInternal) == 0) return true;
  const CGObj* owner = dynamic_cast<const CGObj*>(o->parent);
  return owner != nullptr && ObjectDerivesFrom(owner, kTagAxis);
}

// The change notice and the deselection go out while the old placement still stands; the flags are
// set after ResetFrame has changed it.
void MirrorOne(CGObj* o, const double* plane) {
  ModelNotifyObjChanged(o);
  ModelDeselectObj(o);
  o->ResetFrame(plane);
  o->objFlags = (o->objFlags | kObjChangedAndDirty) & ~0x1;
}

// The descendants deepest first, then the copy itself.
void MirrorTree(CGObj* copy, const double* plane) {
  std::vector<CGObj*> order;
  for (TNode* n = FirstPostorderNode(copy); n != nullptr && n != copy; n = NextPostorderNode(n))
    if (CGObj* o = dynamic_cast<CGObj*>(n); o != nullptr && MirroredOnItsOwn(o)) order.push_back(o);
  order.push_back(copy);
  for (CGObj* o : order) MirrorOne(o, plane);
}

// An object of the document: one that an earlier mirror took out with its parent is
// the undo step's now and stays as it is.
bool InModel(const CGModel* model, const CGObj* o) {
  for (const TNode* n = o; n != nullptr; n = n->parent)
    if (n == model->objectRoot) return true;
  return false;
}

// Clones first, then swaps the links, and mirrors last. The early returns come before the nested
// undo block for the work plane object is opened, so they leave no block to close here.
void MirrorObject(CGModel* model, CGObj* o, const double* plane) {
  if (o == model->objectRoot) {
    PostError(kErrTools, kToolErrMirrorRoot);
    return;
  }
  if (!InModel(model, o)) return;
  TNode* q = o->parent != nullptr ? o->parent : static_cast<TNode*>(model->objectRoot);
  if (CurrentViewOf(model) != nullptr) UpdateAllObjMatrices();
  auto* copy = dynamic_cast<CGObj*>(o->CloneTree());
  // A clone can come back incomplete with the memory error set; such a tree is deleted before it
  // is attached anywhere, and the source stays untouched.
  if (ErrGet(kErrMemory) != 0 || copy == nullptr) {
    if (copy != nullptr) copy->DeleteTree();
    return;
  }
  copy->SetLinkFlags(kLinkCopyClearMask, 0);
  copy->ResolveRefsTree();
  // In the source's place, so that undoing the replacement gives the same order.
  if (o->parent != nullptr) copy->Attach(o->parent, gMirrorCopy != 0 ? 1 : GetNodeIndex(o));
  const bool planeObject = model->wpObject == o;
  // When the source is the work plane object, that role and the fixed flag pass to the copy. The
  // extra undo block ties this record to the add or replace record below, and the same condition
  // closes it at the end.
  if (planeObject) {
    BeginBlockUndo(kUndoTextMirror);
    model->wpObject = copy;
    model->NotifyObjChanged(o);
    RecordWPObjectUndo(o);
    o->linkFlags &= ~kLinkFixed;
    copy->linkFlags |= kLinkFixed;
  }
  if (gMirrorCopy != 0) {
    if (copy->parent == nullptr) copy->Attach(q, 1);
    RecordAddObjectUndo(copy);
  } else {
    if (copy->parent == nullptr) copy->Attach(q, 1);
    // The source leaves the tree only after the copy has been attached, because the copy's
    // position was taken from the source's index among its siblings.
    ModelNotifyObjChanged(o);
    o->Detach(nullptr, nullptr);
    RecordReplaceObjectUndo(copy, o, 0);
    const CurveServices* curves = GetCurveServices();
    // A curve that is an owned part is also referred to by its owner, so the curve services are
    // told to put the copy in its place.
    if (ObjectDerivesFrom(o, kTagCurve) && (o->linkFlags & kLinkInternal) != 0 && curves != nullptr &&
        curves->replaceOwnedCurve != nullptr)
      curves->replaceOwnedCurve(o, copy);
  }
  if (CurrentViewOf(model) != nullptr) UpdateAllObjMatrices();
  // Mirroring waits until the copy hangs in the tree, because MirrorObjFrame needs the world
  // matrix of the parent to mirror in world space.
  MirrorTree(copy, plane);
  if (planeObject) EndBlockUndo();
}

// ---- Script words ----

ScriptResult UpdateModelWord(ScriptCall&) {
  UpdateModel();
  return {};
}
ScriptResult DrawObjIDWord(ScriptCall& call) {
  DrawObjID(call.Long(0));
  return {};
}
// If either coordinate list cannot be read, nothing is drawn and the word returns an empty result;
// the other words that read coordinates do the same.
ScriptResult DrawLineWord(ScriptCall& call) {
  double from[3], to[3];
  if (!call.GetCoordinates(0, from, 3) || !call.GetCoordinates(1, to, 3)) return {};
  DrawLine(from, to);
  return {};
}
ScriptResult MarkPointWord(ScriptCall& call) {
  double p[3];
  if (call.GetCoordinates(0, p, 3)) MarkPoint(p);
  return {};
}
ScriptResult GetViewRotationCenterWord(ScriptCall& call) {
  double p[3];
  GetViewRotationCenter(p);
  call.SetReals(0, p, 3);
  return {};
}
// Argument 0 is both input and output: its 16 reals are read, turned about the axis given by
// arguments 1 and 2, and written back. If an argument fails to read, the caller's matrix stays as
// it was.
ScriptResult MatRotateAxisWord(ScriptCall& call) {
  double m[16], point[3], direction[3], angle = 0.0;
  if (!call.GetCoordinates(0, m, 16) || !call.GetCoordinates(1, point, 3) || !call.GetCoordinates(2, direction, 3) ||
      !call.RealIn(3, -kScriptCoordinateLimit, kScriptCoordinateLimit, &angle))
    return {};
  MatRotateAxis(m, point, direction, angle);
  call.SetReals(0, m, 16);
  return {};
}
ScriptResult MirrorSelectedWord(ScriptCall& call) {
  double plane[4];
  if (call.GetCoordinates(0, plane, 4)) MirrorSelected(plane);
  return {};
}
ScriptResult SetMirrorCopyWord(ScriptCall& call) {
  SetMirrorCopy(call.Long(0));
  return {};
}
ScriptResult GetMirrorCopyWord(ScriptCall&) { return ScriptLong(GetMirrorCopy()); }

// Binding and unbinding both walk this table and take its size from the array, so a new word needs
// just one entry here.
const ScriptNativeBinding kWords[] = {
    {"UpdateModel", UpdateModelWord},
    {"DrawObjID", DrawObjIDWord},
    {"MirrorSelected", MirrorSelectedWord},
    {"SetMirrorCopy", SetMirrorCopyWord},
    {"GetMirrorCopy", GetMirrorCopyWord},
    {"GetViewRotationCenter", GetViewRotationCenterWord},
    {"DrawLine", DrawLineWord},
    {"MarkPoint", MarkPointWord},
    {"MatRotateAxis", MatRotateAxisWord},
};

}  // namespace

// ---- View-space matrices ----

void UpdateAllObjMatrices() {
  CGModel* model = GetCurrentModel();
  if (model == nullptr || CurrentViewOf(model) == nullptr) return;
  double t[16];
  ViewTransform(model, t);
  UpdateSiblings(model->GetObjectRoot(), t);
}

// Takes the transform from the renderer instead of from the view, for use while a draw is under
// way. The identity is set first so that t has a defined value if no matrix is delivered.
void UpdateChildViewMatrices(TNode* first) {
  double t[16];
  MatIdent(4, t);
  Rdr(&RenderServices::getMatrix, static_cast<double*>(t));
  UpdateSiblings(first, t);
}

// Gathers the local matrices from the object upward, stopping before the root: l becomes l x local
// at each step. An object moved by 1 under a parent moved by 2 gives 1, then 3. The view's
// transform is multiplied on last, and children are not updated.
void UpdateObjMatrix(CGObj* object) {
  CGModel* model = GetCurrentModel();
  if (object == nullptr || model == nullptr || CurrentViewOf(model) == nullptr) return;
  double l[16], t[16], m[16];
  MatIdent(4, l);
  for (CGObj* o = object; o != nullptr && o != model->objectRoot; o = AsObj(o->parent)) {
    ObjLockGuard lock(o);
    MatMul4(l, o->localMatrix, l);
  }
  ViewTransform(model, t);
  MatMul4(l, t, m);
  StoreViewSpace(object, m);
}

// Relies on the object's stored matrix being current, so call UpdateObjMatrix on it first if it
// moved. Grandchildren keep their old matrices, and a child that is no object is passed over
// without ending the loop.
void UpdateChildMatrices(CGObj* object) {
  if (object == nullptr) return;
  double p[16];
  object->GetViewSpaceMatrix(p);
  for (TNode* node = object->firstChild; IsNodeLink(node); node = node->next) {
    CGObj* c = AsObj(node);
    if (c == nullptr) continue;
    double m[16];
    {
      ObjLockGuard lock(c);
      MatMul4(c->localMatrix, p, m);
    }
    StoreViewSpace(c, m);
  }
}

// Works on the renderer's state as well as on the objects, and does not set the old state back. At
// scale 2 a centre of (300, 200) becomes (600, 400) and the eye distance doubles, so the
// perspective keeps its shape at the larger size.
void ScaleViewMatrices(double scale) {
  CGModel* model = GetCurrentModel();
  const CGView* view = CurrentViewOf(model);
  if (view == nullptr || model->drawingRenderView == nullptr) return;
  int32_t centre[2];
  model->drawingRenderView->GetViewCentre(centre);
  const int32_t scaled[2] = {static_cast<int32_t>(std::clamp(centre[0] * scale, -kPixelLimit, kPixelLimit)),
                             static_cast<int32_t>(std::clamp(centre[1] * scale, -kPixelLimit, kPixelLimit))};
  Rdr(&RenderServices::setViewCenter, static_cast<const int32_t*>(scaled));
  Rdr(&RenderServices::setEyeDistance, scale * view->eyeDistance);
  double c0[16], c[16];
  MatIdent(4, c0);
  Rdr(&RenderServices::getMatrix, static_cast<double*>(c0));
  const double s[3] = {scale, scale, scale};
  MatScale(4, c0, s, c);
  Rdr(&RenderServices::concatMatrix, static_cast<const double*>(c));
  ApplyViewToRenderer(view);
  // What the renderer now holds; computed as well for a view without a renderer.
  double t[16], v[16], base[16];
  // The product follows the order of the renderer calls: scale joined to the old matrix, then the
  // view in front of it. getMatrix afterwards overwrites t when a renderer answers, otherwise this
  // computed value serves.
  MatMul4(c, c0, base);
  ViewToRendererMatrix(view, v);
  MatMul4(v, base, t);
  Rdr(&RenderServices::getMatrix, static_cast<double*>(t));
  UpdateSiblings(model->GetObjectRoot(), t);
}

// ---- Drawing at once ----

void DrawObjImmediate(CGObj* object) {
  CGModel* model = GetCurrentModel();
  if (object == nullptr || model == nullptr || model->drawingRenderView == nullptr) return;
  // An object no tree holds (a tool's curve being drawn, a shape being dragged out)
  // shows as the tool's outline over the picture, so that it leaves nothing behind
  // in the picture when it changes or goes.
  if (object->parent == nullptr) {
    BeginToolOutline();
    if (CollectObjectOutline(object) != 0) {
      ShowToolOutline(object);
      return;
    }
  }
  RenderViewLink* rv = model->drawingRenderView;
  rv->EnterRenderView();
  RdrInfo info{};
  Rdr(&RenderServices::getInfo, &info);
  const int32_t style = Rdr(&RenderServices::getRenderStyle);
  // With no pass running and a normal style, the object is reported as changed and the model
  // refreshes itself. The temporary link under the root has to last through Refresh, since an
  // unattached object would not be found from the root; the inner scope takes it back before the
  // render view is left.
  if (info.drawState == 0 && !Overlay(style)) {
    object->AddToBounds(0, object->bounds);
    {
      TemporaryHang hang(object, model->objectRoot);
      double m[16];
      object->GetViewSpaceMatrix(m);
      object->SetViewSpaceMatrix(m);
      model->NotifyObjChanged(object);
      model->Refresh();
    }
    rv->LeaveRenderView();
    return;
  }
  // With drawState 0 this point is reached only in an overlay style, so the object's old screen
  // area is cleared first. Inside a running pass nothing is cleared, as that would wipe what the
  // pass has already drawn.
  if (info.drawState == 0) {
    int32_t r[4];
    if (rv->GetObjectScreenRect(object, r)) {
      const RdrRect area{r[0], r[1], r[2], r[3]};
      Rdr(&RenderServices::clearRect, &area);
    }
  }
  Rdr(&RenderServices::beginView);
  ApplyViewToRenderer(ShownViewOf(model, rv));
  // A nested object draws where its parents put it.
  if (CGObj* up = AsObj(object->parent)) {
    // The parents' world matrix is set after the view's and goes in front of it, so a point passes
    // through the parents first and then through the view. The object's own local matrix is left
    // out of it.
    double world[16];
    ComputeWorldMatrix(up, world);
    Rdr(&RenderServices::setViewMatrix, static_cast<const double*>(world));
  }
  Rdr(&RenderServices::beginLines);
  object->DrawTree();
  Rdr(&RenderServices::endLines);
  Rdr(&RenderServices::endView);
  rv->LeaveRenderView();
}

// Loops over a copy of the view list, so a change to the model's list during the calls cannot
// upset the iteration. Views in the middle of drawing are skipped. The matrix is updated before
// the rectangle is invalidated, so that the area fits the present placement.
int32_t DrawObjInViews(CGObj* object) {
  CGModel* model = GetCurrentModel();
  if (object == nullptr || model == nullptr) return 0;
  int32_t handled = 0;
  for (RenderViewLink* rv : std::vector<RenderViewLink*>(model->renderViews)) {
    if (rv->HasDrawingPort() == 0) continue;
    rv->EnterRenderView();
    RdrInfo info{};
    Rdr(&RenderServices::getInfo, &info);
    rv->LeaveRenderView();
    if (info.drawState != 0) continue;
    for (CGObj* o = object; o != nullptr; o = AsObj(o->firstChild)) {
      UpdateObjMatrix(o);
      rv->InvalidateObjRect(o);
    }
    handled = 1;
  }
  return handled;
}

// The flag that makes the redraw cover all views is raised for these two calls and then put back
// to its earlier value, so a caller that had set it keeps its setting.
void DrawCurrentModel() {
  CGModel* model = GetCurrentModel();
  if (model == nullptr || model->currentView == nullptr) return;
  const int32_t all = model->updateAllViews;
  model->updateAllViews = 1;
  if (model->viewGroup != nullptr) model->viewGroup->RedrawGroupViews();
  model->RedrawModel();
  model->updateAllViews = all;
}

// Testing for an object comes first, since that needs an invalidation and a refresh rather than a
// full redraw. A thing of some other kind, or null, causes no drawing.
void RefreshAfterEdit(CObject* thing) {
  if (thing == nullptr) return;
  if (auto* o = dynamic_cast<CGObj*>(thing)) {
    o->InvalidateObj();
    RefreshCurrentModel();
    return;
  }
  for (TypeTag tag : {kTagRenderEntry, kTagMaterial, kTagLight, kTagView}) {
    if (ObjectDerivesFrom(thing, tag)) {
      DrawCurrentModel();
      return;
    }
  }
}

void UpdateModel() { RefreshCurrentModel(); }

// Numbers of zero or less, and numbers that find no object, draw nothing.
void DrawObjID(int32_t number) {
  CGModel* model = GetCurrentModel();
  if (number <= 0 || model == nullptr) return;
  if (CGObj* o = model->LookupObject(number)) DrawObjImmediate(o);
}

// The end points are world coordinates, as the view's matrix is applied before them. The push and
// pop keep that matrix from staying behind in the renderer.
void DrawLine(const double* from, const double* to) {
  CGModel* model = GetCurrentModel();
  const CGView* view = CurrentViewOf(model);
  if (view == nullptr || from == nullptr || to == nullptr) return;
  Rdr(&RenderServices::beginView);
  Rdr(&RenderServices::pushMatrix);
  ApplyViewToRenderer(view);
  Rdr(&RenderServices::setClipFlags, -1);
  Rdr(&RenderServices::beginLines);
  Rdr(&RenderServices::moveTo3D, from);
  Rdr(&RenderServices::lineTo3D, to);
  Rdr(&RenderServices::endLines);
  Rdr(&RenderServices::popMatrix);
  Rdr(&RenderServices::endView);
}

// Draws an X around the point's pixel, with arms reaching 3 pixels each way whatever the distance.
// The corners are worked out in pixels and taken back to world space, because the line calls
// expect 3D points.
void MarkPoint(const double* point) {
  CGModel* model = GetCurrentModel();
  const CGView* view = CurrentViewOf(model);
  if (view == nullptr || point == nullptr) return;
  // Behind the eye the projection gives nothing: the mark goes where the pixel
  // stands, as the projection left it.
  int16_t pixel[2] = {0, 0};
  WorldToScreenPoint(point, pixel);
  const Renderer* r = CurrentRendererRecord();
  const double cx = r != nullptr ? r->centreX : 0.0, cy = r != nullptr ? r->centreY : 0.0;
  double inverse[16];
  CurrentViewMatrices(nullptr, inverse);
  const double sx = pixel[0], sy = pixel[1];
  const double corners[4][2] = {{sx - 3, sy - 3}, {sx + 3, sy + 3}, {sx + 3, sy - 3}, {sx - 3, sy + 3}};
  double world[4][3];
  for (int i = 0; i < 4; ++i) {
    // Pixel positions become offsets from the projection centre in the z = 0 plane of the view.
    // With the pixel at (100, 80) and the centre at (60, 50), the first stroke runs from (37, 27)
    // to (43, 33) before the inverse is applied.
    const double v[3] = {corners[i][0] - cx, corners[i][1] - cy, 0.0};
    Xform(v, inverse, world[i]);
  }
  Rdr(&RenderServices::beginView);
  ApplyViewToRenderer(view);
  Rdr(&RenderServices::setClipFlags, -1);
  Rdr(&RenderServices::beginLines);
  for (int stroke = 0; stroke < 2; ++stroke) {
    Rdr(&RenderServices::moveTo3D, static_cast<const double*>(world[2 * stroke]));
    Rdr(&RenderServices::lineTo3D, static_cast<const double*>(world[2 * stroke + 1]));
  }
  Rdr(&RenderServices::endLines);
  Rdr(&RenderServices::endView);
}

// ---- Depth, frames, directions ----

int32_t IsPointVisible(const double* point) {
  CGModel* model = GetCurrentModel();
  if (point == nullptr || model == nullptr || model->drawingRenderView == nullptr) return 0;
  RenderViewLink* rv = model->drawingRenderView;
  rv->EnterRenderView();
  double p[3] = {point[0], point[1], point[2]};
  PerspectivePoint(p);
  const int32_t x = PixelOf(p[0]), y = PixelOf(p[1]);
  const double z = p[2];
  const int32_t probes[5][2] = {{x, y}, {x - 2, y - 2}, {x + 2, y - 2}, {x + 2, y + 2}, {x - 2, y + 2}};
  int32_t visible = 0;
  for (const auto& probe : probes) {
    if (Rdr(&RenderServices::getDepthAt, static_cast<const int32_t*>(probe)) >= z - 4.0) {
      visible = 1;
      break;
    }
  }
  rv->LeaveRenderView();
  return visible;
}

void GetViewDirection(double* out) {
  out[0] = 0.0;
  out[1] = 0.0;
  out[2] = 1.0;
  CGModel* model = GetCurrentModel();
  if (model == nullptr || model->objectRoot == nullptr) return;
  double inverse[16];
  model->objectRoot->GetViewSpaceInverse(inverse);
  // The third row of the inverse is the view's z axis expressed in the root's space. It is read
  // from the stored matrix, so it is as recent as the root's last update; a zero row leaves the
  // default (0, 0, 1).
  double v[3] = {inverse[8], inverse[9], inverse[10]};
  if (Normalize(v)) std::memcpy(out, v, sizeof v);
}

// w becomes the axis that points most nearly along the line of sight, so the drag plane faces the
// viewer. With the view and b along z, d along x and a along y, b wins: n = d x b = (0, -1, 0) and
// u = b x n = (1, 0, 0), the drag direction again.
int32_t PickDragFrame(const double* d, const double* a, const double* b, double* n, double* u, double* w) {
  double v[3];
  GetViewDirection(v);
  double du[3] = {d[0], d[1], d[2]}, dw[3];
  if (a != nullptr && b != nullptr) {
    // The absolute cosine of the angle to the view direction, so an axis pointing away counts like
    // one pointing forward. A zero vector gives 1.0 instead of a division by zero.
    auto alignment = [&](const double* x) {
      const double l = Length(x);
      return l > 0.0 ? std::fabs(Dot(v, x)) / l : 1.0;
    };
    const double* candidates[3] = {b, a, d};
    int32_t best = 0;
    double bestValue = alignment(b);
    for (int32_t i = 1; i < 3; ++i) {
      const double value = alignment(candidates[i]);
      // A strict comparison, so on a tie the earlier candidate in the order b, a, d is kept.
      if (value > bestValue) {
        best = i;
        bestValue = value;
      }
    }
    std::memcpy(dw, candidates[best], sizeof dw);
    // If d itself was chosen as w, crossing it with itself would give zero, so b takes its place
    // as the in-plane direction.
    if (best == 2) std::memcpy(du, b, sizeof du);
  } else {
    std::memcpy(dw, v, sizeof dw);
    double c[3];
    Cross(d, v, c);
    // Dragging straight along the line of sight: n is zeroed, and u and w receive d and the view
    // direction as they are, with 0 telling the caller that this is no usable frame.
    if (Length(c) == 0.0) {
      std::memset(n, 0, 3 * sizeof(double));
      std::memcpy(u, d, 3 * sizeof(double));
      std::memcpy(w, v, 3 * sizeof(double));
      return 0;
    }
  }
  double nn[3], uu[3];
  Cross(du, dw, nn);
  Cross(dw, nn, uu);
  // A drag direction along the chosen axis leaves no plane to drag in.
  if (!Normalize(nn) || !Normalize(uu) || !Normalize(dw)) return 0;
  // Written only after the three vectors have normalised, so a 0 from the check above leaves the
  // caller's n, u and w unchanged.
  std::memcpy(n, nn, sizeof nn);
  std::memcpy(u, uu, sizeof uu);
  std::memcpy(w, dw, sizeof dw);
  return 1;
}

void SetViewPivot(const double* point) { std::memcpy(gViewPivot, point, sizeof gViewPivot); }
void GetViewPivot(double* out) { std::memcpy(out, gViewPivot, sizeof gViewPivot); }

void GetViewRotationCenter(double* out) {
  out[0] = out[1] = out[2] = 0.0;
  CGModel* model = GetCurrentModel();
  const CGView* view = CurrentViewOf(model);
  if (view == nullptr) return;
  const int32_t mode = HostInt("ViewRotMode", 0);
  double p[3] = {0.0, 0.0, 0.0};
  if (mode == 1) {
    // 72 points make an inch, so an eye distance of 720 puts the point at z = 10.
    p[2] = view->eyeDistance / 72.0;
  } else if (mode == 2) {
    // The box starts inside out, so the first corner added sets both its low and its high side.
    double box[6] = {1e35, 1e35, 1e35, -1e35, -1e35, -1e35};
    bool any = false;
    if (model->selection != nullptr) {
      const std::vector<SelectionEntry>& entries = model->selection->Entries();
      // Entry 0 is the head of the list and index 0 also ends it. Entries that are not objects,
      // ids that no longer resolve and object numbers of zero or less do not count toward the
      // centre.
      for (int32_t c = entries.empty() ? 0 : entries[0].firstChild; c != 0; c = entries[c].next) {
        auto* o = dynamic_cast<CGObj*>(static_cast<CObject*>(ObjectFromId(entries[c].object)));
        if (o == nullptr || entries[c].kind != kSelectEntryObject || o->objNumber <= 0) continue;
        double world[16], corner[3];
        ComputeWorldMatrix(o, world);
        for (int i = 0; i < 8; ++i) {
          // The bits of i pick low or high per axis; i = 5 takes high x, low y and high z. Taking
          // all eight corners through the world matrix keeps the box right for turned objects,
          // where two opposite corners would not do.
          const double local[3] = {o->bounds[(i & 1) ? 3 : 0], o->bounds[(i & 2) ? 4 : 1], o->bounds[(i & 4) ? 5 : 2]};
          Xform(local, world, corner);
          BoxAddPoint(corner, box);
          any = true;
        }
      }
    }
    if (any)
      for (int k = 0; k < 3; ++k) p[k] = (box[k] + box[k + 3]) / 2.0;
  } else {
    std::memcpy(out, gViewPivot, sizeof gViewPivot);
    return;
  }
  Xform(p, view->viewMatrix, out);
}

// Turns about z in the frame f built on the axis: t = f x r x f^-1, then m x t, so the turn
// applies after what m already does. Some products write into one of their own inputs, which
// relies on MatMul4 allowing that. If f cannot be inverted, m stays unchanged.
void MatRotateAxis(double* m, const double* point, const double* direction, double angle) {
  if (angle == 0.0 || m == nullptr || direction == nullptr) return;
  if (!(Length(direction) > 0.0)) return;
  double f[16], fi[16], r[16], t[16];
  MatFromNormal(point, direction, f);
  if (MatInvert(4, f, fi) != 0) return;
  MatIdent(4, r);
  MatPostRotateZ(angle, r);
  MatMul4(f, r, t);
  MatMul4(t, fi, t);
  MatMul4(m, t, m);
}

// ---- Mirroring ----

void SetMirrorCopy(int32_t flag) { gMirrorCopy = flag != 0 ? 1 : 0; }
int32_t GetMirrorCopy() { return gMirrorCopy; }

// Both inversions are checked before localMatrix is written, so a flattened object or parent
// leaves the placement as it was.
void MirrorObjFrame(CGObj* object, const double* plane) {
  if (object == nullptr || plane == nullptr) return;
  double mirror[16], p[16], pi[16], old[16], moved[16], inverse[16], change[16];
  MatMirrorPlane(plane, mirror);
  MatIdent(4, p);
  if (CGObj* up = AsObj(object->parent)) ComputeWorldMatrix(up, p);
  if (MSMatInvert(p, pi) != 0) return;
  ObjLockGuard lock(object);
  MatCopy(4, object->localMatrix, old);
  // local x P x M x P^-1: the world placement mirrored.
  MatMul4(old, p, moved);
  MatMul4(moved, mirror, moved);
  MatMul4(moved, pi, moved);
  if (MSMatInvert(moved, inverse) != 0) return;
  MatCopy(4, moved, object->localMatrix);
  // Children are multiplied by old x moved^-1, which cancels the parent's change. Take an object
  // at x = 3 with a child at local x = 2, so world 5, mirrored about x = 0: the child's local x
  // becomes -8, and the mirrored parent takes that to -(-8 + 3) = 5 again.
  MatMul4(old, inverse, change);
  for (TNode* node = object->firstChild; IsNodeLink(node); node = node->next)
    if (CGObj* c = AsObj(node)) MatMul4(c->localMatrix, change, c->localMatrix);
}

void MirrorSelected(const double* plane) {
  CGModel* model = GetCurrentModel();
  if (model == nullptr || plane == nullptr || model->selection == nullptr) return;
  // Written as a negated comparison so that a normal that is not a number is refused along with a
  // zero one.
  if (!(Length(plane) > 0.0) || !std::isfinite(plane[3])) return;
  // The ids are copied out first because mirroring deselects objects and so changes the list being
  // read. Ids rather than pointers also let an object that has gone since resolve to null and be
  // skipped.
  std::vector<ObjectId> selected;
  const std::vector<SelectionEntry>& entries = model->selection->Entries();
  for (int32_t c = entries.empty() ? 0 : entries[0].firstChild; c != 0; c = entries[c].next)
    if (entries[c].kind == kSelectEntryObject) selected.push_back(entries[c].object);
  // One outer block around the loop makes the whole selection a single undo step, including the
  // inner block for a work plane object.
  BeginBlockUndo(kUndoTextMirror);
  for (ObjectId id : selected) {
    auto* o = dynamic_cast<CGObj*>(static_cast<CObject*>(ObjectFromId(id)));
    if (o != nullptr) MirrorObject(model, o, plane);
  }
  EndBlockUndo();
}

void BindObjectViewWords() { BindScriptNatives(kWords, static_cast<int32_t>(std::size(kWords))); }
void UnbindObjectViewWords() { UnbindScriptNatives(kWords, static_cast<int32_t>(std::size(kWords))); }

// Clears both statics of this module: replacing becomes the mirror mode again and the pivot
// returns to the origin.
void ResetObjectViewState() {
  gMirrorCopy = 0;
  std::memset(gViewPivot, 0, sizeof gViewPivot);
}
