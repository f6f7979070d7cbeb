#pragma once
// The main frame (PDesktop): the program's top-level window with the menu bar, the
// status line along the bottom and the workspace that holds the panels and document
// views. One frame per program, published as the desktop of the shared block.
//
// The menu bar holds the standard menus (File, Edit, Options, Window, Layout, Help)
// and, outside UI-edit mode, the menus of the interface description in place of the
// UI-editing menus Window and Layout. Commands are grouped by the popup that holds
// them; before a popup opens every entry is greyed and the gopher's UpdateMenuGroup
// enables what applies now, so a command is chosen only when the chain of command
// says it can run.

#include <cstdint>

#include "app/WindowProc.h"
#include "platform/win/GdiDefs.h"

class LnkTmplt;

// Menu groups (the numbers UpdateMenuGroup receives) of the standard menus.
inline constexpr int32_t kGroupFile = 1;
inline constexpr int32_t kGroupImport = 21;
inline constexpr int32_t kGroupExport = 31;
inline constexpr int32_t kGroupEdit = 41;
inline constexpr int32_t kGroupOptions = 61;
inline constexpr int32_t kGroupWindow = 81;
inline constexpr int32_t kGroupLayout = 91;
inline constexpr int32_t kGroupHelp = 191;
inline constexpr int32_t kMainFrameMinWidth = 400;
inline constexpr int32_t kMainFrameMinHeight = 275;
inline constexpr int32_t kAppCursorCount = 57;
inline constexpr int32_t kWaitCursor = 37;

class EWindow;
class Workspac : public WinGener {
 public:
  void Delete() override;
  LRESULT DoMouseMove(WindowMessage* m) override;
  LRESULT DoEraseBackground(WindowMessage* m) override;
  // Files dropped on the workspace: documents open, drawings import into a new
  // document each.
  LRESULT DoDefaultMessage(WindowMessage* m) override;

  HCURSOR cursor = 0;
};

class PDesktop : public WinGener {
 public:
  void Delete() override;
  LRESULT DoActivate(WindowMessage* m) override;
  LRESULT DoMove(WindowMessage* m) override;
  LRESULT DoSize(WindowMessage* m) override;
  LRESULT DoClose(WindowMessage* m) override;
  LRESULT DoDefaultMessage(WindowMessage* m) override;
  void ActivateWindow() override;

  HMENU menuBar = 0;
  HMENU popups[6] = {};  // bar positions 0 to 5
  HMENU importMenu = 0;
  HMENU exportMenu = 0;
  char savedTitles[2][64] = {};  // bar positions 3 and 4
  int32_t standardMenus = 1;
  int32_t templateMenusShown = 0;
  int32_t editMenusShown = 0;
  RECT bounds{};
  Workspac* workspace = nullptr;
  HWND statusBar = 0;
  int32_t statusShown = 1;
  KeptObject<EWindow> toolSpace;  // the tool space enclosure
  int32_t toolSpaceShown = 1;
  int32_t pendingStatus = 0;
  char pendingText[256] = {};
  HWND reactivatePanel = 0;
  // The interface fonts: set 0 normal, set 0 bold, set 1 normal, set 1 bold; and per
  // font [set] the average character width, height and external leading.
  HFONT fonts[4] = {};
  int16_t fontMetrics[4][3] = {};
  int32_t fontSet = 0;
  int32_t savedFontSet = 0;
};

// The frame: made at start-up with the application as its superior; null when the
// window cannot be made.
PDesktop* CreateDesktop(Bureaucr* app, const char* title);
PDesktop* GetMainFrame();  // the published desktop, null when none
HWND MainFrameWindow();
HWND GetWorkspaceWindow();
// The status line along the bottom (its text and progress gauge), 0 without a frame.
HWND GetStatusLineWindow();
// The cursor the workspace shows: an application cursor id (0 the arrow).
void SetMainFrameCursor(int32_t id);
HMENU GetMainMenuBar();

// The status line.
void ShowStatusText(const char* text);
void ShowStatusString(int32_t stringId);
void PostDesktopStatusText(const char* text);  // shown at the next idle pass
void FlushStatusText();
void GetStatusText(char* buffer, int32_t size);
void ShowStatusBar(bool show);
bool IsStatusBarShown();
int32_t StatusBarHeight();
// The tool space enclosure over the two character heights above the status bar;
// made once the interface templates exist.
void CreateDesktopToolSpace();
EWindow* GetToolSpaceEnclosure();
void ShowToolSpace(bool show);
bool IsToolSpaceShown();
int32_t ToolSpaceHeight();

HCURSOR GetAppCursor(int32_t id);

// The two interface font sets, made at start from the heights the string table gives
// (1901 the normal set 0, 1902 the smaller set 1), each in a normal and a bold weight.
// Elements that draw with the second set bracket their drawing with SelectFontSet(1)
// and RestoreFontSet().
void SelectFontSet(int32_t selector);
void RestoreFontSet();
// The normal or bold font of the current set, with its average character width,
// height and external leading in `metrics` (when given); 0 and zeros without a main
// frame.
HFONT GetUIFont(int32_t bold, int16_t* metrics);

// Menus and command states.
void RealizeTemplateMenus();
void UnrealizeTemplateMenus();
void SetEditMenus(int32_t editMode);
HMENU GetCommandPopup(int32_t command);
int32_t GetPopupGroup(HMENU popup);
HMENU GetGroupPopup(int32_t group);
LnkTmplt* FindMenuTemplateById(int32_t id);
// The menu enabling of an interface element that is the gopher, after the
// application's own (installed by the interface elements; null: none).
using ElementMenuUpdater = void (*)(CObject* element, int32_t group);
ElementMenuUpdater SetElementMenuUpdater(ElementMenuUpdater updater);
void EnableCommand(int32_t command);
void DisableCommand(int32_t command);
bool IsCommandEnabled(int32_t command);
UINT GetCommandState(int32_t command);
void CheckCommand(int32_t command, bool on);
void SetCommandText(int32_t command, const char* text);
void AppendMenuCommand(int32_t group, int32_t command, const char* text);
void RemoveMenuCommand(int32_t group, int32_t command);
// Greys the command's popup, lets the chain of command enable it, and answers
// whether the command is enabled; over a modal panel only 42, 45, 46, 47 are.
bool IsCommandAvailable(int32_t command);
void UpdateAllMenus();
// Greys every entry of the popup that is not a separator and asks the gopher.
void UpdatePopupGroup(HMENU popup, int32_t group);
