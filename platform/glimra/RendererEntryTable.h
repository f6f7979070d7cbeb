#pragma once
// The entry points of the renderer library. Sixteen are taken by ordinal into the
// RendererEntryTable when the library is loaded and published in the
// SharedGlobalBlock; ordinals 17, 19 and 20 are called directly.
//
// Linux libraries have no ordinals: a module that offers ordinals exports one C
// function, kModuleOrdinalExport, which answers its table (entry k = ordinal k,
// entry 0 unused) and the number of entries. The loader looks ordinals up there.

#include <cstdint>

#include "platform/korvath/Memory.h"

struct Renderer;

inline constexpr const char* kModuleOrdinalExport = "ModuleOrdinalTable";
using ModuleOrdinalTableProc = void* const* (*)(int32_t* count);

struct RendererEntryTable {
  void (*InitRenderer8)(MemHandle record);     // ordinal 1
  void (*InitRendererTrue)(MemHandle record);  // 2
  void (*RendererStartup)();                   // 3
  void (*RendererShutdown)();                  // 4
  void (*RendererLoad)();                      // 5
  void (*RendererUnload)();                    // 6
  void (*SpareOrdinal7)();                     // 7, never called
  void (*SelectPrintRenderer)();               // 8
  void (*SpareOrdinal9)();                     // 9, never called
  void (*SpareOrdinal10)();                    // 10, never called
  // 11: current record, information handle, plug-in instance, hook object, long,
  // handle, caller buffer.
  int32_t (*BeginPlugInRender)(Renderer* record, MemHandle info, void* instance, void* hook, int32_t value,
                               MemHandle handle, void* buffer);
  int32_t (*EndPlugInRender)(Renderer* record, MemHandle info, void* instance);  // 12
  MemHandle (*QueryRendererInfo)(int32_t reserved);                              // 13, optional
  // 14: drawing argument of the preview element, its texture object, its client
  // rectangle as four longs.
  void (*DrawTexturePreview)(void* drawing, void* texture, const int32_t* rect);
  void (*InitRendererMono)(MemHandle record);    // 15
  void (*InitRendererPlugIn)(MemHandle record);  // 16
};
inline constexpr int32_t kRendererEntryCount = 16;
static_assert(sizeof(RendererEntryTable) == kRendererEntryCount * sizeof(void (*)()), "one field per entry");

// Ordinals called directly.
inline constexpr int32_t kOrdinalRender17Hook = 17;
inline constexpr int32_t kOrdinalRender19Command = 19;
inline constexpr int32_t kOrdinalRendererCallback = 20;
using Render17HookProc = void (*)(int32_t value);
using Render19CommandProc = int32_t (*)(void* command, void* iface, const void* iid);
using RendererCallbackProc = void (*)(void* callback);

// The renderer information record answered by QueryRendererInfo (in a memory handle of
// at least kRendererInfoRecordSize bytes). The catalog reads the five procedures.
struct RendererInfoRecord {
  int32_t flags;
  int32_t bitsPerPixel;
  int32_t catalogKind;  // 21: the renderer's own catalog
  int32_t version;
  char name[64];
  int32_t reserved[21];
  int32_t (*textureName)(int32_t index, char* buffer);
  int32_t (*newTexture)(char* buffer);
  int32_t (*stored)(int32_t value);
  int32_t (*preview)(int32_t item, void* paint);
  void (*release)(MemHandle info);
};
inline constexpr int32_t kRendererInfoRecordSize = static_cast<int32_t>(sizeof(RendererInfoRecord));

// Recording mode, for tests: every entry and operation the library runs is reported
// as one line ("RdrOpen 6000 0 0 99 99") to the sink. The library exports
// kRecorderExport to take a sink (null stops recording).
using RendererRecorder = void (*)(const char* line, void* context);
inline constexpr const char* kRecorderExport = "GlimraSetRecorder";
using SetRecorderProc = void (*)(RendererRecorder sink, void* context);

// Drawing onto a device context: the window system's drawing layer installs these so
// that RdrDisplayRender can copy the rendered image onto the context given with
// RdrSetDC. Without them the image stays in the renderer. The library exports
// kDeviceContextExport to take them (null removes them).
struct RendererDeviceContextOps {
  // Copies `source` of the image to `destination` of the context; 0 on success.
  int32_t (*copyImage)(uint32_t dc, const struct RdrImage* image, const struct RdrRect* source,
                       const struct RdrRect* destination, void* context);
  void* context;
};
inline constexpr const char* kDeviceContextExport = "GlimraSetDeviceContextOps";
using SetDeviceContextOpsProc = void (*)(const RendererDeviceContextOps* ops);

// Asking the user for a picture file: the window system's open-file dialog, installed
// by the program for the new-texture procedure. The chosen path goes into `path`
// (`size` bytes); 1 when one was chosen, 0 when the user gave none. The library
// exports kFileOpsExport to take it (null removes it).
struct RendererFileOps {
  int32_t (*askPictureFile)(char* path, int32_t size, void* context);
  void* context;
};
inline constexpr const char* kFileOpsExport = "GlimraSetFileOps";
using SetFileOpsProc = void (*)(const RendererFileOps* ops);
