#pragma once
// The program's entry: the checks that decide whether the program may run, the
// start of the common library, the window classes, texts and languages, the
// application object's StartUp, RunLoop and ShutDown, and the stop in exact reverse
// order. The script folder is the data folder (SetDataDirectory) and the program
// folder the executable's (SetAppDirectory); the caller sets both.

#include <cstdint>

#include "platform/korvath/Memory.h"

class Applicat;

// Exit code of a stop after the common library started (the checks of the script
// folder, its files, the renderer library and the font).
inline constexpr int32_t kStartupStopExitCode = 1;
inline constexpr int64_t kMinimumMemory = 14000000;
inline constexpr const char kDefaultDocumentName[] = "default.ztx";
inline constexpr const char kAppFontName[] = "ZTX.FON";
inline constexpr const char kRendererLibraryName[] = "glimra8.dll";
inline constexpr int32_t kRequiredFileString = 120;

int32_t WinMain(uint32_t instance, uint32_t previousInstance, const char* commandLine, int32_t showCode);

// Runs while the application is between StartUp and ShutDown (a batch run or a
// test drives the loop from here); null runs RunLoop. Answers the exit code.
using AppLoopRunner = int32_t (*)(Applicat* app, void* context);
void SetAppLoopRunner(AppLoopRunner runner, void* context);

// The start-up memory figure (available memory plus swap); tests may replace the
// system's answer (a negative value forgets it).
int64_t GetStartupMemory();
void SetStartupMemoryOverride(int64_t bytes);

// What was still allocated when the entry stopped the memory service (every block
// should have gone by then).
MemStats LastEntryMemoryStats();

// Adds (1) or removes (0) the application font; 1 on success.
int32_t ToggleAppFont(int32_t add);
// The task-modal warning of a failed start-up check: the string and caption 33.
void ShowStartupMessage(uint32_t resourceInstance, int32_t stringId);
// Clears the floating-point status for the floating-point signal.
void FloatSignalHandler(int32_t signal);
