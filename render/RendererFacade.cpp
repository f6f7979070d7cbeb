/*
 * Routes drawing, state and query calls to whichever renderer record is current, so callers need
 * not hold the record or test its slots. A call reads the record pointer from the shared block,
 * tests it, tests the slot, and passes the arguments on unchanged. The pointer is looked up again
 * at the next call, so a switch through RdrSetCurrent takes effect at once. No drawing state is
 * remembered here: paired calls such as begin and end, push and pop, or new and release reach the
 * same renderer only while the same record stays current.
 */
#include "render/RendererFacade.h"

#include "platform/korvath/SharedGlobalBlock.h"

namespace {

// The block is the same for the whole run: fetch it once.
SharedGlobalBlock* Block() {
  // Initialised at the first call, not at program start. Only the address is kept, so the block
  // must stay where it is; its renderer field is read afresh by the wrappers.
  static SharedGlobalBlock* block = GetRealGlobalAddr();
  return block;
}

}  // namespace

// Stores the bare pointer and takes no ownership: the record must stay valid until another one, or
// null, replaces it. No slot is called, so neither the old nor the new renderer is told of the
// switch.
void RdrSetCurrent(Renderer* record) { Block()->renderer = record; }

// Also null after UnloadRendererLibrary, which clears the same field directly in the block.
Renderer* RdrGetCurrent() { return Block()->renderer; }

// False without a record as well, so false alone does not mean that RdrDrawSurface will draw
// anything.
bool RdrProgramDrawsSurfaces() {
  Renderer* r = Block()->renderer;
  return r && r->surfaceMarker == kRdrProgramDrawsSurfaces;
}

int32_t GetRendererType() {
  // Zeroed first because RdrGetInfo leaves the struct alone when there is no record or no slot.
  // The flags then stay 0, the plug-in test fails and the built-in kind is answered.
  RdrInfo info{};
  RdrGetInfo(&info);
  return (info.flags & kRdrInfoPlugIn) ? PLUG_IN_INTERACTIVE_RENDERER : BUILTIN_INTERACTIVE_RENDERER;
}

// The handle is not used to find the slot; that comes from the current record, so the right record
// must be made current before this call.
void RdrOpen(MemHandle record, int32_t openValue, const RdrRect* rect) {
  // One read into a local serves both tests and the call, so the record tested is the record
  // called. The pointer has to be tested before the slot, which lies inside the record.
  Renderer* r = Block()->renderer;
  if (r && r->ops.RdrOpen) r->ops.RdrOpen(record, openValue, rect);
}

// Clearing the current record before closing turns the close into a no-op; close first, then
// switch.
void RdrClose(MemHandle record) {
  Renderer* r = Block()->renderer;
  if (r && r->ops.RdrClose) r->ops.RdrClose(record);
}

// A 0 can be the slot's own answer or the fallback for a missing record or slot, so it does not
// prove that a renderer was there.
int32_t RdrGetError() {
  Renderer* r = Block()->renderer;
  return r && r->ops.RdrGetError ? r->ops.RdrGetError() : 0;
}

void RdrClearError() {
  Renderer* r = Block()->renderer;
  if (r && r->ops.RdrClearError) r->ops.RdrClearError();
}

int32_t RdrGetRenderStyle() {
  Renderer* r = Block()->renderer;
  return r && r->ops.RdrGetRenderStyle ? r->ops.RdrGetRenderStyle() : 0;
}

void RdrSetRenderStyle(int32_t style) {
  Renderer* r = Block()->renderer;
  if (r && r->ops.RdrSetRenderStyle) r->ops.RdrSetRenderStyle(style);
}

int32_t RdrGetFinalAttr() {
  Renderer* r = Block()->renderer;
  return r && r->ops.RdrGetFinalAttr ? r->ops.RdrGetFinalAttr() : 0;
}

void RdrSetFinalAttr(int32_t level) {
  Renderer* r = Block()->renderer;
  if (r && r->ops.RdrSetFinalAttr) r->ops.RdrSetFinalAttr(level);
}

int32_t RdrGetFinalResult() {
  Renderer* r = Block()->renderer;
  return r && r->ops.RdrGetFinalResult ? r->ops.RdrGetFinalResult() : 0;
}

// Only the slot writes *info. Without one it keeps what it held, so fill it with defaults before
// the call, as GetRendererType does.
void RdrGetInfo(RdrInfo* info) {
  Renderer* r = Block()->renderer;
  if (r && r->ops.RdrGetInfo) r->ops.RdrGetInfo(info);
}

void RdrClearRect(const RdrRect* rect) {
  Renderer* r = Block()->renderer;
  if (r && r->ops.RdrClearRect) r->ops.RdrClearRect(rect);
}

void RdrWriteImage(int32_t a, int32_t b, int32_t c, int32_t d) {
  Renderer* r = Block()->renderer;
  if (r && r->ops.RdrWriteImage) r->ops.RdrWriteImage(a, b, c, d);
}

// The handle comes from the renderer current at this moment. RdrEnter, RdrExit and RdrRelease send
// it to whichever is current then, so make the same record current again before using them.
MemHandle RdrNew() {
  Renderer* r = Block()->renderer;
  return r && r->ops.RdrNew ? r->ops.RdrNew() : 0;
}

// The handle is not tested: a 0 answered by RdrNew would be passed to the slot as it is.
void RdrRelease(MemHandle instance) {
  Renderer* r = Block()->renderer;
  if (r && r->ops.RdrRelease) r->ops.RdrRelease(instance);
}

void RdrEnter(MemHandle instance) {
  Renderer* r = Block()->renderer;
  if (r && r->ops.RdrEnter) r->ops.RdrEnter(instance);
}

void RdrExit(MemHandle instance) {
  Renderer* r = Block()->renderer;
  if (r && r->ops.RdrExit) r->ops.RdrExit(instance);
}

void RdrBeginLines() {
  Renderer* r = Block()->renderer;
  if (r && r->ops.RdrBeginLines) r->ops.RdrBeginLines();
}

void RdrEndLines() {
  Renderer* r = Block()->renderer;
  if (r && r->ops.RdrEndLines) r->ops.RdrEndLines();
}

// Test the result for null before use. Fetches are not counted here, so matching them with
// RdrReleaseImage is up to the caller.
RdrImage* RdrGetImage() {
  Renderer* r = Block()->renderer;
  return r && r->ops.RdrGetImage ? r->ops.RdrGetImage() : nullptr;
}

void RdrReleaseImage() {
  Renderer* r = Block()->renderer;
  if (r && r->ops.RdrReleaseImage) r->ops.RdrReleaseImage();
}

void RdrUpdateImage(int32_t value) {
  Renderer* r = Block()->renderer;
  if (r && r->ops.RdrUpdateImage) r->ops.RdrUpdateImage(value);
}

void RdrEndFinal(int32_t outcome) {
  Renderer* r = Block()->renderer;
  if (r && r->ops.RdrEndFinal) r->ops.RdrEndFinal(outcome);
}

void RdrSetProjection(int32_t kind) {
  Renderer* r = Block()->renderer;
  if (r && r->ops.RdrSetProjection) r->ops.RdrSetProjection(kind);
}

// Without a record or slot the caller's rectangle is left as it was, not emptied.
void RdrGetViewRect(RdrRect* rect) {
  Renderer* r = Block()->renderer;
  if (r && r->ops.RdrGetViewRect) r->ops.RdrGetViewRect(rect);
}

// A null proc is passed on like any other value, since only the record and slot are tested.
// Nothing is replayed after a switch, so a proc meant for the new record has to be set again.
void RdrSetRedrawProc(RdrRedrawProc proc) {
  Renderer* r = Block()->renderer;
  if (r && r->ops.RdrSetRedrawProc) r->ops.RdrSetRedrawProc(proc);
}

void RdrSetViewCenter(const int32_t* centre) {
  Renderer* r = Block()->renderer;
  if (r && r->ops.RdrSetViewCenter) r->ops.RdrSetViewCenter(centre);
}

void RdrSetUpdateRect(const RdrRect* rect) {
  Renderer* r = Block()->renderer;
  if (r && r->ops.RdrSetUpdateRect) r->ops.RdrSetUpdateRect(rect);
}

void RdrInvalidateRect(const RdrRect* rect) {
  Renderer* r = Block()->renderer;
  if (r && r->ops.RdrInvalidateRect) r->ops.RdrInvalidateRect(rect);
}

void RdrSetEyeDistance(double distance) {
  Renderer* r = Block()->renderer;
  if (r && r->ops.RdrSetEyeDistance) r->ops.RdrSetEyeDistance(distance);
}

void RdrSetCameraMatrix(const double* matrix) {
  Renderer* r = Block()->renderer;
  if (r && r->ops.RdrSetCameraMatrix) r->ops.RdrSetCameraMatrix(matrix);
}

void RdrSetPickingMode(int32_t mode) {
  Renderer* r = Block()->renderer;
  if (r && r->ops.RdrSetPickingMode) r->ops.RdrSetPickingMode(mode);
}

// The fallback is 1, unlike the 0 of the other integer getters. An answer of 0 can therefore only
// come from a renderer's own slot.
int32_t RdrIsRetainedMode() {
  Renderer* r = Block()->renderer;
  return r && r->ops.RdrIsRetainedMode ? r->ops.RdrIsRetainedMode() : 1;
}

// Both rectangles have the same type, so swapped arguments still compile; the source comes first.
void RdrDisplayRender(const RdrRect* source, const RdrRect* destination) {
  Renderer* r = Block()->renderer;
  if (r && r->ops.RdrDisplayRender) r->ops.RdrDisplayRender(source, destination);
}

void RdrSetClipFlags(int32_t flags) {
  Renderer* r = Block()->renderer;
  if (r && r->ops.RdrSetClipFlags) r->ops.RdrSetClipFlags(flags);
}

int32_t RdrPickObject(const RdrPoint* pixel) {
  Renderer* r = Block()->renderer;
  return r && r->ops.RdrPickObject ? r->ops.RdrPickObject(pixel) : 0;
}

// A fallback of 0.0 looks the same as a depth of 0.0 answered by the slot.
double RdrGetDepthAt(const RdrPoint* pixel) {
  Renderer* r = Block()->renderer;
  return r && r->ops.RdrGetDepthAt ? r->ops.RdrGetDepthAt(pixel) : 0.0;
}

void RdrGetProjection(RdrProjection* projection) {
  Renderer* r = Block()->renderer;
  if (r && r->ops.RdrGetProjection) r->ops.RdrGetProjection(projection);
}

void RdrSetOutputResolution(int32_t width, int32_t height) {
  Renderer* r = Block()->renderer;
  if (r && r->ops.RdrSetOutputResolution) r->ops.RdrSetOutputResolution(width, height);
}

// Neither number is written without a record or slot: a caller that starts with 0 and 0 still has
// 0 and 0 afterwards.
void RdrGetOutputResolution(int32_t* width, int32_t* height) {
  Renderer* r = Block()->renderer;
  if (r && r->ops.RdrGetOutputResolution) r->ops.RdrGetOutputResolution(width, height);
}

// The untyped pointer is forwarded unchecked, so the compiler cannot catch a wrong kind of object
// here.
void RdrSetImageFormat(void* exportEntry) {
  Renderer* r = Block()->renderer;
  if (r && r->ops.RdrSetImageFormat) r->ops.RdrSetImageFormat(exportEntry);
}

void RdrSetExportSettings(void* settings) {
  Renderer* r = Block()->renderer;
  if (r && r->ops.RdrSetExportSettings) r->ops.RdrSetExportSettings(settings);
}

void RdrSetObjectFlags(int32_t flags) {
  Renderer* r = Block()->renderer;
  if (r && r->ops.RdrSetObjectFlags) r->ops.RdrSetObjectFlags(flags);
}

void RdrSetBackColor(const double* rgb) {
  Renderer* r = Block()->renderer;
  if (r && r->ops.RdrSetBackColor) r->ops.RdrSetBackColor(rgb);
}

void RdrSetBackdrop(void* picture) {
  Renderer* r = Block()->renderer;
  if (r && r->ops.RdrSetBackdrop) r->ops.RdrSetBackdrop(picture);
}

void RdrSetDrawMode(int32_t mode) {
  Renderer* r = Block()->renderer;
  if (r && r->ops.RdrSetDrawMode) r->ops.RdrSetDrawMode(mode);
}

void RdrSetColor(int32_t colour) {
  Renderer* r = Block()->renderer;
  if (r && r->ops.RdrSetColor) r->ops.RdrSetColor(colour);
}

void RdrDrawPoint(const double* point) {
  Renderer* r = Block()->renderer;
  if (r && r->ops.RdrDrawPoint) r->ops.RdrDrawPoint(point);
}

void RdrDrawMarker(const double* point, int32_t colour) {
  Renderer* r = Block()->renderer;
  if (r && r->ops.RdrDrawMarker) r->ops.RdrDrawMarker(point, colour);
}

// The move, line and end calls each look the record up again; switching records before
// RdrEndPolyline would split one polyline between two renderers.
void RdrBeginPolyline() {
  Renderer* r = Block()->renderer;
  if (r && r->ops.RdrBeginPolyline) r->ops.RdrBeginPolyline();
}

void RdrMoveTo3D(const double* point) {
  Renderer* r = Block()->renderer;
  if (r && r->ops.RdrMoveTo3D) r->ops.RdrMoveTo3D(point);
}

void RdrLineTo3D(const double* point) {
  Renderer* r = Block()->renderer;
  if (r && r->ops.RdrLineTo3D) r->ops.RdrLineTo3D(point);
}

void RdrEndPolyline() {
  Renderer* r = Block()->renderer;
  if (r && r->ops.RdrEndPolyline) r->ops.RdrEndPolyline();
}

// This one takes the grid mesh and RdrDrawFacets the polygon mesh. Both are plain MemHandle
// values, so mixing them up compiles.
void RdrDrawPolyMesh(MemHandle gridMesh) {
  Renderer* r = Block()->renderer;
  if (r && r->ops.RdrDrawPolyMesh) r->ops.RdrDrawPolyMesh(gridMesh);
}

void RdrDrawFacets(MemHandle polyMesh) {
  Renderer* r = Block()->renderer;
  if (r && r->ops.RdrDrawFacets) r->ops.RdrDrawFacets(polyMesh);
}

void RdrDrawTriangle(const int32_t* a, const int32_t* b, const int32_t* c, int32_t flags, int32_t valuesPerVertex) {
  Renderer* r = Block()->renderer;
  if (r && r->ops.RdrDrawTriangle) r->ops.RdrDrawTriangle(a, b, c, flags, valuesPerVertex);
}

void RdrDrawSurface(MemHandle patchGrid) {
  Renderer* r = Block()->renderer;
  // The marker is tested before the slot because it is not null: a null test alone would let it
  // through and call it as a function.
  if (r && r->surfaceMarker != kRdrProgramDrawsSurfaces && r->ops.RdrDrawSurface) r->ops.RdrDrawSurface(patchGrid);
}

void RdrDrawArc(MemHandle arc) {
  Renderer* r = Block()->renderer;
  if (r && r->ops.RdrDrawArc) r->ops.RdrDrawArc(arc);
}

void RdrDrawBezier(MemHandle curve) {
  Renderer* r = Block()->renderer;
  if (r && r->ops.RdrDrawBezier) r->ops.RdrDrawBezier(curve);
}

// Depth is not counted here, so an unmatched push or pop goes to the renderer unnoticed.
void RdrPushMatrix() {
  Renderer* r = Block()->renderer;
  if (r && r->ops.RdrPushMatrix) r->ops.RdrPushMatrix();
}

void RdrPopMatrix() {
  Renderer* r = Block()->renderer;
  if (r && r->ops.RdrPopMatrix) r->ops.RdrPopMatrix();
}

// The array keeps its old contents without a record or slot; it is not set to identity.
void RdrGetMatrix(double* matrix) {
  Renderer* r = Block()->renderer;
  if (r && r->ops.RdrGetMatrix) r->ops.RdrGetMatrix(matrix);
}

void RdrConcatMatrix(const double* matrix) {
  Renderer* r = Block()->renderer;
  if (r && r->ops.RdrConcatMatrix) r->ops.RdrConcatMatrix(matrix);
}

void RdrLoadIdentity() {
  Renderer* r = Block()->renderer;
  if (r && r->ops.RdrLoadIdentity) r->ops.RdrLoadIdentity();
}

void RdrTranslate(const double* vector) {
  Renderer* r = Block()->renderer;
  if (r && r->ops.RdrTranslate) r->ops.RdrTranslate(vector);
}

void RdrScale(const double* vector) {
  Renderer* r = Block()->renderer;
  if (r && r->ops.RdrScale) r->ops.RdrScale(vector);
}

void RdrSetViewMatrix(const double* matrix) {
  Renderer* r = Block()->renderer;
  if (r && r->ops.RdrSetViewMatrix) r->ops.RdrSetViewMatrix(matrix);
}

void RdrPushName(const int32_t* name) {
  Renderer* r = Block()->renderer;
  if (r && r->ops.RdrPushName) r->ops.RdrPushName(name);
}

void RdrPopName() {
  Renderer* r = Block()->renderer;
  if (r && r->ops.RdrPopName) r->ops.RdrPopName();
}

void RdrSetHiliteColor(int32_t colour) {
  Renderer* r = Block()->renderer;
  if (r && r->ops.RdrSetHiliteColor) r->ops.RdrSetHiliteColor(colour);
}

void RdrBeginView() {
  Renderer* r = Block()->renderer;
  if (r && r->ops.RdrBeginView) r->ops.RdrBeginView();
}

void RdrEndView() {
  Renderer* r = Block()->renderer;
  if (r && r->ops.RdrEndView) r->ops.RdrEndView();
}

void RdrSetSceneBounds(const double* bounds) {
  Renderer* r = Block()->renderer;
  if (r && r->ops.RdrSetSceneBounds) r->ops.RdrSetSceneBounds(bounds);
}

void RdrAddLight(void* lightInstance) {
  Renderer* r = Block()->renderer;
  if (r && r->ops.RdrAddLight) r->ops.RdrAddLight(lightInstance);
}

void RdrBeginScene() {
  Renderer* r = Block()->renderer;
  if (r && r->ops.RdrBeginScene) r->ops.RdrBeginScene();
}

void RdrSetGlobalShader(void* shaderInstance) {
  Renderer* r = Block()->renderer;
  if (r && r->ops.RdrSetGlobalShader) r->ops.RdrSetGlobalShader(shaderInstance);
}

void RdrSetShader(void* shaderInstance) {
  Renderer* r = Block()->renderer;
  if (r && r->ops.RdrSetShader) r->ops.RdrSetShader(shaderInstance);
}

// Neighbouring parameters share types (three double pointers, then two untyped ones), so only
// their position tells them apart.
void RdrSetObjectFrame(const double* box, const double* box2, const double* worldMatrix, const void* arrays,
                       const void* more, int32_t count) {
  Renderer* r = Block()->renderer;
  if (r && r->ops.RdrSetObjectFrame) r->ops.RdrSetObjectFrame(box, box2, worldMatrix, arrays, more, count);
}

// Neither proc is called from here; both are handed to the slot. Without a record or slot neither
// runs, and the void return gives the caller no sign of it.
void RdrRenderFinal(RdrTraverseProc traverse, RdrProgressProc progress, int32_t docLong, int32_t polygons,
                    int32_t objects) {
  Renderer* r = Block()->renderer;
  if (r && r->ops.RdrRenderFinal) r->ops.RdrRenderFinal(traverse, progress, docLong, polygons, objects);
}

void RdrSetAbortProc(RdrAbortProc proc) {
  Renderer* r = Block()->renderer;
  if (r && r->ops.RdrSetAbortProc) r->ops.RdrSetAbortProc(proc);
}

void RdrSetDC(uint32_t dc) {
  Renderer* r = Block()->renderer;
  if (r && r->ops.RdrSetDC) r->ops.RdrSetDC(dc);
}

uint32_t RdrGetDC() {
  Renderer* r = Block()->renderer;
  return r && r->ops.RdrGetDC ? r->ops.RdrGetDC() : 0;
}

void RdrSelectPalette(uint32_t palette, int32_t foreground) {
  Renderer* r = Block()->renderer;
  if (r && r->ops.RdrSelectPalette) r->ops.RdrSelectPalette(palette, foreground);
}

// The palette is read-only to the caller, and null has to be expected.
const RdrPalette* RdrGetPalette() {
  Renderer* r = Block()->renderer;
  return r && r->ops.RdrGetPalette ? r->ops.RdrGetPalette() : nullptr;
}
