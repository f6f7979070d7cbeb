/*
 * Edits the values of menu, menu item, window, item and application header templates in five
 * dialogs. Each Edit function fills the one shared gDialog through Prepare, and Open then shows
 * the panel with its message procedure and completion. The procedure collects input in gDialog and
 * closes with the changed flag as result. The completion copies gDialog into the template when
 * that result is nonzero, and clears gDialog and gOpen either way. Because the five share this
 * state, one dialog can be open at a time, and gOpen must be tested before Prepare wipes the copy.
 */
#include "app/TemplateDialogs.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/AppHdr.h"
#include "app/Item.h"
#include "app/Menu.h"
#include "app/ObjectBrowser.h"
#include "app/PanelStack.h"
#include "app/WndTmplt.h"
#include "core/GlobVars.h"
#include "core/LanguageName.h"
#include "core/LnkTmplt.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/Text.h"
#include "platform/tavo/ResourceLibrary.h"
#include "platform/win/ControlDefs.h"
#include "platform/win/Dialog.h"
#include "platform/win/Win.h"
#include "script/ScriptFile.h"

namespace {

constexpr int32_t kBadNumberStringId = 8;
constexpr int16_t kMenuUndoText = 51;
constexpr int16_t kMenuItemUndoText = 52;
constexpr int16_t kWindowUndoText = 66;
// Window kind k is labelled by string 496 + k, so the four kinds use 496 to 499. The strings must
// stay in kind order, because the selected list position is stored as the kind.
constexpr int32_t kFirstKindStringId = 496;
constexpr int16_t kItemUndoText = 66;
constexpr int16_t kAppUndoText = 53;
// Item kind k is labelled by string 448 + k, for k below kItemKindCount, again in kind order.
constexpr int32_t kFirstItemKindStringId = 448;
constexpr int32_t kNameLimit = 32;
// ItemText adds one byte for the NUL, so its buffer is 256 bytes.
constexpr int32_t kTextLimit = 255;

// "Edit Script": the editor on the template's script file; when it cannot be
// started the user is told which command failed and how to name another.
void EditTemplateScript(HWND dialog, LnkTmplt* t) {
  // The script file is found through the template's stored name, so a template without one has
  // nothing to open. A name typed in the dialog but not yet stored plays no part.
  if (t == nullptr || t->interpName == nullptr) return;
  if (EditScriptFile(t->interpName)) return;
  const std::string text = "The editor could not be started with \"" + EditorCommand() + "\" for " +
                           ScriptFilePathOf(t->interpName) +
                           ".\nSet VISUAL or EDITOR to your editor, or EditorCmd in the profile.";
  MessageBox(dialog, text.c_str(), "Edit Script", MB_OK | MB_ICONEXCLAMATION);
}

// The dialog open now: which template, and the copy of its values.
struct TemplateDialog {
  // The completions fetch the template from here again and test it for null before they write to
  // it.
  KeptObject<LnkTmplt> tmplt;
  HWND window = 0;
  // Becomes the dialog's result on OK. With 0 the completion stores nothing, just as after Cancel.
  int32_t changed = 0;
  // The number field is parsed on OK only when this is set. An untouched number goes back as it
  // was loaded, even one outside the accepted range: a code size of 70000 stays 70000 until
  // somebody types in the field.
  int32_t numberTouched = 0;  // menus: number; windows: code size
  int32_t boundsTouched = 0;
  std::string name;
  std::string caption;
  std::string status;
  int32_t number = 0;
  // Menu items.
  int32_t separator = 0;
  uint8_t key = 0;
  int32_t shift = 0, ctrl = 0, alt = 0, both = 0;
  std::vector<VirtKeyEntry> keys;
  // Window templates.
  int32_t kind = 0;
  int32_t bounds[4] = {};
  int32_t anchors[4] = {};
  int32_t sysMenu = 0, sizable = 0, minMax = 0, shown = 0, floating = 0;
  // Items.
  int32_t defaultButton = 0, cancelButton = 0, fontChoice = 0, showsTitle = 0;
  std::string help;
  std::string text;
  std::string dictKey[2];
};
// Valid for the open dialog only: Prepare resets it before filling, and the completion resets it
// after storing.
TemplateDialog gDialog;
// True from Open until the completion has run. While it is true no Prepare may run, as it would
// wipe the copy being edited.
bool gOpen = false;

std::string ItemText(HWND dialog, int32_t control) {
  char text[kTextLimit + 1] = "";
  GetDlgItemText(dialog, control, text, sizeof text);
  return text;
}

void Limit(HWND dialog, int32_t control, int32_t characters) {
  SendDlgItemMessage(dialog, control, EM_LIMITTEXT, static_cast<WPARAM>(characters), 0);
}

void SetCheck(HWND dialog, int32_t control, int32_t on) { CheckDlgButton(dialog, control, on != 0 ? 1 : 0); }

// A check box toggles its flag and marks the copy changed.
void Toggle(HWND dialog, int32_t control, int32_t* flag) {
  *flag = *flag != 0 ? 0 : 1;
  // Setting the button from the flag keeps the two in step whether or not the control flips itself
  // when clicked.
  SetCheck(dialog, control, *flag);
  gDialog.changed = 1;
}

std::string CurrentText(const LanguageName& name) {
  const char* text = GetLangNameTextPtr(name);
  // A std::string cannot be built from a null pointer, so a missing text becomes an empty one.
  return text != nullptr ? text : "";
}

// A tab of a menu caption is edited as the two characters "\t".
std::string TabsShown(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\t') {
      out += "\\t";
    } else {
      out += c;
    }
  }
  return out;
}
std::string TabsTaken(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // The i + 1 test keeps a backslash at the very end from being paired with a character that is
    // not there. Such a backslash, and one before any character other than 't', is copied as it
    // stands.
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 't') {
      out += '\t';
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The result reaches the completion that was given to PanelOpen; 0 tells it to store nothing.
void Finish(HWND dialog, int32_t result) { PanelClose(dialog, result); }

// What every completion does after storing: the description is changed and the
// browser shows the new names.
void Stored() {
  if (CObject* root = GetTemplate(); root != nullptr) SetTemplateDirty(root, 1);
  RefreshBrowser(0);
}

// ---- Menus ------------------------------------------------------------------------------

LRESULT MenuTemplateProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      gDialog.window = dialog;
      Limit(dialog, 600, kTextLimit);
      Limit(dialog, 601, kNameLimit);
      // Six characters leave room for more than 65535, so an entry such as 99999 can be typed;
      // GetDialogInt refuses it on OK.
      Limit(dialog, 602, 6);
      SetDlgItemText(dialog, 600, gDialog.caption.c_str());
      SetDlgItemText(dialog, 601, gDialog.name.c_str());
      SetDlgItemInt(dialog, 602, static_cast<UINT>(gDialog.number), FALSE);
      // Filling the fields is no edit.
      gDialog.changed = gDialog.numberTouched = 0;
      return TRUE;
    case WM_COMMAND: {
      const int32_t control = LOWORD(wParam);
      const int32_t code = HIWORD(wParam);
      // Texts are copied at each edit, so they are already in gDialog when OK arrives. The number
      // is only marked here and parsed on OK, because a half-typed number need not be valid yet.
      if (code == EN_UPDATE && (control == 600 || control == 601)) {
        (control == 600 ? gDialog.caption : gDialog.name) = ItemText(dialog, control);
        gDialog.changed = 1;
      } else if (code == EN_UPDATE && control == 602) {
        gDialog.numberTouched = 1;
      } else if (control == 603) {
        if (gDialog.numberTouched != 0) {
          // GetDialogInt has already told the user and put the focus on the field. Returning
          // without Finish keeps the dialog open for another try.
          if (GetDialogInt(dialog, 602, 0, 65535, &gDialog.number) == 0) return TRUE;
          gDialog.changed = 1;
        }
        Finish(dialog, gDialog.changed);
      } else if (control == 604 || control == IDCANCEL) {
        Finish(dialog, 0);
      }
      return TRUE;
    }
    default:
      return FALSE;
  }
}

void MenuDone(int32_t, int32_t result) {
  // Runs after OK and Cancel alike. The reset at the end must therefore stay outside the
  // condition, or a cancelled dialog would leave gOpen set and block later edits.
  Menu* menu = AsMenu(gDialog.tmplt.Get());
  if (result != 0 && menu != nullptr) {
    // The snapshot has to come before the first assignment, so that it holds the values from
    // before the edit.
    menu->SaveUndoSnapshot(kMenuUndoText, 2);
    SetInterpName(menu, gDialog.name.c_str());
    SetLangNameText(menu->displayName, gDialog.caption.c_str());
    // The cast loses nothing: the number was either loaded from the 16-bit menuId or checked
    // against 0 to 65535 on OK.
    menu->menuId = static_cast<uint16_t>(gDialog.number);
    Stored();
  }
  gDialog = TemplateDialog{};
  gOpen = false;
}

// ---- Menu items -------------------------------------------------------------------------

LRESULT MenuItemTemplateProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG: {
      gDialog.window = dialog;
      for (const int32_t control : {550, 558}) Limit(dialog, control, kTextLimit);
      Limit(dialog, 551, kNameLimit);
      Limit(dialog, 552, 6);
      // The edit field shows a tab as the two characters backslash and t; the EN_UPDATE branch
      // turns them back, so gDialog.caption holds real tabs.
      SetDlgItemText(dialog, 550, TabsShown(gDialog.caption).c_str());
      SetDlgItemText(dialog, 551, gDialog.name.c_str());
      SetDlgItemInt(dialog, 552, static_cast<UINT>(gDialog.number), FALSE);
      SetDlgItemText(dialog, 558, gDialog.status.c_str());
      SetCheck(dialog, 553, gDialog.separator);
      SetCheck(dialog, 555, gDialog.shift);
      SetCheck(dialog, 556, gDialog.ctrl);
      SetCheck(dialog, 557, gDialog.alt);
      SetCheck(dialog, 561, gDialog.both);
      int32_t selected = -1;
      for (size_t i = 0; i < gDialog.keys.size(); ++i) {
        SendDlgItemMessage(dialog, 554, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(gDialog.keys[i].name.c_str()));
        // The first entry with the item's key wins when the table lists a key twice. If none
        // matches, the box stays without a selection and gDialog.key keeps the item's value until
        // the user picks another.
        if (selected < 0 && gDialog.keys[i].key == gDialog.key) selected = static_cast<int32_t>(i);
      }
      if (selected >= 0) SendDlgItemMessage(dialog, 554, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
      // This must stay last: setting the texts above raises EN_UPDATE, which the WM_COMMAND branch
      // counts as an edit.
      gDialog.changed = gDialog.numberTouched = 0;
      return TRUE;
    }
    case WM_COMMAND: {
      const int32_t control = LOWORD(wParam);
      const int32_t code = HIWORD(wParam);
      if (code == EN_UPDATE && (control == 550 || control == 551 || control == 558)) {
        std::string text = ItemText(dialog, control);
        if (control == 550) gDialog.caption = TabsTaken(text);
        if (control == 551) gDialog.name = text;
        if (control == 558) gDialog.status = text;
        gDialog.changed = 1;
      } else if (code == EN_UPDATE && control == 552) {
        gDialog.numberTouched = 1;
      } else if (control == 554 && code == CBN_SELCHANGE) {
        // The list position is used as an index into gDialog.keys, so the box must keep the order
        // in which the names were added. CB_GETCURSEL answers -1 without a selection, which the
        // range test below turns away.
        const auto at = static_cast<int32_t>(SendDlgItemMessage(dialog, 554, CB_GETCURSEL, 0, 0));
        if (at >= 0 && static_cast<size_t>(at) < gDialog.keys.size()) {
          gDialog.key = gDialog.keys[static_cast<size_t>(at)].key;
          gDialog.changed = 1;
        }
      } else if (control == 553) {
        Toggle(dialog, control, &gDialog.separator);
      } else if (control == 555) {
        Toggle(dialog, control, &gDialog.shift);
      } else if (control == 556) {
        Toggle(dialog, control, &gDialog.ctrl);
      } else if (control == 557) {
        Toggle(dialog, control, &gDialog.alt);
      } else if (control == 561) {
        Toggle(dialog, control, &gDialog.both);
      } else if (control == 559) {
        // An OK with no edits closes with 0, so no undo snapshot is taken and the description is
        // not marked changed.
        if (gDialog.numberTouched != 0) {
          if (GetDialogInt(dialog, 552, 0, 65535, &gDialog.number) == 0) return TRUE;
          gDialog.changed = 1;
        }
        Finish(dialog, gDialog.changed);
      } else if (control == 560 || control == IDCANCEL) {
        Finish(dialog, 0);
      }
      return TRUE;
    }
    default:
      return FALSE;
  }
}

void MenuItemDone(int32_t, int32_t result) {
  MenuItem* item = AsMenuItem(gDialog.tmplt.Get());
  if (result != 0 && item != nullptr) {
    item->SaveUndoSnapshot(kMenuItemUndoText, 2);
    SetInterpName(item, gDialog.name.c_str());
    SetLangNameText(item->displayName, gDialog.caption.c_str());
    SetLangNameText(item->statusText, gDialog.status.c_str());
    SetHelpTopic(item->GetUserValue());
    item->command = static_cast<uint16_t>(gDialog.number);
    item->key = gDialog.key;
    // The set is built from zero, so keySet[1] ends up with these four bits and no others.
    // Separator and Ctrl checked, for example, give kMenuSeparatorBit | kMenuCtrlBit.
    uint8_t set = 0;
    if (gDialog.separator != 0) set |= kMenuSeparatorBit;
    if (gDialog.shift != 0) set |= kMenuShiftBit;
    if (gDialog.ctrl != 0) set |= kMenuCtrlBit;
    if (gDialog.alt != 0) set |= kMenuAltBit;
    item->keySet[1] = set;
    // With the box unchecked keySet[0] keeps its earlier value; checked, it becomes equal to
    // keySet[1], which is the equality EditMenuItemTemplate tests to check the box again.
    if (gDialog.both != 0) item->keySet[0] = set;
    Stored();
  }
  gDialog = TemplateDialog{};
  gOpen = false;
}

// ---- Window templates ---------------------------------------------------------------------

constexpr int32_t kBoundControls[4] = {577, 579, 581, 583};
// Index i ties together a bound's edit field, its anchor check box, bounds[i] and anchors[i]. The
// two id lists interleave (577 with 578, 579 with 580), so reordering one list means reordering
// the other.
constexpr int32_t kAnchorControls[4] = {578, 580, 582, 584};

LRESULT WindowTemplateProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG: {
      gDialog.window = dialog;
      Limit(dialog, 570, kTextLimit);
      Limit(dialog, 571, kNameLimit);
      Limit(dialog, 575, 6);
      SetDlgItemText(dialog, 570, gDialog.caption.c_str());
      SetDlgItemText(dialog, 571, gDialog.name.c_str());
      for (int32_t k = 0; k < 4; ++k) {
        char text[256] = "";
        UtlLoadString(kFirstKindStringId + k, text, sizeof text);
        SendDlgItemMessage(dialog, 572, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
      }
      // gDialog.kind is already within 0 to 3, since EditWindowTemplate replaces other values by
      // 0, so it always names one of the four strings just added.
      SendDlgItemMessage(dialog, 572, CB_SETCURSEL, static_cast<WPARAM>(gDialog.kind), 0);
      SetDlgItemInt(dialog, 575, static_cast<UINT>(gDialog.number), FALSE);
      SetDlgItemInt(dialog, 576, 0, FALSE);
      for (int32_t i = 0; i < 4; ++i) {
        Limit(dialog, kBoundControls[i], 6);
        // TRUE asks for a signed display, so a bound of -20, passed as a large UINT, still appears
        // as -20.
        SetDlgItemInt(dialog, kBoundControls[i], static_cast<UINT>(gDialog.bounds[i]), TRUE);
        SetCheck(dialog, kAnchorControls[i], gDialog.anchors[i]);
      }
      SetCheck(dialog, 585, gDialog.sysMenu);
      SetCheck(dialog, 586, gDialog.sizable);
      SetCheck(dialog, 587, gDialog.minMax);
      SetCheck(dialog, 588, gDialog.shown);
      SetCheck(dialog, 589, gDialog.floating);
      gDialog.changed = gDialog.numberTouched = gDialog.boundsTouched = 0;
      return TRUE;
    }
    case WM_COMMAND: {
      const int32_t control = LOWORD(wParam);
      const int32_t code = HIWORD(wParam);
      if (code == EN_UPDATE && (control == 570 || control == 571)) {
        (control == 570 ? gDialog.caption : gDialog.name) = ItemText(dialog, control);
        gDialog.changed = 1;
        return TRUE;
      }
      if (code == EN_UPDATE && control == 575) {
        gDialog.numberTouched = 1;
        return TRUE;
      }
      // This loop stands before the chain below and does not return. That is harmless to the
      // chain, as none of the bound or anchor ids is tested there.
      for (int32_t i = 0; i < 4; ++i) {
        if (code == EN_UPDATE && control == kBoundControls[i]) gDialog.boundsTouched = 1;
        if (control == kAnchorControls[i]) Toggle(dialog, control, &gDialog.anchors[i]);
      }
      if (control == 572 && code == CBN_SELCHANGE) {
        auto kind = static_cast<int32_t>(SendDlgItemMessage(dialog, 572, CB_GETCURSEL, 0, 0));
        // CB_GETCURSEL answers -1 when nothing is selected; that and any position past the four
        // kinds become kind 0.
        if (kind < 0 || kind > 3) kind = 0;
        if (kind != gDialog.kind) gDialog.changed = 1;
        gDialog.kind = kind;
      } else if (control == 573) {
        // Recompiling starts at the template root, not at this template alone, and works on stored
        // values: what has been typed in the dialog is not in the template yet. It is skipped for
        // a template that is not scripted.
        LnkTmplt* t = gDialog.tmplt.Get();
        if (auto* root = dynamic_cast<Link*>(GetTemplate()); root != nullptr && t != nullptr && t->scripted != 0)
          RecompileTemplateTree(root);
      } else if (control == 574) {
        EditTemplateScript(dialog, gDialog.tmplt.Get());
      } else if (control == 585) {
        Toggle(dialog, control, &gDialog.sysMenu);
      } else if (control == 586) {
        Toggle(dialog, control, &gDialog.sizable);
      } else if (control == 587) {
        Toggle(dialog, control, &gDialog.minMax);
      } else if (control == 588) {
        Toggle(dialog, control, &gDialog.shown);
      } else if (control == 589) {
        Toggle(dialog, control, &gDialog.floating);
      } else if (control == 590) {
        if (gDialog.numberTouched != 0) {
          if (GetDialogInt(dialog, 575, 0, 65535, &gDialog.number) == 0) return TRUE;
          gDialog.changed = 1;
        }
        if (gDialog.boundsTouched != 0) {
          // The four bounds are read into a local array first. If the third is refused,
          // gDialog.bounds still holds its earlier four values rather than a mix of old and new.
          int32_t read[4];
          for (int32_t i = 0; i < 4; ++i)
            if (GetDialogInt(dialog, kBoundControls[i], -32768, 32767, &read[i]) == 0) return TRUE;
          std::memcpy(gDialog.bounds, read, sizeof read);
          gDialog.changed = 1;
        }
        Finish(dialog, gDialog.changed);
      } else if (control == 591 || control == IDCANCEL) {
        Finish(dialog, 0);
      }
      return TRUE;
    }
    default:
      return FALSE;
  }
}

void WindowDone(int32_t, int32_t result) {
  WndTmplt* w = AsWndTmplt(gDialog.tmplt.Get());
  if (result != 0 && w != nullptr) {
    // As with the menus, the snapshot precedes every assignment so that undo gets the old values.
    w->SaveUndoSnapshot(kWindowUndoText, 2);
    SetInterpName(w, gDialog.name.c_str());
    SetLangNameText(w->displayName, gDialog.caption.c_str());
    w->scriptSpaceSize = gDialog.number;
    w->kind = gDialog.kind;
    // The size comes from the template's array, so it must not exceed the dialog's four int32_t;
    // EditWindowTemplate copies the other way with the dialog's size. Both arrays have to change
    // together.
    std::memcpy(w->bounds, gDialog.bounds, sizeof w->bounds);
    std::memcpy(w->anchors, gDialog.anchors, sizeof w->anchors);
    w->sysMenu = gDialog.sysMenu;
    w->sizable = gDialog.sizable;
    w->minMax = gDialog.minMax;
    w->shown = gDialog.shown;
    w->floating = gDialog.floating;
    // Comes after the assignments, so that the window template already holds its new values when
    // it is reopened.
    w->Reopen();
    Stored();
  }
  gDialog = TemplateDialog{};
  gOpen = false;
}

// ---- Items --------------------------------------------------------------------------------

constexpr int32_t kItemBoundControls[4] = {533, 535, 537, 539};
// Same scheme as the window's lists: index i joins bound field, anchor box, bounds[i] and
// anchors[i].
constexpr int32_t kItemAnchorControls[4] = {534, 536, 538, 540};
constexpr int32_t kKeyTextLimit = 11;

// The code size is edited for tools only; other kinds show it blank.
void ShowItemCodeSize(HWND dialog) {
  // gDialog.number is left alone while the field is blank, so switching from tool to another kind
  // and back shows the number again.
  const bool tool = gDialog.kind == kItemKindTool;
  EnableWindow(GetDlgItem(dialog, 530), tool ? TRUE : FALSE);
  if (tool) {
    SetDlgItemInt(dialog, 530, static_cast<UINT>(gDialog.number), FALSE);
    SetDlgItemInt(dialog, 531, 0, FALSE);
  } else {
    SetDlgItemText(dialog, 530, "");
    SetDlgItemText(dialog, 531, "");
  }
}

LRESULT ItemTemplateProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG: {
      gDialog.window = dialog;
      Limit(dialog, 525, kTextLimit);
      Limit(dialog, 526, kNameLimit);
      Limit(dialog, 530, 6);
      Limit(dialog, 541, kTextLimit);
      Limit(dialog, 542, kTextLimit);
      // KeyText yields up to ten characters ("0x" and eight digits), which fits in this limit.
      Limit(dialog, 546, kKeyTextLimit);
      Limit(dialog, 547, kKeyTextLimit);
      SetDlgItemText(dialog, 525, gDialog.caption.c_str());
      SetDlgItemText(dialog, 526, gDialog.name.c_str());
      for (int32_t k = 0; k < kItemKindCount; ++k) {
        char text[256] = "";
        UtlLoadString(kFirstItemKindStringId + k, text, sizeof text);
        SendDlgItemMessage(dialog, 527, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
      }
      // The kind must be selected from the value that EditItemTemplate has already brought into
      // range; ShowItemCodeSize then depends on the same gDialog.kind.
      SendDlgItemMessage(dialog, 527, CB_SETCURSEL, static_cast<WPARAM>(gDialog.kind), 0);
      ShowItemCodeSize(dialog);
      SetCheck(dialog, 532, gDialog.defaultButton);
      SetCheck(dialog, 545, gDialog.cancelButton);
      SetCheck(dialog, 548, gDialog.fontChoice);
      SetCheck(dialog, 549, gDialog.showsTitle);
      for (int32_t i = 0; i < 4; ++i) {
        Limit(dialog, kItemBoundControls[i], 6);
        SetDlgItemInt(dialog, kItemBoundControls[i], static_cast<UINT>(gDialog.bounds[i]), TRUE);
        SetCheck(dialog, kItemAnchorControls[i], gDialog.anchors[i]);
      }
      SetDlgItemText(dialog, 541, gDialog.help.c_str());
      SetDlgItemText(dialog, 542, gDialog.text.c_str());
      SetDlgItemText(dialog, 546, gDialog.dictKey[0].c_str());
      SetDlgItemText(dialog, 547, gDialog.dictKey[1].c_str());
      gDialog.changed = gDialog.numberTouched = gDialog.boundsTouched = 0;
      return TRUE;
    }
    case WM_COMMAND: {
      const int32_t control = LOWORD(wParam);
      const int32_t code = HIWORD(wParam);
      if (code == EN_UPDATE) {
        // Picks the string that belongs to the edit field. The number and bound fields yield
        // nullptr: they are only marked as touched here and parsed on OK.
        std::string* field = control == 525   ? &gDialog.caption
                             : control == 526 ? &gDialog.name
                             : control == 541 ? &gDialog.help
                             : control == 542 ? &gDialog.text
                             : control == 546 ? &gDialog.dictKey[0]
                             : control == 547 ? &gDialog.dictKey[1]
                                              : nullptr;
        if (field != nullptr) *field = ItemText(dialog, control);
        if (control == 530) gDialog.numberTouched = 1;
        for (int32_t bound : kItemBoundControls)
          if (control == bound) gDialog.boundsTouched = 1;
        // Set for the numeric fields as well, which is why the OK branch of this dialog, unlike
        // the others, does not set it after parsing.
        gDialog.changed = 1;
        return TRUE;
      }
      for (int32_t i = 0; i < 4; ++i)
        if (control == kItemAnchorControls[i]) Toggle(dialog, control, &gDialog.anchors[i]);
      if (control == 527 && code == CBN_SELCHANGE) {
        auto kind = static_cast<int32_t>(SendDlgItemMessage(dialog, 527, CB_GETCURSEL, 0, 0));
        // No selection (-1) or a position past the list falls back to kind 3, the same fallback
        // EditItemTemplate uses for an unknown stored kind.
        if (kind < 0 || kind >= kItemKindCount) kind = 3;
        if (kind != gDialog.kind) {
          gDialog.changed = 1;
          gDialog.kind = kind;
          // Rewriting the code size field raises EN_UPDATE, so numberTouched may be set by a
          // change of kind alone.
          ShowItemCodeSize(dialog);
        }
      } else if (control == 528) {
        LnkTmplt* t = gDialog.tmplt.Get();
        if (auto* root = dynamic_cast<Link*>(GetTemplate()); root != nullptr && t != nullptr && t->scripted != 0)
          RecompileTemplateTree(root);
      } else if (control == 529) {
        EditTemplateScript(dialog, gDialog.tmplt.Get());
      } else if (control == 532) {
        Toggle(dialog, control, &gDialog.defaultButton);
      } else if (control == 545) {
        Toggle(dialog, control, &gDialog.cancelButton);
      } else if (control == 548) {
        Toggle(dialog, control, &gDialog.fontChoice);
      } else if (control == 549) {
        Toggle(dialog, control, &gDialog.showsTitle);
      } else if (control == 543) {
        // The kind test matters because other kinds leave the field blank. A blank field does not
        // parse, so without the test OK would be refused for a field the user cannot even edit.
        if (gDialog.numberTouched != 0 && gDialog.kind == kItemKindTool &&
            GetDialogInt(dialog, 530, 0, 65535, &gDialog.number) == 0)
          return TRUE;
        if (gDialog.boundsTouched != 0) {
          // Read aside first, so that a refused bound leaves gDialog.bounds whole.
          int32_t read[4];
          for (int32_t i = 0; i < 4; ++i)
            if (GetDialogInt(dialog, kItemBoundControls[i], -32768, 32767, &read[i]) == 0) return TRUE;
          std::memcpy(gDialog.bounds, read, sizeof read);
        }
        Finish(dialog, gDialog.changed);
      } else if (control == 544 || control == IDCANCEL) {
        Finish(dialog, 0);
      }
      return TRUE;
    }
    default:
      return FALSE;
  }
}

// A dictionary key value as the dialog shows it, and back (hexadecimal; what does
// not parse counts as 0).
std::string KeyText(int32_t value) {
  char text[24] = "";
  // The precision pads to eight digits and '#' adds the prefix: 255 gives "0x000000ff". Zero gets
  // no prefix from '#', so it gives "00000000".
  std::snprintf(text, sizeof text, "%#8.8x", static_cast<unsigned>(value));
  return text;
}
int32_t KeyValue(const std::string& text) {
  // Base 16 accepts the text with or without "0x". Going through uint32_t keeps the bit pattern,
  // so "0xffffffff" comes back as -1, the value KeyText would have shown that way.
  return static_cast<int32_t>(static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 16)));
}

void ItemDone(int32_t, int32_t result) {
  Item* item = AsItem(gDialog.tmplt.Get());
  if (result != 0 && item != nullptr) {
    item->SaveUndoSnapshot(kItemUndoText, 2);
    SetInterpName(item, gDialog.name.c_str());
    SetLangNameText(item->displayName, gDialog.caption.c_str());
    SetItemHelpText(item, gDialog.help.c_str());
    SetItemText(item, gDialog.text.c_str());
    // For other kinds the template's own code size stays as it is, since the field was blank and
    // not parsed.
    if (gDialog.kind == kItemKindTool) item->scriptSpaceSize = gDialog.number;
    item->kind = gDialog.kind;
    // Follows from the kind alone: a tool becomes scripted and any other kind does not. The
    // recompile button tests this flag, so after a change of kind it acts differently only once
    // the change is stored.
    item->scripted = gDialog.kind == kItemKindTool ? 1 : 0;
    std::memcpy(item->bounds, gDialog.bounds, sizeof item->bounds);
    std::memcpy(item->anchors, gDialog.anchors, sizeof item->anchors);
    item->defaultButton = gDialog.defaultButton;
    item->cancelButton = gDialog.cancelButton;
    item->Reopen();
    Stored();
    item->fontChoice = gDialog.fontChoice;
    item->showsTitle = gDialog.showsTitle;
    item->dictKey[0] = KeyValue(gDialog.dictKey[0]);
    item->dictKey[1] = KeyValue(gDialog.dictKey[1]);
  }
  gDialog = TemplateDialog{};
  gOpen = false;
}

// ---- The application header -----------------------------------------------------------------

LRESULT AppTemplateProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      gDialog.window = dialog;
      // This dialog has no caption field. Prepare loads the caption all the same, but AppDone
      // writes back just the name and the code size.
      Limit(dialog, 620, kNameLimit);
      Limit(dialog, 623, 6);
      SetDlgItemText(dialog, 620, gDialog.name.c_str());
      SetDlgItemInt(dialog, 623, static_cast<UINT>(gDialog.number), FALSE);
      gDialog.changed = gDialog.numberTouched = 0;
      return TRUE;
    case WM_COMMAND: {
      const int32_t control = LOWORD(wParam);
      const int32_t code = HIWORD(wParam);
      if (code == EN_UPDATE && control == 620) {
        gDialog.name = ItemText(dialog, control);
        gDialog.changed = 1;
      } else if (code == EN_UPDATE && control == 623) {
        gDialog.numberTouched = 1;
      } else if (control == 621) {
        // Takes the template as stored; a name or code size typed here counts only after OK.
        LnkTmplt* t = gDialog.tmplt.Get();
        if (auto* root = dynamic_cast<Link*>(GetTemplate()); root != nullptr && t != nullptr && t->scripted != 0)
          RecompileTemplateTree(root);
      } else if (control == 622) {
        EditTemplateScript(dialog, gDialog.tmplt.Get());
      } else if (control == 625) {
        if (gDialog.numberTouched != 0) {
          if (GetDialogInt(dialog, 623, 0, 65535, &gDialog.number) == 0) return TRUE;
          gDialog.changed = 1;
        }
        Finish(dialog, gDialog.changed);
      } else if (control == 626 || control == IDCANCEL) {
        Finish(dialog, 0);
      }
      return TRUE;
    }
    default:
      return FALSE;
  }
}

void AppDone(int32_t, int32_t result) {
  AppHdr* header = AsAppHdr(gDialog.tmplt.Get());
  if (result != 0 && header != nullptr) {
    // Taken before the name and code size are overwritten, so that it keeps the old ones.
    header->SaveUndoSnapshot(kAppUndoText, 2);
    SetInterpName(header, gDialog.name.c_str());
    header->scriptSpaceSize = gDialog.number;
    Stored();
  }
  gDialog = TemplateDialog{};
  gOpen = false;
}

bool Open(LnkTmplt* t, const char* dialogName, DLGPROC proc, PanelCompletion done) {
  // Expects gDialog to be filled by Prepare already. The Edit functions have tested gOpen before
  // that; the test here guards the flag itself.
  if (gOpen || t == nullptr) return false;
  gOpen = true;
  // Has to follow Prepare, whose reset would clear the reference again.
  gDialog.tmplt = t;
  if (PanelOpen(dialogName, proc, 0, done) == 0) {
    // Undoes the opening when the panel could not be shown. If gOpen stayed true here, every later
    // Edit call would return at once.
    gDialog = TemplateDialog{};
    gOpen = false;
    MessageBeep(MB_OK);
    return false;
  }
  return true;
}

void Prepare(LnkTmplt* t) {
  // Starts from defaults, so flags and texts of a previous template of another type cannot show up
  // in this dialog.
  gDialog = TemplateDialog{};
  gDialog.name = t->interpName != nullptr ? t->interpName : "";
  // A 40-character name is cut to its first 32, the length the field accepts. The cut name is also
  // what the completion writes if the user saves any change.
  if (gDialog.name.size() > static_cast<size_t>(kNameLimit)) gDialog.name.resize(kNameLimit);
  gDialog.caption = CurrentText(t->displayName);
}

}  // namespace

int32_t GetDialogInt(HWND dialog, int32_t control, int32_t minimum, int32_t maximum, int32_t* out) {
  BOOL read = FALSE;
  // A negative minimum makes this a signed field. The flag, the 16-bit cast and the comparison
  // below all depend on that same test and must agree.
  const UINT raw = GetDlgItemInt(dialog, control, &read, minimum < 0 ? TRUE : FALSE);
  // Taken as a 16-bit value, as the field holds at most six characters.
  const int32_t value = minimum < 0 ? static_cast<int16_t>(raw) : static_cast<int32_t>(static_cast<uint16_t>(raw));
  // Compares the 16-bit value with what was read, so that a number too large is refused rather
  // than wrapped. In an unsigned field 70000 becomes 4464, which differs from 70000; in a signed
  // one 40000 becomes -25536 and is refused too.
  const bool fits = read != FALSE && (minimum < 0 ? static_cast<int32_t>(raw) == value
                                                  : raw == static_cast<UINT>(value));
  if (fits && value >= minimum && value <= maximum) {
    // A null out turns the call into a mere check of the field. On failure out is not written, so
    // the caller's earlier number survives.
    if (out != nullptr) *out = value;
    return 1;
  }
  char text[256] = "";
  UtlLoadString(kBadNumberStringId, text, sizeof text);
  MessageBox(dialog, text, nullptr, MB_OK);
  // Selects the whole text, so that the next typing replaces the refused number.
  SendDlgItemMessage(dialog, control, EM_SETSEL, 0, -1);
  SetFocus(GetDlgItem(dialog, control));
  return 0;
}

std::vector<VirtKeyEntry> LoadVirtKeyTable() {
  std::vector<VirtKeyEntry> keys;
  const MemHandle block = TavoLoadResource("PTBL", "virtkey");
  // Without the resource the list is empty: the menu item dialog still opens, with no keys to
  // choose from and the item's key unchanged.
  if (block == 0) return keys;
  const auto* bytes = static_cast<const uint8_t*>(MemHandleDref(block));
  const int32_t size = MemHandleSize(block);
  if (bytes != nullptr && size >= 2) {
    // The block begins with a 16-bit count, low byte first: bytes 5 and 1 mean 261 entries. Each
    // entry is one key byte followed by a name ending in NUL.
    const int32_t count = bytes[0] | (bytes[1] << 8);
    int32_t at = 2;
    // The count is not relied on alone. Reading also stops at the end of the block, so a count
    // larger than the data yields just the entries that are there.
    for (int32_t i = 0; i < count && at < size; ++i) {
      VirtKeyEntry entry{bytes[at++], ""};
      while (at < size && bytes[at] != 0) entry.name += static_cast<char>(bytes[at++]);
      if (at >= size) break;  // a name without its end: the table stops before it
      // Steps over the NUL, so that the next round starts at the following key byte.
      ++at;
      keys.push_back(entry);
    }
  }
  // Released only now, as bytes points into the block; the names have been copied into the
  // entries.
  MemHandleRelease(block);
  return keys;
}

void EditMenuTemplate(Menu* menu) {
  // The test of gOpen has to come before Prepare, which would otherwise wipe the copy behind the
  // dialog already on the screen.
  if (menu == nullptr || gOpen) return;
  Prepare(menu);
  gDialog.number = menu->menuId;
  Open(menu, "DLGMNU", MenuTemplateProc, MenuDone);
}

void EditMenuItemTemplate(MenuItem* item) {
  if (item == nullptr || gOpen) return;
  Prepare(item);
  gDialog.status = CurrentText(item->statusText);
  gDialog.number = item->command;
  gDialog.key = item->key;
  // The check boxes are filled from keySet[1]; keySet[0] serves only for the comparison below.
  const uint8_t set = item->keySet[1];
  gDialog.separator = (set & kMenuSeparatorBit) != 0;
  gDialog.shift = (set & kMenuShiftBit) != 0;
  gDialog.ctrl = (set & kMenuCtrlBit) != 0;
  gDialog.alt = (set & kMenuAltBit) != 0;
  // Derived, not stored: the box starts checked whenever the two sets are equal, which includes an
  // item whose sets are both 0.
  gDialog.both = item->keySet[0] == item->keySet[1];
  gDialog.keys = LoadVirtKeyTable();
  Open(item, "DLGMNI", MenuItemTemplateProc, MenuItemDone);
}

void EditWindowTemplate(WndTmplt* tmplt) {
  if (tmplt == nullptr || gOpen) return;
  Prepare(tmplt);
  gDialog.number = tmplt->scriptSpaceSize;
  // A stored kind outside 0 to 3 is edited as 0. That replacement alone is no change, so the
  // template keeps its own value unless something is edited and saved.
  gDialog.kind = tmplt->kind >= 0 && tmplt->kind <= 3 ? tmplt->kind : 0;
  std::memcpy(gDialog.bounds, tmplt->bounds, sizeof gDialog.bounds);
  std::memcpy(gDialog.anchors, tmplt->anchors, sizeof gDialog.anchors);
  gDialog.sysMenu = tmplt->sysMenu;
  gDialog.sizable = tmplt->sizable;
  gDialog.minMax = tmplt->minMax;
  gDialog.shown = tmplt->shown;
  gDialog.floating = tmplt->floating;
  Open(tmplt, "DLGWND", WindowTemplateProc, WindowDone);
}

void EditItemTemplate(Item* item) {
  if (item == nullptr || gOpen) return;
  Prepare(item);
  gDialog.number = item->scriptSpaceSize;
  // An unknown kind is edited as 3, so that a valid list position exists for the combo box.
  gDialog.kind = item->kind >= 0 && item->kind < kItemKindCount ? item->kind : 3;
  std::memcpy(gDialog.bounds, item->bounds, sizeof gDialog.bounds);
  std::memcpy(gDialog.anchors, item->anchors, sizeof gDialog.anchors);
  gDialog.defaultButton = item->defaultButton;
  gDialog.cancelButton = item->cancelButton;
  gDialog.fontChoice = item->fontChoice;
  gDialog.showsTitle = item->showsTitle;
  gDialog.help = CurrentText(item->helpText);
  gDialog.text = GetItemText(item);
  // The keys are held as text while the dialog is open and parsed only in ItemDone, so an odd
  // entry does not stop OK.
  gDialog.dictKey[0] = KeyText(item->dictKey[0]);
  gDialog.dictKey[1] = KeyText(item->dictKey[1]);
  Open(item, "DLGITM", ItemTemplateProc, ItemDone);
}

void EditAppTemplate(AppHdr* header) {
  if (header == nullptr || gOpen) return;
  Prepare(header);
  gDialog.number = header->scriptSpaceSize;
  Open(header, "DLGAPP", AppTemplateProc, AppDone);
}

// Answers 0 with no dialog open, and also between Open and WM_INITDIALOG, when the window has not
// been recorded yet.
HWND GetTemplateDialogWindow() { return gOpen ? gDialog.window : 0; }

// While any template dialog is open these calls do nothing, through the gOpen test in the
// functions they lead to.
void Menu::Edit() { EditMenuTemplate(this); }
void MenuItem::Edit() { EditMenuItemTemplate(this); }
void WndTmplt::Edit() { EditWindowTemplate(this); }
void Item::Edit() { EditItemTemplate(this); }
void AppHdr::Edit() { EditAppTemplate(this); }
