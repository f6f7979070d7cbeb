/*
 * Keeps prompts, which are template links carrying a group and a number, and finds, names, stores
 * and edits them. A lookup walks the template tree and compares both numbers; PromptHookText then
 * copies the found prompt's text. One module state, gPrompts, serves all prompts, so only one
 * dialog can stand at a time. Edit fills the state's values and opens the panel, PromptDialogProc
 * changes those values alone, and PromptDialogDone writes them into the prompt and clears the
 * state. Until that completion runs, further Edit calls only beep.
 */
#include "app/Prompt.h"

#include <cstdio>
#include <cstring>

#include "app/ObjectBrowser.h"
#include "app/PanelStack.h"
#include "app/TemplateDialogs.h"
#include "core/GlobVars.h"
#include "core/LanguageName.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Stream.h"
#include "platform/korvath/Text.h"
#include "platform/win/ControlDefs.h"
#include "platform/win/Win.h"

namespace {

constexpr int16_t kPromptUndoText = 54;
// The scripts' shared space, where windows and scripted items declare their names.
constexpr int16_t kPromptNameSpace = 2;
constexpr int32_t kPromptTextChars = 255;
// The longest text the dialog accepts, 255 characters, plus its terminating null.
constexpr int32_t kPromptTextBuffer = 256;

// Shared by all prompts. While open is true, editing, values and window belong to the one dialog;
// PromptDialogDone resets them together, but leaves nameCounter and selected alone.
struct PromptModuleState {
  uint32_t nameCounter = 0;
  KeptObject<Prompt> selected;
  KeptObject<Prompt> editing;
  PromptDialogValues values;
  bool open = false;
  HWND window = 0;
};

PromptModuleState gPrompts;

// Children before their parents, siblings in order.
Prompt* FindPromptBelow(TNode* node, int16_t group, int16_t number) {
  // Nodes that are no prompts are descended as well, so a prompt is found at whatever depth it
  // hangs.
  for (TNode* c = node->firstChild; IsNodeLink(c); c = c->next) {
    if (Prompt* found = FindPromptBelow(c, group, number); found != nullptr) return found;
  }
  // The node itself is tested only after everything below it failed to match. With duplicate
  // numbers a child therefore wins over its parent.
  Prompt* prompt = AsPrompt(node);
  return prompt != nullptr && prompt->group == group && prompt->number == number ? prompt : nullptr;
}

std::string PromptDialogText(HWND dialog, int32_t control) {
  char text[kPromptTextBuffer] = "";
  GetDlgItemText(dialog, control, text, sizeof text);
  return text;
}

LRESULT PromptDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  PromptDialogValues& v = gPrompts.values;
  switch (message) {
    case WM_INITDIALOG:
      SendDlgItemMessage(dialog, kPromptTextItem, EM_LIMITTEXT, kPromptTextChars, 0);
      SendDlgItemMessage(dialog, kPromptNameItem, EM_LIMITTEXT, kInterpNameMax, 0);
      SendDlgItemMessage(dialog, kPromptGroupItem, EM_LIMITTEXT, 5, 0);
      SendDlgItemMessage(dialog, kPromptNumberItem, EM_LIMITTEXT, 5, 0);
      // Setting a field can send EN_UPDATE and EN_CHANGE straight back into this procedure, which
      // marks the values as changed. The reset of the flag must therefore stay after the last of
      // these calls.
      SetDlgItemText(dialog, kPromptTextItem, v.text.c_str());
      SetDlgItemText(dialog, kPromptNameItem, v.name.c_str());
      SetDlgItemInt(dialog, kPromptGroupItem, static_cast<UINT>(v.group), TRUE);
      SetDlgItemInt(dialog, kPromptNumberItem, static_cast<UINT>(v.number), TRUE);
      // Filling the fields is no edit.
      v.changed = 0;
      return TRUE;
    case WM_COMMAND: {
      const int32_t control = LOWORD(wParam);
      const int32_t code = HIWORD(wParam);
      if (code == EN_UPDATE || code == EN_CHANGE) {
        if (control == kPromptTextItem) v.text = PromptDialogText(dialog, control);
        if (control == kPromptNameItem) v.name = PromptDialogText(dialog, control);
        if (control == kPromptGroupItem || control == kPromptNumberItem) {
          BOOL ok = FALSE;
          // Read as a signed number. While the field holds no number, for example when it is empty
          // or holds a lone minus sign, ok is FALSE and the last good value stays.
          const int32_t value = static_cast<int32_t>(GetDlgItemInt(dialog, control, &ok, TRUE));
          if (ok) (control == kPromptGroupItem ? v.group : v.number) = value;
        }
        // The range 514 to 519 also spans the two buttons, but those do not send edit
        // notifications.
        if (control >= kPromptTextItem && control <= kPromptNumberItem) v.changed = 1;
      } else if (control == kPromptOkItem) {
        // The flag itself is the result: OK without an edit closes with 0, so PromptDialogDone
        // stores nothing and takes no undo snapshot.
        PanelClose(dialog, v.changed);
      } else if (control == kPromptCancelItem || control == IDCANCEL) {
        PanelClose(dialog, 0);
      }
      return TRUE;
    }
    default:
      return FALSE;
  }
}

}  // namespace

TypeTag Prompt::GetTag() const { return kTagPrompt; }

void Prompt::Init() {
  InitTemplateLink(this, nullptr);
  char name[kLinkNameSize];
  MakeDefaultInterpName(name);
  SetInterpName(this, name);
  freezeCount = 0;
  group = 0;
  number = 0;
}

void Prompt::Delete() {
  // Otherwise GetSelectedPrompt would go on referring to a prompt that has been deleted.
  if (gPrompts.selected.Get() == this) gPrompts.selected = KeptObject<Prompt>();
  LnkTmplt::Delete();
}

CObject* Prompt::Clone() const { return CloneLinkAs(*this); }

// The inherited method works on codeSpace, so the shared space is put there just for the call. The
// prompt's own value must come back afterwards, whatever the call did.
void Prompt::DeclareInterpName() {
  const int16_t own = codeSpace;
  codeSpace = kPromptNameSpace;
  LnkTmplt::DeclareInterpName();
  codeSpace = own;
}

// Uses the same exchange as DeclareInterpName, so that both calls see the same name space.
void Prompt::AssignInterpName() {
  const int16_t own = codeSpace;
  codeSpace = kPromptNameSpace;
  LnkTmplt::AssignInterpName();
  codeSpace = own;
}

// The order is the stream format: script name, freeze count, language names, then group and number
// as two 32-bit values. Read must take them in the same order; a change on one side needs the same
// change on the other.
int32_t Prompt::Write(int32_t) {
  if (WriteInterpName() != 0) return 1;
  int32_t frozen = freezeCount;
  if (WriteLongs(&frozen, 1) != 0 || WriteNames() != 0) return 1;
  int32_t numbers[2] = {group, number};
  return WriteLongs(numbers, 2);
}

// Any failed step answers 1 at once. Group and number are assigned only after both were read, but
// the freeze count may already have been replaced by then.
int32_t Prompt::Read(int32_t) {
  int32_t frozen = 0;
  if (ReadInterpName() != 0 || ReadLongs(&frozen, 1) != 0 || ErrGet(kErrStreamIO) != 0) return 1;
  freezeCount = static_cast<int16_t>(frozen);
  int32_t numbers[2] = {};
  if (ReadNames() != 0 || ReadLongs(numbers, 2) != 0) return 1;
  // Kept as 16-bit values: 70000 reads as 4464.
  group = static_cast<int16_t>(numbers[0]);
  number = static_cast<int16_t>(numbers[1]);
  return 0;
}

void Prompt::Edit() {
  if (gPrompts.open) {
    MessageBeep(MB_OK);
    return;
  }
  PromptDialogValues& v = gPrompts.values;
  // Starts from empty values so that nothing of an earlier dialog, its changed flag included,
  // carries over.
  v = PromptDialogValues{};
  char name[kInterpNameSize] = "";
  GetInterpName(this, name);
  v.name = name;
  const char* text = GetLangNameTextPtr(displayName);
  v.text = text != nullptr ? text : "";
  v.group = group;
  v.number = number;
  // The state is complete before PanelOpen, because the dialog procedure takes its fields from
  // gPrompts.values on WM_INITDIALOG.
  gPrompts.editing = KeptObject<Prompt>(this);
  gPrompts.open = true;
  gPrompts.window = PanelOpen("DLGPMT", PromptDialogProc, 0, PromptDialogDone);
  // No panel means no completion call to clear the state, so it is taken back here; otherwise
  // every later Edit would only beep.
  if (gPrompts.window == 0) {
    gPrompts.open = false;
    gPrompts.editing = KeptObject<Prompt>();
    MessageBeep(MB_OK);
  }
}

void Prompt::Activate() {
  gPrompts.selected = KeptObject<Prompt>(this);
  LnkTmplt::Activate();
}

void Prompt::MakeDefaultInterpName(char* buffer) {
  char stem[kLinkNameSize] = "";
  // Without the resource string the stem is "Prompt". The counter is raised before use, so the
  // first name is then "Prompt1" and the next "Prompt2". The buffer must hold kLinkNameSize
  // characters.
  if (UtlLoadString(kPromptNameStringId, stem, 20) == 0) std::snprintf(stem, sizeof stem, "%s", "Prompt");
  std::snprintf(buffer, kLinkNameSize, "%s%u", stem, ++gPrompts.nameCounter);
}

void Prompt::GetPromptNumbers(int16_t* g, int16_t* n) const {
  if (g != nullptr) *g = group;
  if (n != nullptr) *n = number;
}

void Prompt::SetPromptNumbers(int16_t g, int16_t n) {
  group = g;
  number = n;
}

CObject* NewPrompt() { return CObject::New<Prompt>(); }

// By the object's class, not its tag: a script hands over any object.
Prompt* AsPrompt(CObject* object) { return dynamic_cast<Prompt*>(object); }

Prompt* FindPromptByNumbers(int32_t group, int32_t number) {
  auto* root = dynamic_cast<TNode*>(GetTemplate());
  if (root == nullptr) return nullptr;
  // Both numbers are narrowed to the width of the stored fields: 65537 looks for 1.
  return FindPromptBelow(root, static_cast<int16_t>(group), static_cast<int16_t>(number));
}

void PromptHookText(char* buffer, int16_t group, int16_t number, int32_t) {
  if (buffer == nullptr) return;
  buffer[0] = 0;
  const Prompt* prompt = FindPromptByNumbers(group, number);
  if (prompt == nullptr) return;
  const char* text = GetLangNameTextPtr(prompt->displayName);
  // The caller's buffer must hold 256 bytes; a longer text is cut to 255 characters.
  if (text != nullptr) std::snprintf(buffer, kPromptTextBuffer, "%s", text);
}

Prompt* GetSelectedPrompt() { return gPrompts.selected.Get(); }

PromptDialogValues* OpenPromptDialogValues() { return gPrompts.open ? &gPrompts.values : nullptr; }

void PromptDialogDone(int32_t, int32_t result) {
  Prompt* prompt = gPrompts.editing.Get();
  if (result != 0 && prompt != nullptr) {
    const PromptDialogValues& v = gPrompts.values;
    // The snapshot has to come before the first change, or undo would bring back the new values.
    prompt->SaveUndoSnapshot(kPromptUndoText, 2);
    SetInterpName(prompt, v.name.c_str());
    SetLangNameText(prompt->displayName, v.text.c_str());
    prompt->SetPromptNumbers(static_cast<int16_t>(v.group), static_cast<int16_t>(v.number));
    if (CObject* root = GetTemplate(); root != nullptr) SetTemplateDirty(root, 1);
    RefreshBrowser(0);
  }
  // Runs after a cancel too: clearing open is what lets the next Edit through.
  gPrompts.editing = KeptObject<Prompt>();
  gPrompts.values = PromptDialogValues{};
  gPrompts.open = false;
  gPrompts.window = 0;
}

HWND GetPromptDialogWindow() { return gPrompts.window; }
