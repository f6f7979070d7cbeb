/*
 * Switches between the tools of a panel: a change runs the old tool's Off word, then the new
 * tool's On word. A click or SetHilite leads to Activate, which updates the shared active tool and
 * the panel's current tool, posts the prompt and reports to the parent. A tool bar shows one of
 * several cells and takes over that cell's templates and words, so the same path serves it. Words
 * may delete the tool that runs them, so KeptObject references are checked afterwards.
 * InstallTools hands function tables to the revert step and the views; ResetToolState takes them
 * back.
 */
#include "ui/ETool.h"
#include "ui/EUser.h"

#include <cstring>

#include "app/AppHdr.h"
#include "app/EDocView.h"
#include "app/EPanel.h"
#include "app/Item.h"
#include "app/Preferences.h"
#include "app/UIHost.h"
#include "core/GlobVars.h"
#include "core/Link.h"
#include "core/LnkTmplt.h"
#include "core/RevertToolChore.h"
#include "model/services/ModelHost.h"
#include "model/editing/ToolOutline.h"
#include "platform/korvath/ObjectRegistry.h"
#include "platform/korvath/Text.h"
#include "platform/korvath/VarSet.h"
#include "platform/win/Gdi.h"
#include "platform/win/Win.h"
#include "ui/HToolPop.h"

namespace {

constexpr TypeTag kTagImage = MakeTag("IMAG");

// Shared by all tools: the KeptObject members give null once their tool is gone, and hold and
// holdTick time the press on a tool bar.
struct ToolState {
  KeptObject<ETool> active;
  KeptObject<ETool> revert;
  int32_t hold = 0;
  DWORD holdTick = 0;
};

ToolState& State() {
  static ToolState state;
  return state;
}

Item* ToolItem(const EWindow* tool) { return tool ? AsItem(tool->tmplt) : nullptr; }

void RunWord(EWindow* element, ItemEvent event) {
  if (Item* item = ToolItem(element)) RunEventWord(element, item->eventWords[event]);
}

// The panel that is the tool's superior, or null.
EPanel* SuperiorPanel(const EWindow* tool) {
  return tool && tool->parent && ObjectDerivesFrom(tool->parent, kTagEPanel) ? static_cast<EPanel*>(tool->parent)
                                                                           : nullptr;
}

void InvalidateTool(EWindow* tool) {
  if (tool != nullptr && tool->window != 0) InvalidateRect(tool->window, nullptr, TRUE);
}

// The cast is unchecked, so the node must be a CObject.
TypeTag TagOf(const TNode* node) { return static_cast<const CObject*>(node)->GetTag(); }

// The first image among the children, looking inside image headers.
TNode* FindImage(const TNode* parent) {
  for (TNode* c = parent ? parent->firstChild : nullptr; IsNodeLink(c); c = c->next) {
    if (TagOf(c) == kTagImage) return c;
    if (TagOf(c) == kTagImageHdr)
      if (TNode* inner = FindImage(c)) return inner;
  }
  return nullptr;
}

void DefaultPrompt(char* buffer, int32_t size) {
  buffer[0] = 0;
  if (UtlLoadString(kDefaultStatusStringId, buffer, size) == 0) buffer[0] = 0;
}

// The title of prompt n (1-based) counting from the first prompt, or string 512.
void PromptTitle(const ETool* tool, int32_t n, char* buffer, int32_t size) {
  TNode* p = tool->firstPrompt;
  // A count past the last prompt ends on no node and gives the default text; 0 and 1 both mean the
  // first.
  for (int32_t i = 1; i < n && IsNodeLink(p); ++i) p = p->next;
  const Link* prompt = IsNodeLink(p) ? dynamic_cast<const Link*>(p) : nullptr;
  const char* text = prompt != nullptr ? prompt->GetNameText() : nullptr;
  if (text == nullptr || text[0] == 0) return DefaultPrompt(buffer, size);
  std::strncpy(buffer, text, static_cast<size_t>(size) - 1);
  buffer[size - 1] = 0;
}

void PostPrompt(const ETool* tool) {
  char text[256];
  PromptTitle(tool, tool->currentPrompt, text, sizeof text);
  PostStatusText(text);
}

// The preference record of the program, else the model host's preferences.
int32_t RevertModePreference() {
  int32_t mode = 0;
  // GetVarValue answers 0 for success, the host's preferenceInt answers 0 for failure; with
  // neither the mode is 0.
  if (MemHandle prefs = GetPrefs(); prefs != 0 && GetVarValue(prefs, "toolRevertMode", kVarINTR, &mode) == 0)
    return mode;
  const ModelHostOps* host = GetModelHostOps();
  if (host == nullptr || host->preferenceInt == nullptr || host->preferenceInt("toolRevertMode", &mode) == 0) return 0;
  return mode;
}

void ReportToolChange(ETool* tool) {
  tool->changeCode = kToolChangeCode;
  ReportChildChanged(tool);
}

// ---- What the revert step needs ----

CObject* ActiveForRevert() { return State().active.Get(); }
CObject* RevertForRevert() { return State().revert.Get(); }
uint32_t DoubleClickTime() { return GetDoubleClickTime(); }
uint32_t TickCount() { return GetTickCount(); }
bool TakeDoubleClick() {
  MSG msg;
  // A handle of 0 takes the double click from any window of this thread; the short sleep keeps a
  // polling caller from using up the processor.
  if (PeekMessage(&msg, 0, WM_LBUTTONDBLCLK, WM_LBUTTONDBLCLK, PM_REMOVE)) return true;
  Sleep(10);
  return false;
}
void RunDoubleWord(CObject* tool) { RunWord(static_cast<ETool*>(tool), kItemTDouble); }
void ActivateForRevert(CObject* tool) { static_cast<ETool*>(tool)->Activate(); }
void InvalidateForRevert(CObject* tool) { InvalidateTool(static_cast<ETool*>(tool)); }

// The entries are matched by position and must keep the order of the fields in ToolRevertOps.
const ToolRevertOps kRevertOps = {ActiveForRevert, RevertForRevert, DoubleClickTime, TickCount,
                                  TakeDoubleClick,  RunDoubleWord,   ActivateForRevert, InvalidateForRevert};

EWindow* ActiveToolForViews() { return State().active.Get(); }
const ViewToolOps kViewOps = {ActiveToolForViews, SetLastMousePoint, CancelControlButton};

}  // namespace

// ---- ControlChore ----

TypeTag ControlChore::GetTag() const { return kTagControlChore; }
CObject* ControlChore::Clone() const { return CloneBlock(*this); }
void ControlChore::DoChore(int32_t* nextTime) {
  if (nextTime != nullptr && *nextTime > kControlChoreTime) *nextTime = kControlChoreTime;
  if (EControl* c = control.Get()) c->RunIdleHandler();
}
int32_t ControlChore::IsScheduled() const { return scheduled; }
void ControlChore::SetScheduled(int32_t on) { scheduled = on; }

// ---- ETool ----

TypeTag ETool::GetTag() const { return kTagETool; }

// Also called by SelectToolBarCell with a cell, so the fields are reset first; a null item leaves
// the tool without image or prompts. Only the first prompt header counts, and currentPrompt is
// 1-based with 0 for none.
void ETool::LoadToolTemplates(LnkTmplt* item) {
  currentPrompt = 0;
  promptCount = 0;
  image = FindImage(item);
  firstPrompt = nullptr;
  for (TNode* c = item ? item->firstChild : nullptr; IsNodeLink(c); c = c->next) {
    if (TagOf(c) != kTagPrmptHdr) continue;
    for (TNode* p = c->firstChild; IsNodeLink(p); p = p->next) ++promptCount;
    firstPrompt = IsNodeLink(c->firstChild) ? c->firstChild : nullptr;
    if (firstPrompt != nullptr) currentPrompt = 1;
    break;
  }
}

void ETool::BuildFromTemplate(LnkTmplt* item, EWindow* parentInstance, EWindow* container, EWindow* previous) {
  LoadToolTemplates(item);
  modelTool = 1;
  background = parentInstance != nullptr && ObjectDerivesFrom(parentInstance, kTagEPanel)
                   ? GetSysColorBrush(COLOR_BTNFACE)
                   : static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  char name[kLinkNameSize] = "";
  GetInterpName(item, name);
  (void)container;
  idleChore = CObject::New<ControlChore>();
  if (idleChore != nullptr) idleChore->control = this;
  BuildPaintedControl(this, item, parentInstance, previous, 0, name, WS_CHILD | WS_CLIPSIBLINGS);
}

// A model tool in a tool panel replaces the shared active tool; another tool only replaces the
// current tool of its panel. In edit mode the active tool is noted but no word runs and nothing is
// reported. Otherwise the report at the end is sent even if the tool was current already.
void ETool::Activate() {
  ToolState& s = State();
  EPanel* panel = SuperiorPanel(this);
  KeptObject<EWindow> previous;
  if (panel != nullptr && panel->toolPanel && modelTool) {
    previous = s.active.Get();
    s.active = this;
    if (RevertModePreference() == 1) s.revert = this;
  } else if (panel != nullptr) {
    previous = panel->currentTool;
  }
  if (GetEditUI()) return;
  if (panel != nullptr) panel->currentTool = this;
  KeptObject<ETool> self = this;
  EWindow* before = previous.Get();
  if (before != nullptr && before != this) {
    // The Off word may delete either tool, so previous and self are read again after it, and
    // before is from then on only compared.
    RunWord(before, kItemOff);
    // What the old tool showed in the view goes with it.
    ClearToolOutline();
    InvalidateTool(previous.Get());
  }
  if (self.Get() == nullptr) return;
  if (before != this) {
    currentPrompt = promptCount > 0 ? 1 : 0;
    // The Off word can have made another tool active; that tool's prompt then stays.
    if (s.active.Get() == this) PostPrompt(this);
    RunWord(this, kItemOn);
    if (self.Get() == nullptr) return;
    InvalidateTool(this);
  }
  ReportToolChange(this);
}

LRESULT ETool::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_LBUTTONDOWN && !GetEditUI()) {
    KeptObject<ETool> remembered = State().active.Get();
    KeptObject<ETool> self = this;
    Activate();
    if (self.Get() == nullptr) return 0;
    // The words that Activate ran may have chosen another tool; the pressed one is made current
    // again.
    if (EPanel* panel = SuperiorPanel(this)) panel->currentTool = this;
    // Activate has already reported; a tool that was not the active one reports a second time
    // here.
    if (remembered.Get() != this) {
      InvalidateTool(remembered.Get());
      InvalidateTool(this);
      ReportToolChange(this);
    }
  }
  return EEnclos::HandleMessage(message, wParam, lParam);
}

// Switching on activates the tool, while switching off only redraws it and leaves it active.
void ETool::SetHilite(int32_t on) {
  if (!GetEditUI()) {
    if (on && State().active.Get() != this) {
      Activate();
      InvalidateTool(this);
    } else if (!on && State().active.Get() == this) {
      InvalidateTool(this);
    }
  }
  EEnclos::SetHilite(on);
}

void ETool::DrawUnderlay(HDC dc) {
  Item* item = ToolItem(this);
  // A Draw word replaces the selection and the double-click mark below, except in edit mode.
  if (!GetEditUI() && item != nullptr && item->eventWords[kItemDraw] != 0) return;
  EPanel* panel = SuperiorPanel(this);
  const bool selected = panel != nullptr ? panel->currentTool == this : State().active.Get() == this;
  RECT r{};
  GetClientRect(window, &r);
  // Images are drawn by their own templates; the selected tool shows sunk.
  if (selected) {
    RECT in{r.left + 1, r.top + 1, r.right, r.bottom};
    // InvertRect undoes itself when applied twice, so each painting needs a freshly erased
    // background.
    InvertRect(dc, &in);
  }
  if (item == nullptr || item->eventWords[kItemDouble] == 0) return;
  // The double-click mark at the bottom-left corner.
  const int32_t left = r.left + 1, bottom = r.bottom;
  // White lines from 3, 2 and 1 pixels above the bottom fill the corner, and the black line from 4
  // pixels borders them.
  HGDIOBJ old = SelectObject(dc, GetStockObject(WHITE_PEN));
  for (int32_t i = 0; i < 3; ++i) {
    MoveToEx(dc, left, bottom + i - 3, nullptr);
    LineTo(dc, left - i + 3, bottom);
  }
  SelectObject(dc, GetStockObject(BLACK_PEN));
  MoveToEx(dc, left, bottom - 4, nullptr);
  LineTo(dc, left + 4, bottom);
  SelectObject(dc, old);
}

void ETool::ClearPanelTool() {
  if (EPanel* panel = SuperiorPanel(this)) panel->currentTool = nullptr;
  InvalidateTool(this);
}

void ETool::SetModelToolFlag(int32_t on) { modelTool = on; }
int32_t ETool::GetModelToolFlag() const { return modelTool; }

// Answers 1 only if the schedule changed. The scheduled flag mirrors the chore list, so a chore is
// not added twice or removed when absent; an item without an Idle word gets none.
int32_t ETool::SetToolIdleChore(int32_t on) {
  Item* item = ToolItem(this);
  if (item == nullptr || item->eventWords[kItemIdle] == 0 || idleChore == nullptr) return 0;
  if (on && !idleChore->IsScheduled()) {
    AddIdleChore(idleChore);
    idleChore->SetScheduled(1);
    return 1;
  }
  if (!on && idleChore->IsScheduled()) {
    RemoveIdleChore(idleChore);
    idleChore->SetScheduled(0);
    return 1;
  }
  return 0;
}

void ETool::ToolTeardown() {
  ToolState& s = State();
  if (s.active.Get() == this) s.active = nullptr;
  if (s.revert.Get() == this) s.revert = nullptr;
  if (EPanel* panel = SuperiorPanel(this); panel != nullptr && panel->currentTool == this) panel->currentTool = nullptr;
  if (idleChore != nullptr) {
    // The chore must leave the idle list before it is deleted, or the list would keep a pointer to
    // a dead object.
    if (idleChore->IsScheduled()) RemoveIdleChore(idleChore);
    idleChore->Delete();
    idleChore = nullptr;
  }
  ControlTeardown();
}

void ETool::Delete() {
  // The Dispose word needs the tool whole, so it runs before the teardown.
  RunWord(this, kItemDispose);
  ToolTeardown();
}

// ---- EHTool ----

TypeTag EHTool::GetTag() const { return kTagEHTool; }

void EHTool::BuildFromTemplate(LnkTmplt* item, EWindow* parentInstance, EWindow* container, EWindow* previous) {
  popup = nullptr;
  // SelectToolBarCell below compares with this, finds no change and so runs no Off or On word for
  // the first cell.
  currentCell = 0;
  ETool::BuildFromTemplate(item, parentInstance, container, previous);
  // The first cell shows; its words become the bar's.
  SelectToolBarCell(this, 0);
  SetModelToolFlag(1);
}

void EHTool::Delete() {
  if (popup != nullptr) {
    popup->Delete();
    popup = nullptr;
  }
  ETool::Delete();
}

LRESULT EHTool::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  ToolState& s = State();
  if (GetEditUI()) return ETool::HandleMessage(message, wParam, lParam);
  switch (message) {
    case WM_LBUTTONDOWN:
      // Only a bar with two cells or more has something to choose from; the capture lets a move
      // outside the window open the popup too.
      if (!s.hold && CountToolBarCells(this) >= 2) {
        SetCapture(window);
        s.hold = 1;
        s.holdTick = GetTickCount();
      }
      return ETool::HandleMessage(message, wParam, lParam);
    case WM_MOUSEMOVE:
      if (s.hold) {
        // Unsigned subtraction stays right when the tick count wraps: pressed at 0xFFFFFFF0 and
        // moved at 0x10 gives 32. The popup opens on a move, not by a timer.
        if (GetTickCount() - s.holdTick <= kToolBarHoldTicks) return 0;
        if (popup == nullptr) popup = CObject::New<HToolPop>();
        ReleaseCapture();
        // Cleared before the message is sent, so that the WM_LBUTTONUP case does not release the
        // capture again.
        s.hold = 0;
        KeptObject<EHTool> self = this;
        SendMessage(window, WM_LBUTTONUP, wParam, lParam);
        if (self.Get() != nullptr && popup != nullptr) OpenToolPopup(popup, currentCell, this);
        return 0;
      }
      return ETool::HandleMessage(message, wParam, lParam);
    case WM_LBUTTONUP:
      if (s.hold) {
        ReleaseCapture();
        s.hold = 0;
      }
      return ETool::HandleMessage(message, wParam, lParam);
    case kToolBarCellMessage:
      if (popup != nullptr) {
        popup->Delete();
        popup = nullptr;
      }
      SelectToolBarCell(this, static_cast<int32_t>(wParam));
      return 0;
    default:
      return ETool::HandleMessage(message, wParam, lParam);
  }
}

void EHTool::DrawUnderlay(HDC dc) {
  ETool::DrawUnderlay(dc);
  // The popup mark at the bottom-right corner.
  RECT r{};
  GetClientRect(window, &r);
  HPEN pen = CreatePen(PS_SOLID, 3, RGB(0, 0, 0));
  HGDIOBJ old = SelectObject(dc, pen);
  MoveToEx(dc, r.right - 4, r.bottom + 1, nullptr);
  LineTo(dc, r.right, r.bottom - 3);
  SelectObject(dc, old);
  DeleteObject(pen);
}

// ---- Functions ----

ETool* GetActiveToolElement() { return State().active.Get(); }
ETool* GetRevertToolElement() { return State().revert.Get(); }
void SetRevertToolElement(ETool* tool) { State().revert = tool; }

void SetToolPrompt(ETool* tool, int32_t n) {
  if (tool == nullptr) return;
  if (tool->promptCount <= 0) {
    tool->currentPrompt = 0;
    return;
  }
  if (n < 1 || n > tool->promptCount) return;
  tool->currentPrompt = n;
  if (State().active.Get() == tool) PostPrompt(tool);
}

void GetToolPrompt(const ETool* tool, char* buffer) {
  if (buffer == nullptr) return;
  if (tool == nullptr) return DefaultPrompt(buffer, 256);
  PromptTitle(tool, tool->currentPrompt, buffer, 256);
}

TNode* GetToolImage(const ETool* tool) { return tool ? tool->image : nullptr; }

int32_t GetToolBarCell(const EHTool* bar, int32_t value) {
  if (bar == nullptr) return value;
  // The low 16 bits become the cell and the high ones stay: 0x00050001 with cell 3 gives
  // 0x00050003.
  return static_cast<int32_t>((static_cast<uint32_t>(value) & 0xFFFF0000u) |
                              static_cast<uint16_t>(bar->currentCell));
}

Item* GetToolBarItem(const EHTool* bar, int32_t n) {
  Item* item = ToolItem(bar);
  if (item == nullptr || n < 0) return nullptr;
  TNode* c = item->firstChild;
  for (int32_t i = 0; i < n && IsNodeLink(c); ++i) c = c->next;
  Item* cell = IsNodeLink(c) ? AsItem(static_cast<CObject*>(c)) : nullptr;
  // A child of another kind counts as no cell, so CountToolBarCells stops there: tool, tool,
  // other, tool gives 2.
  return cell != nullptr && cell->kind == kItemKindTool ? cell : nullptr;
}

int32_t CountToolBarCells(const EHTool* bar) {
  int32_t n = 0;
  while (GetToolBarItem(bar, n) != nullptr) ++n;
  return n;
}

void SelectToolBarCell(EHTool* bar, int32_t n) {
  if (bar == nullptr) return;
  Item* item = ToolItem(bar);
  KeptObject<EHTool> self = bar;
  const bool changed = n != bar->currentCell;
  // The Off word runs before the loop below overwrites the item's words, the On word after it.
  if (changed && item != nullptr) RunWord(bar, kItemOff);
  if (self.Get() == nullptr) return;
  bar->currentCell = static_cast<int16_t>(n);
  Item* cell = GetToolBarItem(bar, n);
  if (changed || bar->image == nullptr) bar->LoadToolTemplates(cell);
  if (item == nullptr) return;
  // The words are copied into the bar's own item, where the ETool code looks for them; a missing
  // cell sets them to 0.
  for (int32_t e = kItemClick; e <= kItemTIdle; ++e) item->eventWords[e] = cell ? cell->eventWords[e] : 0;
  if (changed) RunWord(bar, kItemOn);
  // The On word may have deleted the bar; self then gives null, which InvalidateTool accepts.
  InvalidateTool(self.Get());
}

void DrawToolBarCell(const EHTool* bar, int32_t n, HDC dc, const RECT& rect) {
  if (bar == nullptr || GetToolBarItem(bar, n) == nullptr) return;
  HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
  HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
  HGDIOBJ oldPen = SelectObject(dc, pen);
  // Rectangle leaves out the right and bottom edge, hence the added 1.
  Rectangle(dc, rect.left, rect.top, rect.right + 1, rect.bottom + 1);
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);
  DeleteObject(pen);
}

void InstallTools() {
  SetToolRevertOps(&kRevertOps);
  SetViewToolOps(&kViewOps);
  InstallUserPaneViewOps();
}

void ResetToolState() {
  // A table set by someone else is put back; only the one installed here is removed.
  if (const ToolRevertOps* previous = SetToolRevertOps(nullptr); previous != &kRevertOps)
    SetToolRevertOps(previous);
  if (const ViewToolOps* previous = SetViewToolOps(nullptr); previous != &kViewOps) SetViewToolOps(previous);
  RemoveUserPaneViewOps();
  State() = ToolState{};
}
