#pragma once
// The host's own classes that plug-ins create through the session like any other:
// image transfer (the rendered picture to a plug-in's image writer, a picture from a
// plug-in's reader into a bitmap), the export probe, the scene command and sink
// class, and the renderer library's two hooks. Each object a class makes holds its
// owner instance; the live objects are counted so the library knows when it is idle.

#include <cstdint>

#include "platform/korvath/Memory.h"
#include "render/plugin/RuvAbi.h"

// {4AE48BE8..BEC, BD2-703F-11CF-A1BA-00AA0060CAA5}
inline constexpr RuvGuid kImageExportCommandClass =
    RUV_GUID(0x4AE48BE8, 0x703F, 0x11CF, 0xA1, 0xBA, 0x00, 0xAA, 0x00, 0x60, 0xCA, 0xA5);
inline constexpr RuvGuid kDibImageClass =
    RUV_GUID(0x4AE48BE9, 0x703F, 0x11CF, 0xA1, 0xBA, 0x00, 0xAA, 0x00, 0x60, 0xCA, 0xA5);
inline constexpr RuvGuid kSceneClass =
    RUV_GUID(0x4AE48BEA, 0x703F, 0x11CF, 0xA1, 0xBA, 0x00, 0xAA, 0x00, 0x60, 0xCA, 0xA5);
inline constexpr RuvGuid kRender19CommandClass =
    RUV_GUID(0x4AE48BEB, 0x703F, 0x11CF, 0xA1, 0xBA, 0x00, 0xAA, 0x00, 0x60, 0xCA, 0xA5);
inline constexpr RuvGuid kProbeExportCommandClass =
    RUV_GUID(0x4AE48BEC, 0x703F, 0x11CF, 0xA1, 0xBA, 0x00, 0xAA, 0x00, 0x60, 0xCA, 0xA5);
inline constexpr RuvGuid kRender17HookClass =
    RUV_GUID(0x4AE48BD2, 0x703F, 0x11CF, 0xA1, 0xBA, 0x00, 0xAA, 0x00, 0x60, 0xCA, 0xA5);
// {573C95EA-8C6B-11CF-8B95-080007160DC3}
inline constexpr RuvGuid kHostCommandInterface =
    RUV_GUID(0x573C95EA, 0x8C6B, 0x11CF, 0x8B, 0x95, 0x08, 0x00, 0x07, 0x16, 0x0D, 0xC3);
// {BCC00E6A-B303-11CF-9432-080007160DC3}
inline constexpr RuvGuid kImageWriterInterface =
    RUV_GUID(0xBCC00E6A, 0xB303, 0x11CF, 0x94, 0x32, 0x08, 0x00, 0x07, 0x16, 0x0D, 0xC3);
// {4AE48BF0-703F-11CF-A1BA-00AA0060CAA5}
inline constexpr RuvGuid kSceneSinkInterface =
    RUV_GUID(0x4AE48BF0, 0x703F, 0x11CF, 0xA1, 0xBA, 0x00, 0xAA, 0x00, 0x60, 0xCA, 0xA5);
// {4AE48006-703F-11CF-A1BA-00AA0060CAA5}
inline constexpr RuvGuid kRendererHookInterface =
    RUV_GUID(0x4AE48006, 0x703F, 0x11CF, 0xA1, 0xBA, 0x00, 0xAA, 0x00, 0x60, 0xCA, 0xA5);

inline constexpr RuvResult kRuvImageTooLarge = 0x80041400u;
inline constexpr RuvResult kRuvCancelled = 0x80045208u;
// Pictures wider or taller than this are refused while the size limit is set.
inline constexpr int32_t kHostImageSideLimit = 2047;

extern "C" {

// What a picture's sender describes to an image writer at Begin (2088 bytes).
struct ImageDescription {
  int32_t rows;
  int32_t columns;
  int32_t horizontalResolution;
  int32_t verticalResolution;
  int32_t bytesPerRow;
  int32_t pixelFormat;  // 0 red, green, blue; 1 red, green, blue, alpha
  int16_t channels;
  int16_t bitsPerChannel;
  uint8_t reserved[2060];
};

// An image writer, as the host calls a plug-in's and as its own bitmap writer answers.
struct ImageWriterOps {
  RuvResult (*QueryInterface)(void* self, const RuvGuid* iid, void** out);
  uint32_t (*AddRef)(void* self);
  uint32_t (*Release)(void* self);
  RuvResult (*Reserved3)(void* self, intptr_t value);
  RuvResult (*Reserved4)(void* self, intptr_t value);
  // Writes its choice into formats[0] and orders[0].
  RuvResult (*Negotiate)(void* self, int32_t formatCount, int32_t* formats, int32_t sizeCount, int32_t* sizes,
                         int32_t zero, int32_t orderCount, int32_t* orders);
  RuvResult (*Begin)(void* self, const ImageDescription* description);
  RuvResult (*WriteRow)(void* self, int32_t row, const void* data, int32_t byteCount);
  RuvResult (*End)(void* self);
};

struct HostCommandOps {
  RuvResult (*QueryInterface)(void* self, const RuvGuid* iid, void** out);
  uint32_t (*AddRef)(void* self);
  uint32_t (*Release)(void* self);
  RuvResult (*Slot3)(void* self, int32_t* out);
  RuvResult (*Slot4)(void* self, int32_t index, RuvGuid* out);
  RuvResult (*Slot5)(void* self, intptr_t a, intptr_t b);
  RuvResult (*Slot6)(void* self, intptr_t a, intptr_t b);
  RuvResult (*Slot7)(void* self, intptr_t a, intptr_t b);
  RuvResult (*Slot8)(void* self, intptr_t a, intptr_t b);
  RuvResult (*Slot9)(void* self, intptr_t a, intptr_t b);
  RuvResult (*Slot10)(void* self, intptr_t a, intptr_t b);
  RuvResult (*Slot11)(void* self, int32_t* out);
  RuvResult (*Slot12)(void* self, int32_t index, intptr_t value, void* argument);
  RuvResult (*Slot13)(void* self, intptr_t value);
  RuvResult (*Run)(void* self, void* iface, const RuvGuid* iid);
};

// The scene interface: what an export plug-in receives, slot by slot.
struct SceneSinkOps {
  RuvResult (*QueryInterface)(void* self, const RuvGuid* iid, void** out);
  uint32_t (*AddRef)(void* self);
  uint32_t (*Release)(void* self);
  RuvResult (*Reserved3)(void* self, intptr_t value);
  RuvResult (*Reserved4)(void* self, intptr_t value);
  RuvResult (*Busy)(void* self);
  RuvResult (*BeginScene)(void* self);
  RuvResult (*EndScene)(void* self);
  RuvResult (*GetSceneOrder)(void* self, int32_t* order);
  RuvResult (*BeginGroup)(void* self);
  RuvResult (*EndGroup)(void* self, const int32_t* colour);
  RuvResult (*SetName)(void* self, const char* name);
  RuvResult (*SetTransform)(void* self, const double* matrix);
  RuvResult (*SetMaterialRef)(void* self, const void* key);
  RuvResult (*SetCaps)(void* self, int32_t start, int32_t end, void* startCap, void* endCap);
  RuvResult (*SetRenderFlags)(void* self, int32_t first, int32_t second);
  RuvResult (*SetAttribute)(void* self, int32_t id, int32_t byteCount, const void* data);
  RuvResult (*AddPointGrid)(void* self, const void* grid);
  RuvResult (*AddPolygonMesh)(void* self, const void* mesh);
  RuvResult (*AddPatchGrid)(void* self, const void* grid);
  RuvResult (*AddBox)(void* self, double x, double y, double z);
  RuvResult (*AddSphere)(void* self, double x, double y, double z);
  RuvResult (*AddCone)(void* self, double height, double xRadius, double zRadius);
  RuvResult (*AddCylinder)(void* self, double a, double b, double c);
  RuvResult (*AddTorus)(void* self, double a, double b, double c, double d);
  RuvResult (*AddDisk)(void* self, double a, double b);
  RuvResult (*AddNgon)(void* self, double radius, int32_t sides);
  RuvResult (*AddRectangle)(void* self, const double* corners);
  RuvResult (*AddEllipse)(void* self, const double* corners);
  RuvResult (*AddArc)(void* self, double a, double b, double c);
  RuvResult (*AddPolyline)(void* self, const void* points);
  RuvResult (*AddBezier)(void* self, const void* curve);
  RuvResult (*DefineMaterial)(void* self, const char* name, const void* record, const void* key);
  RuvResult (*AddLight)(void* self, const char* name, const void* record, const void* key);
  RuvResult (*AddCamera)(void* self, const char* name, const void* record, const void* key);
  RuvResult (*AddCameraPoint)(void* self, const void* key);
  RuvResult (*Reserved36)(void* self, intptr_t value);
  RuvResult (*Reserved37)(void* self, intptr_t a, intptr_t b);
};

// Geometry the scene interface carries by address; addresses are pointer-sized, so
// the records have the platform's natural layout.
struct PolyMeshDesc {
  int32_t vertices;
  const double* points;      // vertices x 3
  int32_t faceLength;        // longs of the face list, its closing -4 not counted
  const int32_t* faces;
  const double* uv;          // vertices x 2, or null
  const double* normals;     // vertices x 3, or null
};
struct PointGridDesc {
  int32_t columns;
  int32_t rows;
  const double* points;      // columns x rows x 3, row after row
  const double* uv;          // or null
  const double* normals;     // or null
};
struct PatchGridDesc {
  int32_t across;
  int32_t down;
  int32_t degreeAcross;
  int32_t degreeDown;
  const double* points;      // across x down x 3, row after row
  const double* uv;          // or null
};
struct BezierDesc {
  int32_t kind;              // 0: a Bezier curve
  int32_t count;             // points
  int32_t valuesPerPoint;
  int32_t degree;
  const double* points;      // count x 3
};

// A material's picture: rows in increasing v, pixels in increasing u, each red,
// green, blue, alpha.
struct TextureImage {
  int32_t width;
  int32_t height;
  const uint8_t* pixels;
};
// A shader's procedural texture as a material record may carry it: slot 18 samples
// it at (u, u, v, v) into red, green, blue and alpha.
struct ProceduralTextureOps {
  RuvResult (*Slots[18])(void* self);
  RuvResult (*Sample)(void* self, const float* in, float* out);
};
inline constexpr int32_t kSceneTextureSide = 256;
inline constexpr int32_t kSceneMaterialTextureAt = 208;

// Sizes of the records the scene interface carries.
inline constexpr int32_t kSceneMaterialRecordSize = 224;
inline constexpr int32_t kSceneLightRecordSize = 128;
inline constexpr int32_t kSceneCameraRecordSize = 176;

struct RendererHookOps {
  RuvResult (*QueryInterface)(void* self, const RuvGuid* iid, void** out);
  uint32_t (*AddRef)(void* self);
  uint32_t (*Release)(void* self);
  RuvResult (*Call)(void* self, intptr_t argument);
};
}

// The rendered picture as the host reads it: rows bottom-up, blue, green, red.
struct HostPicture {
  int32_t columns = 0;
  int32_t rows = 0;
  int32_t bytesPerRow = 0;
  const uint8_t* pixels = nullptr;
  const uint8_t* alpha = nullptr;  // one byte a pixel, rows bottom-up; null when none
};

// What the classes need of the program above the plug-in layer; each may be null.
struct HostClassServices {
  // The current rendered picture brought up to date, or false; released after.
  bool (*getPicture)(HostPicture* picture) = nullptr;
  void (*releasePicture)() = nullptr;
  // True when the user asked to stop.
  bool (*checkEscape)() = nullptr;
  // A progress scope: its handle, its value (0 to 100), its end.
  uint32_t (*progressBegin)(int32_t promptGroup, int32_t promptIndex) = nullptr;
  void (*progressSet)(uint32_t scope, int32_t value) = nullptr;
  void (*progressEnd)(uint32_t scope) = nullptr;
  // The renderer library's ordinals 17 and 19.
  void (*render17)(intptr_t argument) = nullptr;
  RuvResult (*render19)(void* command, void* iface, const RuvGuid* iid) = nullptr;
  // The scene command's run and its target (the export walk), and the import sink's
  // operations table with its creation and end.
  RuvResult (*sceneExportRun)(void* command, void* iface, const RuvGuid* iid) = nullptr;
  const void* sceneSinkOps = nullptr;
  // Called as each import's sink is made: a scene an earlier read left unended goes.
  void (*sceneSinkStart)() = nullptr;
};
void SetHostClassServices(const HostClassServices& services);
const HostClassServices& GetHostClassServices();

// The host objects alive now.
int32_t LiveHostObjects();
// The renderer callback: the host instance the session made first.
void* HostRendererCallback();
// Set by the picture-loading dialog: the bitmap writer refuses pictures past 2047.
void SetHostImageSizeLimit(int32_t on);
// The bitmap the host's image writer built last; the caller takes it (0 when none).
MemHandle TakeHostBitmap();
// The bitmap DibExportCommand sends (kept by the caller, not freed here).
void SetHostExportBitmap(MemHandle bitmap);

// The objects a host class makes: its size, its callbacks and, per interface, its
// creator; walked in the order the library reports them.
using HostCreator = RuvResult (*)(void* instance, void** out);
using HostClassCallback = RuvResult (*)(const RuvGuid* classId, int32_t version, uint32_t size,
                                        RuvInitialiser init, RuvFinaliser fini, void* user);
using HostInterfaceCallback = RuvResult (*)(const RuvGuid* classId, int32_t version, const RuvGuid* iid,
                                            int32_t ifaceVersion, HostCreator creator, void* user);
RuvResult EnumHostClasses(const RuvGuid* classId, HostClassCallback onClass, HostInterfaceCallback onInterface,
                          void* user);

// The pixel copies of picture transfers, over `columns` pixels.
void SwapRGB3(uint8_t* out, const uint8_t* in, int32_t columns);
void SwapRGB3Alpha(uint8_t* out, const uint8_t* in, const uint8_t* alpha, int32_t columns);
void SwapRGB3Opaque(uint8_t* out, const uint8_t* in, int32_t columns);
void SwapRGB4(uint8_t* out, const uint8_t* in, int32_t columns);
