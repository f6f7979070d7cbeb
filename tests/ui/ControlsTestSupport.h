#pragma once
// A panel of real controls built from a small interface source, with a notify table
// for the variables the items are bound to and the precision preferences. Each word
// of the panel's script hands a number of its own to the gopher, so a test sees
// which words ran.
#include "../app/UITestSupport.h"

#include "core/Notify.h"
#include "model/services/ModelHost.h"
#include "platform/win/ControlDefs.h"
#include "platform/win/Gdi.h"
#include "ui/EControl.h"
#include "platform/korvath/Memory.h"
#include "ui/EUser.h"
#include "ui/ElementFactory.h"
#include "ui/ItemHook.h"

namespace uitest {

struct PrefRecord {
  int32_t dispPrec = 3;
  int32_t entryPrec = 6;
  bool present = true;
};
inline PrefRecord& Prefs() {
  static PrefRecord record;
  return record;
}

// A SCRL variable's data: a memory handle of the 24-byte scroll record, zeroed; made
// once the fixture has started the memory library, which frees it when it stops.
struct ScrollVariableData {
  MemHandle* Make() {
    handle = MemNewHandle(static_cast<int32_t>(sizeof(ScrollRecord)));
    record() = ScrollRecord{};
    return &handle;
  }
  // The record of a variable that an item owns (`subscription` is the item's).
  int16_t Adopt(Notify* notify, int16_t subscription) {
    const auto* data = static_cast<const MemHandle*>(GetNoteData(notify, subscription));
    handle = data != nullptr ? *data : 0;
    return handle != 0 ? subscription : static_cast<int16_t>(-1);
  }
  ScrollRecord& record() const { return *static_cast<ScrollRecord*>(MemHandleDref(handle)); }
  MemHandle handle = 0;
};

class ControlsFixture : public UIFixture {
 protected:
  void SetUp() override {
    UIFixture::SetUp();
    ResetControlState();
    ResetElementFactoryState();
    InstallUIElementFactory();
    notify = NewNotify();
    SetNotify("test", notify);
    Prefs() = PrefRecord{};
    host = ModelHostOps{};
    host.preferenceInt = [](const char* name, int32_t* out) -> int32_t {
      if (!Prefs().present) return 0;
      if (std::strcmp(name, "dispPrec") == 0) *out = Prefs().dispPrec;
      else if (std::strcmp(name, "entryPrec") == 0) *out = Prefs().entryPrec;
      else return 0;
      return 1;
    };
    previousHost = SetModelHostOps(&host);
  }
  void TearDown() override {
    if (CObject* root = GetTemplate()) {
      SetTemplate("test", nullptr);
      CloseTemplateTree(static_cast<Link*>(root));
      static_cast<Link*>(root)->DeleteTree();
    }
    SetModelHostOps(previousHost);
    SetNotify("test", nullptr);
    if (notify) notify->Delete();
    ResetElementFactoryState();
    ResetControlState();
    UIFixture::TearDown();
  }

  // Compiles and loads an application with one window of the given source.
  void LoadPane(const std::string& window) {
    const std::string app =
        "languages \"English\"\napplication Test\n  screen 1024 768\n  windows\n    include \"Pane.zui\"\n  end\nend\n";
    LoadUIDescription(CompileText({{"application.zui", app}, {"Pane.zui", window}}, folder).c_str());
    ASSERT_FALSE(ErrAnyPending()) << PendingErrors();
  }
  // Binds the items to variables first, then opens the panel.
  void OpenPane() {
    pane = AsWndTmplt(FindTemplateByName("Pane"));
    ASSERT_NE(pane, nullptr);
    pane->OpenAll();
    ASSERT_NE(WintFirstInstance(pane), nullptr);
    WinTestPump();
  }
  Item* ItemNamed(const char* name) { return AsItem(FindTemplateByName(name)); }
  template <class T>
  T* Element(const char* name) {
    Item* item = ItemNamed(name);
    return item ? dynamic_cast<T*>(item->liveElements) : nullptr;
  }
  POINT Centre(HWND window) {
    RECT r;
    GetWindowRect(window, &r);
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  }
  void ClickOn(HWND window) {
    const POINT p = Centre(window);
    WinTestClick(p.x, p.y);
    WinTestPump();
  }
  // A left-button drag inside the window, from one client point to another.
  void DragWithin(HWND window, POINT from, POINT to) {
    ClientToScreen(window, &from);
    ClientToScreen(window, &to);
    WinInputMouseMove(from.x, from.y);
    WinInputMouseButton(0, true);
    WinTestPump();
    WinInputMouseMove(to.x, to.y);
    WinTestPump();
    WinInputMouseButton(0, false);
    WinTestPump();
  }
  // Clicks into the field, replaces its text by the typed one and confirms with the key.
  void TypeInto(HWND window, const std::string& text, UINT key = VK_RETURN) {
    ClickOn(window);
    SendMessage(window, EM_SETSEL, 0, -1);
    SendMessage(window, WM_CLEAR, 0, 0);
    WinTestType(text);
    WinTestKeyStroke(key);
    WinTestPump();
  }
  // The colour of a pixel of the control as painted now.
  COLORREF Pixel(HWND window, int32_t x, int32_t y) {
    UpdateWindow(GetParent(window));
    UpdateWindow(window);
    HDC dc = GetDC(window);
    const COLORREF c = GetPixel(dc, x, y) & 0xFFFFFF;
    ReleaseDC(window, dc);
    return c;
  }
  std::string Text(HWND window) {
    char text[300] = "";
    GetWindowText(window, text, sizeof text);
    return text;
  }
  std::vector<int32_t> TakeCommands() {
    std::vector<int32_t> out;
    out.swap(Host().gopherCommands);
    return out;
  }

  Notify* notify = nullptr;
  WndTmplt* pane = nullptr;
  ModelHostOps host{};
  const ModelHostOps* previousHost = nullptr;
};

}  // namespace uitest
