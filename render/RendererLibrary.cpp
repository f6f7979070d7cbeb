/*
 * Finds the renderer's shared object, loads it, copies its numbered entry points into a table and
 * publishes that table. One static LoaderState holds the table, the module and the hooks handed in
 * by the program, so only one renderer library is loaded at a time. Hooks may be set before or
 * after loading: they are kept, given to the library during the load and sent again when one
 * changes. A load either completes or leaves no table, and unloading stops the renderer before its
 * module is closed.
 */
#include "render/RendererLibrary.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "core/GlobVars.h"
#include "platform/glimra/Renderer.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Folders.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/SharedGlobalBlock.h"

namespace {

// table and module are set together late in a load, once nothing more can fail. The library
// receives the addresses of dcOps and fileOps, so this object must outlive it.
struct LoaderState {
  RendererEntryTable* table = nullptr;
  void* module = nullptr;
  std::optional<std::string> folder;
  int32_t access = 0;
  RendererRecorder recorder = nullptr;
  void* recorderContext = nullptr;
  bool haveDcOps = false;
  RendererDeviceContextOps dcOps{};
  bool haveFileOps = false;
  RendererFileOps fileOps{};
  std::string message;  // text of the last posted error, kept alive for ErrGet
};

LoaderState& State() {
  static LoaderState state;
  return state;
}

void Note(const std::string& line) {
  if (State().recorder) State().recorder(line.c_str(), State().recorderContext);
}

void PostLoaderError(int32_t code, std::string text) {
  // The text moves into the state first because the record only points at it. The next loader
  // error replaces it, which ends the life of the earlier text.
  State().message = std::move(text);
  ErrRecord rec{kSevError, code, code, 0, State().message.c_str(), 0};
  ErrSet(kErrSystem, &rec);
}

// Ordinals the program calls without testing them first.
constexpr int32_t kRequiredOrdinals[] = {1, 2, 3, 4, 5, 6, 8, 11, 12, 14, 15, 16};

// All three exports are optional; one the library lacks is skipped. Any change sends all three
// again, and null tells the library that an operation set is absent.
void HandOver(void* module) {
  auto setRecorder = reinterpret_cast<SetRecorderProc>(dlsym(module, kRecorderExport));
  if (setRecorder) setRecorder(State().recorder, State().recorderContext);
  auto setDc = reinterpret_cast<SetDeviceContextOpsProc>(dlsym(module, kDeviceContextExport));
  if (setDc) setDc(State().haveDcOps ? &State().dcOps : nullptr);
  auto setFiles = reinterpret_cast<SetFileOpsProc>(dlsym(module, kFileOpsExport));
  if (setFiles) setFiles(State().haveFileOps ? &State().fileOps : nullptr);
}

}  // namespace

// Example: "bin/Glimra8.DLL" loses its folder, then ".DLL", gains ".so" and is lowered to
// "glimra8.so". "x.so.dll" becomes "x.so", without a second ending.
std::string LibraryFileName(const char* name) {
  std::string path = PortablePath(name ? name : "");
  size_t slash = path.rfind('/');
  std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
  auto endsWith = [&](const char* ext) {
    size_t n = std::strlen(ext);
    if (file.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
      if (std::tolower(static_cast<unsigned char>(file[file.size() - n + i])) != ext[i]) return false;
    return true;
  };
  if (endsWith(".dll")) file.resize(file.size() - 4);
  if (!endsWith(".so")) file += ".so";
  std::transform(file.begin(), file.end(), file.begin(), [](unsigned char c) { return std::tolower(c); });
  return file;
}

void SetRendererLibraryFolder(const char* folder) {
  if (folder)
    State().folder = folder;
  else
    State().folder.reset();
}

std::string RendererLibraryFolder() {
  if (State().folder) return *State().folder;
  // An empty variable counts as unset.
  if (const char* env = std::getenv("ZENTORA_RENDERER_DIR"); env && *env) return env;
  return AppDirectory();
}

void* LoadModuleLibrary(const char* path) {
  if (!path || !*path) return nullptr;
  // RTLD_NOW makes unresolved functions fail here and not at a later call; RTLD_LOCAL keeps the
  // module's symbols from resolving those of libraries loaded later.
  return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}

void* GetModuleOrdinal(void* module, int32_t ordinal) {
  if (!module || ordinal <= 0) return nullptr;
  auto table = reinterpret_cast<ModuleOrdinalTableProc>(dlsym(module, kModuleOrdinalExport));
  if (!table) return nullptr;
  int32_t count = 0;
  void* const* entries = table(&count);
  // The table is indexed by the ordinal itself, so its slot 0 is never used and count includes it:
  // a count of 21 reaches ordinal 20.
  if (!entries || ordinal >= count) return nullptr;
  return entries[ordinal];
}

void FreeModuleLibrary(void* module) {
  if (module) dlclose(module);
}

int32_t LoadRendererLibrary(const char* fileName) {
  LoaderState& s = State();
  if (s.table) return 0;
  std::string file = LibraryFileName(fileName);
  std::string path;
  if (!ResolvePathNoCase(JoinPath(RendererLibraryFolder(), file), path)) {
    PostLoaderError(kRendererErrNotLoaded,
                    "The renderer library " + file + " is missing from " + RendererLibraryFolder());
    return 1;
  }
  void* module = LoadModuleLibrary(path.c_str());
  if (!module) {
    // Read at once, since a later dl call could replace the message.
    const char* why = dlerror();
    PostLoaderError(kRendererErrNotLoaded, "The renderer library " + file + " does not load: " + (why ? why : ""));
    return 1;
  }
  // Checked before the table is allocated, so a failure has only the module to undo.
  for (int32_t ordinal : kRequiredOrdinals)
    if (!GetModuleOrdinal(module, ordinal)) {
      FreeModuleLibrary(module);
      PostLoaderError(kRendererErrMissingEntry,
                      "The renderer library " + file + " lacks entry " + std::to_string(ordinal));
      return 1;
    }
  auto* table = static_cast<RendererEntryTable*>(MemNewPtr(sizeof(RendererEntryTable)));
  if (!table) {
    FreeModuleLibrary(module);
    return 1;
  }
  Note("LoadLibrary " + file);
  auto entries = reinterpret_cast<void**>(table);
  // Ordinals start at 1 and entries at 0: entry 0 takes ordinal 1, entry 14 takes ordinal 15. The
  // struct is filled as a flat pointer array, so its members must keep ordinal order. Optional
  // ordinals that are absent become null.
  for (int32_t k = 0; k < kRendererEntryCount; ++k) entries[k] = GetModuleOrdinal(module, k + 1);
  s.table = table;
  s.module = module;
  SetRendererEntries(table);
  // Comes before RendererLoad so that the hooks are in place when the library's own code starts.
  HandOver(module);
  table->RendererLoad();
  table->RendererStartup();
  return 0;
}

void UnloadRendererLibrary() {
  LoaderState& s = State();
  if (!s.table) return;
  // Mirrors the load order, and must run while the module is still mapped, as must the symbol
  // lookup below.
  s.table->RendererShutdown();
  s.table->RendererUnload();
  // The library must not keep the sink of a program that outlives it.
  if (auto setRecorder = reinterpret_cast<SetRecorderProc>(dlsym(s.module, kRecorderExport)))
    setRecorder(nullptr, nullptr);
  FreeModuleLibrary(s.module);
  // The loader keeps its own sink, so this step is still reported and the next load hands the sink
  // over again.
  Note("FreeLibrary");
  s.module = nullptr;
  MemReleasePtr(s.table);
  s.table = nullptr;
  SetRendererEntries(nullptr);
  // A record the library filled cannot be used any more.
  GetRealGlobalAddr()->renderer = nullptr;
}

RendererEntryTable* GetRendererEntryTable() { return State().table; }

void CallRender17Hook(int32_t value) {
  // A null module needs no test here: GetModuleOrdinal answers null for it.
  auto hook = reinterpret_cast<Render17HookProc>(GetModuleOrdinal(State().module, kOrdinalRender17Hook));
  if (hook) hook(value);
}

int32_t CallRender19Command(void* command, void* iface, const void* iid) {
  auto run = reinterpret_cast<Render19CommandProc>(GetModuleOrdinal(State().module, kOrdinalRender19Command));
  // As a signed value the fallback is negative, -2147221500.
  return run ? run(command, iface, iid) : static_cast<int32_t>(0x80040004u);
}

void CallRendererCallback(void* callback) {
  auto give = reinterpret_cast<RendererCallbackProc>(GetModuleOrdinal(State().module, kOrdinalRendererCallback));
  if (give) give(callback);
}

RendererInitEntry RendererInitEntryFor(int32_t kind, int32_t depth, int32_t* style) {
  RendererEntryTable* t = State().table;
  if (!t) return nullptr;
  if (kind == BUILTIN_INTERACTIVE_RENDERER) {
    switch (depth) {
      case 1:
        // Only this depth writes *style; at the others the caller's value stands.
        if (style) *style = RSTYLE_FASTWIRE;
        return t->InitRendererMono;
      case 8:
        return t->InitRenderer8;
      case 24:
      case 32:
        return t->InitRendererTrue;
      default:
        return nullptr;
    }
  }
  if (kind == PLUG_IN_INTERACTIVE_RENDERER && (depth == 1 || depth == 8 || depth == 24 || depth == 32))
    return t->InitRendererPlugIn;
  return nullptr;
}

// A switch, not a counter: one disable undoes any number of enables.
void EnableLibraryAccess() { State().access = 1; }
void DisableLibraryAccess() { State().access = 0; }
int32_t LibraryAccessEnabled() { return State().access; }

void* GuardedGetProcAddress(void* module, int32_t ordinal) {
  if (!State().access || ordinal <= 0) return nullptr;
  return GetModuleOrdinal(module, ordinal);
}

void GuardedFreeLibrary(void* module) {
  if (State().access) FreeModuleLibrary(module);
}

void SetRendererRecorder(RendererRecorder sink, void* context) {
  State().recorder = sink;
  State().recorderContext = context;
  if (State().module) HandOver(State().module);
}

// The struct is copied, so the caller's may go away after the call.
void SetRendererDeviceContextOps(const RendererDeviceContextOps* ops) {
  State().haveDcOps = ops != nullptr;
  if (ops) State().dcOps = *ops;
  if (State().module) HandOver(State().module);
}

void SetRendererFileOps(const RendererFileOps* ops) {
  State().haveFileOps = ops != nullptr;
  if (ops) State().fileOps = *ops;
  if (State().module) HandOver(State().module);
}
