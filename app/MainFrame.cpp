// The main frame: its window, menu bar, status line and workspace.

#include "app/MainFrame.h"

#include "app/InterchangeCommands.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "app/Accelerator.h"
#include "app/AppHdr.h"
#include "app/Applicat.h"
#include "app/DocImportExport.h"
#include "app/EDocView.h"
#include "app/EDocumnt.h"
#include "app/FileKinds.h"
#include "app/Menu.h"
#include "app/PanelStack.h"
#include "app/RecentFiles.h"
#include "app/ToolSpaceEnclosure.h"
#include "core/GlobVars.h"
#include "core/LnkTmplt.h"
#include "core/TNode.h"
#include "model/document/CGModel.h"
#include "model/document/ModelServices.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Profile.h"
#include "platform/korvath/Text.h"
#include "platform/win/DropFiles.h"
#include "platform/win/Gdi.h"
#include "platform/win/Win.h"

namespace {

// The standard menus, bar position by bar position. A popup entry opens the entries
// that follow it up to its end marker.
struct MenuEntry {
  int32_t command;  // 0 separator, -1 popup start, -2 popup end
  const char* text;
};
// Position matters here as well as command: CreateDesktop fetches the submenus at 9 and 10, and
// FilePosition addresses their entries by the same numbers. An entry added above Import means
// changing both places.
constexpr MenuEntry kFileMenu[] = {
    {3, "&New\tCtrl+N"}, {4, "&Open...\tCtrl+O"}, {5, "&Close"}, {0, nullptr}, {6, "&Save\tCtrl+S"},
    {7, "Save &As..."}, {8, "Save a Cop&y..."}, {10, "&Revert"}, {0, nullptr},
    // Positions 9 and 10: the import and export submenus.
    {-1, "&Import"}, {22, "&DXF..."}, {24, "&EPS or Illustrator..."}, {25, "&Tracks..."}, {26, "I&llustration..."},
    {23, "&Metafile..."},
    {-2, nullptr},
    {-1, "E&xport"}, {32, "&DXF..."}, {36, "&Image..."}, {37, "&Tracks..."}, {-2, nullptr},
    {0, nullptr}, {9, "&Print..."}, {11, "Print Set&up..."}, {0, nullptr}, {13, "Tr&ace Settings..."}, {0, nullptr}, {2, "E&xit\tCtrl+Q"}};
constexpr MenuEntry kEditMenu[] = {{42, "&Undo\tCtrl+Z"}, {44, "Step &Back"}, {43, "Step &Forward\tCtrl+Y"},
                                   {0, nullptr},          {45, "Cu&t\tCtrl+X"}, {46, "&Copy\tCtrl+C"},
                                   {47, "&Paste\tCtrl+V"}, {48, "&Clear"}, {49, "&Duplicate\tCtrl+D"},
                                   {53, "Select &All\tCtrl+A"}, {0, nullptr}, {50, "&Find..."},
                                   {0, nullptr},          {51, "&New Item"}, {52, "P&roperties..."},
                                   {0, nullptr},          {54, "Pr&eferences..."}, {55, "&Model..."}};
constexpr MenuEntry kOptionsMenu[] = {{62, "&Edit Interface"},
                                      {63, "&New Window"},
                                      {0, nullptr},
                                      {67, "&Save Interface As..."},
                                      {68, "&Open Interface..."},
                                      {74, "Save &Template..."},
                                      {75, "&Load Template..."},
                                      {0, nullptr},
                                      {70, "&Freeze Scripts"},
                                      {71, "Write Tur&nkey Interface"},
                                      {73, "Sc&ale Windows"},
                                      {76, "&Language..."}};
constexpr MenuEntry kWindowMenu[] = {{82, "&Object Browser..."}, {0, nullptr}};
constexpr MenuEntry kLayoutMenu[] = {{92, "&Grid..."},
                                     {0, nullptr},
                                     {93, "Same &Size"},
                                     {94, "Align &Left"},
                                     {95, "Align &Right"},
                                     {96, "Align &Top"},
                                     {97, "Align &Bottom"},
                                     {98, "Centre &Horizontally"},
                                     {99, "Centre &Vertically"},
                                     {100, "Distribute &Across"},
                                     {101, "Distribute &Down"}};
constexpr MenuEntry kHelpMenu[] = {{192, "&Contents\tF1"}, {195, "&Modelling"}, {196, "&Animation"},
                                   {197, "&Rendering"},    {198, "&Scripts"},   {194, "&Keyboard"},
                                   {0, nullptr},           {199, "Context &Help\tShift+F1"}, {0, nullptr},
                                   {193, "&About Zentora..."}};
// One title of the bar with its entries. The count goes along because the entry arrays have no end
// marker for the top level.
struct BarMenu {
  const char* title;
  const MenuEntry* entries;
  size_t count;
};
// The index in this table is also the index into the frame's popups: 0 File, 1 Edit, 2 Options, 3
// Window, 4 Layout, 5 Help. SetEditMenus, GetCommandPopup and the enabling code use these numbers
// directly, so the order cannot change here alone.
constexpr BarMenu kBar[6] = {{"&File", kFileMenu, std::size(kFileMenu)},
                             {"&Edit", kEditMenu, std::size(kEditMenu)},
                             {"&Options", kOptionsMenu, std::size(kOptionsMenu)},
                             {"&Window", kWindowMenu, std::size(kWindowMenu)},
                             {"&Layout", kLayoutMenu, std::size(kLayoutMenu)},
                             {"&Help", kHelpMenu, std::size(kHelpMenu)}};
// Runs parallel to kBar: GetPopupGroup and GetGroupPopup translate between a popup and its group
// through the shared index.
constexpr int32_t kBarGroups[6] = {kGroupFile, kGroupEdit, kGroupOptions, kGroupWindow, kGroupLayout, kGroupHelp};

// Status texts of the built-in commands, searched in order. The last two rows give
// the Model and Scale Windows entries of the standard menus their texts.
constexpr int32_t kStatusTexts[][2] = {
    {2, 528},     {3, 529},     {4, 530},     {22, 531},    {5, 532},     {6, 533},     {16, 602},    {7, 534},
    {8, 594},     {15, 601},    {10, 535},    {9, 536},     {11, 537},    {12, 538},    {13, 539},    {42, 540},
    {43, 541},    {44, 542},    {45, 543},    {46, 544},    {47, 545},    {48, 546},    {49, 547},    {50, 548},
    {51, 549},    {52, 550},    {62, 551},    {63, 552},    {65, 553},    {66, 554},    {67, 555},    {76, 593},
    {68, 556},    {69, 557},    {70, 558},    {71, 559},    {72, 560},    {82, 561},    {92, 562},    {93, 563},
    {94, 564},    {95, 565},    {96, 566},    {97, 567},    {98, 568},    {99, 569},    {100, 570},   {101, 571},
    {192, 572},   {199, 595},   {194, 596},   {195, 597},   {196, 598},   {197, 599},   {198, 600},   {200, 603},
    {201, 604},   {202, 605},   {193, 573},   {0xF000, 574}, {0xF010, 575}, {0xF020, 576}, {0xF030, 577},
    {0xF060, 578}, {24, 580},   {32, 581},    {74, 584},    {75, 585},    {14, 586},    {36, 587},    {53, 588},
    {54, 589},    {25, 590},    {26, 591},    {37, 592},    {55, 582},    {73, 583},
    {23, 608}};

// Builds one popup level and calls itself for each nested one. All levels advance the same cursor,
// so the caller goes on right after the end marker that its submenu consumed.
HMENU BuildStandardPopup(const MenuEntry* entries, size_t count, size_t* at) {
  HMENU popup = CreatePopupMenu();
  while (*at < count) {
    const MenuEntry& e = entries[(*at)++];
    if (e.command == -2) break;
    if (e.command == -1) {
      // In the File table the Import entry has index 9; the nested call reads on through the end
      // marker at index 15 and returns with the cursor at 16, which is Export.
      HMENU sub = BuildStandardPopup(entries, count, at);
      AppendMenu(popup, MF_POPUP, static_cast<UINT_PTR>(sub), e.text);
    } else if (e.command == 0) {
      AppendMenu(popup, MF_SEPARATOR, 0, nullptr);
    } else {
      AppendMenu(popup, MF_STRING, static_cast<UINT_PTR>(e.command), e.text);
    }
  }
  return popup;
}

// Measures the font that a fresh device context of the window carries. The answer is at least 1,
// with 16 standing in when there is no context or no usable height, so sizes computed from it do
// not collapse.
int32_t CharHeight(HWND window) {
  int32_t h = 16;
  if (HDC dc = GetDC(window); dc != 0) {
    TEXTMETRIC tm{};
    if (GetTextMetrics(dc, &tm)) h = tm.tmHeight;
    ReleaseDC(window, dc);
  }
  return h > 0 ? h : 16;
}

// Stacks the children from the bottom up: status line, tool strip, then the workspace in what is
// left. With a character height of 16 and a client height of 600, the bar takes 22, the strip 32
// and the workspace 546. It reads the shown flags, so these must be set before the call.
void Layout(PDesktop* d) {
  if (d == nullptr || d->window == 0) return;
  RECT r{};
  GetClientRect(d->window, &r);
  const int32_t bar = d->statusShown ? CharHeight(d->window) + 6 : 0;
  EWindow* space = d->toolSpace.Get();
  const int32_t strip = space != nullptr && space->window != 0 && d->toolSpaceShown ? 2 * CharHeight(d->window) : 0;
  if (d->statusBar != 0) MoveWindow(d->statusBar, 0, r.bottom - bar, r.right, bar, TRUE);
  if (strip > 0) MoveWindow(space->window, 0, r.bottom - bar - strip, r.right, strip, TRUE);
  if (d->workspace != nullptr && d->workspace->window != 0)
    MoveWindow(d->workspace->window, 0, 0, r.right, r.bottom - bar - strip, TRUE);
}

// The four interface fonts in the face of the system's interface font, each set's
// height from its string (a font height as the system takes it: negative for the
// character height in pixels).
void MakeInterfaceFonts(PDesktop* d) {
  LOGFONT face{};
  GetObject(GetStockObject(DEFAULT_GUI_FONT), sizeof face, &face);
  // Set 0 takes its height from string 1901, set 1 from string 1902.
  for (int32_t set = 0; set < 2; ++set) {
    char text[16] = "";
    UtlLoadString(1901 + set, text, sizeof text);
    char* end = nullptr;
    const long height = std::strtol(text, &end, 10);
    LOGFONT lf = face;
    // Text without a number, a zero or a height of 200 or more either way leaves the system font's
    // own height in place.
    if (end != text && height != 0 && height > -200 && height < 200) lf.lfHeight = static_cast<LONG>(height);
    for (int32_t bold = 0; bold < 2; ++bold) {
      lf.lfWeight = bold != 0 ? FW_BOLD : FW_NORMAL;
      // The index is twice the set plus one for bold: 0 and 1 are the first set, 2 and 3 the
      // second. GetUIFont computes the same index.
      d->fonts[set * 2 + bold] = CreateFontIndirect(&lf);
    }
  }
  d->fontSet = d->savedFontSet = 0;
}

// Needs the frame's window for a device context, so CreateDesktop calls it only after the window
// exists. Each font's row holds average character width, height and external leading, in the order
// GetUIFont hands out.
void MeasureInterfaceFonts(PDesktop* d) {
  const HDC dc = GetDC(d->window);
  if (dc == 0) return;
  for (int32_t i = 0; i < 4; ++i) {
    if (d->fonts[i] == 0) continue;
    const HGDIOBJ old = SelectObject(dc, d->fonts[i]);
    TEXTMETRIC tm{};
    GetTextMetrics(dc, &tm);
    // The former font is selected back because a font must not be left selected when it is deleted
    // later or the context is released.
    SelectObject(dc, old);
    d->fontMetrics[i][0] = static_cast<int16_t>(tm.tmAveCharWidth);
    d->fontMetrics[i][1] = static_cast<int16_t>(tm.tmHeight);
    d->fontMetrics[i][2] = static_cast<int16_t>(tm.tmExternalLeading);
  }
  ReleaseDC(d->window, dc);
}

// Bounds from the profile, used only when they lie on the screen.
RECT SavedBounds() {
  const int32_t sx = GetSystemMetrics(SM_CXSCREEN), sy = GetSystemMetrics(SM_CYSCREEN);
  RECT whole{0, 0, sx, sy};
  char section[20] = "";
  UtlLoadString(35, section, 16);
  char text[256] = "";
  AppGetProfileString(section, "PDeskBounds", "", text, sizeof text);
  int32_t v[4] = {};
  const char* p = text;
  for (int32_t i = 0; i < 4 && *p; ++i) {
    // strtol stops at the comma and strchr finds the start of the next number. Values that are
    // absent stay 0, so a text such as 10,20 gives an empty rectangle and the whole screen is
    // used.
    v[i] = static_cast<int32_t>(std::strtol(p, nullptr, 10));
    p = std::strchr(p, ',');
    if (p == nullptr) break;
    ++p;
  }
  const RECT b{v[0], v[1], v[2], v[3]};
  // Right and bottom lie just outside the window, so they may equal the screen size.
  if (b.left < b.right && b.top < b.bottom && b.left >= 0 && b.top >= 0 && b.right <= sx && b.bottom <= sy) return b;
  return whole;
}

// Remembers the rectangle only while the window is in its normal state. A minimised or maximised
// size would otherwise be saved by Delete as the normal one; the maximised state is saved
// separately.
void KeepBounds(PDesktop* d) {
  if (d->window == 0 || IsIconic(d->window) || IsZoomed(d->window)) return;
  RECT r{};
  if (GetWindowRect(d->window, &r) && r.top >= 0) d->bounds = r;
}

AppHdr* TemplateHeader() { return AsAppHdr(GetTemplate()); }

// Every menu template of the description's menu bar, in post-order.
template <class F>
void ForEachMenuTemplate(F visit) {
  AppHdr* header = TemplateHeader();
  if (header == nullptr || header->menuBar == nullptr) return;
  TNode* root = header->menuBar;
  // Post-order reaches the root last, so arriving there ends the walk without visiting it. A
  // visitor that answers true ends it sooner.
  for (TNode* n = FirstPostorderNode(root); n != nullptr; n = n == root ? nullptr : NextPostorderNode(n))
    if (n != root && visit(n)) return;
}

// Answers the first match in post-order, or null. The command is cut to 16 bits for the
// comparison.
MenuItem* FindMenuItemByCommand(int32_t command) {
  MenuItem* found = nullptr;
  ForEachMenuTemplate([&](TNode* n) {
    MenuItem* item = AsMenuItem(n);
    if (item != nullptr && item->command == static_cast<uint16_t>(command)) found = item;
    return found != nullptr;
  });
  return found;
}

// A popup of 0 matches nothing, so that a menu whose own popup handle is 0 is not taken for the
// one looked for.
Menu* FindMenuByPopup(HMENU popup) {
  Menu* found = nullptr;
  ForEachMenuTemplate([&](TNode* n) {
    Menu* menu = AsMenu(n);
    if (menu != nullptr && popup != 0 && menu->popup == popup) found = menu;
    return found != nullptr;
  });
  return found;
}

// Position of a menu item in its menu's popup (index among its siblings).
int32_t ItemPosition(const MenuItem* item) {
  // The result is used as a menu position, which holds as long as the popup has one entry per
  // sibling in the same order. An item without a parent gives 0.
  int32_t index = 0;
  for (TNode* n = item->parent ? item->parent->firstChild : nullptr; IsNodeLink(n) && n != item; n = n->next) ++index;
  return index;
}

// Where the Import (21) and Export (31) entries sit in the File popup: 9 and 10 normally, 3 and 4
// while embedding. They are addressed by position because an entry that opens a submenu is
// appended with the submenu's handle in place of a command number.
int32_t FilePosition(int32_t command) {
  const int32_t base = AppIsEmbedding() != 0 ? 3 : 9;
  return command == 21 ? base : base + 1;
}

}  // namespace

// ---- Workspace ----------------------------------------------------------------------

void Workspac::Delete() { WinGener::Delete(); }

LRESULT Workspac::DoMouseMove(WindowMessage*) {
  // Help mode overrides the cursor for display only; the stored one is untouched and returns when
  // the mode ends.
  SetCursor(GetHelpMode() != 0 ? LoadCursor(0, IDC_HELP) : cursor);
  return 0;
}

LRESULT Workspac::DoEraseBackground(WindowMessage* m) {
  RECT r{};
  GetClientRect(m->window, &r);
  FillRect(static_cast<HDC>(m->wParam), &r, GetSysColorBrush(COLOR_APPWORKSPACE));
  // A nonzero answer tells the system that the background is already painted.
  return 1;
}

namespace {

constexpr int32_t kWorkspaceDropCaption = 519;
constexpr int32_t kWorkspaceDropUnreadable = 2004;
constexpr int32_t kWorkspaceDropTooMany = 2005;
constexpr int32_t kWorkspaceDropUnknown = 2006;

void WorkspaceDropMessage(int32_t id) {
  char text[512] = {};
  char caption[256] = {};
  UtlLoadString(id, text, sizeof text);
  UtlLoadString(kWorkspaceDropCaption, caption, sizeof caption);
  MessageBox(GetModalParent(), text, caption, MB_OK);
}

// A drawing dropped on the workspace goes into a new document of its own; false
// when that document could not be made (the drop stops).
bool ImportDroppedDrawing(int16_t kind, const char* path) {
  // A path that does not exist is passed over without a message and the drop continues. The error
  // code overload keeps the check from throwing on a file system error.
  std::error_code missing;
  if (!std::filesystem::exists(path, missing)) return true;
  // A null path asks for a new document. The import goes into the active document, so there has to
  // be one afterwards.
  if (OpenDocumentFile(nullptr) == 0 || GetActiveDocument() == nullptr) {
    WorkspaceDropMessage(kWorkspaceDropUnreadable);
    return false;
  }
  EDocumnt* document = GetActiveDocument();
  if (kind == kFileKindDxf) DocImportDxf(document, path, nullptr);
  else if (kind == kFileKindEps) DocImportEps(document, path, nullptr);
  else if (kind == kFileKindMetafile) DocImportMetafile(document, path, nullptr);
  else DocImportVectrona(document, path, nullptr);
  // Errors of the import are reported, but the answer stays true: one bad drawing does not stop
  // the files after it.
  if (ErrGet(kErrTranslator) != 0 || ErrGet(kErrModel) != 0) {
    InvokeErrHandler();
    ModelInvalidateWindow();
  }
  if (document->activeView != nullptr) ActivateDocView(document->activeView);
  return true;
}

}  // namespace

// Handles files dropped on the workspace and leaves every other message to the base class.
// Documents are opened, drawings imported into new documents, and other kinds reported one by one.
LRESULT Workspac::DoDefaultMessage(WindowMessage* m) {
  if (m->message != WM_DROPFILES) return WinGener::DoDefaultMessage(m);
  const auto drop = static_cast<HDROP>(m->wParam);
  // The index 0xFFFFFFFF asks for the number of files. While embedding the count is 0, so nothing
  // is opened but the drop is still finished below.
  const UINT count = AppIsEmbedding() != 0 ? 0 : DragQueryFile(drop, 0xFFFFFFFFu, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    char path[261] = {};
    DragQueryFile(drop, i, path, sizeof path);
    // Asked again for each file, since every file opened so far may have used up another document.
    if (TooManyDocuments()) {
      WorkspaceDropMessage(kWorkspaceDropTooMany);
      break;
    }
    int16_t kind = kFileKindNone;
    ClassifyFileByExtension(path, &kind, nullptr);
    if (kind == kFileKindDocument) {
      if (OpenDocumentFile(path) == 0) WorkspaceDropMessage(kWorkspaceDropUnreadable);
    } else if (kind == kFileKindMetafile || kind == kFileKindDxf || kind == kFileKindVectrona || kind == kFileKindEps) {
      if (!ImportDroppedDrawing(kind, path)) break;
    } else {
      WorkspaceDropMessage(kWorkspaceDropUnknown);
    }
  }
  // Frees the memory of the drop, which is why the loop is left with break and not with return.
  DragFinish(drop);
  return 0;
}

// ---- Main frame -----------------------------------------------------------------------

PDesktop* GetMainFrame() { return dynamic_cast<PDesktop*>(GetDesktop()); }
HWND MainFrameWindow() {
  // The desktop may be absent or of another class, and GetMainFrame then gives null. The accessors
  // below answer 0 in that case, so callers need no check of their own before the frame exists.
  PDesktop* d = GetMainFrame();
  return d != nullptr ? d->window : 0;
}
HWND GetWorkspaceWindow() {
  PDesktop* d = GetMainFrame();
  return d != nullptr && d->workspace != nullptr ? d->workspace->window : 0;
}
HWND GetStatusLineWindow() {
  PDesktop* d = GetMainFrame();
  return d != nullptr ? d->statusBar : 0;
}
void SetMainFrameCursor(int32_t id) {
  PDesktop* d = GetMainFrame();
  if (d == nullptr || d->workspace == nullptr) return;
  // The cursor is stored in the workspace as well as set, because DoMouseMove sets the stored one
  // again at each move of the mouse.
  d->workspace->cursor = id == 0 ? LoadCursor(0, IDC_ARROW) : GetAppCursor(id);
  SetCursor(d->workspace->cursor);
}
HMENU GetMainMenuBar() {
  PDesktop* d = GetMainFrame();
  return d != nullptr ? d->menuBar : 0;
}

// Builds the frame in a fixed order: fonts and saved bounds, the window, the menu bar, the
// workspace, the status line, and at last the layout of them all. Answers null when the object or
// its window cannot be made; a failed workspace or status line does not stop it.
PDesktop* CreateDesktop(Bureaucr* app, const char* title) {
  auto* d = CObject::New<PDesktop>();
  if (d == nullptr) return nullptr;
  d->pendingStatus = 0;
  LoadAccelerators(kAcceleratorCapacity);
  MakeInterfaceFonts(d);
  // A turnkey interface goes without the Options, Window and Layout menus; the flag decides later
  // where the template menus are inserted.
  d->standardMenus = IsTurnkeyUI() ? 0 : 1;
  d->editMenusShown = d->standardMenus;
  d->bounds = SavedBounds();
  // The bounds are an outer rectangle (right and bottom outside); windows are made
  // from inclusive ones.
  const RECT inclusive{d->bounds.left, d->bounds.top, d->bounds.right - 1, d->bounds.bottom - 1};
  CreateWingWindow(d, nullptr, app, &inclusive, 5, 2, kClassMain, title, WS_OVERLAPPEDWINDOW, 0, WS_EX_LEFT);
  if (d->window == 0) {
    // Delete copes with the half-built frame: it frees the fonts and accelerators made so far and
    // passes over the window and menus that do not exist yet.
    d->Delete();
    return nullptr;
  }
  MeasureInterfaceFonts(d);
  d->menuBar = CreateMenu();
  for (int32_t i = 0; i < 6; ++i) {
    // Each table is read from its start, so the cursor begins at 0 for every title.
    size_t at = 0;
    d->popups[i] = BuildStandardPopup(kBar[i].entries, kBar[i].count, &at);
    AppendMenu(d->menuBar, MF_POPUP, static_cast<UINT_PTR>(d->popups[i]), kBar[i].title);
  }
  // The submenu handles are fetched while the File popup still has the positions of its table,
  // before the recent files are added to it.
  d->importMenu = GetSubMenu(d->popups[0], 9);
  d->exportMenu = GetSubMenu(d->popups[0], 10);
  AppendFormatMenuEntries(d->importMenu, d->exportMenu);
  if (d->standardMenus) {
    // The titles are kept because SetEditMenus takes these two menus out of the bar and needs the
    // captions to insert them again.
    GetMenuString(d->menuBar, 3, d->savedTitles[0], sizeof d->savedTitles[0], MF_BYPOSITION);
    GetMenuString(d->menuBar, 4, d->savedTitles[1], sizeof d->savedTitles[1], MF_BYPOSITION);
  } else {
    // Deleted from the highest position down, so the lower positions stay valid. DeleteMenu
    // destroys the popups as well, hence the handles are cleared; File, Edit and Help remain.
    for (int32_t position : {4, 3, 2}) {
      DeleteMenu(d->menuBar, static_cast<UINT>(position), MF_BYPOSITION);
      d->popups[position] = 0;
    }
  }
  SetMenu(d->window, d->menuBar);
  if (AppIsEmbedding() == 0) OpenMainRecentFiles(d->popups[0]);
  DrawMenuBar(d->window);
  auto* w = CObject::New<Workspac>();
  if (w != nullptr) {
    w->cursor = LoadCursor(0, IDC_ARROW);
    RECT r{};
    GetClientRect(d->window, &r);
    CreateWingWindow(w, d, d, &r, 5, 5, kClassChild, "Workspace", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0,
                     WS_EX_LEFT);
    if (w->window != 0) {
      d->workspace = w;
      DragAcceptFiles(w->window, TRUE);
    } else {
      // Without a window the object is given up and the frame stays without a workspace, which is
      // why the other functions test for it.
      w->Delete();
    }
  }
  // The interface elements' status line (text and progress) when they are in the program.
  WNDCLASS statusClass;
  // A plain static control takes the place when the status line class is not registered.
  const char* statusClassName = GetClassInfo(0, "ZentoraStatusLine", &statusClass) ? "ZentoraStatusLine" : "STATIC";
  d->statusBar = CreateWindowEx(0, statusClassName, "", WS_CHILD | WS_VISIBLE | SS_LEFT, 0, 0, 10, 10, d->window, 0,
                                0, nullptr);
  // The status line was created with a token size of 10 by 10; this call gives it and the
  // workspace their real places.
  Layout(d);
  return d;
}

// Saves the window's state and then takes the frame apart. The profile is written while the window
// still exists, the template menus leave the bar before it is destroyed, and the base class comes
// last because it disposes of the window itself.
void PDesktop::Delete() {
  char section[20] = "";
  UtlLoadString(35, section, 16);
  if (window != 0) {
    AppWriteProfileString(section, "PDeskZoomed", IsZoomed(window) ? "TRUE" : "FALSE");
    char text[64];
    std::snprintf(text, sizeof text, "%d,%d,%d,%d", bounds.left, bounds.top, bounds.right, bounds.bottom);
    AppWriteProfileString(section, "PDeskBounds", text);
    // A menu still attached to a window is destroyed along with it. Detaching the bar here leaves
    // DestroyMenu below as the only place that frees it.
    SetMenu(window, 0);
  }
  // A frame that is not the desktop while another one is leaves the recent files alone, as they
  // belong to that other frame.
  if (GetDesktop() == this || GetDesktop() == nullptr) CloseMainRecentFiles();
  // This works on whatever GetMainFrame answers, so it may only run when that is this object.
  if (GetDesktop() == this) UnrealizeTemplateMenus();
  // Destroys the popups hanging in the bar too, including Import and Export inside File; their
  // handles are only cleared afterwards.
  if (menuBar != 0) DestroyMenu(menuBar);
  // The UI-editing menus are kept out of the bar outside UI-edit mode.
  if (!editMenusShown && standardMenus) {
    if (popups[3] != 0) DestroyMenu(popups[3]);
    if (popups[4] != 0) DestroyMenu(popups[4]);
  }
  menuBar = 0;
  for (HMENU& p : popups) p = 0;
  importMenu = exportMenu = 0;
  FreeAccelerators();
  // The tool space is deleted while its parent window still exists, and the reference is cleared
  // so that nothing reaches it afterwards.
  if (EWindow* space = toolSpace.Get()) space->Delete();
  toolSpace = nullptr;
  // The workspace is a child window with an object of its own: it goes first.
  if (workspace != nullptr) {
    workspace->Delete();
    workspace = nullptr;
  }
  for (HFONT& f : fonts) {
    if (f != 0) DeleteObject(f);
    f = 0;
  }
  WinGener::Delete();
}

// Remembers one earlier set only: a second call before RestoreFontSet overwrites it, so pairs of
// calls cannot be nested. Any nonzero selector means the second set.
void SelectFontSet(int32_t selector) {
  PDesktop* d = GetMainFrame();
  if (d == nullptr) return;
  d->savedFontSet = d->fontSet;
  d->fontSet = selector != 0 ? 1 : 0;
}

void RestoreFontSet() {
  if (PDesktop* d = GetMainFrame()) d->fontSet = d->savedFontSet;
}

// Gives the font of the selected set and, if wanted, its three measurements. With set 1 and bold
// the index is 3. Without a frame the font is 0 and the measurements are zeros; the font stays the
// frame's, which deletes it at the end.
HFONT GetUIFont(int32_t bold, int16_t* metrics) {
  const PDesktop* d = GetMainFrame();
  const int32_t at = d != nullptr ? d->fontSet * 2 + (bold != 0 ? 1 : 0) : 0;
  if (metrics != nullptr)
    for (int32_t k = 0; k < 3; ++k) metrics[k] = d != nullptr ? d->fontMetrics[at][k] : 0;
  return d != nullptr ? d->fonts[at] : 0;
}

LRESULT PDesktop::DoActivate(WindowMessage* m) { return WinGener::DoActivate(m); }

LRESULT PDesktop::DoMove(WindowMessage* m) {
  WinGener::DoMove(m);
  KeepBounds(this);
  return 0;
}

LRESULT PDesktop::DoSize(WindowMessage* m) {
  WinGener::DoSize(m);
  // The children follow the new size first; the new rectangle is then remembered for the next
  // start, unless the window is minimised or maximised.
  Layout(this);
  KeepBounds(this);
  return 0;
}

LRESULT PDesktop::DoClose(WindowMessage*) {
  // Closing the frame is the quit command; without a gopher, a normal end all the same.
  if (!GopherHandleCommand(2)) PostQuitMessage(0);
  return 1;
}

void PDesktop::ActivateWindow() {
  if (window != 0) SetFocus(window);
}

LRESULT PDesktop::DoDefaultMessage(WindowMessage* m) {
  switch (m->message) {
    case WM_INITMENUPOPUP: {
      if (HIWORD(static_cast<uintptr_t>(m->lParam)) != 0) break;  // the system menu
      const auto popup = static_cast<HMENU>(m->wParam);
      // The entries are brought up to date just before the popup appears. A popup without a group
      // is shown as it is.
      if (const int32_t group = GetPopupGroup(popup); group != 0) UpdatePopupGroup(popup, group);
      return 0;
    }
    case WM_MENUSELECT: {
      // The low word is a command for a plain entry but a position for one that opens a submenu,
      // so the test for MF_POPUP has to come before the lookup by command.
      const UINT id = LOWORD(static_cast<uintptr_t>(m->wParam));
      const UINT flags = HIWORD(static_cast<uintptr_t>(m->wParam));
      char text[256] = "";
      // Flags of 0xFFFF come when the menu has been closed; the line then goes back to its resting
      // text.
      if (flags == 0xFFFF || (id == 0 && GetHelpMode() == 0)) {
        UtlLoadString(512, text, sizeof text);
      } else if (flags & (MF_GRAYED | MF_DISABLED)) {
        UtlLoadString(514, text, sizeof text);
      } else if (flags & MF_POPUP) {
        UtlLoadString(515, text, sizeof text);
      } else {
        int32_t stringId = 0;
        // These ranges are tried before the table and win over it: command 5 has a table row too,
        // but gets string 606 while embedding. The plug-in commands go in blocks of 300, so 2000
        // gives string 609, 2300 gives 610, 2600 gives 611 and 2900 gives 612.
        if (id == 5 && AppIsEmbedding() != 0) stringId = 606;
        if (id >= 1950 && id <= 1959) stringId = 607;
        // The format plug-ins' entries: picture and scene readers, picture and scene writers.
        if (id >= 2000 && id < 3200) stringId = 609 + static_cast<int32_t>(id - 2000) / 300;
        // Searched only while no string has been chosen, so the first matching row counts.
        for (const auto& row : kStatusTexts)
          if (stringId == 0 && static_cast<UINT>(row[0]) == id) stringId = row[1];
        if (stringId != 0) {
          UtlLoadString(stringId, text, sizeof text);
          SetHelpTopicForCommand(static_cast<int32_t>(id));
        } else if (MenuItem* item = FindMenuItemByCommand(static_cast<int32_t>(id)); item != nullptr) {
          GetMenuItemStatusText(item, text);
          SetHelpTopic(item->GetUserValue());
        }
      }
      // Whatever way was taken above, an entry that yielded no text shows a general one and never
      // the text of the entry before it.
      if (text[0] == 0) UtlLoadString(516, text, sizeof text);
      ShowStatusText(text);
      return 0;
    }
    case WM_GETMINMAXINFO: {
      // The base class goes first, so that the minimum size set afterwards is the one that holds.
      WinGener::DoDefaultMessage(m);
      auto* info = reinterpret_cast<MINMAXINFO*>(m->lParam);
      if (info != nullptr) info->ptMinTrackSize = POINT{kMainFrameMinWidth, kMainFrameMinHeight};
      return 0;
    }
    default:
      break;
  }
  return WinGener::DoDefaultMessage(m);
}

// ---- Status line ------------------------------------------------------------------------

void ShowStatusText(const char* text) {
  PDesktop* d = GetMainFrame();
  if (d == nullptr) return;
  // The newest text wins: one posted earlier is not shown over it at the idle pass.
  d->pendingStatus = 0;
  d->pendingText[0] = 0;
  if (d->statusBar != 0) SetWindowText(d->statusBar, text ? text : "");
}

void ShowStatusString(int32_t stringId) {
  char text[256] = "";
  UtlLoadString(stringId, text, sizeof text);
  ShowStatusText(text);
}

void PostDesktopStatusText(const char* text) {
  // Only stores the text, cut to the size of the buffer, and leaves showing it to FlushStatusText.
  // A later post replaces an earlier one, and a null text leaves the waiting one in place.
  PDesktop* d = GetMainFrame();
  if (d == nullptr || text == nullptr) return;
  std::snprintf(d->pendingText, sizeof d->pendingText, "%s", text);
  d->pendingStatus = 1;
}

void FlushStatusText() {
  PDesktop* d = GetMainFrame();
  if (d == nullptr || !d->pendingStatus) return;
  // The copy is needed because ShowStatusText empties pendingText before it uses its argument;
  // given that buffer directly, it would show an empty line.
  char text[sizeof d->pendingText];
  std::memcpy(text, d->pendingText, sizeof text);
  ShowStatusText(text);
  d->pendingStatus = 0;
  d->pendingText[0] = 0;
}

void GetStatusText(char* buffer, int32_t size) {
  // Set first so that the caller gets an empty text when there is no status line. The buffer must
  // hold at least one byte.
  buffer[0] = 0;
  PDesktop* d = GetMainFrame();
  if (d != nullptr && d->statusBar != 0) GetWindowText(d->statusBar, buffer, size);
}

void ShowStatusBar(bool show) {
  PDesktop* d = GetMainFrame();
  // Asking for the present state changes nothing and so causes no repainting.
  if (d == nullptr || (d->statusShown != 0) == show) return;
  d->statusShown = show ? 1 : 0;
  if (d->statusBar != 0) ShowWindow(d->statusBar, show ? SW_SHOW : SW_HIDE);
  Layout(d);
  if (d->workspace != nullptr && d->workspace->window != 0) {
    // The workspace has a new height, so it is invalidated and painted at once without waiting for
    // the next paint message.
    InvalidateRect(d->workspace->window, nullptr, TRUE);
    UpdateWindow(d->workspace->window);
  }
}

void CreateDesktopToolSpace() {
  PDesktop* d = GetMainFrame();
  // At most one tool space exists at a time; further calls do nothing while it lives.
  if (d == nullptr || d->window == 0 || d->toolSpace.Get() != nullptr) return;
  RECT r{};
  GetClientRect(d->window, &r);
  const int32_t h = CharHeight(d->window);
  // A first place two character heights tall. With a client height of 600 and a character height
  // of 16 it runs from 536 to 568; Layout then moves it right above the status line if it is to be
  // shown.
  const RECT strip{0, r.bottom - 4 * h, r.right, r.bottom - 2 * h};
  d->toolSpace = CreateToolSpaceEnclosure(d->window, strip);
  Layout(d);
}

EWindow* GetToolSpaceEnclosure() {
  PDesktop* d = GetMainFrame();
  return d != nullptr ? d->toolSpace.Get() : nullptr;
}

void ShowToolSpace(bool show) {
  PDesktop* d = GetMainFrame();
  if (d == nullptr || (d->toolSpaceShown != 0) == show) return;
  // The flag is kept even when no tool space exists yet, and Layout goes by it once one has been
  // created.
  d->toolSpaceShown = show ? 1 : 0;
  if (EWindow* space = d->toolSpace.Get(); space != nullptr && space->window != 0)
    ShowWindow(space->window, show ? SW_SHOW : SW_HIDE);
  Layout(d);
  if (d->workspace != nullptr && d->workspace->window != 0) {
    InvalidateRect(d->workspace->window, nullptr, TRUE);
    UpdateWindow(d->workspace->window);
  }
}

bool IsToolSpaceShown() {
  PDesktop* d = GetMainFrame();
  // The flag alone is not enough, since it can be set without a tool space being there.
  return d != nullptr && d->toolSpace.Get() != nullptr && d->toolSpaceShown != 0;
}

int32_t ToolSpaceHeight() {
  PDesktop* d = GetMainFrame();
  EWindow* space = d != nullptr ? d->toolSpace.Get() : nullptr;
  if (space == nullptr || space->window == 0 || !d->toolSpaceShown) return 0;
  RECT r{};
  GetWindowRect(space->window, &r);
  // Answers the distance between the first and the last pixel row, so a strip 32 pixels high gives
  // 31. StatusBarHeight counts the same way.
  return r.bottom - r.top - 1;
}

bool IsStatusBarShown() {
  PDesktop* d = GetMainFrame();
  return d != nullptr && d->statusShown != 0;
}

int32_t StatusBarHeight() {
  PDesktop* d = GetMainFrame();
  if (d == nullptr || !d->statusShown || d->statusBar == 0) return 0;
  RECT r{};
  GetWindowRect(d->statusBar, &r);
  return r.bottom - r.top - 1;
}

HCURSOR GetAppCursor(int32_t id) {
  // Help mode comes before any id, the wait cursor included.
  if (GetHelpMode() != 0) return LoadCursor(0, IDC_HELP);
  // The program's own cursor pictures are not drawn yet: the system's stand in.
  if (id == kWaitCursor) return LoadCursor(0, IDC_WAIT);
  if (id == 36) return LoadCursor(0, IDC_IBEAM);
  return LoadCursor(0, IDC_ARROW);
}

// ---- Menus -----------------------------------------------------------------------------

void RealizeTemplateMenus() {
  PDesktop* d = GetMainFrame();
  AppHdr* header = TemplateHeader();
  // Does nothing when the template menus are already in the bar, so repeated calls cannot insert
  // them twice.
  if (d == nullptr || d->menuBar == 0 || header == nullptr || d->templateMenusShown || header->menuBar == nullptr ||
      !IsNodeLink(header->menuBar->firstChild))
    return;
  // The place after File, Edit and Options, or after File and Edit in a turnkey interface; in both
  // cases Help ends up behind the template menus. The Window and Layout menus must be out of the
  // bar by now.
  UINT position = d->standardMenus ? 3 : 2;
  for (TNode* n = header->menuBar->firstChild; IsNodeLink(n); n = n->next) {
    Menu* menu = AsMenu(n);
    if (menu == nullptr) continue;
    HMENU popup = BuildPopupMenu(menu);
    // The position advances only for menus really inserted, so one that cannot be built leaves no
    // gap.
    if (popup == 0) continue;
    char caption[256] = "";
    menu->GetCaption(caption);
    InsertMenu(d->menuBar, position++, MF_BYPOSITION | MF_POPUP, static_cast<UINT_PTR>(popup), caption);
  }
  d->templateMenusShown = 1;
}

void UnrealizeTemplateMenus() {
  PDesktop* d = GetMainFrame();
  if (d == nullptr || d->menuBar == 0 || !d->templateMenusShown) return;
  // The template menus sit between the standard menus before them and Help after.
  const int32_t first = d->standardMenus ? 3 : 2;
  // Goes from the entry before Help down to the first template menu, so that a removal does not
  // shift the ones still to come. A bar of six entries with standard menus loses positions 4 and
  // 3. Window and Layout must not be in the bar here, since they would hold these very positions.
  for (int32_t position = GetMenuItemCount(d->menuBar) - 2; position >= first; --position) {
    HMENU popup = GetSubMenu(d->menuBar, position);
    // RemoveMenu only detaches the popup. It is then destroyed through its template if one owns
    // it, else directly.
    RemoveMenu(d->menuBar, static_cast<UINT>(position), MF_BYPOSITION);
    if (Menu* menu = FindMenuByPopup(popup); menu != nullptr)
      DestroyPopupMenu(menu);
    else if (popup != 0)
      DestroyMenu(popup);
  }
  d->templateMenusShown = 0;
}

// Switches the bar between UI-edit mode and normal use. With standard menus, Window and Layout
// trade places with the template menus, as both use position 3 onwards. A mode other than 1 counts
// as normal use.
void SetEditMenus(int32_t editMode) {
  PDesktop* d = GetMainFrame();
  if (d == nullptr || d->menuBar == 0) return;
  const int32_t editing = editMode == 1 ? 1 : 0;
  if (d->standardMenus) {
    if (editing != d->editMenusShown) {
      if (editing) {
        // The template menus have to leave first: their removal takes out everything between
        // Options and Help.
        UnrealizeTemplateMenus();
        InsertMenu(d->menuBar, 3, MF_BYPOSITION | MF_POPUP, static_cast<UINT_PTR>(d->popups[3]),
                   d->savedTitles[0]);
        InsertMenu(d->menuBar, 4, MF_BYPOSITION | MF_POPUP, static_cast<UINT_PTR>(d->popups[4]),
                   d->savedTitles[1]);
      } else {
        // The higher position goes first so that 3 still names the Window menu. RemoveMenu keeps
        // both popups alive for the next switch.
        RemoveMenu(d->menuBar, 4, MF_BYPOSITION);
        RemoveMenu(d->menuBar, 3, MF_BYPOSITION);
        RealizeTemplateMenus();
      }
    }
  } else if (!editing) {
    // A turnkey bar has no editing menus to exchange; leaving edit mode only makes sure that the
    // template menus are there.
    RealizeTemplateMenus();
  }
  // A changed menu bar is not repainted by itself.
  DrawMenuBar(d->window);
  d->editMenusShown = editing;
  SetAcceleratorMode(editing);
}

HMENU GetCommandPopup(int32_t command) {
  PDesktop* d = GetMainFrame();
  if (d == nullptr) return 0;
  // These five commands stand for the bar itself and not for one of its popups.
  if (command == 1 || command == 41 || command == 61 || command == 91 || command == 191) return d->menuBar;
  if ((command >= 2 && command <= 16) || command == 21 || command == 31 || (command >= 256 && command <= 259) ||
      (command >= 1950 && command <= 1959))
    return d->popups[0];
  if (command == 23) return d->importMenu;
  if (command == 22 || command == 24 || (command >= 2000 && command <= 2599)) return d->importMenu;
  if (command == 32 || command == 36 || command == 37 || (command >= 2600 && command <= 3199)) return d->exportMenu;
  if (command >= 42 && command <= 55) return d->popups[1];
  if ((command >= 62 && command <= 63) || (command >= 65 && command <= 72) || (command >= 74 && command <= 76))
    return d->popups[2];
  if (command == 81 || command == 82) return d->popups[3];
  if (command >= 92 && command <= 101) return d->popups[4];
  if (command >= 192 && command <= 199) return d->popups[5];
  // Reached only by numbers outside the built-in ranges, so a template item with a built-in number
  // does not get its own popup here.
  MenuItem* item = FindMenuItemByCommand(command);
  return item != nullptr ? GetMenuPopup(AsMenu(item->parent)) : 0;
}

int32_t GetPopupGroup(HMENU popup) {
  PDesktop* d = GetMainFrame();
  // A popup of 0 must stop here: a turnkey frame has 0 in the slots of the menus it lacks, and the
  // loop would take such a slot for a match.
  if (d == nullptr || popup == 0) return 0;
  for (int32_t i = 0; i < 6; ++i)
    if (d->popups[i] == popup) return kBarGroups[i];
  if (popup == d->importMenu) return kGroupImport;
  if (popup == d->exportMenu) return kGroupExport;
  Menu* menu = FindMenuByPopup(popup);
  return menu != nullptr ? menu->menuId : 0;
}

HMENU GetGroupPopup(int32_t group) {
  // The reverse of GetPopupGroup. A built-in menu that the frame lacks gives 0, and a group that
  // is not built in is looked up among the description's menus by its id.
  PDesktop* d = GetMainFrame();
  if (d == nullptr) return 0;
  for (int32_t i = 0; i < 6; ++i)
    if (kBarGroups[i] == group) return d->popups[i];
  if (group == kGroupImport) return d->importMenu;
  if (group == kGroupExport) return d->exportMenu;
  LnkTmplt* t = FindMenuTemplateById(group);
  return GetMenuPopup(AsMenu(t));
}

LnkTmplt* FindMenuTemplateById(int32_t id) {
  // Menus are compared by menu id and items by command, both cut to 16 bits. The walk is in
  // post-order, so the items of a menu are tried before the menu itself.
  LnkTmplt* found = nullptr;
  ForEachMenuTemplate([&](TNode* n) {
    if (Menu* menu = AsMenu(n); menu != nullptr && menu->menuId == static_cast<uint16_t>(id)) found = menu;
    if (MenuItem* item = AsMenuItem(n); item != nullptr && item->command == static_cast<uint16_t>(id)) found = item;
    return found != nullptr;
  });
  return found;
}

void EnableCommand(int32_t command) {
  PDesktop* d = GetMainFrame();
  if (d == nullptr || d->menuBar == 0) return;
  if (command == 21 || command == 31) {
    // Import and Export open only with a current model; without one the entry keeps the grey state
    // it was given before the update.
    if (GetCurrentModel() != nullptr)
      EnableMenuItem(d->popups[0], static_cast<UINT>(FilePosition(command)), MF_BYPOSITION | MF_ENABLED);
    return;
  }
  if (command >= 2000 && command <= 2599 && d->importMenu != 0)
    EnableMenuItem(d->importMenu, static_cast<UINT>(command), MF_BYCOMMAND | MF_ENABLED);
  if (command >= 2600 && command <= 3199 && d->exportMenu != 0)
    EnableMenuItem(d->exportMenu, static_cast<UINT>(command), MF_BYCOMMAND | MF_ENABLED);
  // An item of the description is enabled by its position in its own popup, and the standard menus
  // are then left alone.
  if (MenuItem* item = FindMenuItemByCommand(command); item != nullptr) {
    if (HMENU popup = GetMenuPopup(AsMenu(item->parent)); popup != 0) {
      EnableMenuItem(popup, static_cast<UINT>(ItemPosition(item)), MF_BYPOSITION | MF_ENABLED);
      return;
    }
  }
  // A search by command also goes down into the popups that hang in the bar.
  EnableMenuItem(d->menuBar, static_cast<UINT>(command), MF_BYCOMMAND | MF_ENABLED);
  // The UI-editing menus are out of the bar outside UI-edit mode, yet their
  // entries (the window list among them) still follow the chain of command.
  for (int32_t i : {3, 4})
    if (d->popups[i] != 0) EnableMenuItem(d->popups[i], static_cast<UINT>(command), MF_BYCOMMAND | MF_ENABLED);
}

void DisableCommand(int32_t command) {
  PDesktop* d = GetMainFrame();
  if (d == nullptr || d->menuBar == 0) return;
  // Unlike enabling, greying Import and Export does not depend on a model.
  if (command == 21 || command == 31) {
    EnableMenuItem(d->popups[0], static_cast<UINT>(FilePosition(command)), MF_BYPOSITION | MF_GRAYED);
    return;
  }
  EnableMenuItem(d->menuBar, static_cast<UINT>(command), MF_BYCOMMAND | MF_GRAYED);
  for (int32_t i : {3, 4})
    if (d->popups[i] != 0) EnableMenuItem(d->popups[i], static_cast<UINT>(command), MF_BYCOMMAND | MF_GRAYED);
}

// Looks in the bar first, then in the Window and Layout popups that may be out of it, and last
// among the description's items. When none of them has the command the answer is kMenuFailed.
UINT GetCommandState(int32_t command) {
  PDesktop* d = GetMainFrame();
  if (d == nullptr || d->menuBar == 0) return 0;
  if (command == 21 || command == 31)
    return GetMenuState(d->popups[0], static_cast<UINT>(FilePosition(command)), MF_BYPOSITION);
  // The answer 0 carries no grey flag, so IsCommandEnabled takes these four commands as enabled.
  if (command >= 256 && command <= 259) return 0;
  UINT state = GetMenuState(d->menuBar, static_cast<UINT>(command), MF_BYCOMMAND);
  for (int32_t i : {3, 4})
    if (state == kMenuFailed && d->popups[i] != 0)
      state = GetMenuState(d->popups[i], static_cast<UINT>(command), MF_BYCOMMAND);
  if (state != kMenuFailed) return state;
  if (MenuItem* item = FindMenuItemByCommand(command); item != nullptr) {
    if (HMENU popup = GetMenuPopup(AsMenu(item->parent)); popup != 0)
      return GetMenuState(popup, static_cast<UINT>(ItemPosition(item)), MF_BYPOSITION);
  }
  return kMenuFailed;
}

bool IsCommandEnabled(int32_t command) {
  const UINT state = GetCommandState(command);
  // A command without any menu entry counts as not enabled.
  return state != kMenuFailed && (state & MF_GRAYED) == 0;
}

void CheckCommand(int32_t command, bool on) {
  PDesktop* d = GetMainFrame();
  if (d == nullptr || d->menuBar == 0) return;
  // Goes through the bar, so it reaches the entries of popups that hang in it at the time.
  CheckMenuItem(d->menuBar, static_cast<UINT>(command), MF_BYCOMMAND | (on ? MF_CHECKED : MF_UNCHECKED));
}

void SetCommandText(int32_t command, const char* text) {
  PDesktop* d = GetMainFrame();
  if (d == nullptr || d->menuBar == 0 || text == nullptr || text[0] == 0) return;
  // ModifyMenu replaces the state of the entry together with its text. The entry is therefore grey
  // afterwards until an update enables it again.
  ModifyMenu(d->menuBar, static_cast<UINT>(command), MF_BYCOMMAND | MF_STRING | MF_GRAYED,
             static_cast<UINT_PTR>(command), text);
}

void AppendMenuCommand(int32_t group, int32_t command, const char* text) {
  if (group == 0 || command == 0) return;
  // A new entry starts out grey, since only an update of its menu can tell whether it may act.
  if (HMENU popup = GetGroupPopup(group); popup != 0)
    AppendMenu(popup, MF_STRING | MF_GRAYED, static_cast<UINT_PTR>(command), text ? text : "");
}

void RemoveMenuCommand(int32_t group, int32_t command) {
  if (group == 0 || command == 0) return;
  if (HMENU popup = GetGroupPopup(group); popup != 0) RemoveMenu(popup, static_cast<UINT>(command), MF_BYCOMMAND);
}

namespace {
ElementMenuUpdater gElementMenuUpdater = nullptr;
}  // namespace

// Hands back the updater that was installed before, so the caller can put it back; null switches
// the extra step in UpdatePopupGroup off.
ElementMenuUpdater SetElementMenuUpdater(ElementMenuUpdater updater) {
  const ElementMenuUpdater old = gElementMenuUpdater;
  gElementMenuUpdater = updater;
  return old;
}

namespace {

// A submenu that the menu's update enables with it: one of the description's (whose
// words enable its entries with the rest). The program's own submenus (Import,
// Export) are updated when they open.
HMENU SameGroupSubmenu(HMENU popup, int32_t position) {
  const HMENU sub = GetSubMenu(popup, position);
  return sub != 0 && (GetPopupGroup(sub) == 0 || FindMenuByPopup(sub) != nullptr) ? sub : 0;
}

// Every entry of the menu and of its submenus greyed, before the update enables what
// can act now.
void GreyMenuEntries(HMENU popup) {
  const int32_t n = GetMenuItemCount(popup);
  for (int32_t i = 0; i < n; ++i) {
    // Contents are greyed before the entry that opens them. For Import and Export only the entry
    // itself is greyed, as SameGroupSubmenu gives 0 for them.
    if (HMENU sub = SameGroupSubmenu(popup, i); sub != 0) GreyMenuEntries(sub);
    const UINT state = GetMenuState(popup, static_cast<UINT>(i), MF_BYPOSITION);
    if (state == kMenuFailed || (state & (MF_SEPARATOR | MF_GRAYED))) continue;
    EnableMenuItem(popup, static_cast<UINT>(i), MF_BYPOSITION | MF_GRAYED);
  }
}

// A submenu's entry opens while one of its entries can act; true when one of the
// menu's entries can.
bool EnableUsedSubmenus(HMENU popup) {
  bool any = false;
  const int32_t n = GetMenuItemCount(popup);
  for (int32_t i = 0; i < n; ++i) {
    // The nested level is settled first, so the state read below already tells whether this
    // submenu has anything to offer.
    if (HMENU sub = SameGroupSubmenu(popup, i); sub != 0 && EnableUsedSubmenus(sub))
      EnableMenuItem(popup, static_cast<UINT>(i), MF_BYPOSITION | MF_ENABLED);
    const UINT state = GetMenuState(popup, static_cast<UINT>(i), MF_BYPOSITION);
    // The result is collected without leaving the loop, because submenus further down still need
    // their own entries enabled.
    any = any || (state != kMenuFailed && (state & (MF_SEPARATOR | MF_GRAYED)) == 0);
  }
  return any;
}

}  // namespace

// Brings one popup up to date by greying everything and then letting the responsible object enable
// what can act. That object is the bureaucrat with the focus of commands, else the element's
// document, else the application. A field inside a document view, for example, leads to the
// document's update first and the field's own additions after it.
void UpdatePopupGroup(HMENU popup, int32_t group) {
  Bureaucr* gopher = GetGopherBureaucr();
  // An interface element as the gopher: its document updates the menus when it sits
  // in a document view, else the application; then the element adds what it can do
  // (a field's cut, copy and paste).
  CObject* element = gopher == nullptr ? GetGopher() : nullptr;
  EDocumnt* document = gopher == nullptr ? GopherDocument() : nullptr;
  // A floating panel (the score) as the gopher leaves the file commands to the
  // active document, which carries them out.
  if (document == nullptr && element != nullptr &&
      (group == kGroupFile || group == kGroupImport || group == kGroupExport))
    document = GetActiveDocument();
  if (gopher == nullptr) gopher = GetApplicat();
  if ((gopher == nullptr && element == nullptr) || popup == 0 || group == 0) return;
  // This must come before the updates below, which only enable entries; without it a command that
  // was possible earlier would stay enabled.
  GreyMenuEntries(popup);
  if (document != nullptr)
    document->UpdateMenuGroup(group);
  else if (gopher != nullptr)
    gopher->UpdateMenuGroup(group);
  // Runs after the document or application, so the element adds its commands to what they have
  // enabled.
  if (element != nullptr && gElementMenuUpdater != nullptr) gElementMenuUpdater(element, group);
  // Comes last because it judges the submenus by the final state of their entries.
  EnableUsedSubmenus(popup);
}

bool IsCommandAvailable(int32_t command) {
  // While a modal panel is open only Undo, Cut, Copy and Paste are available, and the menus are
  // not consulted at all.
  if (IsModalPanelOpen()) return command == 42 || command == 45 || command == 46 || command == 47;
  HMENU popup = GetCommandPopup(command);
  if (popup == 0) return false;
  // The states in the menu date from its last update, so the popup is updated first; the question
  // therefore refreshes the whole popup, not just one entry.
  UpdatePopupGroup(popup, GetPopupGroup(popup));
  return IsCommandEnabled(command);
}

void UpdateAllMenus() {
  PDesktop* d = GetMainFrame();
  // In UI-edit mode the menus are left as they are by this function.
  if (d == nullptr || d->menuBar == 0 || GetApplicat() == nullptr || GetEditUI() != 0) return;
  const int32_t n = GetMenuItemCount(d->menuBar);
  for (int32_t i = 0; i < n; ++i) {
    HMENU popup = GetSubMenu(d->menuBar, i);
    // A popup that belongs to no group gives 0, and UpdatePopupGroup returns at once for it.
    UpdatePopupGroup(popup, GetPopupGroup(popup));
  }
}
