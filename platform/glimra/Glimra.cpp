// The renderer library's entry points: the sixteen of the entry table, ordinals 17,
// 19 and 20, and the ordinal table through which the program finds them.

#include <cstring>

#include "platform/glimra/GlimraOps.h"
#include "platform/glimra/GlimraRecorder.h"
#include "platform/glimra/GlimraTextures.h"
#include "platform/glimra/Renderer.h"
#include "platform/glimra/RendererEntryTable.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/SharedGlobalBlock.h"

#define GLIMRA_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using glimra::Record;

// The record printing draws through, kept by the library itself.
Renderer gPrintRecord{};
bool gStarted = false;
void* gHostCallback = nullptr;

// Fills the record in a handle; a handle too small for a record is refused with a
// renderer error instead of being written past its end.
void InitInHandle(const char* entry, MemHandle handle, int32_t kind, int32_t bitsPerPixel) {
  Record(entry, handle);
  if (!handle || !MemHandleValid(handle) || MemHandleSize(handle) < kRendererRecordSize) {
    ErrRecord rec{2, 6, 6, 128, "Unable to allocate requested renderer", 0};
    ErrSet(kErrModel, &rec);
    return;
  }
  auto* record = static_cast<Renderer*>(MemHandleLock(handle));
  if (!record) return;
  glimra::CloseRecord(record);  // filling an open record again must not lose its buffers
  glimra::FillRecord(record, kind, bitsPerPixel);
  MemHandleUnlock(handle);
}

void InitRenderer8(MemHandle h) { InitInHandle("InitRenderer8", h, BUILTIN_INTERACTIVE_RENDERER, 8); }
void InitRendererTrue(MemHandle h) { InitInHandle("InitRendererTrue", h, BUILTIN_INTERACTIVE_RENDERER, 24); }
void InitRendererMono(MemHandle h) { InitInHandle("InitRendererMono", h, BUILTIN_INTERACTIVE_RENDERER, 1); }
void InitRendererPlugIn(MemHandle h) { InitInHandle("InitRendererPlugIn", h, PLUG_IN_INTERACTIVE_RENDERER, 24); }

void RendererLoad() { Record("RendererLoad"); }

void RendererStartup() {
  Record("RendererStartup");
  glimra::FillRecord(&gPrintRecord, BUILTIN_INTERACTIVE_RENDERER, 24);
  gStarted = true;
}

void RendererShutdown() {
  Record("RendererShutdown");
  SharedGlobalBlock* block = GetRealGlobalAddr();
  if (block->renderer == &gPrintRecord) block->renderer = nullptr;
  glimra::CloseRecord(&gPrintRecord);
  gStarted = false;
}

void RendererUnload() {
  Record("RendererUnload");
  glimra::SetDeviceContextOps(nullptr);
  glimra::SetFileOps(nullptr);
  gHostCallback = nullptr;
}

void SpareOrdinal() {}

void SelectPrintRenderer() {
  Record("SelectPrintRenderer");
  if (!gStarted) return;
  GetRealGlobalAddr()->renderer = &gPrintRecord;
}

int32_t BeginPlugInRender(Renderer* record, MemHandle info, void* instance, void* hook, int32_t value, MemHandle handle,
                          void* buffer) {
  Record("BeginPlugInRender", static_cast<const void*>(record), info, static_cast<const void*>(instance),
         static_cast<const void*>(hook), value, handle, static_cast<const void*>(buffer));
  // Without a hook it is the material preview: the sphere is drawn when it ends.
  if (hook == nullptr) glimra::BeginMaterialPreview(record);
  return 0;
}

int32_t EndPlugInRender(Renderer* record, MemHandle info, void* instance) {
  Record("EndPlugInRender", static_cast<const void*>(record), info, static_cast<const void*>(instance));
  glimra::EndMaterialPreview(record);
  return 0;
}

// The information record's procedures. The textures are the pictures of the
// texture-map folder; its preview of an item is the program's paint of the preview
// pane, which draws the current material (the paint procedure takes no arguments).
int32_t InfoTextureName(int32_t index, char* buffer) { return glimra::TextureNameAt(index, buffer); }
int32_t InfoNewTexture(char* buffer) {
  Record("NewTexture");
  return glimra::NewTexture(buffer);
}
int32_t InfoStored(int32_t value) { return value; }
int32_t InfoPreview(int32_t item, void* paint) {
  Record("Preview", item, static_cast<const void*>(paint));
  if (paint == nullptr) return -1;
  reinterpret_cast<void (*)()>(paint)();
  return 0;
}
void InfoRelease(MemHandle info) {
  if (info && MemHandleValid(info)) MemHandleRelease(info);
}

MemHandle QueryRendererInfo(int32_t reserved) {
  Record("QueryRendererInfo", reserved);
  MemHandle h = MemNewHandle(kRendererInfoRecordSize);
  if (!h) return 0;
  auto* info = static_cast<RendererInfoRecord*>(MemHandleLock(h));
  info->flags = 0;
  info->bitsPerPixel = 24;
  info->catalogKind = 21;
  info->version = 2;
  std::strncpy(info->name, "BSP Renderer", sizeof info->name - 1);
  info->textureName = InfoTextureName;
  info->newTexture = InfoNewTexture;
  info->stored = InfoStored;
  info->preview = InfoPreview;
  info->release = InfoRelease;
  MemHandleUnlock(h);
  return h;
}

void DrawTexturePreview(void* drawing, void* texture, const int32_t* rect) {
  Record("DrawTexturePreview", static_cast<const void*>(drawing), static_cast<const void*>(texture), rect ? rect[0] : 0,
         rect ? rect[1] : 0, rect ? rect[2] : 0, rect ? rect[3] : 0);
}

void Render17Hook(int32_t value) { Record("Render17Hook", value); }

int32_t Render19Command(void* command, void* iface, const void* iid) {
  Record("Render19Command", static_cast<const void*>(command), static_cast<const void*>(iface), iid);
  return 0;
}

void RendererCallback(void* callback) {
  Record("RendererCallback", static_cast<const void*>(callback));
  gHostCallback = callback;
}

// Entry k is ordinal k; 18 is not offered.
void* const kOrdinals[] = {
    nullptr,
    reinterpret_cast<void*>(InitRenderer8),
    reinterpret_cast<void*>(InitRendererTrue),
    reinterpret_cast<void*>(RendererStartup),
    reinterpret_cast<void*>(RendererShutdown),
    reinterpret_cast<void*>(RendererLoad),
    reinterpret_cast<void*>(RendererUnload),
    reinterpret_cast<void*>(SpareOrdinal),
    reinterpret_cast<void*>(SelectPrintRenderer),
    reinterpret_cast<void*>(SpareOrdinal),
    reinterpret_cast<void*>(SpareOrdinal),
    reinterpret_cast<void*>(BeginPlugInRender),
    reinterpret_cast<void*>(EndPlugInRender),
    reinterpret_cast<void*>(QueryRendererInfo),
    reinterpret_cast<void*>(DrawTexturePreview),
    reinterpret_cast<void*>(InitRendererMono),
    reinterpret_cast<void*>(InitRendererPlugIn),
    reinterpret_cast<void*>(Render17Hook),
    nullptr,
    reinterpret_cast<void*>(Render19Command),
    reinterpret_cast<void*>(RendererCallback),
};

}  // namespace

GLIMRA_EXPORT void* const* ModuleOrdinalTable(int32_t* count) {
  if (count) *count = static_cast<int32_t>(sizeof kOrdinals / sizeof kOrdinals[0]);
  return kOrdinals;
}

GLIMRA_EXPORT void GlimraSetRecorder(RendererRecorder sink, void* context) { glimra::SetRecorder(sink, context); }

GLIMRA_EXPORT void GlimraSetDeviceContextOps(const RendererDeviceContextOps* ops) { glimra::SetDeviceContextOps(ops); }

GLIMRA_EXPORT void GlimraSetFileOps(const RendererFileOps* ops) { glimra::SetFileOps(ops); }
