#pragma once
// Window templates: one panel of the interface (modal, modeless, child panel in the
// workspace, document view) with its client bounds, anchors, frame flags and the
// script words of its events, each the event name followed by the template's
// interpreter name (OnLayers). Their children are items.

#include <cstdint>

#include "core/LnkTmplt.h"

class EWindow;

inline constexpr TypeTag kTagWndTmplt = MakeTag("WINT");
inline constexpr int32_t kWindowEventCount = 21;
inline constexpr int32_t kWindowCodeSize = 4000;
inline constexpr int32_t kFirstWindowNumber = 5000;
inline constexpr int32_t kWindowNameStringId = 63;
inline constexpr int32_t kWindowCaptionStringId = 65;
inline constexpr int16_t kTextWindowBounds = 67;

enum WindowKind : int32_t { kWindowModal = 0, kWindowModeless = 1, kWindowChild = 2, kWindowDocView = 3 };

enum WindowEvent : int32_t {
  kWinOpen = 0, kWinSave, kWinOn, kWinOff, kWinInit, kWinDispose, kWinWrite, kWinRead, kWinCopy, kWinPaste,
  kWinClear, kWinDup, kWinSelectAll, kWinEdit, kWinNew, kWinUpdateMenu, kWinPrint, kWinDoChore, kWinTimer,
  kWinPage, kWinNote
};
extern const char* const kWindowEventNames[kWindowEventCount];

class WndTmplt : public LnkTmplt {
 public:
  TypeTag GetTag() const override;
  void Init() override;
  void Delete() override;
  CObject* Clone() const override;
  int32_t Write(int32_t mode) override;
  int32_t Read(int32_t mode) override;
  void Activate() override;
  void Deactivate() override;
  void Detach(TNode** oldParent, int32_t* index) override;
  Link* NewChild(TypeTag type, int32_t position) override;
  Link* Paste() override;
  void Remove() override;
  void NoteChanged(int16_t subscription) override;
  void MakeDefaultInterpName(char* buffer) override;
  void GetSizeLimits(int16_t* minWidth, int16_t* minHeight, int16_t* maxWidth, int16_t* maxHeight) override;
  void GetBounds(int32_t* bounds) override;
  // The rectangle is the window's outer rectangle.
  void SetBounds(const int32_t* outer, int32_t undoable, int32_t apply) override;
  CObject* GetFirstInstance() override;
  void MoveInstanceFirst(CObject* instance) override;
  void LoadScript() override;
  void Open() override;
  void Close() override;
  void Reopen() override;
  void OpenAll() override;
  void EditKey(int32_t code) override;
  int32_t DoCommand(int32_t command) override;
  // The template's settings dialog of UI-edit mode.
  void Edit() override;
  void RemoveInstance(CObject* instance) override;

  EWindow* liveWindows = nullptr;
  int32_t kind = kWindowModeless;
  int32_t bounds[4] = {100, 100, 250, 250};
  int32_t anchors[4] = {};  // left, top, right, bottom
  int32_t spare[4] = {};    // left, top, right, bottom
  int32_t shown = 1;
  int32_t sysMenu = 1;
  int32_t floating = 0;
  int32_t sizable = 0;
  int32_t minMax = 0;
  int32_t placed = 0;
  uint16_t windowNumber = 0;
  int32_t subscription = -1;
  uint32_t eventWords[kWindowEventCount] = {};
};
CObject* NewWndTmplt();

WndTmplt* AsWndTmplt(CObject* object);
int32_t GetWindowKind(const WndTmplt* tmplt);
uint32_t GetWindowEventWord(const WndTmplt* tmplt, WindowEvent event);
int32_t IsWindowShown(const WndTmplt* tmplt);
int32_t SwapWindowShown(WndTmplt* tmplt, int32_t shown);
int32_t WintHasSysMenu(const WndTmplt* tmplt);
int32_t IsWindowFloating(const WndTmplt* tmplt);
int32_t WintIsSizable(const WndTmplt* tmplt);
int32_t HasMinMaxBoxes(const WndTmplt* tmplt);
int32_t IsWindowPlaced(const WndTmplt* tmplt);
void SetWindowPlaced(WndTmplt* tmplt, int32_t placed);
uint16_t GetWindowNumber(const WndTmplt* tmplt);
EWindow* WintFirstInstance(const WndTmplt* tmplt);
WndTmplt* GetSelectedWindowTemplate();

// Client bounds to the outer window rectangle and back (left, top, right, bottom).
void ClientToFrameRect(const WndTmplt* tmplt, const int32_t* client, int32_t* frame);
void FrameToClientRect(const WndTmplt* tmplt, const int32_t* frame, int32_t* client);
// The panel's Return: clicks its default button (script word DoDialogReturn).
void PushDefaultButton(WndTmplt* tmplt);
// Asks every live window to close; false at the first that refuses.
bool CloseWindowPanels(WndTmplt* tmplt);
void FitWindowToScreen(WndTmplt* tmplt, const int32_t* oldScreen, const int32_t* newScreen);
void SetWindowBoundsAdjusting(WndTmplt* tmplt, const int32_t* oldBounds, const int32_t* newBounds);
void ScaleWindowSize(WndTmplt* tmplt, int32_t xDivisor, int32_t yDivisor, int32_t xMultiplier, int32_t yMultiplier);
int32_t IsScalableWindowTemplate(const WndTmplt* tmplt);
void ResetWindowTemplateState();

// The template's variable binding: HookUpWindow subscribes it to the LONG variable of
// the name when it has no subscription yet; the Additional forms subscribe without
// keeping the subscription (the As form answers it, -1 when none); the As forms take
// the type, and do nothing for NULL; UnHookWindow removes the kept subscription.
void HookUpWindow(WndTmplt* tmplt, const char* name);
void HookUpWindowAdditional(WndTmplt* tmplt, const char* name);
void HookUpWindowAs(WndTmplt* tmplt, const char* name, TypeTag type);
int16_t HookUpWindowAsAdditional(WndTmplt* tmplt, const char* name, TypeTag type);
void UnHookWindow(WndTmplt* tmplt);

// The builder of document views (the documents install it): a new view of the
// active document for the template, or null when there is none.
using DocViewMaker = EWindow* (*)(WndTmplt* tmplt, EWindow* previous, const int32_t* frame);
void SetDocViewMaker(DocViewMaker maker);
