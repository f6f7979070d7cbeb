#pragma once
// The preferences: one typed variable set kept in "ztxprefs.prf" in the script
// folder. A missing or unreadable file gives the 72 default entries, written at
// once; an entry of the file that is missing, of the wrong type or out of its range
// takes its default. Scripts and other modules reach single values by name.

#include <cstdint>

#include "platform/korvath/Memory.h"

inline constexpr const char* kPrefsFileName = "ztxprefs.prf";
inline constexpr int32_t kPrefsEntryCount = 72;
inline constexpr int32_t kUserIdSize = 256;

// The module globals copied from the preferences at start-up (CopyPrefGlobals);
// their owners read them here until they keep their own.
struct PrefGlobals {
  int32_t objAxes = 1;
  int32_t headsUpAxis = 1;
  int32_t animateVisibility = 0;
  int32_t exportConstr = 0;
  int32_t viewRotMode = 0;
  int32_t sweepSections = 2;
  int32_t sweepWRT = 1;
  int32_t autoWptoView = 1;
  int32_t ffdDownTree = 1;
  int32_t ffdReverse = -1;
  double easeVelocity = 0.0;
  double easeBias = 0.5;
};
PrefGlobals& GetPrefGlobals();

// Reads the file, or builds, marks and writes the defaults.
void LoadPrefs();
// The 72-entry default record, installed (the old one released); 0 without memory.
MemHandle BuildDefaultPrefs();
void PrefsChanged();
// Writes the record when there is one and it is marked changed (through a safe save:
// the old file stays whole when the write fails); clears the mark.
void WritePrefs();
// The record or 0; it stays the module's.
MemHandle GetPrefs();
int32_t ArePrefsChanged();
void SetUserId(const char* text);
void GetUserId(char* buffer, int32_t size);
void CreateCatalogsAndPrefs();
void FreeCatalogsAndPrefs();
void CopyPrefGlobals();
// Clamped to 0..1 (not-a-number gives 1), kept in the global and the record.
void SetEaseVelocity(double value);
void SetEaseBias(double value);
// Binds the natives of the preference words by name (before the interpreter starts).
void BindPreferenceWords();
void UnbindPreferenceWords();
// Forgets the record and the globals (tests).
void ResetPreferences();
