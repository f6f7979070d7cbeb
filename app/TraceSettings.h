#pragma once
// Where the trace records of the common library go (nowhere, a file, the trace window
// or the auxiliary device) and which of the fourteen switches are on: read from the
// profile at start-up, changed with the dialog "DLGTRC", written back at shut-down.
// With the window destination the records are copied into a ring of 511 lines of 128
// characters on idle passes and shown in the scrolling trace window.

#include <cstdint>

#include "platform/win/WinDefs.h"

inline constexpr int32_t kTraceSwitchCount = 14;
inline constexpr int32_t kTraceRingLines = 511;
inline constexpr int32_t kTraceLineChars = 128;

// The destination buttons of the dialog.
enum TraceButton : int16_t { kTraceButtonNone = 401, kTraceButtonFile = 402, kTraceButtonWindow = 403, kTraceButtonAux = 404 };
// The dialog's switches (409 to 422), OK and Cancel.
inline constexpr int32_t kTraceFirstSwitchItem = 409;
inline constexpr int32_t kTraceOkItem = 423;
inline constexpr int32_t kTraceCancelItem = 424;

struct TraceSettings {
  int16_t destinationButton = kTraceButtonNone;
  int32_t switches[kTraceSwitchCount] = {};
};

// The trace flag each switch sets, by position.
int32_t TraceSwitchFlag(int32_t position);

void LoadTraceSettings();
void SaveTraceSettings();
// The trace dialog (command 13): beeps when it cannot open.
void OpenTraceDialog();
// The dialog's completion: result 1 takes the dialog's copy, 0 changes nothing.
void TraceDialogDone(int32_t userData, int32_t result);
// The main loop's idle step: new records into the ring and the window.
void RefreshTraceWindow();

// What the module holds now.
const TraceSettings& WorkingTraceSettings();
TraceSettings& TraceDialogSettings();
int32_t TraceDestinationCode();
HWND TraceWindowHandle();
HWND TraceDialogWindow();
// The ring: the index written next and line `index` (128 characters, blank-padded),
// empty when there is no ring.
int32_t TraceRingNext();
int32_t TraceRingLine(int32_t index, char* out);
