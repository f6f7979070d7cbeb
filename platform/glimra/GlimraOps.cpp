// The operations of the Renderer record. None takes the record: each finds the
// current record in the SharedGlobalBlock and works on the device it opened.

#include "platform/glimra/GlimraOps.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <unordered_set>

#include "platform/glimra/GlimraDevice.h"
#include "platform/glimra/GlimraFinal.h"
#include "platform/glimra/GlimraGeometry.h"
#include "platform/glimra/GlimraImage.h"
#include "platform/glimra/GlimraPreview.h"
#include "platform/glimra/GlimraRecorder.h"
#include "platform/korvath/SharedGlobalBlock.h"
#include "platform/korvath/Stream.h"

namespace glimra {

namespace {

// The window system's copy onto device contexts, when it installed one.
const RendererDeviceContextOps* gDcOps = nullptr;
// Holds the installed operations by value, so the caller's structure need not outlive
// SetDeviceContextOps.
RendererDeviceContextOps gDcOpsCopy{};

// Every device this library made, so that a record holding anything else in its
// device field is never freed through it.
std::unordered_set<Device*>& Devices() {
  static std::unordered_set<Device*> devices;
  return devices;
}

// Gives null when memory runs out, which OpOpen turns into kRdrErrNoMemory instead of an
// exception.
Device* NewDevice() {
  auto* d = new (std::nothrow) Device;
  if (d) Devices().insert(d);
  return d;
}

void DeleteDevice(void* device) {
  auto* d = static_cast<Device*>(device);
  // The pointer is looked up by address before anything is read through it, so a foreign pointer
  // or a second deletion of the same device does nothing.
  if (!d || !Devices().erase(d)) return;
  ReleaseImage(*d);
  delete d;
}

Renderer* Current() { return GetRealGlobalAddr()->renderer; }

Device* Dev() {
  // Null without a current record or before RdrOpen; the operations below test for it and then do
  // nothing or answer a default.
  Renderer* r = Current();
  if (!r || !r->device) return nullptr;
  auto* d = static_cast<Device*>(r->device);
  d->record = r;  // the record may have moved with its handle
  return d;
}

void SetError(int32_t code) {
  if (Renderer* r = Current()) r->error = code;
}

// ---- life ----

void OpOpen(MemHandle handle, int32_t openValue, const RdrRect* rect) {
  // The call is recorded before any check, here and in the other operations, so calls that end up
  // doing nothing are recorded too.
  Record("RdrOpen", handle, openValue, rect);
  Renderer* r = Current();
  if (!r) return;
  if (!rect) {
    r->error = kRdrErrBadRect;
    return;
  }
  // Opening a record that already has a device reuses that device at the new size, so settings
  // Open does not touch carry over.
  auto* d = static_cast<Device*>(r->device);
  if (!d) {
    d = NewDevice();
    if (!d) {
      r->error = kRdrErrNoMemory;
      return;
    }
    r->device = d;
  }
  d->record = r;
  ReleaseImage(*d);  // an image of the old size must not outlive it
  // Both edges belong to the rectangle, so 0 to 639 is 640 wide. The arithmetic is 64-bit because
  // the difference of two extreme edges would overflow 32 bits.
  int64_t w = int64_t{rect->right} - rect->left + 1, h = int64_t{rect->bottom} - rect->top + 1;
  if (w < 1 || h < 1) {
    r->error = kRdrErrBadRect;
  } else if (!d->Open(*rect)) {
    // Open gives no reason for failing, so it is worked out from the size: a side above 16384 is a
    // bad rectangle, otherwise memory ran out.
    r->error = (w > 16384 || h > 16384) ? kRdrErrBadRect : kRdrErrNoMemory;
  }
  if (r->error) {
    // A device that did not open is not kept: the field goes back to null, so later operations see
    // a closed renderer.
    DeleteDevice(d);
    r->device = nullptr;
    return;
  }
  // Each opening sets the output size back to the view's, so RdrSetOutputResolution has to come
  // after it.
  d->outputWidth = d->width;
  d->outputHeight = d->height;
  // A centre set earlier through RdrSetViewCenter is kept; the default is used when both
  // coordinates are zero. The halving is done in integers: 0 to 639 gives 319, not 319.5.
  if (r->centreX == 0 && r->centreY == 0) {
    r->centreX = static_cast<double>((int64_t{rect->left} + rect->right) / 2);
    r->centreY = static_cast<double>((int64_t{rect->top} + rect->bottom) / 2);
  }
}

void OpClose(MemHandle handle) {
  Record("RdrClose", handle);
  Renderer* r = Current();
  if (!r || !r->device) return;
  // DeleteDevice frees the image along with the device. The field is cleared afterwards so that
  // Dev() answers null and a second close returns early.
  DeleteDevice(r->device);
  r->device = nullptr;
}

int32_t OpGetError() {
  Record("RdrGetError");
  Renderer* r = Current();
  return r ? r->error : 0;
}

void OpClearError() {
  Record("RdrClearError");
  SetError(kRdrErrNone);
}

int32_t OpGetRenderStyle() {
  Record("RdrGetRenderStyle");
  Device* d = Dev();
  return d ? d->style : 0;
}

void OpSetRenderStyle(int32_t style) {
  Record("RdrSetRenderStyle", style);
  if (Device* d = Dev()) d->style = style;
}

int32_t OpGetFinalAttr() {
  Record("RdrGetFinalAttr");
  Device* d = Dev();
  return d ? d->finalAttr : 0;
}

void OpSetFinalAttr(int32_t level) {
  Record("RdrSetFinalAttr", level);
  if (Device* d = Dev()) d->finalAttr = level;
}

int32_t OpGetFinalResult() {
  Record("RdrGetFinalResult");
  Device* d = Dev();
  return d ? d->finalResult : 0;
}

void OpGetInfo(RdrInfo* info) {
  Record("RdrGetInfo", static_cast<const void*>(info));
  // Kind and depth come from the record, so they are answered even before a device is opened.
  Renderer* r = Current();
  if (!info || !r) return;
  std::memset(info, 0, sizeof *info);
  info->flags = r->kind == PLUG_IN_INTERACTIVE_RENDERER ? kRdrInfoPlugIn : 0;
  info->bitsPerPixel = r->bitsPerPixel;
  // While a final render gathers the scene the renderer shades with the lights
  // itself, and what is not a surface (lights' symbols, grids, curves) stays out of
  // the picture.
  Device* d = Dev();
  info->drawState = d != nullptr && d->finalScene != nullptr ? kRdrDrawStateFinal : 0;
}

void OpClearRect(const RdrRect* rect) {
  Record("RdrClearRect", rect);
  if (Device* d = Dev()) d->ClearRect(rect);
}

void OpWriteImage(int32_t a, int32_t b, int32_t c, int32_t e) {
  Record("RdrWriteImage", a, b, c, e);
  Device* d = Dev();
  if (!d) {
    SetError(kRdrErrNotOpen);
    return;
  }
  // Whatever made WritePng fail, a missing stream included, is reported as kRdrErrNoMemory. The
  // four arguments are recorded and otherwise unused.
  if (WritePng(*d)) SetError(kRdrErrNoMemory);
}

MemHandle OpNew() {
  Record("RdrNew");
  // The new record takes kind and depth from the current one, or built-in and 24 bits without one.
  // It does not become current and has no device until it is opened.
  Renderer* r = Current();
  MemHandle h = MemNewHandle(kRendererRecordSize);
  if (!h) return 0;
  auto* fresh = static_cast<Renderer*>(MemHandleLock(h));
  FillRecord(fresh, r ? r->kind : BUILTIN_INTERACTIVE_RENDERER, r ? r->bitsPerPixel : 24);
  MemHandleUnlock(h);
  return h;
}

void OpRelease(MemHandle instance) {
  Record("RdrRelease", instance);
  // The size is checked before the block is read as a Renderer, so a smaller handle is left alone
  // and not released.
  if (!instance || !MemHandleValid(instance) || MemHandleSize(instance) < kRendererRecordSize) return;
  auto* rec = static_cast<Renderer*>(MemHandleLock(instance));
  if (rec) {
    DeleteDevice(rec->device);
    rec->device = nullptr;
    // If the released record is the current one, the global is cleared too; otherwise the next
    // operation would work on freed memory.
    if (GetRealGlobalAddr()->renderer == rec) GetRealGlobalAddr()->renderer = nullptr;
  }
  MemHandleUnlock(instance);
  MemHandleRelease(instance);
}

void OpEnter(MemHandle instance) {
  Record("RdrEnter", instance);
  // The count is kept on the current device, whichever instance is passed in.
  if (Device* d = Dev()) ++d->enterCount;
}

void OpExit(MemHandle instance) {
  Record("RdrExit", instance);
  // Stops at zero, so an exit without an enter does not unbalance later pairs.
  if (Device* d = Dev()) d->enterCount = std::max(0, d->enterCount - 1);
}

void OpBeginLines() {
  Record("RdrBeginLines");
  if (Device* d = Dev()) ++d->lineBatch;
}

void OpEndLines() {
  Record("RdrEndLines");
  if (Device* d = Dev()) d->lineBatch = std::max(0, d->lineBatch - 1);
}

RdrImage* OpGetImage() {
  Record("RdrGetImage");
  Device* d = Dev();
  return d ? BuildImage(*d) : nullptr;
}

void OpReleaseImage() {
  Record("RdrReleaseImage");
  if (Device* d = Dev()) ReleaseImage(*d);
}

void OpUpdateImage(int32_t value) {
  Record("RdrUpdateImage", value);
  if (Device* d = Dev()) UpdateImage(*d);
}

void OpEndFinal(int32_t outcome) {
  Record("RdrEndFinal", outcome);
  // Overwrites the outcome that OpRenderFinal left, and RdrGetFinalResult then answers this value.
  if (Device* d = Dev()) d->finalResult = outcome;
}

void OpSetProjection(int32_t kind) {
  Record("RdrSetProjection", kind);
  Renderer* r = Current();
  if (!r) return;
  // The record holds a plain yes or no, with 1 as the parallel kind, and is set even without a
  // device. The device keeps the kind as it was given.
  r->parallel = kind == 1 ? 1 : 0;
  if (Device* d = Dev()) d->projectionKind = kind;
}

void OpGetViewRect(RdrRect* rect) {
  Record("RdrGetViewRect", static_cast<const void*>(rect));
  if (!rect) return;
  Device* d = Dev();
  *rect = d ? d->viewRect : RdrRect{0, 0, 0, 0};
}

void OpSetRedrawProc(RdrRedrawProc proc) {
  Record("RdrSetRedrawProc", reinterpret_cast<const void*>(proc));
  if (Device* d = Dev()) d->redrawProc = proc;
}

void OpSetViewCenter(const int32_t* centre) {
  Record("RdrSetViewCenter", centre ? centre[0] : 0, centre ? centre[1] : 0);
  // Written to the record alone, so it works before RdrOpen, which then keeps the centre unless
  // both coordinates are zero.
  Renderer* r = Current();
  if (!r || !centre) return;
  r->centreX = centre[0];
  r->centreY = centre[1];
  r->screenOffsetX = centre[0];
  r->screenOffsetY = centre[1];
}

void OpSetUpdateRect(const RdrRect* rect) {
  Record("RdrSetUpdateRect", rect);
  // Null stands for the whole view.
  if (Device* d = Dev()) d->updateRect = rect ? *rect : d->viewRect;
}

void OpInvalidateRect(const RdrRect* rect) {
  Record("RdrInvalidateRect", rect);
  Device* d = Dev();
  if (!d) return;
  // The invalid area grows to the box around the old area and the new one: 10 to 20 joined with 15
  // to 40 becomes 10 to 40. Null invalidates the whole view.
  RdrRect r = rect ? *rect : d->viewRect;
  d->invalid.left = std::min(d->invalid.left, r.left);
  d->invalid.top = std::min(d->invalid.top, r.top);
  d->invalid.right = std::max(d->invalid.right, r.right);
  d->invalid.bottom = std::max(d->invalid.bottom, r.bottom);
}

void OpSetEyeDistance(double distance) {
  Record("RdrSetEyeDistance", distance);
  Renderer* r = Current();
  // Written as !(distance > 0) so that NaN is refused as well; a refused value leaves the old
  // distance in place.
  if (!r || !(distance > 0) || !std::isfinite(distance)) return;
  r->eyeDistance = distance;
  // The near limit follows the eye at nine tenths of its distance: 1000 gives -900, the pair
  // FillRecord starts with.
  r->nearLimit = -0.9 * distance;
}

void OpSetCameraMatrix(const double* m) {
  Record("RdrSetCameraMatrix", static_cast<const void*>(m));
  Device* d = Dev();
  if (d && m) {
    std::copy(m, m + 16, d->camera.begin());
    // Marks the lights as out of date, since the camera they were last worked out for has changed.
    d->lightsStale = true;
  }
}

void OpSetPickingMode(int32_t mode) {
  Record("RdrSetPickingMode", mode);
  if (Device* d = Dev()) d->pickingMode = mode;
}

int32_t OpIsRetainedMode() {
  Record("RdrIsRetainedMode");
  return 0;  // the program transforms every object itself
}

void OpDisplayRender(const RdrRect* source, const RdrRect* destination) {
  Record("RdrDisplayRender", source, destination);
  Device* d = Dev();
  // Needs a device context and an installed copy operation; without either, no image is built at
  // all.
  if (!d || !d->dc || !gDcOps || !gDcOps->copyImage) return;
  RdrImage* image = BuildImage(*d);
  if (!image) return;
  gDcOps->copyImage(d->dc, image, source ? source : &d->viewRect, destination ? destination : &d->viewRect,
                    gDcOps->context);
}

void OpSetClipFlags(int32_t flags) {
  Record("RdrSetClipFlags", flags);
  if (Device* d = Dev()) d->clipFlags = flags;
}

int32_t OpPickObject(const RdrPoint* pixel) {
  Record("RdrPickObject", pixel);
  Device* d = Dev();
  return d && pixel ? d->PickAt(pixel->x, pixel->y) : 0;
}

double OpGetDepthAt(const RdrPoint* pixel) {
  Record("RdrGetDepthAt", pixel);
  Device* d = Dev();
  return d && pixel ? d->DepthAt(pixel->x, pixel->y) : 0.0;
}

void OpGetProjection(RdrProjection* p) {
  Record("RdrGetProjection", static_cast<const void*>(p));
  Renderer* r = Current();
  if (!p || !r) return;
  Device* d = Dev();
  // Without a device the rectangle is all zeros, but the near limit still comes from the record.
  RdrRect v = d ? d->viewRect : RdrRect{0, 0, 0, 0};
  *p = RdrProjection{double(v.left), double(v.top), r->nearLimit, double(v.right), double(v.bottom), kFarDepth};
}

void OpSetOutputResolution(int32_t width, int32_t height) {
  Record("RdrSetOutputResolution", width, height);
  Device* d = Dev();
  // A size below 1 is ignored and the former one stays. A size other than the view's makes
  // OpRenderFinal render at that size, provided there is an output stream.
  if (!d || width < 1 || height < 1) return;
  d->outputWidth = width;
  d->outputHeight = height;
}

void OpGetOutputResolution(int32_t* width, int32_t* height) {
  Record("RdrGetOutputResolution", static_cast<const void*>(width), static_cast<const void*>(height));
  Device* d = Dev();
  // Either pointer may be null when the caller wants one value; without a device the answer is 0.
  if (width) *width = d ? d->outputWidth : 0;
  if (height) *height = d ? d->outputHeight : 0;
}

void OpSetImageFormat(void* entry) {
  Record("RdrSetImageFormat", static_cast<const void*>(entry));
  if (Device* d = Dev()) d->imageFormat = entry;
}

void OpSetExportSettings(void* settings) {
  Record("RdrSetExportSettings", static_cast<const void*>(settings));
  if (Device* d = Dev()) d->exportSettings = settings;
}

void OpSetObjectFlags(int32_t flags) {
  Record("RdrSetObjectFlags", flags);
  if (Device* d = Dev()) d->objectFlags = flags;
}

void OpSetBackColor(const double* rgb) {
  Record("RdrSetBackColor", rgb);
  Device* d = Dev();
  if (!d) return;
  // Null gives black. The first component ends in bits 16 to 23, so 0.5, 0, 1 becomes 0x8000FF.
  // The top byte stays zero, which the one-bit image relies on when it compares pixels without
  // their coverage to this colour.
  uint32_t c = 0;
  if (rgb)
    for (int k = 0; k < 3; ++k) {
      // Infinity and NaN count as 0; converting such a value to an integer would be undefined.
      double v = std::isfinite(rgb[k]) ? std::clamp(rgb[k], 0.0, 1.0) : 0.0;
      c = (c << 8) | static_cast<uint32_t>(v * 255 + 0.5);
    }
  d->background = c;
}

void OpSetBackdrop(void* picture) {
  Record("RdrSetBackdrop", static_cast<const void*>(picture));
  if (Device* d = Dev()) d->backdrop = picture;
}

void OpSetDrawMode(int32_t mode) {
  Record("RdrSetDrawMode", mode);
  if (Device* d = Dev()) d->drawMode = mode;
}

void OpSetColor(int32_t colour) {
  Record("RdrSetColor", colour);
  if (Device* d = Dev()) d->colour = ColourOf(colour);
}

void OpDrawPoint(const double* point) {
  Record("RdrDrawPoint", point);
  Device* d = Dev();
  if (d && point) d->DrawPoint3D(point, d->DrawColour(), 1);
}

void OpDrawMarker(const double* point, int32_t colour) {
  Record("RdrDrawMarker", point, colour);
  Device* d = Dev();
  if (d && point) d->DrawPoint3D(point, ColourOf(colour), 2);
}

void OpBeginPolyline() {
  Record("RdrBeginPolyline");
  // Lifts the pen so that the first RdrLineTo3D of a new polyline is not joined to the last point
  // of the one before.
  if (Device* d = Dev()) d->penDown = false;
}

void OpMoveTo3D(const double* point) {
  Record("RdrMoveTo3D", point);
  Device* d = Dev();
  if (!d || !point) return;
  std::copy(point, point + 3, d->pen);
  d->penDown = true;
}

void OpLineTo3D(const double* point) {
  Record("RdrLineTo3D", point);
  Device* d = Dev();
  if (!d || !point) return;
  // A line without a move starts at its own end: nothing is drawn from an unknown pen.
  if (d->penDown) d->Line3D(d->pen, point);
  // The end becomes the next start, so a run of calls draws a connected line.
  std::copy(point, point + 3, d->pen);
  d->penDown = true;
}

void OpEndPolyline() {
  Record("RdrEndPolyline");
  if (Device* d = Dev()) d->penDown = false;
}

void OpDrawPolyMesh(MemHandle grid) {
  Record("RdrDrawPolyMesh", grid);
  Device* d = Dev();
  if (!d) return;
  // An error is stored only when there is one. A good draw leaves an earlier error standing until
  // RdrClearError, so a caller can check once after many draws.
  if (int32_t err = DrawGridRecord(*d, grid)) SetError(err);
}

void OpDrawFacets(MemHandle mesh) {
  Record("RdrDrawFacets", mesh);
  Device* d = Dev();
  if (!d) return;
  if (int32_t err = DrawFacetsRecord(*d, mesh)) SetError(err);
}

void OpDrawTriangle(const int32_t* a, const int32_t* b, const int32_t* c, int32_t flags, int32_t values) {
  Record("RdrDrawTriangle", flags, values);
  // The flags are recorded but not passed on. No error is set, because DrawScreenTriangle returns
  // none.
  if (Device* d = Dev()) DrawScreenTriangle(*d, a, b, c, values);
}

void OpDrawArc(MemHandle arc) {
  Record("RdrDrawArc", arc);
  Device* d = Dev();
  if (!d) return;
  if (int32_t err = DrawArcRecord(*d, arc)) SetError(err);
}

void OpDrawBezier(MemHandle curve) {
  Record("RdrDrawBezier", curve);
  Device* d = Dev();
  if (!d) return;
  if (int32_t err = DrawBezierRecord(*d, curve)) SetError(err);
}

void OpPushMatrix() {
  Record("RdrPushMatrix");
  if (Device* d = Dev()) d->PushMatrix();
}

void OpPopMatrix() {
  Record("RdrPopMatrix");
  if (Device* d = Dev()) d->PopMatrix();
}

void OpGetMatrix(double* m) {
  Record("RdrGetMatrix", static_cast<const void*>(m));
  Device* d = Dev();
  if (!m) return;
  if (d) {
    std::copy(d->current.begin(), d->current.end(), m);
  } else {
    // Without a device the caller gets the identity rather than an array left unfilled.
    std::fill(m, m + 16, 0.0);
    m[0] = m[5] = m[10] = m[15] = 1;
  }
}

void OpConcatMatrix(const double* m) {
  Record("RdrConcatMatrix", static_cast<const void*>(m));
  Device* d = Dev();
  if (d && m) d->PreMultiply(m);
}

void OpLoadIdentity() {
  Record("RdrLoadIdentity");
  if (Device* d = Dev()) d->LoadIdentity();
}

void OpTranslate(const double* v) {
  Record("RdrTranslate", v);
  Device* d = Dev();
  if (!d || !v) return;
  // The offsets sit in elements 12 to 14, the last row as written here. Matrices passed to
  // RdrConcatMatrix go through the same PreMultiply and need the same layout.
  double m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, v[0], v[1], v[2], 1};
  d->PreMultiply(m);
}

void OpScale(const double* v) {
  Record("RdrScale", v);
  Device* d = Dev();
  if (!d || !v) return;
  double m[16] = {v[0], 0, 0, 0, 0, v[1], 0, 0, 0, 0, v[2], 0, 0, 0, 0, 1};
  d->PreMultiply(m);
}

void OpSetViewMatrix(const double* m) {
  Record("RdrSetViewMatrix", static_cast<const void*>(m));
  Device* d = Dev();
  // Multiplies onto the current matrix just as RdrConcatMatrix does, and does not replace it.
  // RdrBeginView or RdrLoadIdentity has to come first when the view matrix is to stand alone.
  if (d && m) d->PreMultiply(m);
}

void OpPushName(const int32_t* name) {
  Record("RdrPushName", name ? *name : 0);
  Device* d = Dev();
  if (!d) return;
  // The name and the transform go together: popping the name restores the parent's.
  d->PushMatrix();
  if (d->names.size() < 4096) d->names.push_back(name ? *name : 0);
}

void OpPopName() {
  Record("RdrPopName");
  Device* d = Dev();
  if (!d) return;
  // Undoes both halves of RdrPushName. The name list is tested first because pop_back on an empty
  // vector is undefined.
  d->PopMatrix();
  if (!d->names.empty()) d->names.pop_back();
}

void OpSetHiliteColor(int32_t colour) {
  Record("RdrSetHiliteColor", colour);
  if (Device* d = Dev()) d->hilite = colour;
}

void OpBeginView() {
  Record("RdrBeginView");
  Device* d = Dev();
  if (!d) return;
  ++d->viewDepth;
  // Pushes left open by an earlier view are dropped here, so each view starts with the identity,
  // an empty matrix stack and no names.
  d->LoadIdentity();
  d->matrixStack.clear();
  d->names.clear();
}

void OpEndView() {
  Record("RdrEndView");
  if (Device* d = Dev()) d->viewDepth = std::max(0, d->viewDepth - 1);
}

void OpSetSceneBounds(const double* bounds) {
  Record("RdrSetSceneBounds", bounds);
  Device* d = Dev();
  if (d && bounds) std::copy(bounds, bounds + 6, d->sceneBounds);
}

void OpAddLight(void* light) {
  Record("RdrAddLight", static_cast<const void*>(light));
  Device* d = Dev();
  // Lights past 1024 are dropped without an error. The pointer itself is stored, so the light has
  // to stay alive while the list holds it.
  if (d && d->lights.size() < 1024) {
    d->lights.push_back(light);
    d->lightsStale = true;
  }
}

void OpBeginScene() {
  Record("RdrBeginScene");
  if (Device* d = Dev()) {
    // Empties the list so that lights added for the last scene do not shine twice; the scene's
    // lights are added after this.
    d->lights.clear();
    d->lightsStale = true;
  }
}

void OpSetGlobalShader(void* shader) {
  Record("RdrSetGlobalShader", static_cast<const void*>(shader));
  if (Device* d = Dev()) d->globalShader = shader;
}

void OpSetShader(void* shader) {
  Record("RdrSetShader", static_cast<const void*>(shader));
  if (Device* d = Dev()) d->shader = shader;
}

void OpSetObjectFrame(const double* box, const double* box2, const double* world, const void* arrays, const void* more,
                      int32_t count) {
  Record("RdrSetObjectFrame", static_cast<const void*>(box), static_cast<const void*>(box2),
         static_cast<const void*>(world), arrays, more, count);
  Device* d = Dev();
  if (!d) return;
  // A null box marks the object as having none; the old numbers stay in objectBox, so the flag
  // must be read first. The other arguments are recorded and not used.
  d->haveObjectBox = box != nullptr;
  if (box) std::copy(box, box + 6, d->objectBox);
}

// The output size differs from the view and there is a stream to write to: the
// picture is rendered again at that size.
bool IsOutputSized(const Device& d) {
  return (d.outputWidth != d.width || d.outputHeight != d.height) && GetOutputStream() >= 0;
}

// Lends the view's kept output buffers to the output device and takes them back when
// the picture is done, however it ends. Buffers of another size are drawn into only
// after MakeBuffers sized them; of the same size, the bands clear their rows as they
// render them.
class LentOutputBuffers {
 public:
  // Swapping on construction and again on destruction puts every buffer back where it came from.
  // No pixels are copied, since swapping vectors exchanges their storage.
  LentOutputBuffers(Device& view, Device& out) : kept_(view.outputBuffers), out_(out) { Swap(); }
  ~LentOutputBuffers() { Swap(); }
  // A copy would swap once more when destroyed and leave the buffers with the wrong device.
  LentOutputBuffers(const LentOutputBuffers&) = delete;
  LentOutputBuffers& operator=(const LentOutputBuffers&) = delete;

 private:
  void Swap() {
    out_.pixels.swap(kept_.pixels);
    out_.depth.swap(kept_.depth);
    out_.pick.swap(kept_.pick);
    out_.imagePixels.swap(kept_.imagePixels);
    out_.imageAlpha.swap(kept_.imageAlpha);
    std::swap(out_.ink, kept_.ink);
  }
  // Both are references, so the view and the output device must outlive this object.
  Device::OutputBuffers& kept_;
  Device& out_;
};

// The gathered scene at the output size on a device of its own, the view's
// projection fitted to the output's aspect: one scale for both axes, the largest
// that shows the whole view, about the view's centre (a sphere stays round). Written
// to the current output stream in the image format (PNG without one). False when the
// render was stopped or the picture not written.
bool RenderOutputPicture(Device& d, const FinalScene& scene) {
  // A local device that never enters Devices(); it is freed at the end of the scope, not through
  // DeleteDevice.
  Device out;
  out.background = d.background;
  if (!out.Open(RdrRect{0, 0, d.outputWidth - 1, d.outputHeight - 1})) {
    SetError(kRdrErrNoMemory);
    return false;
  }
  // Declared after `out`, so it is destroyed first and takes the buffers back while `out` still
  // exists. The picture must be written before that, as its image points into these buffers.
  const LentOutputBuffers lent(d, out);
  // StartImageRows takes the depth from the record and gives up without one.
  out.record = d.record;
  out.style = d.style;
  out.finalAttr = d.finalAttr;
  out.projectionKind = d.projectionKind;
  out.abortProc = d.abortProc;
  out.lights = d.lights;
  out.camera = d.camera;
  // A view of 800 by 600 put out at 1600 by 900 gives min(2, 1.5) = 1.5. The frame then starts at
  // x = 400 - 1600 / 3, about -133, and y = 300 - 900 / 3 = 0, so the extra width shows more scene
  // on both sides.
  const double scale = std::min(static_cast<double>(out.width) / d.width, static_cast<double>(out.height) / d.height);
  const double centreX = d.viewRect.left + d.width / 2.0, centreY = d.viewRect.top + d.height / 2.0;
  const FinalFrame frame{centreX - out.width / (2.0 * scale), centreY - out.height / (2.0 * scale), scale, scale};
  // The lines and dots first, so that faces in front of them hide them as in the view.
  DrawFinalMarks(out, scene, frame);
  const auto* format = static_cast<const RdrImageFormat*>(d.imageFormat);
  const bool toFormat = format != nullptr && format->write != nullptr;
  // The format's image is made band by band as the render goes.
  ImageRows rows;
  const bool rowsStarted = toFormat && StartImageRows(out, rows);
  if (!RenderFinalScene(out, scene, nullptr, &frame, rowsStarted ? &rows : nullptr)) return false;
  // Starts as failed, so a null image from FinishImage is reported like a failed write.
  int32_t failed = 1;
  if (!toFormat) {
    failed = WritePng(out);
  } else if (const RdrImage* image = FinishImage(out, rows)) {
    failed = format->write(image);
  }
  if (failed != 0) SetError(kRdrErrNoMemory);
  return failed == 0;
}

void OpRenderFinal(RdrTraverseProc traverse, RdrProgressProc progress, int32_t docLong, int32_t polygons,
                   int32_t objects) {
  Record("RdrRenderFinal", reinterpret_cast<const void*>(traverse), reinterpret_cast<const void*>(progress), docLong,
         polygons, objects);
  Device* d = Dev();
  if (!d) return;
  // Set before anything can go wrong: each early return below leaves the result as failed, and the
  // last line alone marks it finished.
  d->finalResult = kRdrFinalFailed;
  ClearFinalView(*d);
  // The walk gathers the shaded faces; they are rendered once it is over.
  // One scene kept between renders, so that its arrays keep their room: final
  // renders run one at a time on the program's thread.
  static FinalScene scene;
  // clear() empties the arrays but keeps their capacity for the next render.
  scene.triangles.clear();
  scene.marks.clear();
  scene.materials.clear();
  // Reset along with the materials, so that nothing remembered from the last render is matched
  // against the emptied list.
  scene.lastShader = nullptr;
  scene.lastColour = 0xFFFFFFFFu;
  // While this is set RdrGetInfo answers kRdrDrawStateFinal, which the program can read during the
  // traversal.
  d->finalScene = &scene;
  if (traverse) traverse();
  d = Dev();  // the traversal may have closed the renderer
  if (!d) return;
  // Must be cleared before any return below, or RdrGetInfo would go on reporting a final render
  // after this one.
  d->finalScene = nullptr;
  // A stop asked for during the traversal ends the render before any shading, with the result left
  // as failed.
  if (d->abortProc && d->abortProc()) return;
  // A picture at another size than the view's is rendered once, at that size.
  if (IsOutputSized(*d)) {
    if (!RenderOutputPicture(*d, scene)) return;
  } else if (!RenderFinalScene(*d, scene, progress)) {
    return;
  }
  // Sent for both kinds of render. RenderOutputPicture passes no progress procedure on, so for a
  // picture at another size this is the one report sent from here.
  if (progress) progress(&d->viewRect, 100);
  d->finalResult = kRdrFinalFinished;
}

void OpSetAbortProc(RdrAbortProc proc) {
  Record("RdrSetAbortProc", reinterpret_cast<const void*>(proc));
  if (Device* d = Dev()) d->abortProc = proc;
}

void OpSetDC(uint32_t dc) {
  Record("RdrSetDC", dc);
  if (Device* d = Dev()) d->dc = dc;
}

uint32_t OpGetDC() {
  Record("RdrGetDC");
  Device* d = Dev();
  return d ? d->dc : 0;
}

void OpSelectPalette(uint32_t palette, int32_t foreground) {
  Record("RdrSelectPalette", palette, foreground);
  if (Device* d = Dev()) d->documentPalette = palette;
}

const RdrPalette* OpGetPalette() {
  Record("RdrGetPalette");
  // Shared by the library and not tied to a device, so it is answered even when nothing is open.
  return Palette();
}

}  // namespace

void FillRecord(Renderer* r, int32_t kind, int32_t bitsPerPixel) {
  if (!r) return;
  // Zeroing leaves the device null, the error clear and the centre at 0, 0, which is what makes
  // OpOpen choose the centre itself. A device still held by the record would be lost, so close it
  // first.
  std::memset(r, 0, sizeof *r);
  RendererOps& o = r->ops;
  o.RdrOpen = OpOpen;
  o.RdrClose = OpClose;
  o.RdrGetError = OpGetError;
  o.RdrClearError = OpClearError;
  o.RdrGetRenderStyle = OpGetRenderStyle;
  o.RdrSetRenderStyle = OpSetRenderStyle;
  o.RdrGetFinalAttr = OpGetFinalAttr;
  o.RdrSetFinalAttr = OpSetFinalAttr;
  o.RdrGetFinalResult = OpGetFinalResult;
  o.RdrGetInfo = OpGetInfo;
  o.RdrClearRect = OpClearRect;
  o.RdrWriteImage = OpWriteImage;
  o.RdrNew = OpNew;
  o.RdrRelease = OpRelease;
  o.RdrEnter = OpEnter;
  o.RdrExit = OpExit;
  o.RdrBeginLines = OpBeginLines;
  o.RdrEndLines = OpEndLines;
  o.RdrGetImage = OpGetImage;
  o.RdrReleaseImage = OpReleaseImage;
  o.RdrUpdateImage = OpUpdateImage;
  o.RdrEndFinal = OpEndFinal;
  o.RdrSetProjection = OpSetProjection;
  o.RdrGetViewRect = OpGetViewRect;
  o.RdrSetRedrawProc = OpSetRedrawProc;
  o.RdrSetViewCenter = OpSetViewCenter;
  o.RdrSetUpdateRect = OpSetUpdateRect;
  o.RdrInvalidateRect = OpInvalidateRect;
  o.RdrSetEyeDistance = OpSetEyeDistance;
  o.RdrSetCameraMatrix = OpSetCameraMatrix;
  o.RdrSetPickingMode = OpSetPickingMode;
  o.RdrIsRetainedMode = OpIsRetainedMode;
  o.RdrDisplayRender = OpDisplayRender;
  o.RdrSetClipFlags = OpSetClipFlags;
  o.RdrPickObject = OpPickObject;
  o.RdrGetDepthAt = OpGetDepthAt;
  o.RdrGetProjection = OpGetProjection;
  o.RdrSetOutputResolution = OpSetOutputResolution;
  o.RdrGetOutputResolution = OpGetOutputResolution;
  o.RdrSetImageFormat = OpSetImageFormat;
  o.RdrSetExportSettings = OpSetExportSettings;
  o.RdrSetObjectFlags = OpSetObjectFlags;
  o.RdrSetBackColor = OpSetBackColor;
  o.RdrSetBackdrop = OpSetBackdrop;
  o.RdrSetDrawMode = OpSetDrawMode;
  o.RdrSetColor = OpSetColor;
  o.RdrDrawPoint = OpDrawPoint;
  o.RdrDrawMarker = OpDrawMarker;
  o.RdrBeginPolyline = OpBeginPolyline;
  o.RdrMoveTo3D = OpMoveTo3D;
  o.RdrLineTo3D = OpLineTo3D;
  o.RdrEndPolyline = OpEndPolyline;
  o.RdrDrawPolyMesh = OpDrawPolyMesh;
  o.RdrDrawFacets = OpDrawFacets;
  o.RdrDrawTriangle = OpDrawTriangle;
  o.RdrDrawSurface = nullptr;  // the program draws patch grids itself (surfaceMarker)
  o.RdrDrawArc = OpDrawArc;
  o.RdrDrawBezier = OpDrawBezier;
  o.RdrPushMatrix = OpPushMatrix;
  o.RdrPopMatrix = OpPopMatrix;
  o.RdrGetMatrix = OpGetMatrix;
  o.RdrConcatMatrix = OpConcatMatrix;
  o.RdrLoadIdentity = OpLoadIdentity;
  o.RdrTranslate = OpTranslate;
  o.RdrScale = OpScale;
  o.RdrSetViewMatrix = OpSetViewMatrix;
  o.RdrPushName = OpPushName;
  o.RdrPopName = OpPopName;
  o.RdrSetHiliteColor = OpSetHiliteColor;
  o.RdrBeginView = OpBeginView;
  o.RdrEndView = OpEndView;
  o.RdrSetSceneBounds = OpSetSceneBounds;
  o.RdrAddLight = OpAddLight;
  o.RdrBeginScene = OpBeginScene;
  o.RdrSetGlobalShader = OpSetGlobalShader;
  o.RdrSetShader = OpSetShader;
  o.RdrSetObjectFrame = OpSetObjectFrame;
  o.RdrRenderFinal = OpRenderFinal;
  o.RdrSetAbortProc = OpSetAbortProc;
  o.RdrSetDC = OpSetDC;
  o.RdrGetDC = OpGetDC;
  o.RdrSelectPalette = OpSelectPalette;
  o.RdrGetPalette = OpGetPalette;

  r->surfaceMarker = kRdrProgramDrawsSurfaces;
  r->bitsPerPixel = bitsPerPixel;
  r->kind = kind;
  // One byte less than the field is copied, so the zero left by the memset always ends the name.
  std::strncpy(r->name, kind == PLUG_IN_INTERACTIVE_RENDERER ? "Glimra Plug-In Renderer" : "BSP Renderer",
               kRendererNameSize - 1);
  r->eyeDistance = 1000.0;
  r->nearLimit = -900.0;
  r->normalSide = 1;
}

void CloseRecord(Renderer* r) {
  // Closes the record passed in, which need not be the current one, and is not recorded as a
  // program call.
  if (!r || !r->device) return;
  DeleteDevice(r->device);
  r->device = nullptr;
}

bool BeginMaterialPreview(Renderer* record) {
  // The device field is looked up in Devices() before it is used, so a record holding some other
  // pointer is refused.
  if (record == nullptr || record->device == nullptr || Devices().count(static_cast<Device*>(record->device)) == 0)
    return false;
  auto* d = static_cast<Device*>(record->device);
  d->previewPending = true;
  return true;
}

bool EndMaterialPreview(Renderer* record) {
  if (record == nullptr || record->device == nullptr || Devices().count(static_cast<Device*>(record->device)) == 0)
    return false;
  auto* d = static_cast<Device*>(record->device);
  if (!d->previewPending) return false;
  // Cleared before rendering, so a second end without a new begin returns false and draws nothing.
  d->previewPending = false;
  // The device was reached without Dev(), so its link to the record is refreshed by hand;
  // BuildImage reads the depth through it.
  d->record = record;
  RenderMaterialPreview(*d, d->shader);
  // Showing the preview is optional: without a device context or copy operation it is still
  // rendered, and the answer is still true.
  if (d->dc != 0 && gDcOps != nullptr && gDcOps->copyImage != nullptr)
    if (RdrImage* image = BuildImage(*d)) gDcOps->copyImage(d->dc, image, &d->viewRect, &d->viewRect, gDcOps->context);
  return true;
}

void SetDeviceContextOps(const RendererDeviceContextOps* ops) {
  if (ops) {
    // Null uninstalls the operations; RdrDisplayRender then does nothing.
    gDcOpsCopy = *ops;
    gDcOps = &gDcOpsCopy;
  } else {
    gDcOps = nullptr;
  }
}

}  // namespace glimra
