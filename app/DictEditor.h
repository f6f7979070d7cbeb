#pragma once
// The property dialog of a data-dictionary entry: the main dialog (101) edits the
// common fields, a page chosen by the entry's kind its class data. The values live
// in an editor state and reach the entry only when the main dialog is confirmed.

#include <cstdint>

#include "platform/win/WinDefs.h"

class DDEntry;

inline constexpr int32_t kDictEditorMainDialog = 101;
inline constexpr int32_t kDictEditorItemMax = 20;
inline constexpr int32_t kDictEditorTextSize = 32;  // 31 characters
inline constexpr int32_t kDictEditorShortSize = 13;  // 12 characters

struct DictEditorState {
  DDEntry* entry = nullptr;
  uint32_t entryId = 0;
  int32_t changed = 0;
  int32_t shown = kDictEditorMainDialog;
  char key[2][kDictEditorShortSize] = {};
  int32_t kind = 0;
  int32_t flagBits[3] = {};  // boxes 1103, 1105, 1104: bits 0, 1 and 2
  char caption[kDictEditorTextSize] = {};
  char name[kDictEditorTextSize] = {};
  int32_t controlType = 0;
  int32_t size = 0;
  int32_t offset = 0;
  char classTag[kDictEditorShortSize] = {};
  char minimum[kDictEditorShortSize] = {};
  char maximum[kDictEditorShortSize] = {};
  int32_t colourLow = 0;
  int32_t colourHigh = 0;
  int32_t rows = 0;
  int32_t columns = 0;
  char tabText[kDictEditorTextSize] = {};
  int32_t itemCount = 0;
  char items[kDictEditorItemMax][kDictEditorTextSize] = {};
  int32_t keptValue = 0;
};

// The page of a kind (107, 108, 104, 106, 105, 109), 0 for a kind without one.
int32_t DictEditorPageForKind(int32_t kind);
// Copies the entry's fields and class data into the state.
void LoadDictEditor(DictEditorState* state);
// A state loaded from the entry.
DictEditorState MakeDictEditorState(DDEntry* entry);
// Writes the state into the entry, only when the changed flag is set.
void ApplyDictEditor(DictEditorState* state);
// Page 109's confirmation: at most 20 items of the list become the state's items.
void TakeDictEditorItems(DictEditorState* state, const char* const* items, int32_t count);

// Opens the editor on the entry: the main dialog's window, or 0 (a beep) when it
// cannot be opened.
HWND EditDictEntry(DDEntry* entry);
// The state of the editor open now, null when none.
DictEditorState* OpenDictEditorState();
HWND DictEditorPageWindow();
// Installs the editor as the entries' Edit operation (null removes it).
void InstallDictEditor(bool on);
