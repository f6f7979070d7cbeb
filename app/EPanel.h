#pragma once
// Panels: the windows window templates open, whose children are the elements of the
// template's items. A panel runs its template's words on activation (On, Off),
// closing (Off, Dispose), timer ticks (Timer) and the Edit-menu commands, and shows
// popup menus from tables of command names.

#include <cstdint>

#include "app/EWindow.h"

class WndTmplt;

inline constexpr TypeTag kTagEPanel = MakeTag("EPAN");

class EPanel : public EWindow {
 public:
  TypeTag GetTag() const override;
  // Off (kinds 0 and 1 always, 2 and 3 when the current view) and Dispose, then unbinds.
  void Delete() override;
  void HandleCommand(int32_t command) override;
  void DoMouseDown(int32_t x, int32_t y, WPARAM keys) override;
  void DoActivate(int32_t active) override;
  int32_t DoClose() override;
  int32_t DoTimer(UINT_PTR id) override;
  // Erasing fills the client area with the button-face brush (with a desktop).
  // System commands: close only with a system menu; a document view's maximise
  // fills what its size limits allow, without moving, and a maximise of the view so
  // grown gives it its size before back (the caption's double click toggles). Before
  // the panel moves or changes size its combo boxes close their dropped lists.
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

  virtual int32_t ConfirmClose();

  EWindow* currentTool = nullptr;
  EWindow* focusItem = nullptr;
  int32_t toolPanel = 0;
  // 1 after the On word, 0 after Off, -1 before either: closing runs Off only when the
  // deactivation that hid the window has not run it already.
  int32_t activeWords = -1;
  // A document view grown by a maximise: its window rectangle then, and its size
  // before.
  RECT grownFrame{};
  int32_t widthBeforeGrown = 0, heightBeforeGrown = 0;
};
CObject* NewEPanel();

// Creates the panel's window from its template (style, placement by kind); bounds is
// the outer rectangle in and out.
void CreatePanelWindow(EPanel* panel, WndTmplt* tmplt, EWindow* nextInstance, int32_t* bounds);
// The interface elements make the panels of floating templates (with their own
// caption); without a maker they are plain panels. Answers the maker replaced.
using FloatingPanelMaker = EPanel* (*)(WndTmplt* tmplt, EWindow* nextInstance, int32_t* bounds);
FloatingPanelMaker SetFloatingPanelMaker(FloatingPanelMaker maker);
// The new window look (1, the default): small system captions on floating panels,
// images centred and transparent; 0 the old look with the panels' own caption band.
int32_t IsNewWinUI();
void SetNewWinUI(int32_t on);
// A new panel with its window for the template: a floating panel when the template
// is floating and a maker is installed. Null when no window could be made.
EPanel* OpenPanelForTemplate(WndTmplt* tmplt, EWindow* nextInstance, int32_t* bounds);
EPanel* GetCurrentViewPanel();
void SetCurrentViewPanel(EPanel* panel);
void SetPanelFocusItem(EPanel* panel, EWindow* item);
EWindow* GetPanelFocusItem(const EPanel* panel);
void FocusFirstPanelItem(EPanel* panel);
// A tool panel not yet placed: the template holds a tool bar item whose name has
// "Tool" (that capitalisation) and the preference "ToolBounds" has no left or top
// yet (-1). Such a modal or modeless panel opens a third of its width in from the
// main frame's top left, below its caption and menu bar.
bool WantsToolPlacement(WndTmplt* tmplt);

// One entry of a popup table: a command by script name, or by id when the name is
// empty; "Sep" (any case) is a separator; the table ends with an empty name and id 0.
struct PopupCommand {
  const char* name;
  uint16_t id;
};
// Shows a popup menu built from the table at the screen point; a chosen command
// arrives at the window as WM_COMMAND. Bit 0 of flags allows a point outside the
// window's client area. 1 when a menu was shown.
int32_t TrackTablePopupMenu(EWindow* window, const PopupCommand* table, int32_t x, int32_t y, int32_t flags);
// The tables of a view's caption popup: the playback commands while an animation
// plays, else the view commands.
const PopupCommand* PlaybackPopupTable();
const PopupCommand* ViewPopupTable();
void ResetPanelState();
