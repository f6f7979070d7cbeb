// The drawing side of geometric objects: bounds, screen rectangles and clip flags,
// the marking of screen areas for redrawing, and the walks that draw a tree of
// objects through the current renderer. The renderer's transform and pick name
// follow the tree: every walk pushes an object's number before it touches the
// object and pops it after the object's subtree.
#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <cstring>

#include "core/CObject.h"
#include "core/CachedCast.h"
#include "model/views/CGMaterial.h"
#include "model/document/CGModel.h"
#include "model/objects/CGObj.h"
#include "model/EscapeCheck.h"
#include "model/objects/GeometryUtils.h"
#include "model/document/ModelDrawing.h"
#include "model/document/ModelServices.h"
#include "model/services/RenderServices.h"
#include "model/services/RenderViewLink.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/MatrixStack.h"
#include "platform/korvath/SharedGlobalBlock.h"

namespace {

// Holds 0 or 1. DrawGeometry reads it in overlay and highlight passes only, and there only for
// surfaces that are not grids.
int32_t gDrawObjAxes = 0;
// The drawing walks of trees: the number of the last begun, and how deep in them.
uint32_t gDrawWalk = 0;
int32_t gDrawWalkDepth = 0;

// Marks a tree walk for as long as the object lives. A walk begun inside another only deepens the
// count, so CurrentDrawWalk answers the outer walk's number throughout.
struct DrawWalk {
  DrawWalk() {
    // Zero is skipped when the counter wraps, because CurrentDrawWalk answers 0 for "no walk
    // running".
    if (gDrawWalkDepth++ == 0 && ++gDrawWalk == 0) gDrawWalk = 1;
  }
  ~DrawWalk() { --gDrawWalkDepth; }
  // A copy would lower the depth twice for one raise, so copying is ruled out.
  DrawWalk(const DrawWalk&) = delete;
  DrawWalk& operator=(const DrawWalk&) = delete;
};

constexpr TypeTag kTagSurface = MakeTag("CSRF");
constexpr TypeTag kTagGrid = MakeTag("GRID");
constexpr TypeTag kTagAxis = MakeTag("AXIS");
constexpr TypeTag kTagPolyLine = MakeTag("PLIN");
// Cheapest first.
constexpr int32_t kRenderLevelOrder[] = {1, 2, 0x400, 0x2000, 0x800, 4, 8, 0x10, 0x20, 0x40, 0x80, 0x100, 0x200};
// Also the answer when there is no model or no render view. DrawGeometry then leaves the
// renderer's style as it finds it.
constexpr int32_t kViewLevelUnlimited = 0x100;

// Null both for the end of a child list and for a node that is not a CGObj. The walks end on the
// first and step over the second together with its subtree.
CGObj* AsObjNode(TNode* node) { return IsNodeLink(node) ? CachedDynamicCast<CGObj>(node) : nullptr; }

bool Overlay(int32_t style) { return style == OVERLAYRENDER || style == HILITERENDER; }

bool IsSurfaceNotGrid(const CGObj* o) {
  return ObjectDerivesFrom(o, kTagSurface) && !ObjectDerivesFrom(o, kTagGrid);
}

// Takes the lock only when the object is not locked yet. Otherwise the pointer stays null and the
// destructor leaves the outer holder's lock in place, so methods using this guard can call one
// another.
struct LockUnlessLocked {
  explicit LockUnlessLocked(const void* o) : object(ObjLocked(o) ? nullptr : o) {
    if (object != nullptr) ObjLock(object);
  }
  ~LockUnlessLocked() {
    if (object != nullptr) ObjUnlock(object);
  }
  const void* object;
};

void PushName(const CGObj* o) { Rdr(&RenderServices::pushName, static_cast<const int32_t*>(&o->objNumber)); }
void PopName() { Rdr(&RenderServices::popName); }

RdrRect WholeView() {
  int32_t v[4];
  RenderGetViewRect(v);
  return RdrRect{v[0], v[1], v[2], v[3]};
}

bool ErrorWordSet() { return GetRealGlobalAddr()->errorWord != 0; }

// The render view the model draws into (its level limits the objects' levels).
int32_t DrawingViewLevel() {
  auto* model = CachedDynamicCast<CGModel>(CurrentModel());
  if (model == nullptr || model->drawingRenderView == nullptr) return kViewLevelUnlimited;
  return model->drawingRenderView->GetViewRenderLevel();
}

// The letters and axes of an object's frame, in units of r about c.
void DrawObjectAxes(const CGObj* o) {
  // The unit r is 0.3 of the shortest side: a box of 10 by 4 by 2 gives r = 0.6. A flat box gives
  // r = 0 and the whole figure shrinks to its centre.
  double b[6];
  o->GetBounds(b);
  const double r = 0.3 * std::min({b[3] - b[0], b[4] - b[1], b[5] - b[2]});
  const double c[3] = {(b[0] + b[3]) / 2, (b[1] + b[4]) / 2, (b[2] + b[5]) / 2};
  auto at = [&](const double* p, double x, double y, double z, double* out) {
    out[0] = p[0] + x * r;
    out[1] = p[1] + y * r;
    out[2] = p[2] + z * r;
  };
  // The first offset moves the pen and the later ones draw lines, so each call is one unbroken
  // stroke.
  auto run = [&](const double* p, std::initializer_list<std::array<double, 3>> offsets) {
    bool first = true;
    for (const auto& d : offsets) {
      double q[3];
      at(p, d[0], d[1], d[2], q);
      Rdr(first ? &RenderServices::moveTo3D : &RenderServices::lineTo3D, static_cast<const double*>(q));
      first = false;
    }
  };
  double p[3];
  run(c, {{0, 0, 0}, {1, 0, 0}});
  at(c, 1.2, 0, 0, p);
  // The letters lie in the object's xy plane, just past the axis ends: X is two crossing strokes,
  // Y a stem with one arm plus a second arm, Z a single stroke through four points.
  run(p, {{-0.15, 0.15, 0}, {0.15, -0.15, 0}});
  run(p, {{-0.15, -0.15, 0}, {0.15, 0.15, 0}});
  run(c, {{0, 0, 0}, {0, 1, 0}});
  at(c, 0, 1.3, 0, p);
  run(p, {{0, -0.1, 0}, {0, 0.05, 0}, {0.1, 0.2, 0}});
  run(p, {{-0.1, 0.2, 0}, {0, 0.05, 0}});
  run(c, {{0, 0, 0}, {0, 0, 1}});
  at(c, 0, 0, 1.2, p);
  run(p, {{-0.2, 0.2, 0}, {0, 0.2, 0}, {-0.2, -0.1, 0}, {0, -0.1, 0}});
}

// What every walk does to a descendant before drawing it.
void EnterChild(CGObj* o) {
  // The name goes first, and the local matrix before the capture, so that the matrix read back
  // already contains the child's own placement. The caller owes one PopName.
  PushName(o);
  o->SendBoundsToDriver();
  o->ApplyLocalMatrix();
  o->CaptureViewMatrix();
}

bool OffScreen(const CGObj* o) { return (o->clipFlags & kClipOffScreen) != 0; }

// DrawTree's children: goOn is cleared for good once the escape check answers 1.
void DrawChildren(CGObj* parent, int32_t& goOn) {
  RdrInfo info{};
  Rdr(&RenderServices::getInfo, &info);
  for (TNode* node = parent->firstChild; IsNodeLink(node); node = node->next) {
    CGObj* child = AsObjNode(node);
    if (child == nullptr) continue;
    // Overlay and highlight passes do not ask for an escape unless a final render is running.
    // Since the answer is and-ed in, a later 0 from CheckEscape cannot switch drawing on again.
    if (FinalRenderRunning() || !Overlay(Rdr(&RenderServices::getRenderStyle)))
      goOn &= CheckEscape() == 0 ? 1 : 0;
    // With neither flag set and a non-zero drawState, a childless object is passed over unless it
    // is a surface other than a grid. A childless polyline is skipped, for example, but one with a
    // child is entered so that its subtree is reached.
    const bool walk = (info.flags & (kRdrInfoWireOnly | kRdrInfoDrawsAllObjects)) != 0 || info.drawState == 0 ||
                      IsSurfaceNotGrid(child) || IsNodeLink(child->firstChild);
    if (!walk) continue;
    EnterChild(child);
    child->UpdateBounds();
    child->UpdateScreenRect();
    // As goOn is 0 or 1, this tests the lowest bit of visible and the escape state together. After
    // an escape the walk still goes on through the tree, updating matrices and screen rectangles
    // and balancing the names, but draws nothing.
    if (ErrGet(kErrMemory) == 0 && !OffScreen(child) && (child->visible & goOn) != 0) child->DrawGeometry();
    DrawChildren(child, goOn);
    PopName();
  }
}

// DrawTreeInRect's descendants; answers true when the walk must stop.
bool DrawInRectChildren(CGObj* parent, const RdrRect& rect) {
  for (TNode* node = parent->firstChild; IsNodeLink(node); node = node->next) {
    CGObj* o = AsObjNode(node);
    if (o == nullptr) continue;
    const int32_t style = Rdr(&RenderServices::getRenderStyle);
    EnterChild(o);
    // A changed object is drawn against the whole view, as its new shape need not lie within rect.
    // An unchanged one is drawn with rect as the update area, and in an overlay pass it is not
    // drawn at all, though its children are still visited.
    if ((o->objFlags & kObjChanged) != 0) {
      const RdrRect whole = WholeView();
      Rdr(&RenderServices::setUpdateRect, &whole);
      o->UpdateBounds();
      o->UpdateScreenRect();
      if (!OffScreen(o) && (o->visible & kObjVisible) != 0) o->DrawGeometry();
    } else if (style != OVERLAYRENDER) {
      Rdr(&RenderServices::setUpdateRect, &rect);
      o->UpdateScreenRect();
      if (!OffScreen(o) && (o->visible & kObjVisible) != 0) o->DrawGeometry();
    }
    // Checked between the object and its subtree, while the object's name is still pushed; hence
    // the PopName before the walk is given up.
    auto stop = [&] {
      if (!ErrorWordSet() && CheckEscape() == 0) return false;
      PopName();
      if (style != OVERLAYRENDER) SetEscapeStartTime(EscapeTickCount());
      return true;
    };
    if (stop()) return true;
    // The nested call has already popped its own names and restarted the escape clock, so only
    // this object's name is left to pop.
    if (DrawInRectChildren(o, rect)) {
      PopName();
      return true;
    }
    PopName();
    // The same check after the subtree. The name is already popped here, so calling stop() would
    // pop one too many.
    if (!ErrorWordSet() && CheckEscape() == 0) continue;
    if (style != OVERLAYRENDER) SetEscapeStartTime(EscapeTickCount());
    return true;
  }
  return false;
}

void DrawAllChildren(CGObj* parent) {
  for (TNode* node = parent->firstChild; IsNodeLink(node); node = node->next) {
    CGObj* o = AsObjNode(node);
    if (o == nullptr) continue;
    PushName(o);
    // Unlike EnterChild, this sends the frame only for changed objects that have a material.
    if (o->material != nullptr && (o->objFlags & kObjChanged) != 0) o->SendBoundsToDriver();
    o->ApplyLocalMatrix();
    o->CaptureViewMatrix();
    if ((o->objFlags & kObjChanged) != 0) {
      o->UpdateBounds();
      o->UpdateScreenRect();
      if (!OffScreen(o) && (o->visible & kObjVisible) != 0) o->DrawGeometry();
    } else if (Rdr(&RenderServices::getRenderStyle) != OVERLAYRENDER) {
      o->UpdateScreenRect();
    }
    DrawAllChildren(o);
    PopName();
  }
}

// Draws nothing and leaves the bounds alone. With rects false only the view matrices are
// refreshed.
void ScreenRectChildren(CGObj* parent, bool rects) {
  for (TNode* node = parent->firstChild; IsNodeLink(node); node = node->next) {
    CGObj* o = AsObjNode(node);
    if (o == nullptr) continue;
    PushName(o);
    o->ApplyLocalMatrix();
    o->CaptureViewMatrix();
    if (rects) o->UpdateScreenRect();
    ScreenRectChildren(o, rects);
    PopName();
  }
}

void RedrawRectChildren(CGObj* parent, const RdrRect& r) {
  for (TNode* node = parent->firstChild; IsNodeLink(node); node = node->next) {
    CGObj* o = AsObjNode(node);
    if (o == nullptr) continue;
    PushName(o);
    o->ApplyLocalMatrix();
    o->CaptureViewMatrix();
    o->UpdateBounds();
    const int32_t* s = o->screenRect;
    // Compares against the screen rectangle left by an earlier walk, since none is computed here.
    // Shared edges count: a rectangle ending at 50 meets an area whose left is 50, but not one
    // starting at 51. The children are visited either way, as they may lie outside their parent.
    const bool meets = s[0] != kNoScreenRect && s[2] >= r.left && s[0] <= r.right && s[3] >= r.top && s[1] <= r.bottom;
    if (meets && (o->visible & kObjVisible) != 0) o->DrawGeometry();
    RedrawRectChildren(o, r);
    PopName();
  }
}

}  // namespace

uint32_t CurrentDrawWalk() { return gDrawWalkDepth > 0 ? gDrawWalk : 0; }

void SetDrawObjAxes(int32_t on) { gDrawObjAxes = on != 0 ? 1 : 0; }
int32_t GetDrawObjAxes() { return gDrawObjAxes; }

// Climbs to the topmost CGObj and multiplies on the way back, local matrix first, then the
// parent's world matrix. The top object's own local matrix is included. Nothing is cached, so the
// cost grows with the depth.
void ComputeWorldMatrix(const CGObj* object, double* out) {
  const CGObj* up = AsObjNode(object->parent);
  if (up == nullptr) {
    MatCopy(4, object->localMatrix, out);
    return;
  }
  double parentWorld[16];
  ComputeWorldMatrix(up, parentWorld);
  MatMul4(object->localMatrix, parentWorld, out);
}

// Adds a single point, the object's origin, and only for an open object. With useMatrix the point
// first goes through the matrix stack.
void CGObj::AddToBounds(int32_t useMatrix, double* box) {
  if (open == 0) return;
  double p[3] = {0.0, 0.0, 0.0};
  if (useMatrix != 0) {
    const double origin[3] = {0.0, 0.0, 0.0};
    MsTransVect(origin, p);
  }
  for (int k = 0; k < 3; ++k) {
    // The box must already have its minimum no greater than its maximum. In an inverted "empty"
    // box the first point would set the minimum only, because the maximum is tested in the else
    // branch.
    if (box[k] > p[k]) {
      box[k] = p[k];
    } else if (box[k + 3] < p[k]) {
      box[k + 3] = p[k];
    }
  }
}

void CGObj::UpdateBounds() {
  // In an overlay pass the dirty flag is left set, so the next ordinary pass does the work.
  if (Overlay(Rdr(&RenderServices::getRenderStyle)) || (objFlags & kObjBoundsDirty) == 0) return;
  LockUnlessLocked lock(this);
  // Starting from zeros keeps the local origin inside the box: merging points from 5 to 8 as
  // AddToBounds does gives 0 to 8.
  std::fill(bounds, bounds + 6, 0.0);
  AddToBounds(0, bounds);
  objFlags &= ~kObjBoundsDirty;
}

void CGObj::SendBoundsToDriver() {
  LockUnlessLocked lock(this);
  // The driver is handed pointers into the object itself, which is why the lock is held across the
  // call.
  Rdr(&RenderServices::setObjectFrame, static_cast<const double*>(bounds), static_cast<const double*>(bounds),
      static_cast<const double*>(worldMatrix), static_cast<const void*>(nullptr), static_cast<const void*>(nullptr), 0);
}

// Answers 1 with a pixel rectangle (left, top, right, bottom), or 0 with rect[0] at kNoScreenRect
// and no flags when the object is invisible or wholly outside the depth range.
int32_t CGObj::ProjectBoundsToScreen(const double* m, const RdrProjection& projection, int32_t* rect, int32_t* flags) {
  rect[0] = kNoScreenRect;
  rect[1] = rect[2] = rect[3] = 0;
  *flags = 0;
  // ComputeScreenRect turns this answer into the off-screen flag, so callers that test only
  // OffScreen skip invisible objects too.
  if ((visible & kObjVisible) == 0) return 0;
  double corners[24], local[24];
  BoxCorners(bounds, local);
  for (int i = 0; i < 8; ++i) {
    const double* p = local + 3 * i;
    // Points are row vectors, with the translation in m[12] to m[14].
    for (int k = 0; k < 3; ++k) corners[3 * i + k] = p[0] * m[k] + p[1] * m[4 + k] + p[2] * m[8 + k] + m[12 + k];
  }
  double box[6];
  GetPointsZRange(8, corners, box);
  // Both depths are copied out because box is reused below; the far and limit tests need the
  // values from before the near adjustment.
  const double zmin = box[2], zmax = box[5];
  if (projection.farDepth < zmin || projection.nearDepth > zmax) return 0;
  if (zmin < projection.nearDepth) {
    *flags |= kClipNear;
    // A box reaching in front of the near depth is replaced by its axis-aligned box in view space,
    // and those corners are adjusted to the near depth before they are projected.
    GetPointsMinMax(8, corners, box);
    BoxCorners(box, corners);
    RaiseDepths(corners, projection.nearDepth);
  }
  if (zmax > projection.farDepth) *flags |= kClipFar;
  if (zmax > kViewLimit) *flags |= kClipBeyondLimits;
  ProjectPointsClipped(8, corners);
  GetPointsMinMax(8, corners, box);
  // Far outside the 32-bit range the rectangle is pinned; the limit flag says so.
  auto pixel = [](double v) { return static_cast<int32_t>(std::clamp(std::trunc(v), -1.0e9, 1.0e9)); };
  // Truncated, then widened by two pixels on each side: 10.7 to 20.2 becomes 8 to 22. The pinning
  // at 1.0e9 leaves room for the two pixels in 32 bits.
  rect[0] = pixel(box[0]) - 2;
  rect[1] = pixel(box[1]) - 2;
  rect[2] = pixel(box[3]) + 2;
  rect[3] = pixel(box[4]) + 2;
  if (!BoxWithinLimits(box)) *flags |= kClipBeyondLimits;
  return 1;
}

// Works from viewMatrix, so CaptureViewMatrix must have run for the current view and tree
// position.
void CGObj::ComputeScreenRect() {
  RdrProjection projection{};
  Rdr(&RenderServices::getProjection, &projection);
  int32_t rect[4], f = 0;
  ProjectBoundsToScreen(viewMatrix, projection, rect, &f);
  std::memcpy(screenRect, rect, sizeof rect);
  clipFlags = f & (kClipNear | kClipFar | kClipBeyondLimits);
  // A rectangle that only touches the view's edge still counts as on screen.
  const bool outside = rect[0] == kNoScreenRect || rect[0] > projection.right || rect[2] < projection.left ||
                       rect[1] > projection.bottom || rect[3] < projection.top;
  if (outside) {
    clipFlags |= kClipOffScreen;
    // The renderer gets -1 for an off-screen object, while clipFlags keeps the near, far and limit
    // bits beside kClipOffScreen.
    Rdr(&RenderServices::setClipFlags, -1);
    return;
  }
  // The side flags judge the widened rectangle: with the right edge at 800, a box ending at 799.5
  // gives 801 and sets kClipRight.
  if (rect[0] < projection.left) clipFlags |= kClipLeft;
  if (rect[2] > projection.right) clipFlags |= kClipRight;
  if (rect[1] < projection.top) clipFlags |= kClipTop;
  if (rect[3] > projection.bottom) clipFlags |= kClipBottom;
  Rdr(&RenderServices::setClipFlags, clipFlags);
}

void CGObj::UpdateScreenRect() { ComputeScreenRect(); }

void CGObj::ApplyLocalMatrix() {
  LockUnlessLocked lock(this);
  Rdr(&RenderServices::setViewMatrix, static_cast<const double*>(localMatrix));
}

void CGObj::CaptureViewMatrix() {
  LockUnlessLocked lock(this);
  double m[16];
  // The identity stands in case the renderer does not fill the matrix.
  MatIdent(4, m);
  Rdr(&RenderServices::getMatrix, static_cast<double*>(m));
  // A matrix that cannot be inverted leaves the identity as the inverse, not a half-computed one.
  if (MSMatInvert(m, viewInverse) != 0) MatIdent(4, viewInverse);
  SetViewSpaceMatrix(m);
}

// EnterChild also serves the starting object here, so its own local matrix is applied. The other
// tree walks capture the renderer's matrix for their root without applying it.
void CGObj::DrawTree() {
  int32_t goOn = 1;
  if (FinalRenderRunning() || !Overlay(Rdr(&RenderServices::getRenderStyle))) goOn = CheckEscape() == 0 ? 1 : 0;
  EnterChild(this);
  UpdateBounds();
  UpdateScreenRect();
  if (!OffScreen(this) && (visible & goOn) != 0) DrawGeometry();
  // Sent once, after the root and before its descendants.
  if (!FinalRenderRunning() && Rdr(&RenderServices::getRenderStyle) == HILITERENDER && !ObjectDerivesFrom(this, kTagAxis))
    Rdr(&RenderServices::setDrawMode, -2);
  DrawChildren(this, goOn);
  PopName();
}

// Keeps a DrawWalk open throughout, so everything drawn below sees one walk number. The root is
// handled before the first escape check and is therefore not held back by an escape.
void CGObj::DrawTreeInRect(const RdrRect& rect) {
  DrawWalk walk;
  PushName(this);
  SendBoundsToDriver();
  CaptureViewMatrix();
  if ((objFlags & kObjChanged) != 0) {
    UpdateBounds();
    const RdrRect whole = WholeView();
    Rdr(&RenderServices::setUpdateRect, &whole);
    UpdateScreenRect();
    if (!OffScreen(this)) DrawGeometry();
  } else if (Rdr(&RenderServices::getRenderStyle) != OVERLAYRENDER) {
    Rdr(&RenderServices::setUpdateRect, &rect);
    UpdateScreenRect();
    if (!OffScreen(this)) DrawGeometry();
  }
  // A stopped walk has popped the names of the descendants it was in.
  DrawInRectChildren(this, rect);
  PopName();
}

// Redraws the changed objects over the whole view and runs to the end of the tree, with no escape
// check on the way.
void CGObj::DrawTreeAll() {
  const RdrRect whole = WholeView();
  Rdr(&RenderServices::setUpdateRect, &whole);
  PushName(this);
  SendBoundsToDriver();
  CaptureViewMatrix();
  if ((objFlags & kObjChanged) != 0) {
    UpdateBounds();
    UpdateScreenRect();
    if (!OffScreen(this)) DrawGeometry();
  } else if (Rdr(&RenderServices::getRenderStyle) != OVERLAYRENDER) {
    UpdateScreenRect();
  }
  DrawAllChildren(this);
  PopName();
}

// Uses the bounds as they are stored; a dirty box is not recomputed here.
void CGObj::UpdateScreenRectsTree() {
  PushName(this);
  CaptureViewMatrix();
  UpdateScreenRect();
  ScreenRectChildren(this, true);
  PopName();
}

void CGObj::CaptureViewMatricesTree() {
  PushName(this);
  CaptureViewMatrix();
  ScreenRectChildren(this, false);
  PopName();
}

// Sets up the renderer for the object: colour, shader, render style and draw mode. The optional
// axes are all that it draws itself.
void CGObj::DrawGeometry() {
  const int32_t style = Rdr(&RenderServices::getRenderStyle);
  Rdr(&RenderServices::setColor, objNumber);
  // The material's shading, or none, so that no object shades with another's.
  if ((linkFlags & kLinkInternal) == 0 || open != 0) {
    // An internal object that is not open skips this and leaves the shader already set in place.
    const auto* shaded = CachedDynamicCast<const CGMaterial>(material);
    Rdr(&RenderServices::setShader, shaded != nullptr ? shaded->ShaderInstance() : static_cast<void*>(nullptr));
  }
  if (!Overlay(style)) {
    const int32_t viewLevel = DrawingViewLevel();
    if (viewLevel != kViewLevelUnlimited) {
      // The cheaper of the object's own level and the view's.
      int32_t level = renderLevel & 0xffff;
      // The first entry equal to either level wins: object 8 with view 2 gives 2, and 0x800 beats
      // 4 because it stands earlier in the list. If neither is listed, the object's own level
      // stays.
      for (int32_t entry : kRenderLevelOrder) {
        if (entry == (renderLevel & 0xffff) || entry == viewLevel) {
          level = entry;
          break;
        }
      }
      if (level != style) Rdr(&RenderServices::setRenderStyle, level);
    }
  } else if (gDrawObjAxes != 0 && IsSurfaceNotGrid(this)) {
    // Kept and sent again afterwards, so that drawing the axes leaves the renderer with the
    // object's own clip flags.
    const int32_t clip = clipFlags;
    DrawObjectAxes(this);
    Rdr(&RenderServices::setClipFlags, clip);
  }
  // The construction flag is tested first and wins when both flags are set.
  if ((linkFlags & kLinkConstruction) != 0) {
    Rdr(&RenderServices::setDrawMode, 9);
  } else if ((linkFlags & kLinkInternal) != 0) {
    Rdr(&RenderServices::setDrawMode, 4);
  } else {
    Rdr(&RenderServices::setDrawMode, 1);
  }
}

void CGObj::DrawIdLabel() {
  // The colour is set even when the early return below draws no marker.
  Rdr(&RenderServices::setColor, objNumber);
  if (Overlay(Rdr(&RenderServices::getRenderStyle)) || (linkFlags & kLinkInternal) != 0) return;
  Rdr(&RenderServices::setDrawMode, 2);
  const double origin[3] = {0.0, 0.0, 0.0};
  Rdr(&RenderServices::drawMarker, origin, objNumber);
  Rdr(&RenderServices::setDrawMode, 1);
}

// Does nothing without a model, a root or a rectangle. The active view is applied first because
// the matrices captured down the tree build on it. The root itself is not drawn, only its
// descendants.
void RedrawRectProc(const RdrRect* rect) {
  auto* model = CachedDynamicCast<CGModel>(CurrentModel());
  if (model == nullptr || model->objectRoot == nullptr || rect == nullptr) return;
  model->ApplyActiveViewToRenderer();
  CGObj* root = model->objectRoot;
  PushName(root);
  root->CaptureViewMatrix();
  root->UpdateBounds();
  RedrawRectChildren(root, *rect);
  PopName();
}
