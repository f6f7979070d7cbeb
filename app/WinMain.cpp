/*
 * Takes the program from entry to exit code. WinMain opens the resource library first, because the
 * message texts come from it, then checks memory and the previous instance, starts the common
 * services and hands over to RunStarted. RunStarted registers the window classes, checks display,
 * files and font, and drives the application object; a failed check returns a code early, and
 * WinMain's shut-down runs after it either way. The loop runner and the memory override are
 * file-level state that WinMain reads, so they must be set before it is called.
 */
#include "app/WinMain.h"

#include <cfenv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "app/Applicat.h"
#include "app/LanguageTable.h"
#include "app/ModuleSeams.h"
#include "app/PModlApp.h"
#include "app/StartupLog.h"
#include "app/WindowProc.h"
#include "core/GlobVars.h"
#include "core/LinkClipboard.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Folders.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/Stream.h"
#include "platform/korvath/Text.h"
#include "platform/korvath/Trace.h"
#include "platform/tavo/ResourceLibrary.h"
#include "platform/win/Dialog.h"
#include "platform/win/Gdi.h"
#include "platform/win/Win.h"
#include "render/RendererLibrary.h"

namespace {

AppLoopRunner gRunner = nullptr;
void* gRunnerContext = nullptr;
// A negative value means no override; 0 is a real figure and makes the memory check fail.
int64_t gMemoryOverride = -1;
// Full path of the font now added, empty when there is none. ToggleAppFont(0) needs it to name the
// same file again.
char gFontPath[260] = {};

void Step(const char* name) { NoteStartupStep(name); }

// Takes at most 256 characters. The buffer starts zeroed, so a load that writes nothing gives an
// empty string.
std::string LoadText(int32_t id) {
  char text[257] = {};
  UtlLoadString(id, text, sizeof text);
  return text;
}

void Warn(int32_t id) {
  MessageBox(0, LoadText(id).c_str(), LoadText(33).c_str(), MB_OK | MB_ICONEXCLAMATION | MB_TASKMODAL);
}

// Errors the main loop reports: a box with the error's text, the application's caption.
bool ReportError(int32_t errClass, const ErrRecord& record, void*) {
  char text[512] = {};
  char reason[384] = {};
  // The files' and the translators' own texts are details (the file, the line): the
  // box says why first, then where.
  const bool detail = errClass == kErrStreamIO || errClass == kErrTranslator;
  // The cases run from most to least informative: loaded reason plus detail, the record's own
  // text, the loaded text, then ErrDescribe. A stream error whose reason cannot be loaded
  // therefore still shows its detail alone.
  if (record.text != nullptr && record.text[0] != 0 && detail &&
      TavoLoadErrorText(errClass, record.code, reason, sizeof reason) > 0)
    std::snprintf(text, sizeof text, "%s\n%s", reason, record.text);
  else if (record.text != nullptr && record.text[0] != 0)
    std::snprintf(text, sizeof text, "%s", record.text);
  else if (TavoLoadErrorText(errClass, record.code, text, sizeof text) <= 0)
    std::snprintf(text, sizeof text, "%s", ErrDescribe(errClass, record).c_str());
  MessageBox(GetModalParent(), text, LoadText(519).c_str(), MB_OK | MB_ICONEXCLAMATION);
  return true;
}

// The name is matched without regard to case first, and the path found is then tested for its
// kind; a folder passes just when folderToo is set.
bool FileInFolder(const std::string& folder, const std::string& name, bool folderToo) {
  std::string path;
  if (!ResolvePathNoCase(JoinPath(folder, name), path)) return false;
  return IsFile(path) || (folderToo && IsFolder(path));
}

int64_t SystemMemory() {
  std::FILE* file = std::fopen("/proc/meminfo", "r");
  // Without the system's figures the minimum itself is answered, which passes WinMain's "less
  // than" check, so the start goes on.
  if (file == nullptr) return kMinimumMemory;
  int64_t available = 0;
  int64_t swap = 0;
  char line[256];
  while (std::fgets(line, sizeof line, file) != nullptr) {
    long long kb = 0;
    // A value missing from the file counts as 0. With 10000 kB available and 5000 kB swap the sum
    // is 10240000 + 5120000 = 15360000 bytes, above the minimum of 14000000.
    if (std::sscanf(line, "MemAvailable: %lld kB", &kb) == 1) available = kb * 1024;
    if (std::sscanf(line, "SwapFree: %lld kB", &kb) == 1) swap = kb * 1024;
  }
  std::fclose(file);
  return available + swap;
}

int64_t gStartupMemory = 0;
MemStats gLastStats{};

// The part of the entry after the common library started; answers the exit code.
int32_t RunStarted(const char* commandLine, int32_t showCode) {
  // 8-11
  RegisterWindowClasses();
  Step("window classes");
  // The trace settings are optional: a missing module is noted in the log and the start continues.
  if (Seams().loadTraceSettings != nullptr) {
    Seams().loadTraceSettings();
    Step("trace settings");
  } else {
    NoteMissingModule("trace settings");
  }
  StrTblInit(1);
  Step("string table");
  ReadLanguageFile();
  Step("language file");
  // 12
  EnableLibraryAccess();
  Step("library access");
  // 13: the display.
  if (HDC dc = GetDC(0); dc != 0) {
    // Colour depth is planes times bits per pixel: 1 x 8 passes, 4 x 1 = 4 is refused. If no
    // display context is given, the check is skipped.
    const int32_t bits = GetDeviceCaps(dc, PLANES) * GetDeviceCaps(dc, BITSPIXEL);
    ReleaseDC(0, dc);
    if (bits < 8) {
      Warn(737);
      return kStartupStopExitCode;
    }
  }
  // 14-18: the script folder and what must be in it.
  char folderText[1024] = {};
  GetAppScriptDir(folderText, sizeof folderText);
  const std::string folder = folderText;
  if (folder.empty()) {
    Warn(738);
    return kStartupStopExitCode;
  }
  if (!FileInFolder(folder, kDefaultDocumentName, false)) {
    Warn(740);
    return kStartupStopExitCode;
  }
  // String 120 names the catalog folder; a file of that name serves as well.
  if (!FileInFolder(folder, LoadText(kRequiredFileString), true)) {
    Warn(739);
    return kStartupStopExitCode;
  }
  const std::string programFolder = RendererLibraryFolder().empty() ? AppDirectory() : RendererLibraryFolder();
  if (!FileInFolder(programFolder, LibraryFileName(kRendererLibraryName), false)) {
    ShowStartupMessage(GetResInstance(), 741);
    return kStartupStopExitCode;
  }
  // The font stays added until WinMain's shut-down calls ToggleAppFont(0), also when a later step
  // fails.
  if (ToggleAppFont(1) == 0) {
    ShowStartupMessage(GetResInstance(), 744);
    return kStartupStopExitCode;
  }
  Step("required files");
  // 19
  if (GetTraceFlag(kStartupTraceFlag) != 0) NoteStartupStep("-------------starting WinMain ----------");
  // 20
  auto* app = CObject::New<PModlApp>();
  if (app == nullptr) return kStartupStopExitCode;
  app->StartUp(commandLine, showCode);
  // A runner replaces just the loop. StartUp has run before it, and ShutDown and Delete follow, so
  // a runner must leave the object alive.
  const int32_t exitCode = gRunner != nullptr ? gRunner(app, gRunnerContext) : app->RunLoop();
  Step("main loop ended");
  app->ShutDown();
  app->Delete();
  Step("application deleted");
  return exitCode;
}

}  // namespace

// The context is stored as a bare pointer and handed back during the run, so it must stay valid
// until then.
void SetAppLoopRunner(AppLoopRunner runner, void* context) {
  gRunner = runner;
  gRunnerContext = context;
}

int64_t GetStartupMemory() { return gStartupMemory; }
void SetStartupMemoryOverride(int64_t bytes) { gMemoryOverride = bytes; }
MemStats LastEntryMemoryStats() { return gLastStats; }

int32_t ToggleAppFont(int32_t add) {
  if (add != 0) {
    char folder[1024] = {};
    GetAppScriptDir(folder, sizeof folder);
    std::string path;
    // A path of 260 characters or more is refused, since a shortened copy in gFontPath could not
    // be used to remove the font.
    if (!ResolvePathNoCase(JoinPath(folder, kAppFontName), path) || !IsFile(path) || path.size() >= sizeof gFontPath)
      return 0;
    if (AddFontResource(path.c_str()) == 0) return 0;
    std::snprintf(gFontPath, sizeof gFontPath, "%s", path.c_str());
    SendMessage(HWND_BROADCAST, WM_FONTCHANGE, 0, 0);
    return 1;
  }
  // With no font recorded this answers 0 and sends no broadcast, which lets WinMain call it after
  // a start that stopped before the font check.
  if (gFontPath[0] == 0) return 0;
  const BOOL removed = RemoveFontResource(gFontPath);
  SendMessage(HWND_BROADCAST, WM_FONTCHANGE, 0, 0);
  gFontPath[0] = 0;
  return removed ? 1 : 0;
}

void ShowStartupMessage(uint32_t, int32_t stringId) { Warn(stringId); }

namespace {

// Dialog layouts are files of the resource library's "dialogs" folder, found without
// regard to case, wherever the program was started from.
bool TavoDialogSource(const char* name, std::string* text, void*) {
  std::string path;
  // A name is a file of that folder, never a path.
  if (name == nullptr || std::strpbrk(name, "/\\") != nullptr || std::strcmp(name, "..") == 0 ||
      !ResolvePathNoCase(TavoFolder() + "dialogs/" + name + ".dlg", path)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  *text = bytes.str();
  // An empty file counts as not found.
  return !text->empty();
}

}  // namespace

void FloatSignalHandler(int32_t signal) {
  if (signal == SIGFPE) std::feclearexcept(FE_ALL_EXCEPT);
}

int32_t WinMain(uint32_t instance, uint32_t previousInstance, const char* commandLine, int32_t showCode) {
  ClearStartupSteps();
  // 2: the resource library.
  if (TavoOpen() != 0) {
    TavoClose();
    MessageBox(0, "Unable to load resource library (TAVO.DLL).", "Zentora Error", MB_OK);
    return 1;
  }
  Step("resource library");
  // 3
  gStartupMemory = gMemoryOverride >= 0 ? gMemoryOverride : SystemMemory();
  if (gStartupMemory < kMinimumMemory) {
    MessageBox(0, LoadText(745).c_str(), LoadText(33).c_str(), MB_OK);
    TavoClose();
    return 1;
  }
  // 4: one instance per session.
  if (previousInstance != 0) {
    MessageBox(0, LoadText(119).c_str(), LoadText(519).c_str(), MB_OK);
    TavoClose();
    return 0;
  }
  // The source reads from the resource library's folder, so it is taken out again before
  // TavoClose.
  WinSetDialogSource(&TavoDialogSource, nullptr);
  // 5
  SetAppInstance("WinMain", instance);
  SetResInstance("WinMain", instance);
  SetClipFormat("WinMain", static_cast<uint16_t>(RegisterClipboardFormat(kPrivateClipFormatName)));
  // 6: floating-point exceptions stay masked, as they are by default here. No
  // handler is installed for the signal: returning from a trapped instruction would
  // run it again for ever.
  std::feclearexcept(FE_ALL_EXCEPT);
  // 7
  ErrInit(1);
  MemInit();
  MemSetTest(1);
  InitStream();
  ErrSetReporter(&ReportError, nullptr);
  Step("common library");
  // From here there is no early return: whatever code RunStarted answers, the services started
  // above are stopped below.
  const int32_t exitCode = RunStarted(commandLine, showCode);
  // Entry shut-down, in reverse.
  DisableLibraryAccess();
  StrTblQuit();
  UnregisterWindowClasses();
  if (Seams().saveTraceSettings != nullptr) Seams().saveTraceSettings();
  QuitStream();
  // Errors still pending are shown now, while ReportError is installed; the next line removes it.
  if (ErrAnyPending()) InvokeErrHandler();
  ErrSetReporter(nullptr, nullptr);
  // The figures must be copied before MemQuit stops the service they come from.
  gLastStats = MemGetStats();
  MemQuit();
  ErrQuit();
  ToggleAppFont(0);
  WinSetDialogSource(nullptr, nullptr);
  TavoClose();
  Step("entry stopped");
  return exitCode;
}
