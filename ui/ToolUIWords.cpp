/*
 * Implements the native words through which scripts work with tools, the tool space, the pointer
 * and keys, drawing, rulers and pictures. Each word reads its arguments from the ScriptCall, hands
 * the work to the application and returns a number; where a tool, ruler, window or argument is
 * lacking, most return 0 and change nothing. The table at the end ties script names to these
 * functions, and the install and uninstall calls bind and unbind it. The drawing words share
 * gDraw: GetDC fills it, the pen words set its flags, and ReleaseDC or a reset clears it.
 */
#include "ui/ToolUIWords.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "app/AppHdr.h"
#include "app/EDocView.h"
#include "app/EDocumnt.h"
#include "app/EPanel.h"
#include "app/ImageTemplate.h"
#include "app/Item.h"
#include "app/MainFrame.h"
#include "app/Splash.h"
#include "app/UIWordSupport.h"
#include "core/Link.h"
#include "core/LnkTmplt.h"
#include "core/RevertToolChore.h"
#include "model/document/CGModel.h"
#include "model/RulerFormat.h"
#include "platform/korvath/ObjectRegistry.h"
#include "platform/win/Gdi.h"
#include "platform/win/Win.h"
#include "platform/tavo/ResourceLibrary.h"
#include "render/RendererFacade.h"
#include "render/plugin/PluginCatalog.h"
#include "render/plugin/RuvHostClasses.h"
#include "render/plugin/VextPictureDialog.h"
#include "script/Registration.h"
#include "ui/CRuler.h"
#include "ui/EControl.h"
#include "ui/ETool.h"
#include "ui/EToolspc.h"

namespace {

// A caption's room: the interface's texts are at most 255 characters.
constexpr int32_t kPromptCaptionSize = 256;

// ---- Drawing state ----

struct DrawState {
  // The window is kept beside its device context because ReleaseDC needs both, and the active pane
  // may have changed by then.
  HDC paneDC = 0;
  HWND paneWindow = 0;
  // The two pen flags are only noted here; PenScope applies them to each line or frame drawn.
  int32_t xorPen = 0;
  int32_t patternPen = 0;
};
DrawState gDraw;

// The pane the view's tools draw in and read the pointer from: the active
// document's active view.
HWND PaneWindow() {
  EDocumnt* d = GetActiveDocument();
  return d != nullptr && d->activeView != nullptr ? d->activeView->window : 0;
}

// The lent device context of a Draw word, else the pane's; 0 when neither.
HDC DrawTarget() {
  // The lent context comes first, so inside a Draw word the drawing goes to the item even while a
  // pane context is held.
  if (HDC lent = GetScriptDrawDC()) return lent;
  return gDraw.paneDC;
}

// Selects the current pens for one drawing call and puts the old ones back.
class PenScope {
 public:
  explicit PenScope(HDC dc) : dc_(dc) {
    // With R2_NOTXORPEN, drawing the same shape a second time puts the pixels back, which lets a
    // script erase what it drew.
    if (gDraw.xorPen) oldRop_ = SetROP2(dc_, R2_NOTXORPEN);
    if (gDraw.patternPen) {
      pen_ = CreatePen(PS_DOT, 1, RGB(0, 0, 0));
      oldPen_ = SelectObject(dc_, pen_);
    }
  }
  // Reads xorPen again, so the flag must not change while the scope lives. The dotted pen is taken
  // out of the context before it is deleted, since a selected pen cannot be deleted.
  ~PenScope() {
    if (gDraw.xorPen) SetROP2(dc_, oldRop_);
    if (pen_ != 0) {
      SelectObject(dc_, oldPen_);
      DeleteObject(pen_);
    }
  }
  PenScope(const PenScope&) = delete;
  PenScope& operator=(const PenScope&) = delete;

 private:
  HDC dc_;
  int32_t oldRop_ = 0;
  HPEN pen_ = 0;
  HGDIOBJ oldPen_ = 0;
};

// ---- Arguments ----

// Scripts name templates by registry id; anything else is no item.
Item* ItemArgument(ScriptCall& call, int32_t i) {
  // The id is checked before it is turned into an object, so a stale or made-up number from a
  // script ends as null.
  const auto id = static_cast<ObjectId>(call.Long(i));
  return id != 0 && ValidObjectId(id) ? AsItem(static_cast<CObject*>(ObjectFromId(id))) : nullptr;
}

// Finds the tool on screen for a template: the element its liveElements points to, cast only after
// the tag check. Null for a null item, an item without an element, or an element of another class.
ETool* ToolOfItem(Item* item) {
  EWindow* e = item != nullptr ? item->liveElements : nullptr;
  return e != nullptr && ObjectDerivesFrom(e, kTagETool) ? static_cast<ETool*>(e) : nullptr;
}

// Stricter than ToolOfItem: the item itself must also be of the tool kind, so a tool bar gives
// null here.
ETool* KindSevenTool(ScriptCall& call) {
  Item* item = ItemArgument(call, 0);
  return item != nullptr && item->kind == kItemKindTool ? ToolOfItem(item) : nullptr;
}

// Null goes in and comes out, so the tool words can chain their lookups without testing in
// between.
EPanel* SuperiorPanel(EWindow* e) {
  return e != nullptr && e->parent != nullptr && ObjectDerivesFrom(e->parent, kTagEPanel)
             ? static_cast<EPanel*>(e->parent)
             : nullptr;
}

// The high bit means the key is down now; the low bit, which tells of an earlier press, is masked
// off.
int32_t KeyDown(int32_t vk) { return (GetAsyncKeyState(vk) & 0x8000) != 0 ? 1 : 0; }

// Writes the text into the script's buffer (its terminator included).
void PutText(ScriptCall& call, int32_t i, const char* text) {
  // The count takes in the terminator: "12.5" asks for room for 5 characters. When the room is
  // refused nothing is written.
  const auto n = static_cast<int32_t>(std::strlen(text)) + 1;
  if (char* out = call.Chars(i, n)) std::memcpy(out, text, static_cast<size_t>(n));
}

// ---- Tools ----

ScriptResult GetCurrentToolWord(ScriptCall& call) {
  // Goes from the named tool to its panel and answers with the template id of the panel's current
  // tool, which need not be the tool named. Any gap on the way gives 0.
  EPanel* panel = SuperiorPanel(KindSevenTool(call));
  EWindow* current = panel != nullptr ? panel->currentTool : nullptr;
  return ScriptLong(current != nullptr && current->tmplt != nullptr
                        ? static_cast<int32_t>(RegisterObject(current->tmplt))
                        : 0);
}

ScriptResult SetCurrentToolWord(ScriptCall& call) {
  if (ETool* tool = KindSevenTool(call)) {
    // After Activate the tool is read back through kept and not through the raw pointer; the panel
    // is looked up only then, and a null tool simply finds no panel.
    KeptObject<ETool> kept = tool;
    tool->Activate();
    if (EPanel* panel = SuperiorPanel(kept.Get())) panel->currentTool = kept.Get();
  }
  return ScriptLong(0);
}

ScriptResult SetRevertToolWord(ScriptCall& call) {
  Item* item = ItemArgument(call, 0);
  // Unlike SetCurrentTool, this also takes a tool bar item, as long as its live element is a tool.
  if (item != nullptr && (item->kind == kItemKindTool || item->kind == kItemKindToolBar))
    if (ETool* tool = ToolOfItem(item)) SetRevertToolElement(tool);
  return ScriptLong(0);
}

ScriptResult RevertToolWord(ScriptCall&) {
  RevertTool();
  return ScriptLong(0);
}

ScriptResult SetToolStateWord(ScriptCall& call) {
  SetToolPrompt(GetActiveToolElement(), call.Long(0));
  return ScriptLong(0);
}

// Takes an item of any kind whose live element is a tool. It activates the tool and asks for a
// full redraw, but leaves the panel's currentTool alone.
ScriptResult SetOtherToolWord(ScriptCall& call) {
  if (ETool* tool = ToolOfItem(ItemArgument(call, 0))) {
    KeptObject<ETool> kept = tool;
    tool->Activate();
    if (kept.Get() != nullptr && kept.Get()->window != 0) InvalidateRect(kept.Get()->window, nullptr, TRUE);
  }
  return ScriptLong(0);
}

ScriptResult ClearOtherToolWord(ScriptCall& call) {
  if (ETool* tool = ToolOfItem(ItemArgument(call, 0))) tool->ClearPanelTool();
  return ScriptLong(0);
}

// Tools keep no acceptance setting of their own; these words have nothing to do.
ScriptResult NothingWord(ScriptCall&) { return ScriptLong(0); }

// ---- Tool space ----

int32_t EntryIndex(ScriptCall& call, int32_t i) { return call.Long(i); }

ScriptResult ClearToolEntriesWord(ScriptCall&) {
  if (EToolspc* space = GetCurrentToolSpace()) {
    ClearToolEntries(space);
    // An old index would no longer name an entry, so the selection is set to -1 once the entries
    // are gone.
    SelectToolEntry(space, -1);
  }
  return ScriptLong(0);
}

ScriptResult GetLastChangedWord(ScriptCall&) { return ScriptLong(GetLastChanged(GetCurrentToolSpace())); }

ScriptResult NewToolEntryWord(ScriptCall& call) {
  return ScriptLong(NewToolEntry(GetCurrentToolSpace(), call.Long(0), call.Long(1)));
}

ScriptResult GetToolEntryTypeWord(ScriptCall& call) {
  return ScriptLong(GetToolEntryType(GetCurrentToolSpace(), EntryIndex(call, 0)));
}

ScriptResult GetToolEntryTextWord(ScriptCall& call) {
  EToolspc* space = GetCurrentToolSpace();
  // Type 0 is taken as no entry: the script's buffer is then left as it was.
  if (space == nullptr || GetToolEntryType(space, EntryIndex(call, 0)) == 0) return ScriptLong(0);
  char text[kToolEntryTextSize] = "";
  GetToolEntryText(space, EntryIndex(call, 0), text);
  PutText(call, 1, text);
  return ScriptLong(0);
}

// A prompt is a child of a prompt header; its text is its caption in the current
// language (its name is only the scripts').
std::string PromptText(ScriptCall& call, int32_t i) {
  const auto id = static_cast<ObjectId>(call.Long(i));
  // The id is checked first, then the class, then the parent's tag; an object that fails any of
  // these gives an empty text. The cast passes a null object through as null.
  auto* object = id != 0 && ValidObjectId(id) ? static_cast<CObject*>(ObjectFromId(id)) : nullptr;
  auto* prompt = dynamic_cast<LnkTmplt*>(object);
  if (prompt == nullptr || prompt->parent == nullptr ||
      static_cast<CObject*>(prompt->parent)->GetTag() != kTagPrmptHdr)
    return "";
  char text[kPromptCaptionSize] = "";
  prompt->GetCaption(text);
  // Ends the text within the buffer whatever GetCaption wrote there.
  text[kPromptCaptionSize - 1] = 0;
  return text;
}

ScriptResult SetToolEntryPromptWord(ScriptCall& call) {
  SetToolEntryPrompt(GetCurrentToolSpace(), EntryIndex(call, 0), PromptText(call, 1).c_str());
  return ScriptLong(0);
}

ScriptResult GetToolEntryValueWord(ScriptCall& call) {
  return ScriptReal(GetToolEntryValue(GetCurrentToolSpace(), EntryIndex(call, 0)));
}

ScriptResult SetToolEntryValueWord(ScriptCall& call) {
  double value = 0;
  // The entry changes only when the argument is accepted as a real within the limits of plus and
  // minus 1e300.
  if (call.RealIn(1, -1.0e300, 1.0e300, &value)) SetToolEntryValue(GetCurrentToolSpace(), EntryIndex(call, 0), value);
  return ScriptLong(0);
}

ScriptResult SelectToolEntryWord(ScriptCall& call) {
  SelectToolEntry(GetCurrentToolSpace(), EntryIndex(call, 0));
  return ScriptLong(0);
}

ScriptResult GetHotKeyWord(ScriptCall&) {
  const int32_t code = GetHotKey(GetCurrentToolSpace());
  // Capital letters are handed out as small ones, 'A' (65) as 97; every other code passes
  // unchanged.
  return ScriptLong(code >= 'A' && code <= 'Z' ? code + 32 : code);
}

// The value in ruler units with the display precision; empty without a ruler.
void RulerText(double value, char* text, int32_t size) {
  text[0] = 0;
  if (GetCurrentRuler() != nullptr) RealToRuler(value, text, size);
}

// Formats the number by the current ruler and sets it as the entry's prompt. Without a ruler
// RulerText gives an empty text, so the prompt is emptied.
ScriptResult RealToToolEntryTextWord(ScriptCall& call) {
  double value = 0;
  if (!call.GetReals(0, &value, 1)) return ScriptLong(0);
  char text[kRulerTextSize];
  RulerText(value, text, sizeof text);
  SetToolEntryPrompt(GetCurrentToolSpace(), EntryIndex(call, 1), text);
  return ScriptLong(0);
}

// ---- Pointer, keys and time ----

ScriptResult GetMouseWord(ScriptCall& call) {
  POINT p{};
  GetCursorPos(&p);
  // The position is relative to the pane's client area, so it is negative to the left of or above
  // it. Without an active pane it stays in screen coordinates.
  if (HWND pane = PaneWindow()) ScreenToClient(pane, &p);
  const int32_t out[2] = {p.x, p.y};
  call.SetLongs(0, out, 2);
  return ScriptLong(0);
}

ScriptResult GetLastMouseWord(ScriptCall& call) {
  int32_t out[2] = {};
  GetLastMousePoint(&out[0], &out[1]);
  call.SetLongs(0, out, 2);
  return ScriptLong(0);
}

// GetKeyState is negative while the button is down. It follows the messages already taken from the
// queue, while the key words below ask for the state at this moment.
ScriptResult GetButtonWord(ScriptCall&) { return ScriptLong(GetKeyState(VK_LBUTTON) < 0 ? 1 : 0); }
ScriptResult GetShiftKeyWord(ScriptCall&) { return ScriptLong(KeyDown(VK_SHIFT)); }
// The Control, Option and Cmd words read F2, F3 and F4.
ScriptResult GetControlKeyWord(ScriptCall&) { return ScriptLong(KeyDown(VK_F2)); }
ScriptResult GetOptionKeyWord(ScriptCall&) { return ScriptLong(KeyDown(VK_F3)); }
ScriptResult GetCmdKeyWord(ScriptCall&) { return ScriptLong(KeyDown(VK_F4)); }
// Milliseconds since the system started, as a signed long: the value turns negative after about
// 24.8 days.
ScriptResult TickCountWord(ScriptCall&) { return ScriptLong(static_cast<int32_t>(GetTickCount())); }

ScriptResult SetCursorIdWord(ScriptCall& call) {
  // An id without a cursor leaves the present one in place.
  if (HCURSOR cursor = GetAppCursor(call.Long(0))) SetCursor(cursor);
  return ScriptLong(0);
}

ScriptResult SetArrowCursorWord(ScriptCall&) {
  if (HCURSOR cursor = GetAppCursor(0)) SetCursor(cursor);
  return ScriptLong(0);
}

// ---- Drawing ----

ScriptResult GetDCWord(ScriptCall&) {
  HWND pane = PaneWindow();
  if (pane == 0) return ScriptLong(0);
  // A context still held from an earlier GetDC is given back first, to the window it came from, so
  // repeated calls do not pile up contexts.
  if (gDraw.paneDC != 0 && gDraw.paneWindow != 0) ReleaseDC(gDraw.paneWindow, gDraw.paneDC);
  gDraw.paneWindow = pane;
  gDraw.paneDC = GetDC(pane);
  // The renderer is given the same context, so both draw into the pane until ReleaseDC sets the
  // renderer's to 0.
  RdrSetDC(gDraw.paneDC);
  return ScriptLong(0);
}

// Besides giving the context back it clears both pen flags, so the next GetDC starts with plain
// solid drawing. Without a held context only the flags and fields are cleared.
ScriptResult ReleaseDCWord(ScriptCall&) {
  if (gDraw.paneDC != 0) {
    ReleaseDC(gDraw.paneWindow, gDraw.paneDC);
    RdrSetDC(0);
  }
  gDraw.paneDC = 0;
  gDraw.paneWindow = 0;
  gDraw.xorPen = 0;
  gDraw.patternPen = 0;
  return ScriptLong(0);
}

ScriptResult UIPenModeWord(ScriptCall& call) {
  // Modes 2 and 10 both turn the reversible pen on; any other mode turns it off.
  gDraw.xorPen = call.Long(0) == 2 || call.Long(0) == 10 ? 1 : 0;
  return ScriptLong(0);
}

ScriptResult UIPenPatWord(ScriptCall& call) {
  // Pattern 2 chooses the dotted pen, any other the pen already in the context.
  gDraw.patternPen = call.Long(0) == 2 ? 1 : 0;
  return ScriptLong(0);
}

// The point's two longs taken as 16-bit values.
bool PointArgument(ScriptCall& call, int32_t* x, int32_t* y) {
  // Only the low 16 bits of each long count, with their sign: 65526 becomes -10. The outputs are
  // untouched when the arguments cannot be read.
  int32_t v[2] = {};
  if (!call.GetLongs(0, v, 2)) return false;
  *x = static_cast<int16_t>(v[0]);
  *y = static_cast<int16_t>(v[1]);
  return true;
}

// Only moves the context's current position, which the next UILineTo starts from, so both must
// reach the same device context.
ScriptResult UIMoveToWord(ScriptCall& call) {
  int32_t x = 0, y = 0;
  HDC dc = DrawTarget();
  if (PointArgument(call, &x, &y) && dc != 0) MoveToEx(dc, x, y, nullptr);
  return ScriptLong(0);
}

ScriptResult UILineToWord(ScriptCall& call) {
  int32_t x = 0, y = 0;
  HDC dc = DrawTarget();
  if (!PointArgument(call, &x, &y) || dc == 0) return ScriptLong(0);
  PenScope pens(dc);
  // LineTo leaves out the end pixel itself and makes the end the new current position, so lines
  // drawn in a row join without a pixel drawn twice, which would cancel itself with the reversible
  // pen.
  LineTo(dc, x, y);
  return ScriptLong(0);
}

ScriptResult UIFrameRectWord(ScriptCall& call) {
  int32_t v[4] = {};
  HDC dc = DrawTarget();
  if (!call.GetLongs(0, v, 4) || dc == 0) return ScriptLong(0);
  int32_t l = static_cast<int16_t>(v[0]), t = static_cast<int16_t>(v[1]);
  int32_t r = static_cast<int16_t>(v[2]), b = static_cast<int16_t>(v[3]);
  // The corners may come in any order. For 10, 10, 5, 20 the sides become left 5 and right 10.
  if (l > r) std::swap(l, r);
  if (t > b) std::swap(t, b);
  PenScope pens(dc);
  // The empty brush keeps the inside of the frame as it is.
  HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
  // Rectangle stops one pixel short of its right and bottom, so 1 is added to draw the frame on
  // the given coordinates themselves.
  Rectangle(dc, l, t, r + 1, b + 1);
  SelectObject(dc, oldBrush);
  return ScriptLong(0);
}

// ---- Rulers ----

ScriptResult SetRulerScaleWord(ScriptCall& call) {
  ModelRuler* ruler = GetCurrentRuler();
  double a = 0, b = 0;
  // Both reals are read before the first field is written, so a bad argument leaves the ruler
  // wholly as it was.
  if (ruler == nullptr || !call.RealIn(2, -kScriptCoordinateLimit, kScriptCoordinateLimit, &a) ||
      !call.RealIn(3, -kScriptCoordinateLimit, kScriptCoordinateLimit, &b))
    return ScriptLong(0);
  ruler->unitCode = call.Long(0);
  ruler->nameCode = call.Long(1);
  ruler->a = a;
  ruler->b = b;
  return ScriptLong(0);
}

ScriptResult GetRulerScaleWord(ScriptCall& call) {
  const ModelRuler* ruler = GetCurrentRuler();
  const int32_t unit = ruler ? ruler->unitCode : 0, name = ruler ? ruler->nameCode : 0;
  const double a = ruler ? ruler->a : 0.0, b = ruler ? ruler->b : 0.0;
  // The outputs are written in turn and stop at the first one refused. Without a ruler the script
  // gets zeros.
  if (call.SetLongs(0, &unit, 1) && call.SetLongs(1, &name, 1) && call.SetReals(2, &a, 1)) call.SetReals(3, &b, 1);
  return ScriptLong(0);
}

ScriptResult SetRulerGridWord(ScriptCall& call) {
  ModelRuler* ruler = GetCurrentRuler();
  int32_t divisions = 0;
  // The grid step divides by the count: it is at least 1.
  if (ruler != nullptr && call.LongIn(0, 1, kScriptPixelLimit, &divisions)) ruler->divisions = divisions;
  return ScriptLong(0);
}

ScriptResult GetRulerGridWord(ScriptCall&) {
  const ModelRuler* ruler = GetCurrentRuler();
  return ScriptLong(ruler != nullptr ? ruler->divisions : 0);
}

ScriptResult RealToRulerWord(ScriptCall& call) {
  double value = 0;
  if (!call.GetReals(0, &value, 1)) return ScriptLong(0);
  char text[kRulerTextSize];
  RealToRuler(value, text, sizeof text);
  PutText(call, 1, text);
  return ScriptLong(0);
}

// A ruler drawn into a rectangle of the running item's element, through the lent
// device context of its Draw word or the element window's own.
ScriptResult DrawScaleOnItem(ScriptCall& call, bool rulerScale) {
  // The rectangle is read first; then a ruler, a running item and an element with a window are all
  // needed, else nothing is drawn.
  int32_t r[4] = {};
  if (!call.GetPixelRect(0, r, false)) return ScriptLong(0);
  ModelRuler* record = GetCurrentRuler();
  Item* item = AsItem(GetThisItem());
  EWindow* element = item != nullptr ? CurrentElement(item) : nullptr;
  if (record == nullptr || element == nullptr || element->window == 0) return ScriptLong(0);
  HDC dc = GetScriptDrawDC();
  // Only a context taken here is released here; a lent one still belongs to the Draw word that
  // runs.
  const bool own = dc == 0;
  if (own) dc = GetDC(element->window);
  const CRuler ruler(*record);
  const RECT rect{r[0], r[1], r[2], r[3]};
  // The ruler scale counts the unit alone; the user scale follows the ratio too.
  if (rulerScale)
    ruler.DrawRulerBottom(rect, dc);
  else
    ruler.DrawRulerTop(rect, dc);
  if (own) ReleaseDC(element->window, dc);
  return ScriptLong(0);
}
ScriptResult DrawRulerScaleWord(ScriptCall& call) { return DrawScaleOnItem(call, true); }
ScriptResult DrawUserScaleWord(ScriptCall& call) { return DrawScaleOnItem(call, false); }

// An image template drawn into a rectangle of the running item's element, through
// the lent device context of its Draw word or the element window's own; the flag
// chooses the highlighted background.
ScriptResult DrawImageWord(ScriptCall& call) {
  // The image is tested further down, together with the element, before any device context is
  // taken.
  Image* image = AsImage(ScriptObjectArg(call, 0));
  int32_t r[4] = {};
  if (!call.GetPixelRect(1, r, false)) return ScriptLong(0);
  Item* item = AsItem(GetThisItem());
  EWindow* element = item != nullptr ? CurrentElement(item) : nullptr;
  if (image == nullptr || element == nullptr || element->window == 0) return ScriptLong(0);
  HDC dc = GetScriptDrawDC();
  const bool own = dc == 0;
  if (own) dc = GetDC(element->window);
  DrawImageItem(image, dc, RECT{r[0], r[1], r[2], r[3]}, call.Long(2));
  if (own) ReleaseDC(element->window, dc);
  return ScriptLong(0);
}

// The strip of the tool space in the main frame.
ScriptResult ToggleToolspaceWord(ScriptCall&) {
  // Does nothing before there is a main frame to show the strip in.
  if (GetMainFrame() != nullptr) ShowToolSpace(!IsToolSpaceShown());
  return ScriptLong(0);
}
ScriptResult IsToolspaceVisibleWord(ScriptCall&) { return ScriptLong(IsToolSpaceShown() ? 1 : 0); }

// A bitmap of the resource library drawn into the rectangle on the current item's
// element, with its own colours where the display has a palette.
ScriptResult UIDrawPictureWord(ScriptCall& call) {
  int32_t r[4] = {};
  if (!call.GetPixelRect(1, r, false)) return ScriptLong(0);
  Item* item = AsItem(GetThisItem());
  EWindow* element = item != nullptr ? CurrentElement(item) : nullptr;
  if (element == nullptr || element->window == 0) return ScriptLong(0);
  // The bitmap is loaded only after the rectangle and the window are known to be good, so the
  // early returns have nothing to release.
  const MemHandle bitmap = TavoLoadBitmap(call.Long(0));
  if (bitmap == 0) return ScriptLong(0);
  // The block is a packed bitmap: the header, then the colour table, then the pixels. The lock
  // must last until StretchDIBits has read them.
  const auto* bytes = static_cast<const uint8_t*>(MemHandleLock(bitmap));
  const auto* info = reinterpret_cast<const BITMAPINFO*>(bytes);
  const HPALETTE palette = PaletteFromDib(bytes, static_cast<size_t>(std::max(0, MemHandleSize(bitmap))));
  HDC dc = GetScriptDrawDC();
  const bool own = dc == 0;
  if (own) dc = GetDC(element->window);
  // The old palette is kept so that it can be put back; the new one cannot be deleted while it is
  // selected.
  const HPALETTE old = palette != 0 ? SelectPalette(dc, palette, FALSE) : 0;
  if (palette != 0) RealizePalette(dc);
  // Finds how many colour table entries precede the pixels. At up to 8 bits a biClrUsed of 0 means
  // the full table: 8 bits give 256 entries of 4 bytes, so with a 40-byte header the pixels start
  // at 40 + 1024 = 1064. Above 8 bits the pixels are taken to follow the header directly.
  const uint32_t colours = info->bmiHeader.biBitCount <= 8
                               ? (info->bmiHeader.biClrUsed != 0 ? info->bmiHeader.biClrUsed : 1u << info->bmiHeader.biBitCount)
                               : 0;
  StretchDIBits(dc, r[0], r[1], r[2] - r[0], r[3] - r[1], 0, 0, info->bmiHeader.biWidth, info->bmiHeader.biHeight,
                bytes + info->bmiHeader.biSize + colours * 4, info, DIB_RGB_COLORS, SRCCOPY);
  if (old != 0) SelectPalette(dc, old, FALSE);
  if (own) ReleaseDC(element->window, dc);
  if (palette != 0) DeleteObject(palette);
  MemHandleUnlock(bitmap);
  MemHandleRelease(bitmap);
  return ScriptLong(0);
}

// Pictures LoadPicture gave out and DeletePicture has not freed yet: no other
// handle is freed for a script.
std::set<MemHandle> gLoadedPictures;

// The picture-loading dialog, the text its first file name; the picture, 0 when none.
ScriptResult LoadPictureWord(ScriptCall& call) {
  char name[256] = {};
  // A name longer than 255 characters is cut; without a text the dialog starts with an empty name.
  if (const char* text = call.Text(0)) std::snprintf(name, sizeof name, "%s", text);
  MemHandle picture = 0;
  const RuvResult r = VextImportImageDialog(name, &picture, 0);
  // Closing the dialog by cancelling is not an error and is not reported.
  if (r != 0 && r != kRuvCancelled) ReportRuvError(r);
  // Recorded so that DeletePicture will accept this handle; 0 is never put in the set.
  if (picture != 0) gLoadedPictures.insert(picture);
  return ScriptLong(static_cast<int32_t>(picture));
}

ScriptResult DeletePictureWord(ScriptCall& call) {
  const auto picture = static_cast<MemHandle>(call.Long(0));
  // The handle leaves the set as it is freed, so a second DeletePicture with the same number does
  // nothing.
  if (gLoadedPictures.erase(picture) != 0) MemGlobalFree(picture);
  return ScriptLong(0);
}

// Pairs each script name with its function, and a new word needs a row here to be reached. Some
// names share one function: SetNullCursor shows the arrow, and three old tool words lead to
// NothingWord.
const ScriptNativeBinding kBindings[] = {
    {"GetCurrentTool", GetCurrentToolWord},
    {"SetCurrentTool", SetCurrentToolWord},
    {"SetRevertTool", SetRevertToolWord},
    {"RevertTool", RevertToolWord},
    {"SetToolState", SetToolStateWord},
    {"SetOtherTool", SetOtherToolWord},
    {"ClearOtherTool", ClearOtherToolWord},
    {"ClearGlobalToolAcceptance", NothingWord},
    {"ToolAcceptsEnter", NothingWord},
    {"DrawToolBar", NothingWord},
    {"ClearToolEntries", ClearToolEntriesWord},
    {"GetLastChanged", GetLastChangedWord},
    {"NewToolEntry", NewToolEntryWord},
    {"GetToolEntryType", GetToolEntryTypeWord},
    {"GetToolEntryText", GetToolEntryTextWord},
    {"SetToolEntryPrompt", SetToolEntryPromptWord},
    {"GetToolEntryValue", GetToolEntryValueWord},
    {"SetToolEntryValue", SetToolEntryValueWord},
    {"SelectToolEntry", SelectToolEntryWord},
    {"GetHotKey", GetHotKeyWord},
    {"RealToToolEntryText", RealToToolEntryTextWord},
    {"GetMouse", GetMouseWord},
    {"GetLastMouse", GetLastMouseWord},
    {"GetButton", GetButtonWord},
    {"GetShiftKey", GetShiftKeyWord},
    {"GetControlKey", GetControlKeyWord},
    {"GetOptionKey", GetOptionKeyWord},
    {"GetCmdKey", GetCmdKeyWord},
    {"TickCount", TickCountWord},
    {"SetCursorId", SetCursorIdWord},
    {"SetArrowCursor", SetArrowCursorWord},
    {"SetNullCursor", SetArrowCursorWord},
    {"GetDC", GetDCWord},
    {"ReleaseDC", ReleaseDCWord},
    {"UIPenMode", UIPenModeWord},
    {"UIPenPat", UIPenPatWord},
    {"UIMoveTo", UIMoveToWord},
    {"UILineTo", UILineToWord},
    {"UIFrameRect", UIFrameRectWord},
    {"DrawImage", DrawImageWord},
    {"UIDrawPicture", UIDrawPictureWord},
    {"LoadPicture", LoadPictureWord},
    {"DeletePicture", DeletePictureWord},
    {"SetRulerScale", SetRulerScaleWord},
    {"GetRulerScale", GetRulerScaleWord},
    {"SetRulerGrid", SetRulerGridWord},
    {"GetRulerGrid", GetRulerGridWord},
    {"DrawRulerScale", DrawRulerScaleWord},
    {"DrawUserScale", DrawUserScaleWord},
    {"RealToRuler", RealToRulerWord},
    {"ToggleToolspace", ToggleToolspaceWord},
    {"IsToolspaceVisible", IsToolspaceVisibleWord},
};

// Counted from the table, so binding and unbinding cover the same rows when one is added.
constexpr int32_t kBindingCount = static_cast<int32_t>(sizeof kBindings / sizeof kBindings[0]);

}  // namespace

void InstallToolUIWords() { BindScriptNatives(kBindings, kBindingCount); }
// The drawing state goes first: once the words are unbound, no script could call ReleaseDC for a
// context still held.
void UninstallToolUIWords() {
  ResetToolUIWordState();
  UnbindScriptNatives(kBindings, kBindingCount);
}

// Gives back a pane context a script left open, but only if its window still exists, then sets
// every field to its default. With nothing held it only clears the pen flags, so it can be called
// at any time.
void ResetToolUIWordState() {
  if (gDraw.paneDC != 0 && gDraw.paneWindow != 0 && IsWindow(gDraw.paneWindow)) ReleaseDC(gDraw.paneWindow, gDraw.paneDC);
  gDraw = DrawState{};
}
