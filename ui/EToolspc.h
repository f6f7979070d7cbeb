#pragma once
// The tool space: the strip in which the current tool shows its parameters as a row
// of small entries (labels, text, hot-key, real, integer and measure fields) that
// the tool's script words make, fill and read. Each entry is an item of its own
// with a live control bound to a shared variable made for it.

#include <cstdint>

#include "core/Notify.h"
#include "ui/EControl.h"

class Item;

inline constexpr TypeTag kTagEToolspc = MakeTag("ETSP");
inline constexpr int32_t kToolEntryCount = 10;
inline constexpr int32_t kToolEntryTextSize = 64;
// Resource strings 448 + item kind name the entries' items.
inline constexpr int32_t kToolEntryNameStringId = 448;

enum ToolEntryType : int32_t {
  kEntryFree = 0, kEntryLabel, kEntryText, kEntryHotKey, kEntryReal, kEntryInteger, kEntryMeasure
};

struct ToolEntry {
  int32_t type = kEntryFree;
  int32_t longValue = 0;
  double realValue = 0;
  char text[kToolEntryTextSize] = {};
  int32_t subscription = -1;
  Item* item = nullptr;
};

class EToolspc : public EEnclos {
 public:
  TypeTag GetTag() const override;
  void Delete() override;
  void SetHilite(int32_t on) override;
  void BuildFromTemplate(LnkTmplt* item, EWindow* parentInstance, EWindow* container, EWindow* previous) override;

  int16_t entryCount = 0;
  int16_t focusedEntry = 0;
  int16_t lastChanged = 0;
  int16_t widthUnit = 10;
  // Off while SelectToolEntry itself moves the focus: that entry is already the focused one.
  int16_t trackFocus = 1;
  Item* holder = nullptr;
  ToolEntry entries[kToolEntryCount];
};

// The back ends of the tool-space words. An index outside the entries does nothing
// and answers 0.
void ClearToolEntries(EToolspc* space);
// The new entry's index, or -1 (no table or holder, 10 entries, a type outside 1..6).
int32_t NewToolEntry(EToolspc* space, int32_t type, int32_t width);
int32_t GetToolEntryType(EToolspc* space, int32_t index);
// At most 63 characters and the terminator.
void GetToolEntryText(EToolspc* space, int32_t index, char* buffer);
void SetToolEntryPrompt(EToolspc* space, int32_t index, const char* text);
double GetToolEntryValue(EToolspc* space, int32_t index);
void SetToolEntryValue(EToolspc* space, int32_t index, double value);
// An index outside the entries gives the focus back to the document.
void SelectToolEntry(EToolspc* space, int32_t index);
int32_t GetLastChanged(const EToolspc* space);
int32_t GetHotKey(EToolspc* space);
EToolspc* GetCurrentToolSpace();
// A control of the tool space was used with a key: its entry becomes the focused and
// last changed one, its index goes to the "ToolEntry" variable, and Enter runs the
// active tool's Enter word (Shift-Enter reverts the tool). Nothing for a control
// whose parent is no tool space, or in UI-edit mode.
void NotifyToolSpaceKey(EWindow* control, int32_t key);
// A control of the tool space took the keyboard focus: the entry focused before it is
// written to the "ToolEntry" variable, and this one becomes the focused entry.
// Nothing while focus tracking is off, for the entry already focused, for a control
// whose parent is no tool space, or in UI-edit mode.
void NotifyToolSpaceFocus(EWindow* control);
void ResetToolSpaceState();
