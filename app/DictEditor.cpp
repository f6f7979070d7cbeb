/*
 * Lets the user edit one dictionary entry in a main panel, with a further page for the kinds that
 * have one. MakeDictEditorState copies the entry into a DictEditorState, the panels work on that
 * copy, and ApplyDictEditor writes it back when the main panel is confirmed, so cancelling there
 * leaves the entry as it was. The main panel and the pages share the single gDictEditor record,
 * which allows one editing session at a time. That record must be filled before a panel opens,
 * because the panels read it while they initialise, and it is reset when the main panel is done.
 */
#include "app/DictEditor.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "app/PanelStack.h"
#include "platform/korvath/ObjectRegistry.h"
#include "platform/korvath/Text.h"
#include "platform/win/ControlDefs.h"
#include "platform/win/Win.h"
#include "script/DDByte.h"
#include "script/DDClass.h"
#include "script/DDColor.h"
#include "script/DDEntry.h"
#include "script/DDEnum.h"
#include "script/DDLong.h"
#include "script/DDMat.h"
#include "script/DDPrs.h"
#include "script/DDReal.h"
#include "script/DDTabSheet.h"

namespace {

// Row i of a list is labelled by string first + i, so kind 2 reads string 1302 and control type 32
// reads string 480.
constexpr int32_t kDictKindFirstString = 1300;
constexpr int32_t kDictControlFirstString = 448;
constexpr int32_t kDictControlTypeCount = 33;
// One procedure serves all the pages, so these lists hold the buttons of every page. 1203 also
// collects the item list before it closes.
constexpr int32_t kDictConfirmIds[] = {1011, 1015, 1019, 1027, 1029, 1203};
constexpr int32_t kDictCancelIds[] = {1012, 1016, 1020, 1028, 1030, 1204};

// Assigning a default-constructed record ends the session: it clears the state, both windows and
// the open flag together.
struct DictEditorModule {
  DictEditorState state;
  bool open = false;
  HWND mainWindow = 0;
  HWND pageWindow = 0;
  // The enumeration page: the item the field edits in place (-1: the field holds a
  // new text for Add), and whether the page itself is filling the field.
  int32_t editedItem = -1;
  // Setting a field's text can send EN_CHANGE before the call returns. This flag keeps such a
  // message from being taken for the user's typing.
  bool fillingField = false;
};

DictEditorModule gDictEditor;

// The tag must match exactly, and the static cast rests on that match. A null entry or another tag
// gives null, which lets callers chain the tests.
template <class T>
T* DictEntryAs(DDEntry* entry, TypeTag tag) {
  return entry != nullptr && entry->GetTag() == tag ? static_cast<T*>(entry) : nullptr;
}

// Cuts the text to size - 1 characters and always ends it with a zero: "abcdef" into 4 bytes gives
// "abc". A null text becomes an empty one.
void CopyDictText(char* out, int32_t size, const char* text) { std::snprintf(out, static_cast<size_t>(size), "%s", text ? text : ""); }

bool DictIdInList(const int32_t* ids, size_t count, int32_t id) {
  for (size_t i = 0; i < count; ++i)
    if (ids[i] == id) return true;
  return false;
}

void DictItemText(HWND dialog, int32_t control, char* out, int32_t size) {
  char text[256] = "";
  GetDlgItemText(dialog, control, text, sizeof text);
  CopyDictText(out, size, text);
}

// An empty field, or one that does not parse as a number, counts as 0 and not as the last good
// value.
int32_t DictItemNumber(HWND dialog, int32_t control, BOOL isSigned) {
  BOOL ok = FALSE;
  const UINT value = GetDlgItemInt(dialog, control, &ok, isSigned);
  return ok ? static_cast<int32_t>(value) : 0;
}

// Rows go in by rising code and the selection is read back as the code itself, so the list must
// not be a sorted one.
void FillDictList(HWND dialog, int32_t control, int32_t firstString, int32_t count, int32_t selected) {
  SendDlgItemMessage(dialog, control, LB_RESETCONTENT, 0, 0);
  for (int32_t i = 0; i < count; ++i) {
    char text[64] = "";
    // A string that cannot be loaded is replaced by the row's number. Skipping the row would shift
    // every later code by one.
    if (UtlLoadString(firstString + i, text, sizeof text) == 0) std::snprintf(text, sizeof text, "%d", i);
    SendDlgItemMessage(dialog, control, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
  }
  SendDlgItemMessage(dialog, control, LB_SETCURSEL, static_cast<WPARAM>(selected), 0);
}

void FillDictItemList(HWND dialog) {
  const DictEditorState& s = gDictEditor.state;
  SendDlgItemMessage(dialog, 1202, LB_RESETCONTENT, 0, 0);
  for (int32_t i = 0; i < s.itemCount; ++i)
    SendDlgItemMessage(dialog, 1202, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s.items[i]));
  // Selecting by message sends no LBN_SELCHANGE, so the first row is highlighted but editedItem
  // stays -1 until the user picks an item.
  if (s.itemCount > 0) SendDlgItemMessage(dialog, 1202, LB_SETCURSEL, 0, 0);
}

// Passed to PanelOpen as the page's completion call. Clearing pageWindow is what lets OpenDictPage
// open another page.
void DictPageDone(int32_t, int32_t) {
  gDictEditor.pageWindow = 0;
  gDictEditor.state.shown = kDictEditorMainDialog;
}

// Every page writes into the state as its fields change.
LRESULT DictPageProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  DictEditorState& s = gDictEditor.state;
  switch (message) {
    case WM_INITDIALOG:
      // The fields of all pages are set here without asking which page this is; setting a control
      // that the dialog lacks does nothing.
      SetDlgItemText(dialog, 1009, s.minimum);
      SetDlgItemText(dialog, 1010, s.maximum);
      SetDlgItemInt(dialog, 1017, static_cast<UINT>(s.colourLow), FALSE);
      SetDlgItemInt(dialog, 1018, static_cast<UINT>(s.colourHigh), FALSE);
      SetDlgItemText(dialog, 1014, s.classTag);
      SetDlgItemText(dialog, 1000, s.tabText);
      SetDlgItemInt(dialog, 1007, static_cast<UINT>(s.rows), FALSE);
      SetDlgItemInt(dialog, 1008, static_cast<UINT>(s.columns), FALSE);
      if (GetDlgItem(dialog, 1202) != 0) FillDictItemList(dialog);
      gDictEditor.editedItem = -1;
      return TRUE;
    case WM_COMMAND: {
      const int32_t control = LOWORD(wParam);
      const int32_t code = HIWORD(wParam);
      if (code == EN_CHANGE) {
        switch (control) {
          case 1009: DictItemText(dialog, control, s.minimum, kDictEditorShortSize); break;
          case 1010: DictItemText(dialog, control, s.maximum, kDictEditorShortSize); break;
          case 1014: DictItemText(dialog, control, s.classTag, kDictEditorShortSize); break;
          case 1000: DictItemText(dialog, control, s.tabText, kDictEditorTextSize); break;
          case 1017: s.colourLow = DictItemNumber(dialog, control, FALSE); break;
          case 1018: s.colourHigh = DictItemNumber(dialog, control, FALSE); break;
          case 1007: s.rows = DictItemNumber(dialog, control, FALSE); break;
          case 1008: s.columns = DictItemNumber(dialog, control, FALSE); break;
          case 1206: {
            // Editing the field after choosing an item replaces that item.
            const int32_t at = gDictEditor.editedItem;
            // Text put in by the page itself, or typed with no item chosen, must not touch the
            // list or mark the state changed.
            if (gDictEditor.fillingField || at < 0) return TRUE;
            char text[kDictEditorTextSize] = "";
            DictItemText(dialog, 1206, text, sizeof text);
            // A list box has no message to replace a row, so the row is deleted and inserted again
            // at the same index. The deletion loses the selection, which is then restored.
            SendDlgItemMessage(dialog, 1202, LB_DELETESTRING, static_cast<WPARAM>(at), 0);
            SendDlgItemMessage(dialog, 1202, LB_INSERTSTRING, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(text));
            SendDlgItemMessage(dialog, 1202, LB_SETCURSEL, static_cast<WPARAM>(at), 0);
            break;
          }
          default: return TRUE;
        }
        s.changed = 1;
        return TRUE;
      }
      if (control == 1202 && code == LBN_SELCHANGE) {
        // The chosen item comes into the field, to be edited in place.
        const auto at = SendDlgItemMessage(dialog, 1202, LB_GETCURSEL, 0, 0);
        char text[256] = "";
        // With nothing selected the index is -1: the text stays empty and editedItem becomes -1,
        // so the field holds a new text again.
        if (at >= 0) SendDlgItemMessage(dialog, 1202, LB_GETTEXT, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(text));
        // editedItem still names the previous row here. Going from row 1 to row 3 without the flag
        // would write row 3's text over row 1.
        gDictEditor.fillingField = true;
        SetDlgItemText(dialog, 1206, text);
        gDictEditor.fillingField = false;
        gDictEditor.editedItem = static_cast<int32_t>(at);
      } else if (control == 1201) {
        // Adds the edited text at the end and clears the field for the next one.
        char text[kDictEditorTextSize] = "";
        DictItemText(dialog, 1206, text, sizeof text);
        SendDlgItemMessage(dialog, 1202, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
        // Without this, typing the next new text would overwrite the item that was chosen before.
        gDictEditor.editedItem = -1;
        gDictEditor.fillingField = true;
        SetDlgItemText(dialog, 1206, "");
        gDictEditor.fillingField = false;
        SendDlgItemMessage(dialog, 1202, LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
        s.changed = 1;
      } else if (control == 1205) {
        const auto at = SendDlgItemMessage(dialog, 1202, LB_GETCURSEL, 0, 0);
        if (at >= 0) SendDlgItemMessage(dialog, 1202, LB_DELETESTRING, static_cast<WPARAM>(at), 0);
        // The rows after the deleted one move up, so the old index would now name a different
        // item.
        gDictEditor.editedItem = -1;
        gDictEditor.fillingField = true;
        SetDlgItemText(dialog, 1206, "");
        gDictEditor.fillingField = false;
        s.changed = 1;
      } else if (DictIdInList(kDictConfirmIds, std::size(kDictConfirmIds), control)) {
        // Until this button is pressed, item edits live in the list box alone; here they are
        // gathered into the state.
        if (control == 1203) {
          const auto count = static_cast<int32_t>(SendDlgItemMessage(dialog, 1202, LB_GETCOUNT, 0, 0));
          char texts[kDictEditorItemMax][kDictEditorTextSize] = {};
          const char* pointers[kDictEditorItemMax] = {};
          // The loop stops at the array size, and TakeDictEditorItems cuts the count to the same
          // limit, so it does not reach the pointers left null.
          for (int32_t i = 0; i < count && i < kDictEditorItemMax; ++i) {
            char text[256] = "";
            SendDlgItemMessage(dialog, 1202, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
            CopyDictText(texts[i], kDictEditorTextSize, text);
            pointers[i] = texts[i];
          }
          TakeDictEditorItems(&s, pointers, count);
        }
        PanelClose(dialog, s.changed);
      } else if (DictIdInList(kDictCancelIds, std::size(kDictCancelIds), control) || control == IDCANCEL) {
        PanelClose(dialog, 0);
      }
      return TRUE;
    }
    default:
      return FALSE;
  }
}

// The page follows the kind now selected in the main panel, which may differ from the kind stored
// in the entry. A kind without a page, or a page already open, gets a beep.
void OpenDictPage() {
  DictEditorState& s = gDictEditor.state;
  const int32_t page = DictEditorPageForKind(s.kind);
  if (page == 0 || gDictEditor.pageWindow != 0) {
    MessageBeep(MB_OK);
    return;
  }
  char name[16];
  // The panel's name is the page number as text, so page 109 opens "109".
  std::snprintf(name, sizeof name, "%d", page);
  // Set before the page opens so that it already holds while the page initialises; a failed
  // opening puts it back.
  s.shown = page;
  gDictEditor.pageWindow = PanelOpen(name, DictPageProc, 0, DictPageDone);
  if (gDictEditor.pageWindow == 0) {
    s.shown = kDictEditorMainDialog;
    MessageBeep(MB_OK);
  }
}

// Runs after confirming and cancelling alike. Clearing the open flag lets EditDictEntry start
// again.
void DictMainDone(int32_t, int32_t) {
  gDictEditor = DictEditorModule{};
}

LRESULT DictMainProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  DictEditorState& s = gDictEditor.state;
  switch (message) {
    case WM_INITDIALOG:
      SetDlgItemText(dialog, 1121, s.key[0]);
      SetDlgItemText(dialog, 1101, s.key[1]);
      SetDlgItemText(dialog, 1123, s.name);
      SetDlgItemText(dialog, 1122, s.caption);
      SetDlgItemInt(dialog, 1116, static_cast<UINT>(s.offset), TRUE);
      SetDlgItemInt(dialog, 1124, static_cast<UINT>(s.size), TRUE);
      FillDictList(dialog, 1115, kDictKindFirstString, kDictKindCount, s.kind);
      FillDictList(dialog, 1113, kDictControlFirstString, kDictControlTypeCount, s.controlType);
      CheckDlgButton(dialog, 1103, s.flagBits[0] != 0 ? BST_CHECKED : BST_UNCHECKED);
      CheckDlgButton(dialog, 1105, s.flagBits[1] != 0 ? BST_CHECKED : BST_UNCHECKED);
      CheckDlgButton(dialog, 1104, s.flagBits[2] != 0 ? BST_CHECKED : BST_UNCHECKED);
      // Filling the fields is no edit.
      s.changed = 0;
      SetFocus(GetDlgItem(dialog, 1101));
      // FALSE tells the dialog manager to keep the focus set just above.
      return FALSE;
    case WM_COMMAND: {
      const int32_t control = LOWORD(wParam);
      const int32_t code = HIWORD(wParam);
      if (code == EN_CHANGE) {
        switch (control) {
          case 1121: DictItemText(dialog, control, s.key[0], kDictEditorShortSize); break;
          case 1101: DictItemText(dialog, control, s.key[1], kDictEditorShortSize); break;
          case 1123: DictItemText(dialog, control, s.name, kDictEditorTextSize); break;
          case 1122: DictItemText(dialog, control, s.caption, kDictEditorTextSize); break;
          case 1116: s.offset = DictItemNumber(dialog, control, TRUE); break;
          case 1124: s.size = DictItemNumber(dialog, control, TRUE); break;
          default: return TRUE;
        }
        s.changed = 1;
        return TRUE;
      }
      if (code == LBN_SELCHANGE && (control == 1115 || control == 1113)) {
        const auto at = static_cast<int32_t>(SendDlgItemMessage(dialog, control, LB_GETCURSEL, 0, 0));
        // The row index is the code, as FillDictList laid the rows out. With no selection the
        // earlier value stays.
        if (at >= 0) (control == 1115 ? s.kind : s.controlType) = at;
        s.changed = 1;
        return TRUE;
      }
      switch (control) {
        case 1103:
        case 1105:
        case 1104: {
          // The buttons are not in bit order: 1103 is bit 0, 1105 is bit 1 and 1104 is bit 2, as
          // in WM_INITDIALOG.
          int32_t& bit = s.flagBits[control == 1103 ? 0 : control == 1105 ? 1 : 2];
          // The state decides and the box is drawn from it, so the two agree even if the button
          // has toggled itself.
          bit = bit != 0 ? 0 : 1;
          CheckDlgButton(dialog, control, bit != 0 ? BST_CHECKED : BST_UNCHECKED);
          s.changed = 1;
          break;
        }
        case 1114:
          OpenDictPage();
          break;
        case 1125:
          // Must come before the close, because DictMainDone wipes the state that is being
          // applied.
          ApplyDictEditor(&s);
          PanelClose(dialog, 1);
          break;
        case 1126:
        case IDCANCEL:
          PanelClose(dialog, 0);
          break;
        default:
          break;
      }
      return TRUE;
    }
    default:
      return FALSE;
  }
}

void EditDictEntryHook(DDEntry* entry) { EditDictEntry(entry); }

}  // namespace

// Reals and longs share page 107, since both are edited as a minimum and a maximum. 0 means that
// the kind has no page.
int32_t DictEditorPageForKind(int32_t kind) {
  switch (kind) {
    case kDictReal:
    case kDictLong: return 107;
    case kDictColor: return 108;
    case kDictClass: return 104;
    case kDictTabSheet: return 106;
    case kDictMat: return 105;
    case kDictEnum: return 109;
    default: return 0;
  }
}

// Fills the fields common to all entries, then the part that belongs to the entry's class. That
// part is chosen by class tag, not by kind. A null state or entry changes nothing.
void LoadDictEditor(DictEditorState* s) {
  DDEntry* e = s != nullptr ? s->entry : nullptr;
  if (e == nullptr) return;
  // Keys show as eight hex digits: 26 gives 0x0000001a, while 0 gives 00000000 because the prefix
  // is left out for zero. ApplyDictEditor reads both forms.
  for (int32_t i = 0; i < 2; ++i)
    std::snprintf(s->key[i], sizeof s->key[i], "%#8.8x", static_cast<unsigned>(e->key[i]));
  s->kind = e->kind;
  // Each flag gets its own slot, so flags 5 becomes 1, 0, 1.
  s->flagBits[0] = (e->flags & 1) != 0 ? 1 : 0;
  s->flagBits[1] = (e->flags & 2) != 0 ? 1 : 0;
  s->flagBits[2] = (e->flags & 4) != 0 ? 1 : 0;
  char caption[256] = "";
  e->GetCaptionText(caption);
  CopyDictText(s->caption, sizeof s->caption, caption);
  CopyDictText(s->name, sizeof s->name, e->GetEntryName());
  s->controlType = e->controlType;
  s->size = e->size;
  s->offset = e->offset;
  if (auto* c = DictEntryAs<DDColor>(e, kTagDDColor)) {
    // The low 16 bits hold two bytes: 0x1234 splits into low 52 and high 18, and ApplyDictEditor
    // joins them as 18 * 256 + 52 = 4660.
    s->colourLow = c->value & 0xFF;
    s->colourHigh = (c->value & 0xFFFF) >> 8;
  } else if (auto* k = DictEntryAs<DDClass>(e, kTagDDClass)) {
    std::snprintf(s->classTag, sizeof s->classTag, "%#8.8x", static_cast<unsigned>(k->classTag));
  } else if (auto* n = DictEntryAs<DDEnum>(e, kTagDDEnum)) {
    s->itemCount = n->itemCount < kDictEditorItemMax ? n->itemCount : kDictEditorItemMax;
    // The entry counts its items from 1 and the state from 0, so item 1 lands in items[0].
    for (int32_t i = 1; i <= s->itemCount; ++i) n->GetItemText(i, s->items[i - 1]);
  } else if (auto* l = DictEntryAs<DDLong>(e, kTagDDLong)) {
    std::snprintf(s->minimum, sizeof s->minimum, "%ld", static_cast<long>(l->minimum));
    std::snprintf(s->maximum, sizeof s->maximum, "%ld", static_cast<long>(l->maximum));
  } else if (auto* m = DictEntryAs<DDMat>(e, kTagDDMat)) {
    s->rows = m->rows;
    s->columns = m->columns;
  } else if (auto* t = DictEntryAs<DDTabSheet>(e, kTagDDTabSheet)) {
    CopyDictText(s->tabText, sizeof s->tabText, t->text);
  } else if (auto* r = DictEntryAs<DDReal>(e, kTagDDReal)) {
    // Reals become text with seven decimals, so 2.5 shows as 2.5000000; this text is what is
    // parsed on applying.
    std::snprintf(s->minimum, sizeof s->minimum, "%8.7f", r->minimum);
    std::snprintf(s->maximum, sizeof s->maximum, "%8.7f", r->maximum);
  } else if (auto* b = DictEntryAs<DDByte>(e, kTagDDByte)) {
    // Byte and DDPrs values have no field in the panels; they are carried through the state and
    // written back as they were.
    s->keptValue = b->value;
  } else if (auto* p = DictEntryAs<DDPrs>(e, kTagDDPrs)) {
    s->keptValue = p->value;
  }
}

void ApplyDictEditor(DictEditorState* s) {
  DDEntry* e = s != nullptr ? s->entry : nullptr;
  // The entry may have been deleted while the panel was open, so the pointer is checked against
  // the id taken at the start before anything is read through it.
  if (e == nullptr || s->changed == 0 || !ValidObjectRef(e, s->entryId)) return;
  // Parsed as unsigned so that keys with the top bit set survive: 0xffffffff becomes -1. Text
  // without hex digits gives 0.
  const int32_t key[2] = {static_cast<int32_t>(std::strtoul(s->key[0], nullptr, 16)),
                          static_cast<int32_t>(std::strtoul(s->key[1], nullptr, 16))};
  e->SetEntryKey(key);
  // This changes the stored kind but not the object's class, so the class tag still decides below
  // which values are written.
  e->kind = s->kind;
  e->controlType = s->controlType;
  e->size = s->size;
  e->offset = s->offset;
  e->SetCaption(s->caption);
  e->SetEntryName(s->name);
  e->flags = (s->flagBits[2] != 0 ? 4 : 0) + (s->flagBits[1] != 0 ? 2 : 0) + (s->flagBits[0] != 0 ? 1 : 0);
  if (auto* c = DictEntryAs<DDColor>(e, kTagDDColor)) {
    c->value = s->colourHigh * 256 + (s->colourLow & 0xFF);
  } else if (auto* k = DictEntryAs<DDClass>(e, kTagDDClass)) {
    k->classTag = static_cast<TypeTag>(std::strtoul(s->classTag, nullptr, 16));
  } else if (auto* n = DictEntryAs<DDEnum>(e, kTagDDEnum)) {
    // The count is set first so that the items exist before their texts are stored; the loop then
    // follows the count the entry holds.
    n->SetItemCount(s->itemCount);
    for (int32_t i = 1; i <= n->itemCount; ++i) n->SetItemText(i, s->items[i - 1]);
  } else if (auto* l = DictEntryAs<DDLong>(e, kTagDDLong)) {
    l->minimum = static_cast<int32_t>(std::strtol(s->minimum, nullptr, 10));
    l->maximum = static_cast<int32_t>(std::strtol(s->maximum, nullptr, 10));
  } else if (auto* m = DictEntryAs<DDMat>(e, kTagDDMat)) {
    m->rows = s->rows;
    m->columns = s->columns;
  } else if (auto* t = DictEntryAs<DDTabSheet>(e, kTagDDTabSheet)) {
    t->SetText(s->tabText);
  } else if (auto* r = DictEntryAs<DDReal>(e, kTagDDReal)) {
    r->minimum = std::strtod(s->minimum, nullptr);
    r->maximum = std::strtod(s->maximum, nullptr);
  } else if (auto* b = DictEntryAs<DDByte>(e, kTagDDByte)) {
    b->value = s->keptValue;
  } else if (auto* p = DictEntryAs<DDPrs>(e, kTagDDPrs)) {
    p->value = s->keptValue;
  }
}

DictEditorState MakeDictEditorState(DDEntry* entry) {
  DictEditorState state;
  state.entry = entry;
  // The id is kept beside the pointer for the ValidObjectRef check in ApplyDictEditor. A null
  // entry gets id 0 and default fields.
  state.entryId = entry != nullptr ? entry->GetObjectId() : 0;
  LoadDictEditor(&state);
  return state;
}

// Copies the texts, so the caller's buffers may go away afterwards. A negative count becomes 0,
// one above kDictEditorItemMax is cut to it, and a null text is stored as empty.
void TakeDictEditorItems(DictEditorState* s, const char* const* items, int32_t count) {
  if (s == nullptr) return;
  if (count > kDictEditorItemMax) count = kDictEditorItemMax;
  if (count < 0) count = 0;
  s->itemCount = count;
  for (int32_t i = 0; i < count; ++i) CopyDictText(s->items[i], kDictEditorTextSize, items[i]);
  s->changed = 1;
}

// Answers the main window, or 0 with a beep when there is no entry, a session is already open or
// the panel cannot be opened.
HWND EditDictEntry(DDEntry* entry) {
  if (entry == nullptr || gDictEditor.open) {
    MessageBeep(MB_OK);
    return 0;
  }
  gDictEditor.state = MakeDictEditorState(entry);
  gDictEditor.open = true;
  gDictEditor.mainWindow = PanelOpen("101", DictMainProc, 0, DictMainDone);
  if (gDictEditor.mainWindow == 0) {
    // Clears the open flag as well; otherwise one failed opening would block every later call.
    gDictEditor = DictEditorModule{};
    MessageBeep(MB_OK);
  }
  return gDictEditor.mainWindow;
}

// The pointer leads into the shared record, whose contents are reset when the main panel is done,
// so callers should ask again and not keep it.
DictEditorState* OpenDictEditorState() { return gDictEditor.open ? &gDictEditor.state : nullptr; }
HWND DictEditorPageWindow() { return gDictEditor.pageWindow; }

// Turning it off installs a null editor in place of the hook.
void InstallDictEditor(bool on) { SetDictEntryEditor(on ? &EditDictEntryHook : nullptr); }
