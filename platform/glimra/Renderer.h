#pragma once
// The Renderer record: the table of drawing operations that the renderer library
// fills, followed by the renderer's own state. The program draws through whichever
// record is current in the SharedGlobalBlock (render/RendererFacade.h); the library's
// operations find that record there too, so no slot takes the record as an argument.
//
// The record lives in memory only (a render view keeps it in a memory handle of
// kRendererRecordSize bytes), so it is a plain struct with named fields: the
// operations are typed function pointers, slot k of the table being field k. The
// reserved slots are never called and stay null.

#include <cmath>
#include <cstdint>

#include "platform/korvath/Memory.h"

// ---- Records passed to the operations ---------------------------------------------

struct RdrRect {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};

struct RdrPoint {
  int32_t x;
  int32_t y;
};

// The view box answered by RdrGetProjection: left, top, near depth, right, bottom,
// far depth, in view pixels.
struct RdrProjection {
  double left;
  double top;
  double nearDepth;
  double right;
  double bottom;
  double farDepth;
};

// Filled by RdrGetInfo: 19 longs.
struct RdrInfo {
  int32_t flags;         // kRdrInfoPlugIn, kRdrInfoDrawsAllObjects, ...
  int32_t bitsPerPixel;  // 1, 8, 24 or 32
  int32_t drawState;     // 0: selection passes and immediate drawing draw into the view
  int32_t reserved[16];
};
inline constexpr int32_t kRdrInfoLongs = 19;
// The draw state while a final render gathers its scene: lights are shaded locally.
inline constexpr int32_t kRdrDrawStateFinal = 2;
inline constexpr int32_t kRdrInfoWireOnly = 0x4;
inline constexpr int32_t kRdrInfoDrawsAllObjects = 0x800;
inline constexpr int32_t kRdrInfoPlugIn = 0x1000;

// The 40-byte header of a device-independent bitmap, kept with the image for the
// movie writer; its fields as the file format names them.
struct RdrBitmapHeader {
  uint32_t size;  // 40
  int32_t width;
  int32_t height;  // positive: rows bottom-up
  uint16_t planes;
  uint16_t bitCount;
  uint32_t compression;
  uint32_t sizeImage;
  int32_t xPelsPerMeter;
  int32_t yPelsPerMeter;
  uint32_t clrUsed;
  uint32_t clrImportant;
};

// 256 entries blue, green, red, 0: the palette of 8-bit images.
struct RdrPalette {
  uint8_t entries[256][4];
};

// The rendered image (RdrGetImage). Rows run bottom-up, bytesPerRow apart (a multiple
// of 4). Pixels: 32 bits blue, green, red, alpha; 24 bits blue, green, red; 8 bits a
// palette index; 1 bit per pixel, most significant bit first, 1 = foreground. The
// alpha plane has one byte per pixel (255 where something was drawn), rows bottom-up
// and exactly `columns` bytes long.
struct RdrImage {
  int32_t columns;
  int32_t rows;
  int32_t bytesPerRow;
  int32_t bitsPerPixel;
  uint8_t* alpha;
  uint8_t* pixels;
  RdrBitmapHeader header;
  const RdrPalette* palette;  // 8 and 1 bits; null otherwise
};

// The image format the program hands to RdrSetImageFormat: when the output size
// differs from the view, a final render writes its picture at the output size with it
// to the common library's current output stream (0 on success); without one the
// renderer writes PNG.
struct RdrImageFormat {
  int32_t (*write)(const RdrImage* image);
};

// Colours handed to RdrSetColor, RdrDrawMarker and RdrSetHiliteColor: a small value is
// a colour key (the object number) that picks an entry of the library's key colours;
// a value with kRdrDirectColor set carries its own colour as 0x00bbggrr.
inline constexpr int32_t kRdrDirectColor = 0x02000000;
constexpr int32_t RdrRGB(int32_t r, int32_t g, int32_t b) {
  return kRdrDirectColor | (r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16);
}

// The plug-in instances handed to RdrAddLight and RdrSetShader by the program's own
// light and surface shaders. The renderer uses an instance only when its marker is
// there, so an instance of another kind is left alone.
inline constexpr uint32_t kRdrLightInstanceMarker = 0x4C495445;    // "LITE"
inline constexpr uint32_t kRdrSurfaceInstanceMarker = 0x53555246;  // "SURF"
// Light types: as the light description reports them (1 a point light with rays,
// 2 a distant light with a direction line, 0 and 3 lights without a place).
inline constexpr int32_t kRdrLightAmbient = 0;
inline constexpr int32_t kRdrLightPoint = 1;
inline constexpr int32_t kRdrLightDistant = 2;
struct RdrLightInstance {
  uint32_t marker = kRdrLightInstanceMarker;
  int32_t type = kRdrLightPoint;
  float colour[3] = {1.0f, 1.0f, 1.0f};
  float intensity = 1.0f;
  // The light's frame in world space: the three axis rows and the position row.
  // A distant light shines along its frame's -z axis.
  float transform[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
  // A point light with a cone (the half angle of its full beam, in radians, above 0)
  // is a spot light: it shines along its frame's -z axis and fades to nothing over
  // the spread beyond the cone. Its reach (0: no end) is where its light ends; it
  // fades out over the last share (0 to 1) of the reach.
  float cone = 0.0f;
  float spread = 0.0f;
  float reach = 0.0f;
  float fade = 0.0f;
};

// The share of a point or spot light's strength that reaches a point at this distance
// whose way from the light makes an angle of this cosine with the beam's axis (not
// read without a cone).
inline double RdrLightShare(const RdrLightInstance& light, double distance, double axisCos) {
  double share = 1.0;
  if (light.reach > 0.0f) {
    if (!(distance < light.reach)) return 0.0;
    const double fade = light.fade > 0.0f ? (light.fade < 1.0f ? light.fade : 1.0f) : 0.0;
    const double from = light.reach * (1.0 - fade);
    if (distance > from) share *= (light.reach - distance) / (light.reach - from);
  }
  if (light.cone > 0.0f) {
    const double angle = std::acos(axisCos > 1.0 ? 1.0 : axisCos < -1.0 ? -1.0 : axisCos);
    const double spread = light.spread > 0.0f ? light.spread : 0.0;
    if (angle > light.cone + spread) return 0.0;
    if (angle > light.cone) share *= 1.0 - (angle - light.cone) / spread;
  }
  return share;
}
struct RdrSurfaceInstance {
  uint32_t marker = kRdrSurfaceInstanceMarker;
  float colour[3] = {0.8f, 0.8f, 0.8f};
  // The final render's shading: the share of the colour lit by no light and by the
  // lights, the highlight's strength and tightness, and a texture map bound in the
  // texture-map folders (BindTextureMap; 0 for none) laid across the object's box.
  float ambient = 0.25f;
  float diffuse = 0.75f;
  float specular = 0.0f;
  float shininess = 20.0f;
  int32_t textureMap = 0;
};

// Render style bits (RdrGetRenderStyle / RdrSetRenderStyle) and their script names.
inline constexpr int32_t OVERLAYRENDER = 1;
inline constexpr int32_t HILITERENDER = 2;
inline constexpr int32_t WIRERENDER = 4;
inline constexpr int32_t HIDDENRENDER = 8;
inline constexpr int32_t SHADEDRENDER = 16;
inline constexpr int32_t GOURAUDSHADE = 64;
inline constexpr int32_t PHONGSHADE = 128;
inline constexpr int32_t RSTYLE_WIRE = 4;
inline constexpr int32_t RSTYLE_HIDDEN = 8;
inline constexpr int32_t RSTYLE_SHADE = 16;
inline constexpr int32_t RSTYLE_SHADEFRAME = 32;
inline constexpr int32_t RSTYLE_SMOOTH = 64;
inline constexpr int32_t RSTYLE_SHADER = 128;
inline constexpr int32_t RSTYLE_BBOX = 1024;
inline constexpr int32_t RSTYLE_FASTWIRE = 2048;
inline constexpr int32_t RSTYLE_POINT = 8192;
// Renderer kinds.
inline constexpr int32_t BUILTIN_INTERACTIVE_RENDERER = 1;
inline constexpr int32_t PLUG_IN_INTERACTIVE_RENDERER = 2;
inline constexpr int32_t BUILTIN_FINAL_RENDERER = 3;

// Slot 66 holds this marker instead of an operation when the program is to draw
// surface patch grids itself.
inline constexpr int32_t kRdrProgramDrawsSurfaces = 31314;

// The final style bit that asks a final render for anti-aliasing; the final level
// (RdrSetFinalAttr) then gives the samples per pixel side, 2 to 4.
inline constexpr int32_t kRdrFinalAntiAlias = 0x100000;

// Outcomes told to RdrEndFinal and answered by RdrGetFinalResult.
inline constexpr int32_t kRdrFinalFinished = 2;
inline constexpr int32_t kRdrFinalFailed = 0;

// Codes of RdrGetError.
inline constexpr int32_t kRdrErrNone = 0;
inline constexpr int32_t kRdrErrBadRect = 1;     // RdrOpen on an empty or huge rectangle
inline constexpr int32_t kRdrErrNoMemory = 8;    // buffers could not be made
inline constexpr int32_t kRdrErrNotOpen = 12;    // drawing before RdrOpen
inline constexpr int32_t kRdrErrBadRecord = 13;  // a mesh, arc or curve record that does not add up

// Callbacks the program gives the renderer.
using RdrRedrawProc = void (*)(const RdrRect* rect);
using RdrAbortProc = int32_t (*)();
using RdrTraverseProc = void (*)();
using RdrProgressProc = int32_t (*)(const RdrRect* rect, int32_t percent);

// ---- The operation table ------------------------------------------------------------

struct RendererOps {
  void (*RdrOpen)(MemHandle record, int32_t openValue, const RdrRect* rect);  // 0
  void (*RdrClose)(MemHandle record);
  int32_t (*RdrGetError)();
  void (*RdrClearError)();
  int32_t (*RdrGetRenderStyle)();
  void (*RdrSetRenderStyle)(int32_t style);
  int32_t (*RdrGetFinalAttr)();
  void (*RdrSetFinalAttr)(int32_t level);
  int32_t (*RdrGetFinalResult)();
  void (*RdrGetInfo)(RdrInfo* info);
  void (*RdrClearRect)(const RdrRect* rect);  // 10
  void (*RdrWriteImage)(int32_t a, int32_t b, int32_t c, int32_t d);
  void (*Reserved12)();
  void (*Reserved13)();
  void (*Reserved14)();
  MemHandle (*RdrNew)();
  void (*RdrRelease)(MemHandle instance);
  void (*RdrEnter)(MemHandle instance);
  void (*RdrExit)(MemHandle instance);
  void (*RdrBeginLines)();  // optional
  void (*RdrEndLines)();    // 20, optional
  RdrImage* (*RdrGetImage)();
  void (*RdrReleaseImage)();
  void (*RdrUpdateImage)(int32_t value);  // optional
  void (*RdrEndFinal)(int32_t outcome);   // optional
  void (*Reserved25)();
  void (*RdrSetProjection)(int32_t kind);
  void (*Reserved27)();
  void (*RdrGetViewRect)(RdrRect* rect);
  void (*RdrSetRedrawProc)(RdrRedrawProc proc);     // optional
  void (*RdrSetViewCenter)(const int32_t* centre);  // 30
  void (*RdrSetUpdateRect)(const RdrRect* rect);
  void (*RdrInvalidateRect)(const RdrRect* rect);
  void (*Reserved33)();
  void (*Reserved34)();
  void (*RdrSetEyeDistance)(double distance);
  void (*RdrSetCameraMatrix)(const double* matrix);  // optional
  void (*RdrSetPickingMode)(int32_t mode);           // optional
  int32_t (*RdrIsRetainedMode)();                    // optional
  void (*RdrDisplayRender)(const RdrRect* source, const RdrRect* destination);
  void (*RdrSetClipFlags)(int32_t flags);  // 40
  int32_t (*RdrPickObject)(const RdrPoint* pixel);
  double (*RdrGetDepthAt)(const RdrPoint* pixel);
  void (*RdrGetProjection)(RdrProjection* projection);
  void (*RdrSetOutputResolution)(int32_t width, int32_t height);
  void (*RdrGetOutputResolution)(int32_t* width, int32_t* height);
  void (*RdrSetImageFormat)(void* exportEntry);
  void (*RdrSetExportSettings)(void* settings);
  void (*Reserved48)();
  void (*Reserved49)();
  void (*RdrSetObjectFlags)(int32_t flags);  // 50
  void (*Reserved51)();
  void (*RdrSetBackColor)(const double* rgb);
  void (*RdrSetBackdrop)(void* picture);
  void (*Reserved54)();
  void (*RdrSetDrawMode)(int32_t mode);
  void (*RdrSetColor)(int32_t colour);
  void (*RdrDrawPoint)(const double* point);
  void (*RdrDrawMarker)(const double* point, int32_t colour);
  void (*RdrBeginPolyline)();
  void (*RdrMoveTo3D)(const double* point);  // 60
  void (*RdrLineTo3D)(const double* point);
  void (*RdrEndPolyline)();
  void (*RdrDrawPolyMesh)(MemHandle gridMesh);
  void (*RdrDrawFacets)(MemHandle polyMesh);
  void (*RdrDrawTriangle)(const int32_t* a, const int32_t* b, const int32_t* c, int32_t flags, int32_t valuesPerVertex);
  void (*RdrDrawSurface)(MemHandle patchGrid);  // see surfaceMarker
  void (*Reserved67)();
  void (*RdrDrawArc)(MemHandle arc);
  void (*RdrDrawBezier)(MemHandle curve);
  void (*Reserved70)();  // 70
  void (*Reserved71)();
  void (*RdrPushMatrix)();
  void (*RdrPopMatrix)();
  void (*RdrGetMatrix)(double* matrix);
  void (*RdrConcatMatrix)(const double* matrix);
  void (*RdrLoadIdentity)();
  void (*RdrTranslate)(const double* vector);
  void (*RdrScale)(const double* vector);
  void (*Reserved79)();
  void (*Reserved80)();  // 80
  void (*Reserved81)();
  void (*RdrSetViewMatrix)(const double* matrix);
  void (*RdrPushName)(const int32_t* name);
  void (*RdrPopName)();
  void (*RdrSetHiliteColor)(int32_t colour);
  void (*RdrBeginView)();
  void (*RdrEndView)();
  void (*RdrSetSceneBounds)(const double* bounds);
  void (*Reserved89)();
  void (*Reserved90)();  // 90
  void (*RdrAddLight)(void* lightInstance);
  void (*RdrBeginScene)();                           // optional
  void (*RdrSetGlobalShader)(void* shaderInstance);  // optional
  void (*RdrSetShader)(void* shaderInstance);
  void (*RdrSetObjectFrame)(const double* box, const double* box2, const double* worldMatrix, const void* arrays,
                            const void* more, int32_t count);
  void (*Reserved96)();
  void (*RdrRenderFinal)(RdrTraverseProc traverse, RdrProgressProc progress, int32_t docLong, int32_t polygons,
                         int32_t objects);
  void (*RdrSetAbortProc)(RdrAbortProc proc);
  void (*RdrSetDC)(uint32_t dc);
  uint32_t (*RdrGetDC)();  // 100
  void (*RdrSelectPalette)(uint32_t palette, int32_t foreground);
  const RdrPalette* (*RdrGetPalette)();
};

inline constexpr int32_t kRendererSlotCount = 103;
static_assert(sizeof(RendererOps) == kRendererSlotCount * sizeof(void (*)()), "one field per slot");

// ---- The record ----------------------------------------------------------------------

inline constexpr int32_t kRendererNameSize = 64;

struct Renderer {
  RendererOps ops;
  // kRdrProgramDrawsSurfaces when slot 66 is not to be called.
  int32_t surfaceMarker;
  // 1, 8 or 24 as filled (the true-colour entry serves 24 and 32 alike); a program
  // that wants 32-bit images with alpha sets 32 here after filling.
  int32_t bitsPerPixel;
  char name[kRendererNameSize];  // zero-ended; "BSP Renderer" is the built-in one
  int32_t kind;                  // BUILTIN_INTERACTIVE_RENDERER, ...
  int32_t error;                 // kRdrErr..., read through RdrGetError
  // Projection state the program's projection helpers read.
  int32_t parallel;  // non-zero: no perspective
  int32_t skipProjection;
  double eyeDistance;  // view pixels
  double nearLimit;    // view depth below which points are raised to it
  double centreX;      // screen centre of the projection, pixels
  double centreY;
  int32_t clipOutcodes;  // stored by the program; -1 makes the next drawing clip
  int32_t normalSide;    // 0: normals facing away (nz > 0) are flipped for triangles
  int32_t flagWord;      // bit 0: triangles arrive with the screen offset added
  int32_t screenOffsetX;
  int32_t screenOffsetY;
  void* device;  // the library's own state while open
};

// The size of the memory handle that holds a record.
inline constexpr int32_t kRendererRecordSize = static_cast<int32_t>(sizeof(Renderer));
