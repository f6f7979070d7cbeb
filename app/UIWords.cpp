/*
 * Implements general interface words for scripts: menu enabling, panels, document views, the
 * status bar and animation controls. Each native reads its arguments from the ScriptCall, acts on
 * a template, the active document or the main frame, and answers 0 when it finds nothing to act
 * on. InstallUIDescriptionWords binds these natives and those of the sibling modules by name, then
 * fills the registrar slot; RemoveUIDescriptionWords empties the slot first. The menu-enable masks
 * are the state kept here between calls.
 */
#include "app/UIWords.h"

#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

#include "anim/AutoKey.h"
#include "app/AboutWords.h"
#include "app/EDocView.h"
#include "app/EDocumnt.h"
#include "app/EWindow.h"
#include "app/ItemWords.h"
#include "app/KeyFrameWords.h"
#include "app/MainFrame.h"
#include "app/MenuWords.h"
#include "app/NetJobName.h"
#include "app/Menu.h"
#include "app/Preferences.h"
#include "app/UIHost.h"
#include "app/UIWordList.h"
#include "app/UIWordSupport.h"
#include "app/VariableWords.h"
#include "app/WndTmplt.h"
#include "core/CObject.h"
#include "core/GlobVars.h"
#include "core/Link.h"
#include "core/Notify.h"
#include "model/views/CGView.h"
#include "model/document/ModelNotes.h"
#include "platform/korvath/ObjectRegistry.h"
#include "platform/win/Win.h"
#include "script/Registration.h"

namespace {

// Commands are 16-bit numbers: another value would name a different command.
ScriptResult DoCommandWord(ScriptCall& call) {
  int32_t command = 0;
  // The range is tested on the full long before the cast: 65537 cut to 16 bits would arrive as
  // command 1.
  if (call.LongIn(0, 0, INT16_MAX, &command)) GopherCommand(static_cast<int16_t>(command));
  return ScriptLong(0);
}

// A menu is enabled by its menu id, an item by its command.
ScriptResult EnableMenuWord(ScriptCall& call) {
  CObject* t = ScriptObjectArg(call, 0);
  if (Menu* menu = AsMenu(t); menu != nullptr && menu->menuId != 0) EnableCommand(menu->menuId);
  if (MenuItem* item = AsMenuItem(t); item != nullptr && item->command != 0) EnableCommand(item->command);
  return ScriptLong(0);
}

ScriptResult CheckMenuItemWord(ScriptCall& call) {
  if (MenuItem* item = AsMenuItem(ScriptObjectArg(call, 0)); item != nullptr)
    CheckCommand(item->command, call.Long(1) != 0);
  return ScriptLong(0);
}

// Closes the window template's live windows, each asked first.
ScriptResult CloseEditorWord(ScriptCall& call) {
  if (WndTmplt* t = AsWndTmplt(ScriptObjectArg(call, 0))) CloseWindowPanels(t);
  return ScriptLong(0);
}

// ---- Menu enabling ----

uint32_t gMenuEnableMasks[kMenuEnableMaskCount] = {~0u, ~0u, ~0u, ~0u, ~0u};

// The edit menu's bits of cut, copy, paste, clear and duplicate name commands 45 to 49.
ScriptResult EnableResMenuWord(ScriptCall& call) {
  // Only the edit menu is served. The second argument must equal one of the five bits exactly:
  // paste (32) is entry 2 and gives command 47, while cut and copy combined (24) match none and
  // change nothing.
  if (call.Long(0) != kEditMenu) return ScriptLong(0);
  const int32_t bits[] = {kEditMenuCut, kEditMenuCopy, kEditMenuPaste, kEditMenuClear, kEditMenuDuplicate};
  for (int32_t i = 0; i < 5; ++i) {
    if (call.Long(1) != bits[i]) continue;
    if (call.Long(2) != 0)
      EnableCommand(45 + i);
    else
      DisableCommand(45 + i);
  }
  return ScriptLong(0);
}

ScriptResult SetMenuEnableWord(ScriptCall& call) {
  const int32_t index = call.Long(0);
  if (index < 0 || index >= kMenuEnableMaskCount) return ScriptLong(0);
  const auto bits = static_cast<uint32_t>(call.Long(1));
  // Several bits can change in one call: with all bits set, bits 24 and state 0 clear 8 and 16 and
  // leave the others, and a later call with state 1 puts them back.
  if (call.Long(2) != 0)
    gMenuEnableMasks[index] |= bits;
  else
    gMenuEnableMasks[index] &= ~bits;
  return ScriptLong(0);
}

ScriptResult ExitWord(ScriptCall&) {
  // Posts WM_QUIT with exit code 2 and returns at once; the message loop ends when it retrieves
  // that message, so the script goes on after this word.
  PostQuitMessage(2);
  return ScriptLong(0);
}

ScriptResult SelectWord(ScriptCall& call) {
  CObject* object = ScriptObjectArg(call, 0);
  // The tag is tested before the static_cast, as a script can pass the id of any registered
  // object.
  if (object != nullptr && ObjectDerivesFrom(object, MakeTag("LINK"))) static_cast<Link*>(object)->Activate();
  return ScriptLong(0);
}

// ---- Panels ----

ScriptResult PerformEditorWord(ScriptCall& call) {
  WndTmplt* t = WindowTemplateArg(call, 0);
  if (t == nullptr) return ScriptLong(0);
  if (EWindow* live = CurrentElement(t))
    live->SetHilite(1);
  else
    t->OpenAll();
  return ScriptLong(0);
}

// Beside the other panel on the side asked for, or on the opposite side when the
// first does not fit the screen; the stored bounds stay when neither fits.
ScriptResult PerformEditorWConstWord(ScriptCall& call) {
  WndTmplt* t = WindowTemplateArg(call, 0);
  if (t == nullptr) return ScriptLong(0);
  if (EWindow* live = CurrentElement(t)) {
    live->SetHilite(1);
    return ScriptLong(0);
  }
  WndTmplt* other = WindowTemplateArg(call, 1);
  const int32_t side = call.Long(2);
  // A side outside 1 to 4 or an unknown other panel skips the placement, and the panel opens with
  // the bounds and placed mark it had.
  if (other != nullptr && side >= 1 && side <= 4) {
    int32_t reference[4];
    if (EWindow* otherLive = CurrentElement(other); otherLive != nullptr && otherLive->window != 0) {
      RECT r{};
      GetWindowRect(otherLive->window, &r);
      reference[0] = r.left, reference[1] = r.top, reference[2] = r.right, reference[3] = r.bottom;
    } else {
      std::memcpy(reference, other->bounds, sizeof reference);
    }
    const int32_t* own = t->bounds;
    const int32_t width = own[2] - own[0], height = own[3] - own[1];
    bool placed = false;
    // Side 1 is left, 2 right, 3 above and 4 below; the second try flips within the pair. For a
    // panel 200 wide, side 1 and a reference from 150 to 400 across, the first try starts at -50
    // and is refused; the second runs from 400 to 600.
    for (int32_t tryNo = 0, s = side; tryNo < 2 && !placed; ++tryNo, s = (s % 2 == 1) ? s + 1 : s - 1) {
      int32_t r[4];
      if (s == 1) r[0] = reference[0] - width, r[1] = reference[1];
      if (s == 2) r[0] = reference[2], r[1] = reference[1];
      if (s == 3) r[0] = reference[0], r[1] = reference[1] - height;
      if (s == 4) r[0] = reference[0], r[1] = reference[3];
      r[2] = r[0] + width, r[3] = r[1] + height;
      if (r[1] >= 20 && r[0] >= 0 && r[2] <= GetSystemMetrics(SM_CXSCREEN) && r[3] <= GetSystemMetrics(SM_CYSCREEN)) {
        int32_t outer[4];
        ClientToFrameRect(t, r, outer);
        t->SetBounds(outer, 0, 0);
        placed = true;
      }
    }
    SetWindowPlaced(t, placed ? 1 : 0);
  }
  t->OpenAll();
  return ScriptLong(0);
}

ScriptResult ToggleEditorWord(ScriptCall& call) {
  WndTmplt* t = WindowTemplateArg(call, 0);
  if (t == nullptr) return ScriptLong(0);
  EWindow* live = CurrentElement(t);
  // Three cases: a panel without a window is opened, the active one is closed, and an inactive one
  // is raised. WM_CLOSE is posted, not sent, so the window handles it after this word has
  // returned.
  if (live == nullptr || live->window == 0)
    t->OpenAll();
  else if (GetActiveWindow() == live->window)
    PostMessage(live->window, WM_CLOSE, 0, 0);
  else
    BringWindowToTop(live->window);
  return ScriptLong(0);
}

ScriptResult GetWindowBoundsWord(ScriptCall& call) {
  WndTmplt* t = WindowTemplateArg(call, 0);
  if (t == nullptr) return ScriptLong(0);
  int32_t outer[4];
  // Both branches yield the outer frame: the live window's rectangle already is one, while the
  // stored bounds are the client area and need converting. SetTemplateBounds takes an outer frame
  // too, so a script can hand back what it got here.
  if (EWindow* live = CurrentElement(t); live != nullptr && live->window != 0) {
    RECT r{};
    GetWindowRect(live->window, &r);
    outer[0] = r.left, outer[1] = r.top, outer[2] = r.right, outer[3] = r.bottom;
  } else {
    ClientToFrameRect(t, t->bounds, outer);
  }
  call.SetLongs(1, outer, 4);
  return ScriptLong(0);
}

ScriptResult SetTemplateBoundsWord(ScriptCall& call) {
  WndTmplt* t = WindowTemplateArg(call, 0);
  int32_t outer[4];
  if (t == nullptr || !call.GetPixelRect(1, outer, true)) return ScriptLong(0);
  t->SetBounds(outer, 0, 0);
  SetTemplateDirty(t, 1);
  return ScriptLong(0);
}

ScriptResult GetScreenBoundsWord(ScriptCall& call) {
  // These metrics describe the client area of a full-screen window, so the size can be smaller
  // than the SM_CXSCREEN by SM_CYSCREEN area that PerformEditorWConst tests against.
  const int32_t r[4] = {0, 0, GetSystemMetrics(SM_CXFULLSCREEN), GetSystemMetrics(SM_CYFULLSCREEN)};
  call.SetLongs(0, r, 4);
  return ScriptLong(0);
}

// ---- Document views and bars ----

ScriptResult CurDocViewsWord(ScriptCall&) {
  EDocumnt* document = GetActiveDocument();
  return ScriptLong(document != nullptr ? DocViewCount(document) : 0);
}

ScriptResult MakeDocViewActiveWord(ScriptCall& call) {
  EDocumnt* document = GetActiveDocument();
  const int32_t number = call.Long(0);
  if (document == nullptr || number < 1) return ScriptLong(0);
  // Views count from 1 in document order; a number beyond the last view ends the loop with nothing
  // activated.
  int32_t n = 1;
  for (EDocView* view = FirstDocView(document); view != nullptr; view = NextDocView(document, view), ++n)
    if (n == number) {
      ActivateDocView(view);
      break;
    }
  return ScriptLong(0);
}

// Four views for the four-view layout: surplus views close from the first on,
// missing ones open; views opened here close again when an error stops the run.
ScriptResult OpenFourWindowsWord(ScriptCall&) {
  SetViewsFrozen(1);
  EDocumnt* document = GetActiveDocument();
  if (document == nullptr) return ScriptLong(0);
  while (DocViewCount(document) > 4) {
    const int16_t before = DocViewCount(document);
    CloseDocView(FirstDocView(document));
    if (DocViewCount(document) == before) break;  // a view that refuses to close
  }
  std::vector<ObjectId> opened;
  // An error already pending on entry keeps this loop from opening anything and makes the word
  // answer 1.
  while (DocViewCount(document) < 4 && GetErrorFlag() == 0) {
    EDocView* view = DocOpenView(document, nullptr);
    if (view == nullptr) break;
    // Ids are kept instead of pointers, so a view that is gone by the time of the clean-up is
    // skipped.
    opened.push_back(RegisterObject(view));
  }
  if (GetErrorFlag() == 0) return ScriptLong(0);
  for (ObjectId id : opened)
    if (ValidObjectId(id)) CloseDocView(static_cast<EDocView*>(ObjectFromId(id)));
  return ScriptLong(1);
}

ScriptResult SetDirtyWord(ScriptCall&) {
  if (EDocumnt* document = GetActiveDocument()) DocSetDirty(document, 1);
  return ScriptLong(0);
}

ScriptResult NothingWord(ScriptCall&) { return ScriptLong(0); }

ScriptResult ToggleStatusBarWord(ScriptCall&) {
  if (GetMainFrame() != nullptr) ShowStatusBar(!IsStatusBarShown());
  return ScriptLong(0);
}
ScriptResult IsStatusBarVisibleWord(ScriptCall&) {
  return ScriptLong(GetMainFrame() != nullptr && IsStatusBarShown() ? 1 : 0);
}

// On: the current time is applied again in full and keys are recorded from now on.
ScriptResult SetAutoKeyFramingWord(ScriptCall& call) {
  if (call.Long(0) != 0)
    ForceTimeRefresh();
  else
    AutoKeyOff();
  return ScriptLong(0);
}

ScriptResult SetPlayButtonStateWord(ScriptCall& call) {
  SetAnimPlaying(call.Long(0));
  return ScriptLong(0);
}
ScriptResult GetPlayButtonStateWord(ScriptCall&) { return ScriptLong(GetAnimPlaying()); }

// Time fields follow the document's current time through "TimeNote".
ScriptResult UpdateTimeControlsWord(ScriptCall&) {
  Notify* notify = CurrentNotify();
  const int16_t note = GetModelNoteIndexes().timeNote;
  // The entry must exist and be typed REAL before it is written as a double. The time is stored
  // before the notification, so that receivers read the new value.
  if (auto* time = static_cast<double*>(GetNoteData(notify, note)); time != nullptr && GetNoteType(notify, note) == MakeTag("REAL")) {
    *time = GetDocCurrentTime();
    NotifyNote(notify, note);
  }
  return ScriptLong(0);
}

// Binding goes by name, so each name has to match its word in UIWordSlots. Installing and removing
// both use this table, which keeps the bound and unbound sets the same.
const ScriptNativeBinding kWords[] = {
    {"EnableMenu", EnableMenuWord},
    {"EnableResMenu", EnableResMenuWord},
    {"SetMenuEnable", SetMenuEnableWord},
    {"CheckMenuItem", CheckMenuItemWord},
    {"DoCommand", DoCommandWord},
    {"Exit", ExitWord},
    {"Select", SelectWord},
    {"PerformEditor", PerformEditorWord},
    {"PerformEditorWConst", PerformEditorWConstWord},
    {"CloseEditor", CloseEditorWord},
    {"ToggleEditor", ToggleEditorWord},
    {"GetWindowBounds", GetWindowBoundsWord},
    {"SetTemplateBounds", SetTemplateBoundsWord},
    {"GetScreenBounds", GetScreenBoundsWord},
    {"CurDocViews", CurDocViewsWord},
    {"MakeDocViewActive", MakeDocViewActiveWord},
    {"OpenFourWindows", OpenFourWindowsWord},
    {"SetDirty", SetDirtyWord},
    {"SetDefaultFileType", NothingWord},
    {"ToggleStatusBar", ToggleStatusBarWord},
    {"IsStatusBarVisible", IsStatusBarVisibleWord},
    {"DeleteKeyFrame", NothingWord},
    {"SetPlayButtonState", SetPlayButtonStateWord},
    {"GetPlayButtonState", GetPlayButtonStateWord},
    {"SetAutoKeyFraming", SetAutoKeyFramingWord},
    {"UpdateTimeControls", UpdateTimeControlsWord},
};

}  // namespace

bool IsMenuEnableBit(int32_t index, uint32_t bits) {
  // One matching bit is enough: with 8 cleared and 16 set, asking for 24 answers true. Asking for
  // no bits answers false.
  return index >= 0 && index < kMenuEnableMaskCount && (gMenuEnableMasks[index] & bits) != 0;
}

void ResetMenuEnableMasks() {
  for (uint32_t& mask : gMenuEnableMasks) mask = ~0u;
}

void InstallUIDescriptionWords() {
  // Masks and menu word state start afresh at each install, so no mask a script changed before a
  // removal carries over.
  ResetMenuEnableMasks();
  ResetMenuWordState();
  BindScriptNatives(kWords, static_cast<int32_t>(std::size(kWords)));
  BindItemWords();
  BindVariableWords();
  BindPreferenceWords();
  BindAboutWords();
  BindDocumentWords();
  BindMenuWords();
  BindJobNameWords();
  BindKeyFrameWords();
  SetScriptRegistrar(kRegistrarUserInterface, RegisterUIWords);
}

void RemoveUIDescriptionWords() {
  // Emptied before the natives go, so the slot does not offer words whose natives are already
  // unbound.
  SetScriptRegistrar(kRegistrarUserInterface, nullptr);
  UnbindMenuWords();
  UnbindJobNameWords();
  UnbindKeyFrameWords();
  UnbindDocumentWords();
  UnbindPreferenceWords();
  UnbindAboutWords();
  UnbindVariableWords();
  UnbindItemWords();
  UnbindScriptNatives(kWords, static_cast<int32_t>(std::size(kWords)));
}
