// The application header, the window header and the prompt header.

#include "app/AppHdr.h"

#include <cstring>

#include "app/Menu.h"
#include "app/UIHost.h"
#include "app/WndTmplt.h"
#include "core/GlobVars.h"
#include "core/ObjectFactory.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Stream.h"
#include "platform/korvath/Text.h"
#include "platform/win/Win.h"
#include "script/Intrprt.h"
#include "script/ScriptSpaceRecord.h"

// Keeps the root of the template tree: its defaults, its stream form, its script handlers and its
// links to the special children. Read restores a header, LoadScript looks up the handler words
// unless they came frozen from the stream, and BindChildren caches the children by tag and then
// fits the windows to the desktop. The cached pointers go stale when children change, so
// BindChildren has to run again after that. These names are indexed by AppEvent, and the same
// order is used for `eventWords` in memory and in the stream.
const char* const kAppEventNames[kAppEventCount] = {"Init", "Dispose", "UpdateMenu", "About", "Idle", "Pref"};

namespace {

int16_t gLastMenuGroup = 0;

// Resolution, font name and size are written for older readers and ignored.
constexpr int16_t kLogicalResolution = 72;
constexpr const char* kFontName = "Helv";
constexpr int16_t kFontSize = 8;

// Prefers the host's desktop area; without a host, or when it reports failure, the size of the
// whole primary screen is used.
void CurrentScreen(int32_t* right, int32_t* bottom) {
  const UIHostOps* host = GetUIHostOps();
  if (host && host->desktopClientSize && host->desktopClientSize(right, bottom)) return;
  *right = GetSystemMetrics(SM_CXSCREEN);
  *bottom = GetSystemMetrics(SM_CYSCREEN);
}

// The fallback is copied without a length check, so it must fit in kLinkNameSize with its zero.
void NameFromString(LnkTmplt* t, int32_t id, const char* fallback) {
  char name[kLinkNameSize] = "";
  if (UtlLoadString(id, name, sizeof name) == 0) std::strcpy(name, fallback);
  SetInterpName(t, name);
}

}  // namespace

TypeTag AppHdr::GetTag() const { return kTagAppHdr; }

void AppHdr::Init() {
  InitTemplateLink(this, nullptr);
  NameFromString(this, kAppNameStringId, "Zentora");
  scripted = 1;
  scriptSpaceSize = kAppCodeSize;
  reserveSize = kAppCodeSize;
  menuBar = promptHeader = imageHeader = windowHeader = nullptr;
  dataDictionary = nullptr;
  // Zero means no layout size is known yet; Write then stores the current screen's size instead.
  screenWidth = screenHeight = 0;
  std::memset(eventWords, 0, sizeof eventWords);
}

CObject* AppHdr::Clone() const {
  AppHdr* copy = CloneLinkAs(*this);
  if (!copy) return nullptr;
  // The copied pointers would still refer to the source's children; BindChildren on the copy finds
  // its own.
  copy->menuBar = copy->promptHeader = copy->imageHeader = copy->windowHeader = nullptr;
  copy->dataDictionary = nullptr;
  return copy;
}

// The order of the fields must stay in step with Read. A result of 1 means failure and 0 success.
int32_t AppHdr::Write(int32_t) {
  int32_t sizes[2] = {scriptSpaceSize, reserveSize};
  if (WriteLongs(sizes, 2) || WriteInterpName()) return 1;
  int16_t width = screenWidth, height = screenHeight;
  if (width <= 0 || height <= 0) {
    int32_t right = 0, bottom = 0;
    CurrentScreen(&right, &bottom);
    width = static_cast<int16_t>(right);
    height = static_cast<int16_t>(bottom);
  }
  int16_t shorts[3] = {kLogicalResolution, width, height};
  if (WriteShorts(shorts, 3) || WriteString(kFontName)) return 1;
  int16_t fontSize = kFontSize;
  int32_t frozen = freezeCount;
  if (WriteShorts(&fontSize, 1) || WriteLongs(&frozen, 1)) return 1;
  // A frozen header carries its compiled code: first the handler words, then the code space they
  // belong to.
  if (freezeCount != 0) {
    int32_t words[kAppEventCount];
    for (int32_t i = 0; i < kAppEventCount; ++i) words[i] = static_cast<int32_t>(eventWords[i]);
    if (WriteLongs(words, kAppEventCount) || IntrprtSpaceWrite(codeSpace, 0)) return 1;
  }
  return 0;
}

// Sizes, screen and code space go through locals and reach the members after the stream has proved
// good; the name and, in a frozen header, the handler words are set earlier.
int32_t AppHdr::Read(int32_t) {
  int32_t sizes[2] = {};
  int16_t shorts[3] = {};
  char font[256] = "";
  int16_t fontSize = 0;
  int32_t frozen = 0;
  if (ReadLongs(sizes, 2) || ReadInterpName() || ReadShorts(shorts, 3) || ReadString(font, sizeof font) ||
      ReadShorts(&fontSize, 1) || ReadLongs(&frozen, 1))
    return 1;
  // Code space 2 is used when the stream brings no frozen space of its own.
  int16_t space = 2;
  // The count is stored as 32 bits but kept as 16, so the test uses the narrowed value that
  // `freezeCount` will get.
  if (static_cast<int16_t>(frozen) != 0) {
    int32_t words[kAppEventCount] = {};
    if (ReadLongs(words, kAppEventCount)) return 1;
    space = static_cast<int16_t>(IntrprtSpaceRead());
    // Space 1 is selected again before the check, so a failed read also leaves it current.
    IntrprtSpaceSelect(1);
    if (space == 0) return 1;
    for (int32_t i = 0; i < kAppEventCount; ++i) eventWords[i] = static_cast<uint32_t>(words[i]);
  }
  if (ErrGet(kErrStreamIO)) {
    // The header does not own the loaded space yet, so it is freed here; spaces 1 and 2 are left
    // alone.
    if (space > 2) IntrprtSpaceFree(space);
    return 1;
  }
  codeSpace = space;
  freezeCount = static_cast<int16_t>(frozen);
  scriptSpaceSize = sizes[0] > 0 ? sizes[0] : kAppCodeSize;
  reserveSize = sizes[1] > 0 ? sizes[1] : kAppCodeSize;
  screenWidth = shorts[1];
  screenHeight = shorts[2];
  // Height goes in the high half and width in the low half: 1024 by 768 gives 0x03000400. The
  // 16-bit casts keep a negative width from spilling into the height.
  if (int32_t input = GetInputStream(); input >= 0)
    SetStreamAttribute(input, kStreamAttrScreen,
                       static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint16_t>(screenHeight)) << 16) |
                                            static_cast<uint16_t>(screenWidth)));
  return 0;
}

void AppHdr::Remove() { MessageBeep(MB_OK); }

void AppHdr::LoadScript() {
  // A frozen header already has its words from Read, and looking them up again would replace them.
  if (freezeCount != 0) return;
  LnkTmplt::LoadScript();
  for (int32_t i = 0; i < kAppEventCount; ++i) eventWords[i] = FindHandlerWord(this, kAppEventNames[i]);
  IntrprtSpaceSelect(1);
}

// Pointers are cleared first, so a child that has gone leaves null. If two children share a tag,
// the later one wins.
void AppHdr::BindChildren() {
  menuBar = promptHeader = imageHeader = windowHeader = nullptr;
  dataDictionary = nullptr;
  for (TNode* c = firstChild; IsNodeLink(c); c = c->next) {
    const TypeTag tag = c->GetTag();
    if (tag == MakeTag("DDEN"))
      dataDictionary = static_cast<Link*>(c);
    else if (tag == kTagImageHdr)
      imageHeader = static_cast<LnkTmplt*>(c);
    else if (tag == kTagMenuBar)
      menuBar = static_cast<LnkTmplt*>(c);
    else if (tag == kTagPrmptHdr)
      promptHeader = static_cast<LnkTmplt*>(c);
    else if (tag == kTagWndHdr)
      windowHeader = static_cast<LnkTmplt*>(c);
  }
  FitWindowsToScreen(this);
}

// ---- Window header and prompt header ------------------------------------------------------

TypeTag WndHdr::GetTag() const { return kTagWndHdr; }
void WndHdr::Init() {
  InitTemplateLink(this, nullptr);
  NameFromString(this, kWndHdrNameStringId, "Windows");
}
CObject* WndHdr::Clone() const { return CloneLinkAs(*this); }
// A new child is compiled before it is opened; when the base class makes none, null is returned.
Link* WndHdr::NewChild(TypeTag type, int32_t position) {
  Link* child = LnkTmplt::NewChild(type, position);
  if (child) {
    CompileTemplateTree(child);
    if (auto* t = dynamic_cast<LnkTmplt*>(child)) t->OpenAll();
  }
  return child;
}
Link* WndHdr::Paste() {
  Link* made = LnkTmplt::Paste();
  if (auto* t = dynamic_cast<LnkTmplt*>(made)) t->OpenAll();
  return made;
}
void WndHdr::DeclareInterpName() {}
void WndHdr::AssignInterpName() {}
void WndHdr::LoadScript() {}

TypeTag PrmptHdr::GetTag() const { return kTagPrmptHdr; }
void PrmptHdr::Init() {
  InitTemplateLink(this, nullptr);
  NameFromString(this, kPrmptHdrNameStringId, "Prompts");
}
CObject* PrmptHdr::Clone() const { return CloneLinkAs(*this); }
// Write and Read both leave the stream untouched and report success, so they stay in step with
// each other.
int32_t PrmptHdr::Write(int32_t) { return 0; }
int32_t PrmptHdr::Read(int32_t) { return 0; }
void PrmptHdr::DeclareInterpName() {}
void PrmptHdr::AssignInterpName() {}
void PrmptHdr::LoadScript() {}

// ---- Functions --------------------------------------------------------------------------

CObject* NewAppHdr() { return CObject::New<AppHdr>(); }
CObject* NewWndHdr() { return CObject::New<WndHdr>(); }
CObject* NewPrmptHdr() { return CObject::New<PrmptHdr>(); }
// The tag decides the cast, and null gives null, so callers can pass a lookup's result straight
// in.
AppHdr* AsAppHdr(CObject* o) { return o && o->GetTag() == kTagAppHdr ? static_cast<AppHdr*>(o) : nullptr; }
MenuBar* GetMenuBar(AppHdr* h) { return h && h->menuBar ? AsMenuBar(h->menuBar) : nullptr; }
LnkTmplt* GetWindowHeader(AppHdr* h) { return h ? h->windowHeader : nullptr; }
uint32_t GetAppEventWord(const AppHdr* h, AppEvent e) {
  return h && e >= 0 && e < kAppEventCount ? h->eventWords[e] : 0;
}

void RunAppWord(AppHdr* h, AppEvent e) {
  if (h) RunItemHandler(h, h->eventWords[e]);
}

// The group is stored before the handler runs, so the script can ask for it through
// GetLastMenuGroup.
void RunUpdateMenuWord(AppHdr* h, int16_t group) {
  gLastMenuGroup = group;
  RunAppWord(h, kAppUpdateMenu);
}
int16_t GetLastMenuGroup() { return gLastMenuGroup; }

// The new size is recorded before the windows are moved, even with no window header, so a second
// call on the same desktop returns early and does not shift them twice.
void FitWindowsToScreen(AppHdr* h) {
  int32_t right = 0, bottom = 0;
  CurrentScreen(&right, &bottom);
  if (right == h->screenWidth && bottom == h->screenHeight) return;
  const int32_t oldScreen[4] = {0, 0, h->screenWidth, h->screenHeight};
  const int32_t newScreen[4] = {0, 0, right, bottom};
  h->screenWidth = static_cast<int16_t>(right);
  h->screenHeight = static_cast<int16_t>(bottom);
  if (!h->windowHeader) return;
  for (TNode* c = h->windowHeader->firstChild; IsNodeLink(c); c = c->next) {
    WndTmplt* t = AsWndTmplt(c);
    // Fitting stops at the first child that is not a window template; later siblings keep their
    // places.
    if (!t) break;
    FitWindowToScreen(t, oldScreen, newScreen);
  }
}

bool CloseDocViewWindows(AppHdr* h) {
  // In UI-edit mode nothing is closed, and the result still lets the caller go on.
  if (GetEditUI() || !h || !h->windowHeader) return true;
  for (TNode* c = h->windowHeader->firstChild; IsNodeLink(c); c = c->next) {
    WndTmplt* t = AsWndTmplt(c);
    // A refusal ends the loop at once; windows closed before it stay closed.
    if (t && t->kind == kWindowDocView && !CloseWindowPanels(t)) return false;
  }
  return true;
}

void CloseOtherWindows(AppHdr* h) {
  if (GetEditUI() || !h || !h->windowHeader) return;
  for (TNode* c = h->windowHeader->firstChild; IsNodeLink(c); c = c->next) {
    WndTmplt* t = AsWndTmplt(c);
    // Unlike CloseDocViewWindows, a refusal here is ignored and the loop goes on.
    if (t && t->kind != kWindowDocView) CloseWindowPanels(t);
  }
}

WndTmplt* NewWindowTemplate(AppHdr* h) {
  if (!h) return nullptr;
  if (!h->windowHeader) {
    CObject* made = CreateByTag(kTagWndHdr);
    auto* holder = dynamic_cast<Link*>(made);
    if (!holder) {
      // An object that is not a Link cannot be attached, so it is deleted here rather than leaked.
      if (made) made->Delete();
      return nullptr;
    }
    holder->Attach(h, 1);
    // Attaching alone does not set `windowHeader`; this call finds the new holder, which the next
    // step dereferences.
    h->BindChildren();
  }
  WndTmplt* t = AsWndTmplt(h->windowHeader->NewChild(kTagWndTmplt, kAttachLast));
  if (t) t->Activate();
  return t;
}

void ResetAppHdrState() { gLastMenuGroup = 0; }
