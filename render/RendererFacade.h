#pragma once
// The drawing facade: one wrapper per operation of the Renderer record. Each wrapper
// forwards its own arguments to the slot of whatever record is current in the
// SharedGlobalBlock and answers the slot's result. With no current record, or a
// record whose slot is empty, it does nothing: getters answer 0 (RdrGetImage and
// RdrGetPalette null), RdrGetDepthAt 0.0 and RdrIsRetainedMode 1. RdrDrawSurface
// never calls a slot that holds kRdrProgramDrawsSurfaces.

#include <cstdint>

#include "platform/glimra/Renderer.h"

// The current record (null: none). Callers that switch records save the old one
// first and put it back afterwards.
void RdrSetCurrent(Renderer* record);
Renderer* RdrGetCurrent();
// True when the current record leaves patch grids to the program.
bool RdrProgramDrawsSurfaces();
// The kind of the current renderer as the script word GetRendererType answers it: 2
// when its information flags mark a plug-in renderer, else 1 (also without one).
int32_t GetRendererType();

void RdrOpen(MemHandle record, int32_t openValue, const RdrRect* rect);
void RdrClose(MemHandle record);
int32_t RdrGetError();
void RdrClearError();
int32_t RdrGetRenderStyle();
void RdrSetRenderStyle(int32_t style);
int32_t RdrGetFinalAttr();
void RdrSetFinalAttr(int32_t level);
int32_t RdrGetFinalResult();
void RdrGetInfo(RdrInfo* info);
void RdrClearRect(const RdrRect* rect);
void RdrWriteImage(int32_t a, int32_t b, int32_t c, int32_t d);
MemHandle RdrNew();
void RdrRelease(MemHandle instance);
void RdrEnter(MemHandle instance);
void RdrExit(MemHandle instance);
void RdrBeginLines();
void RdrEndLines();
RdrImage* RdrGetImage();
void RdrReleaseImage();
void RdrUpdateImage(int32_t value);
void RdrEndFinal(int32_t outcome);
void RdrSetProjection(int32_t kind);
void RdrGetViewRect(RdrRect* rect);
void RdrSetRedrawProc(RdrRedrawProc proc);
void RdrSetViewCenter(const int32_t* centre);
void RdrSetUpdateRect(const RdrRect* rect);
void RdrInvalidateRect(const RdrRect* rect);
void RdrSetEyeDistance(double distance);
void RdrSetCameraMatrix(const double* matrix);
void RdrSetPickingMode(int32_t mode);
int32_t RdrIsRetainedMode();
void RdrDisplayRender(const RdrRect* source, const RdrRect* destination);
void RdrSetClipFlags(int32_t flags);
int32_t RdrPickObject(const RdrPoint* pixel);
double RdrGetDepthAt(const RdrPoint* pixel);
void RdrGetProjection(RdrProjection* projection);
void RdrSetOutputResolution(int32_t width, int32_t height);
void RdrGetOutputResolution(int32_t* width, int32_t* height);
void RdrSetImageFormat(void* exportEntry);
void RdrSetExportSettings(void* settings);
void RdrSetObjectFlags(int32_t flags);
void RdrSetBackColor(const double* rgb);
void RdrSetBackdrop(void* picture);
void RdrSetDrawMode(int32_t mode);
void RdrSetColor(int32_t colour);
void RdrDrawPoint(const double* point);
void RdrDrawMarker(const double* point, int32_t colour);
void RdrBeginPolyline();
void RdrMoveTo3D(const double* point);
void RdrLineTo3D(const double* point);
void RdrEndPolyline();
void RdrDrawPolyMesh(MemHandle gridMesh);
void RdrDrawFacets(MemHandle polyMesh);
void RdrDrawTriangle(const int32_t* a, const int32_t* b, const int32_t* c, int32_t flags, int32_t valuesPerVertex);
void RdrDrawSurface(MemHandle patchGrid);
void RdrDrawArc(MemHandle arc);
void RdrDrawBezier(MemHandle curve);
void RdrPushMatrix();
void RdrPopMatrix();
void RdrGetMatrix(double* matrix);
void RdrConcatMatrix(const double* matrix);
void RdrLoadIdentity();
void RdrTranslate(const double* vector);
void RdrScale(const double* vector);
void RdrSetViewMatrix(const double* matrix);
void RdrPushName(const int32_t* name);
void RdrPopName();
void RdrSetHiliteColor(int32_t colour);
void RdrBeginView();
void RdrEndView();
void RdrSetSceneBounds(const double* bounds);
void RdrAddLight(void* lightInstance);
void RdrBeginScene();
void RdrSetGlobalShader(void* shaderInstance);
void RdrSetShader(void* shaderInstance);
void RdrSetObjectFrame(const double* box, const double* box2, const double* worldMatrix, const void* arrays,
                       const void* more, int32_t count);
void RdrRenderFinal(RdrTraverseProc traverse, RdrProgressProc progress, int32_t docLong, int32_t polygons,
                    int32_t objects);
void RdrSetAbortProc(RdrAbortProc proc);
void RdrSetDC(uint32_t dc);
uint32_t RdrGetDC();
void RdrSelectPalette(uint32_t palette, int32_t foreground);
const RdrPalette* RdrGetPalette();
