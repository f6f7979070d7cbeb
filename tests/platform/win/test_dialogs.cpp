// Dialogs from text layouts: building, modal loops ended by injected input, the
// dialog manager's keys, edit limits and selection inside a dialog, bad layouts.

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "GdiFixture.h"
#include "platform/win/Dialog.h"

namespace wintest {
namespace {

// What the dialog procedure saw. The procedure is a plain function without a context pointer, so
// it shares this record with the test bodies.
struct DlgLog {
  std::vector<std::string> events;
  HWND dialog = 0;
};
// The one record lives as long as the process, which is why SetUp has to empty it before a test.
DlgLog& Dlog() {
  static DlgLog log;
  return log;
}

// Dialog procedure of the sample layout: fills list 101, notes what it was told and ends the
// dialog on OK or Cancel. TRUE means the message was handled; FALSE leaves it to the dialog
// manager.
LRESULT LanguageProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG:
      Dlog().dialog = dlg;
      // lParam is the value given at creation, so 42 passed to DialogBoxParam is logged as "init
      // 42".
      Dlog().events.push_back("init " + std::to_string(lParam));
      SendDlgItemMessage(dlg, 101, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("English"));
      SendDlgItemMessage(dlg, 101, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("Deutsch"));
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
        Dlog().events.push_back("command " + std::to_string(LOWORD(wParam)));
        // The button's id becomes the result of the modal call, so OK returns IDOK and Cancel
        // returns IDCANCEL.
        EndDialog(dlg, LOWORD(wParam));
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

class DialogTest : public GdiTestBase {
 protected:
  void SetUp() override {
    GdiTestBase::SetUp();
    Dlog() = DlgLog{};
    // The sample layout of these tests, a list and two buttons, under the number the
    // tests open; the program's own layouts are read from the data folder.
    WinSetDialogSource(
        [](const char* name, std::string* text, void*) {
          // The source is asked by text: a layout opened by the number 1099 arrives here as
          // "1099".
          if (std::strcmp(name, "1099") != 0) return false;
          std::ifstream in(ZENTORA_SOURCE_DIR "/tests/platform/win/data/list_dialog.dlg");
          *text = std::string((std::istreambuf_iterator<char>(in)), {});
          // A file that cannot be read leaves the text empty, which counts as no layout.
          return !text->empty();
        },
        nullptr);
    // The last argument 0 keeps a value that the environment already has.
    setenv("ZENTORA_DATA", ZENTORA_SOURCE_DIR "/data", 0);
  }
  void TearDown() override {
    WinSetDialogSource(nullptr, nullptr);
    GdiTestBase::TearDown();
  }
  // Middle of a window in screen coordinates, the ones WinTestClick takes.
  static POINT CentreOf(HWND hwnd) {
    RECT r;
    GetWindowRect(hwnd, &r);
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  }
};

TEST_F(DialogTest, AClickOnOkEndsTheModalDialogWithIdok) {
  const HWND owner = Top();
  ShowWindow(owner, SW_SHOW);
  // Queued before the dialog is opened, because DialogBoxParam returns only when the dialog has
  // ended; the action runs inside its loop and is given its handle.
  WinTestQueueDialogAction([](HWND dlg, void*) {
    EXPECT_FALSE(IsWindowEnabled(GetParent(dlg))) << "the owner is disabled while the dialog runs";
    const HWND ok = GetDlgItem(dlg, IDOK);
    // A failed assertion leaves just this lambda. No click is queued then, so the dialog is
    // cancelled and the IDOK check below fails instead of hanging.
    ASSERT_NE(ok, 0u);
    const POINT p = CentreOf(ok);
    WinTestClick(p.x, p.y);
  });
  EXPECT_EQ(DialogBoxParam(1, 1099, owner, LanguageProc, 42), IDOK);
  EXPECT_EQ(Dlog().events, (std::vector<std::string>{"init 42", "command 1"}));
  EXPECT_FALSE(IsWindow(Dlog().dialog)) << "the dialog is destroyed when it ends";
  EXPECT_TRUE(IsWindowEnabled(owner));
}

TEST_F(DialogTest, KeysOfTheDialogManager) {
  struct Case {
    UINT vk;
    LRESULT result;
  };
  for (const Case& c : {Case{VK_ESCAPE, IDCANCEL}, Case{VK_RETURN, IDOK}}) {
    SCOPED_TRACE(c.vk);
    // Static, since the action is a lambda without captures and could not read a local variable;
    // it is set again before each run.
    static UINT key;
    key = c.vk;
    WinTestQueueDialogAction([](HWND, void*) { WinTestKeyStroke(key); });
    EXPECT_EQ(DialogBox(1, 1099, 0, LanguageProc), c.result);
  }
  // With nothing queued nothing can ever come: the dialog is cancelled.
  EXPECT_EQ(DialogBox(1, "1099", 0, LanguageProc), IDCANCEL);
}

TEST_F(DialogTest, TabWalksTheItemsThatAreTabStopsInOrder) {
  // A modeless dialog returns at once, so the test runs the message loop itself.
  const HWND dlg = CreateDialogParam(1, 1099, 0, LanguageProc, 0);
  ASSERT_NE(dlg, 0u);
  ShowWindow(dlg, SW_SHOW);
  EXPECT_EQ(GetFocus(), GetDlgItem(dlg, 101)) << "WM_INITDIALOG answered TRUE: the first tab stop has the focus";
  // The walk starts at the list, 101, and wraps round to it after the last button.
  const std::vector<int32_t> order = {IDOK, IDCANCEL, 101};
  for (int32_t id : order) {
    WinTestKeyStroke(VK_TAB);
    MSG msg;
    // The dialog manager must see a message first, as it is what turns Tab into a focus change;
    // only what it leaves alone is dispatched.
    while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE))
      if (!IsDialogMessage(dlg, &msg)) DispatchMessage(&msg);
    EXPECT_EQ(GetFocus(), GetDlgItem(dlg, id));
  }
  // Dialog units follow the dialog font.
  RECT r{0, 0, 4, 8};
  // Four by eight units make one average character cell, so right and bottom become the width and
  // height of the dialog font in pixels.
  ASSERT_TRUE(MapDialogRect(dlg, &r));
  EXPECT_GT(r.right, 3);
  EXPECT_GT(r.bottom, 9);
  RECT ok;
  GetClientRect(GetDlgItem(dlg, IDOK), &ok);
  // The expected button size is given in dialog units and mapped through the same dialog, so the
  // check holds for whatever font is in use.
  RECT units{0, 0, 50, 14};
  MapDialogRect(dlg, &units);
  EXPECT_EQ(ok.right, units.right);
  EXPECT_EQ(ok.bottom, units.bottom);
  DestroyWindow(dlg);
}

TEST_F(DialogTest, AnEditItemKeepsItsLimitAndSelection) {
  // Passed as text straight to CreateDialogFromText, so the source installed in SetUp plays no
  // part. The dialog has no procedure of its own.
  static const char kLayout[] =
      "DIALOG 0 0 120 40\n"
      "STYLE WS_POPUP | WS_CAPTION | WS_VISIBLE\n"
      "CONTROL \"\" 200 EDIT WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL 4 4 100 12\n";
  const HWND dlg = CreateDialogFromText(1, kLayout, 0, nullptr, 0);
  ASSERT_NE(dlg, 0u);
  const HWND edit = GetDlgItem(dlg, 200);
  ASSERT_NE(edit, 0u);
  SetFocus(edit);
  SendMessage(edit, EM_LIMITTEXT, 5, 0);
  WinTestType("abcdefgh");
  // The keys have to be pumped through to the edit before its text is read.
  WinTestPump();
  char text[32];
  GetDlgItemText(dlg, 200, text, sizeof text);
  EXPECT_STREQ(text, "abcde");
  // A selection is replaced by what is typed, within the limit: two of the three
  // letters fit where two were selected.
  SendMessage(edit, EM_SETSEL, 1, 3);
  WinTestType("XYZ");
  WinTestPump();
  GetDlgItemText(dlg, 200, text, sizeof text);
  // Positions 1 to 3 select "bc". Taking them out leaves "ade", three of the five characters
  // allowed, so X and Y go in and Z is dropped.
  EXPECT_STREQ(text, "aXYde");
  DWORD lo = 0, hi = 0;
  SendMessage(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&lo), reinterpret_cast<LPARAM>(&hi));
  // The caret stands behind the last letter put in, 1 + 2 = 3. Equal ends mean that nothing is
  // selected.
  EXPECT_EQ(lo, 3u);
  EXPECT_EQ(hi, 3u);
  DestroyWindow(dlg);
}

TEST_F(DialogTest, ADialogIsDrawnWithItsItems) {
  const HWND dlg = CreateDialogParam(1, 1099, 0, LanguageProc, 0);
  ASSERT_NE(dlg, 0u);
  ShowWindow(dlg, SW_SHOW);
  WinTestPump();
  const GdiImage image = Capture(dlg);
  // The three channels are equal, so the value reads the same in either byte order.
  EXPECT_EQ(image.At(image.width - 2, image.height - 2), 0xC0C0C0u) << "the dialog face";
  // The list box is white, and shows its first item in black.
  RECT list;
  GetWindowRect(GetDlgItem(dlg, 101), &list);
  POINT p{list.left + 3, list.bottom - 3};
  // The image is indexed by client coordinates, while GetWindowRect answers in screen ones.
  ScreenToClient(dlg, &p);
  EXPECT_EQ(image.At(p.x, p.y), 0xFFFFFFu);
  // The pixels of the text depend on the font, so the picture is compared only where a font file
  // is found. The allowance grows with the dialog: a fiftieth of its pixel count.
  if (!GdiFontFile(false, false, false).empty()) {
    EXPECT_TRUE(MatchesGolden(image, "dialog", image.width * image.height / 50, 64));
  }
  DestroyWindow(dlg);
}

TEST_F(DialogTest, BadLayoutsAreRefused) {
  // The rows with a note name their fault there; the last one is a line that starts with an
  // unknown keyword.
  const char* const bad[] = {
      "",                                                        // no DIALOG line
      "DIALOG 0 0\n",                                            // too few numbers
      "DIALOG 0 0 -5 10\n",                                      // negative size
      "DIALOG 0 0 10 10\nCAPTION \"open\n",                      // an unclosed text
      "DIALOG 0 0 10 10\nSTYLE NO_SUCH_STYLE\n",                 // an unknown name
      "DIALOG 0 0 10 10\nCONTROL \"x\" 70000 BUTTON 0 1 1 1 1\n",  // id out of range
      "DIALOG 0 0 10 10\nCONTROL \"x\" 1 NOSUCHCLASS 0 1 1 1 1\n",  // a class nobody has
      "DIALOG 0 0 10 10\nFONT 0 \"x\"\n",                        // no font size
      "DIALOG 0 0 10 10\nWHATEVER\n"};
  for (const char* layout : bad) {
    SCOPED_TRACE(layout);
    EXPECT_EQ(CreateDialogFromText(1, layout, 0, nullptr, 0), 0u);
  }
  // A dialog that cannot be opened gives -1, which no button id in these tests equals.
  EXPECT_EQ(DialogBox(1, "NOSUCHDIALOG", 0, LanguageProc), -1);
  EXPECT_FALSE(EndDialog(0x12345, IDOK));
}

TEST_F(DialogTest, LayoutsComeFromTheInstalledSource) {
  // Takes the place of the source installed in SetUp, so 1099 is no longer found further down.
  WinSetDialogSource(
      [](const char* name, std::string* text, void*) {
        if (std::strcmp(name, "DLGPMT") != 0) return false;
        *text = "DIALOG 0 0 80 30\nCONTROL \"OK\" IDOK BUTTON BS_DEFPUSHBUTTON 4 4 40 14\n";
        return true;
      },
      nullptr);
  // Without a dialog procedure nothing else would end this dialog with 77; the number is no id in
  // the layout, so it can only come from EndDialog.
  WinTestQueueDialogAction([](HWND dlg, void*) { EndDialog(dlg, 77); });
  EXPECT_EQ(DialogBox(1, "DLGPMT", 0, nullptr), 77);
  EXPECT_EQ(DialogBox(1, 1099, 0, nullptr), -1) << "the source answers for every layout";
}

}  // namespace
}  // namespace wintest
