#pragma once
// Loading the renderer library and reaching its entry points.
//
// The library is a shared object in the program folder. The program names it as
// "glimra8.dll"; LibraryFileName turns that into the file name of this system
// ("glimra8.so"). The folder searched is, in this order: the one given to
// SetRendererLibraryFolder, the environment variable ZENTORA_RENDERER_DIR, the
// program folder (AppDirectory). Tests and benchmarks, which do not run from the
// program folder, point the loader at the build's library folder with one of the
// first two.

#include <cstdint>
#include <string>

#include "platform/glimra/RendererEntryTable.h"

// Error codes of class 8 (kErrSystem) posted by the loader.
inline constexpr int32_t kRendererErrNotLoaded = 20;     // the file is missing or does not load
inline constexpr int32_t kRendererErrMissingEntry = 21;  // a required ordinal is not offered

// "glimra8.dll" -> "glimra8.so"; a name without ".dll" gets ".so" unless it has it.
std::string LibraryFileName(const char* name);

void SetRendererLibraryFolder(const char* folder);  // null forgets
std::string RendererLibraryFolder();

// Loads the library, fills the entry table, publishes it in the SharedGlobalBlock
// and calls RendererLoad, then RendererStartup. A second call does nothing. Answers 0
// when the library is loaded; otherwise posts class 8 (kRendererErrNotLoaded or
// kRendererErrMissingEntry) and answers non-zero, with no table published: a
// library that is missing or lacks a required entry (ordinals 1 to 6, 8, 11, 12, 14
// to 16) is not used at all.
int32_t LoadRendererLibrary(const char* fileName);
// RendererShutdown, RendererUnload, then the library is freed and the table released;
// the published field is null afterwards. Does nothing when nothing is loaded.
void UnloadRendererLibrary();
// The table, null while no library is loaded.
RendererEntryTable* GetRendererEntryTable();

// Ordinals called directly. Without a library they do nothing (17, 20) or answer
// 0x80040004, interface not offered (19).
void CallRender17Hook(int32_t value);
int32_t CallRender19Command(void* command, void* iface, const void* iid);
void CallRendererCallback(void* callback);

// The entry that fills a record for a renderer kind and depth: kind 1 takes entry 0
// for depth 8, entry 1 for 24 and 32, entry 14 for 1 (and the view's style becomes
// RSTYLE_FASTWIRE, written to *style when given); kind 2 takes entry 15 for 1, 8, 24
// and 32. Null for other kinds and depths, and without a library.
using RendererInitEntry = void (*)(MemHandle record);
RendererInitEntry RendererInitEntryFor(int32_t kind, int32_t depth, int32_t* style);

// The library-access flag (ShaderDllAccess) and the guarded module calls used on
// renderer modules: nothing happens while access is disabled or for an ordinal of 0
// or below.
void EnableLibraryAccess();
void DisableLibraryAccess();
int32_t LibraryAccessEnabled();
void* GuardedGetProcAddress(void* module, int32_t ordinal);
void GuardedFreeLibrary(void* module);

// Shared-object modules: load by path, look an ordinal up in the module's ordinal
// table (kModuleOrdinalExport), free. Null or 0 on failure.
void* LoadModuleLibrary(const char* path);
void* GetModuleOrdinal(void* module, int32_t ordinal);
void FreeModuleLibrary(void* module);

// Recording mode for tests: the loader reports its own steps ("LoadLibrary
// glimra8.so", "FreeLibrary") to the sink and hands the sink to the library, which
// reports every entry and operation. Null stops it.
void SetRendererRecorder(RendererRecorder sink, void* context);

// How the renderer copies images onto device contexts; handed to the library now and
// at every load. Null removes it.
void SetRendererDeviceContextOps(const RendererDeviceContextOps* ops);
// The open-file dialog through which the library's new-texture procedure asks for a
// picture; kept and handed to a library loaded later (null removes it).
void SetRendererFileOps(const RendererFileOps* ops);
