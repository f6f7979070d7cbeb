#pragma once
// The application header: the root of a user-interface description and of the
// running program's templates. It carries the application's own words (Init,
// Dispose, UpdateMenu, About, Idle, Pref + its name), the screen size the window
// templates were laid out for, and finds its children: menu bar, prompt header,
// image header, window header and data dictionary.

#include <cstdint>

#include "core/LnkTmplt.h"

class MenuBar;
class WndTmplt;

inline constexpr TypeTag kTagAppHdr = MakeTag("APPL");
inline constexpr TypeTag kTagWndHdr = MakeTag("WINH");
inline constexpr TypeTag kTagPrmptHdr = MakeTag("PRTT");
inline constexpr int32_t kAppCodeSize = 166000;
inline constexpr int32_t kAppEventCount = 6;
inline constexpr int32_t kAppNameStringId = 35;
inline constexpr int32_t kWndHdrNameStringId = 44;
inline constexpr int32_t kPrmptHdrNameStringId = 42;

enum AppEvent : int32_t { kAppInit = 0, kAppDispose, kAppUpdateMenu, kAppAbout, kAppIdle, kAppPref };
extern const char* const kAppEventNames[kAppEventCount];

class AppHdr : public LnkTmplt {
 public:
  TypeTag GetTag() const override;
  void Init() override;
  CObject* Clone() const override;
  int32_t Write(int32_t mode) override;
  int32_t Read(int32_t mode) override;
  // The header cannot be removed: a beep.
  void Remove() override;
  // The application dialog: script name and code size.
  void Edit() override;
  void LoadScript() override;
  void BindChildren() override;

  int32_t reserveSize = kAppCodeSize;
  LnkTmplt* menuBar = nullptr;
  LnkTmplt* promptHeader = nullptr;
  LnkTmplt* imageHeader = nullptr;
  LnkTmplt* windowHeader = nullptr;
  Link* dataDictionary = nullptr;
  int16_t screenWidth = 0;
  int16_t screenHeight = 0;
  uint32_t eventWords[kAppEventCount] = {};
};

// The holder of the window templates.
class WndHdr : public LnkTmplt {
 public:
  TypeTag GetTag() const override;
  void Init() override;
  CObject* Clone() const override;
  Link* NewChild(TypeTag type, int32_t position) override;
  Link* Paste() override;
  void DeclareInterpName() override;
  void AssignInterpName() override;
  void LoadScript() override;
};

// The holder of the prompts.
class PrmptHdr : public LnkTmplt {
 public:
  TypeTag GetTag() const override;
  void Init() override;
  CObject* Clone() const override;
  int32_t Write(int32_t mode) override;
  int32_t Read(int32_t mode) override;
  void DeclareInterpName() override;
  void AssignInterpName() override;
  void LoadScript() override;
};

CObject* NewAppHdr();
CObject* NewWndHdr();
CObject* NewPrmptHdr();
AppHdr* AsAppHdr(CObject* object);
MenuBar* GetMenuBar(AppHdr* header);
LnkTmplt* GetWindowHeader(AppHdr* header);
uint32_t GetAppEventWord(const AppHdr* header, AppEvent event);
// Runs the header's words (the header is the current item).
void RunAppWord(AppHdr* header, AppEvent event);
void RunUpdateMenuWord(AppHdr* header, int16_t group);
int16_t GetLastMenuGroup();
// Moves and stretches the window templates by their anchors when the desktop's
// size differs from the one the description was laid out for.
void FitWindowsToScreen(AppHdr* header);
// Quit: closes the document views (stops at the first refusal); true when all closed.
bool CloseDocViewWindows(AppHdr* header);
void CloseOtherWindows(AppHdr* header);
// A new window template as the last child of the window header (made first when
// missing), activated: the application's command 63 in UI-edit mode.
WndTmplt* NewWindowTemplate(AppHdr* header);
void ResetAppHdrState();
