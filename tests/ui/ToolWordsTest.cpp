// The script words of tools, the tool space, the pointer and drawing, run from
// scripts: what each does, and that a bad argument answers a script error or nothing.
#include <cstdio>

#include "ControlsTestSupport.h"
#include "ui/ToolUIWords.h"
#include "app/UIWordList.h"
#include "app/UIWordSupport.h"
#include "script/Compiler.h"
#include "script/Registration.h"
#include "ui/ETool.h"
#include "ui/EToolspc.h"

namespace uitest {
namespace {

// Runs short scripts through the interpreter and compares what they print and which error they
// leave. The fixture installs the tool words, with RegisterSlots as the registrar that hands over
// their slot table, and routes printing into a string. Run executes one text and answers
// "printed|code", so a row such as "1\r\n|0" covers output and error together. The drawing test
// also reads pixels back from a device context that it lends to the script words.
void RegisterSlots() {
  int32_t n = 0;
  const ScriptWordSlot* slots = UIToolWordSlots(&n);
  RegisterScriptWordSlots(slots, n);
}

// Appends and never replaces, so several Print calls in one script add up. Run empties the string
// first.
void Capture(const char* text, void* context) { *static_cast<std::string*>(context) += text; }

class ToolWords : public ControlsFixture {
 protected:
  void SetUp() override {
    // The words and their registrar go in ahead of the base set-up, so they are already in place
    // when it runs. TearDown takes them out only after the base teardown.
    InstallToolUIWords();
    SetScriptRegistrar(kRegistrarTools, &RegisterSlots);
    ControlsFixture::SetUp();
    ResetToolState();
    ResetToolSpaceState();
    InstallTools();
    IntrprtSetPrintSink(&Capture, &output);
  }
  void TearDown() override {
    // The sink holds a pointer to the output member, so it is detached before the fixture goes
    // away.
    IntrprtSetPrintSink(nullptr, nullptr);
    SetScriptDrawDC(0);
    ControlsFixture::TearDown();
    SetScriptRegistrar(kRegistrarTools, nullptr);
    UninstallToolUIWords();
    ResetToolState();
    ResetToolSpaceState();
  }
  // Runs the statements in the scratch space; answers what they printed, with the
  // script error code (0 when none) after a '|'.
  std::string Run(const std::string& text) {
    output.clear();
    IntrprtClearError();
    ClearErrors();
    // Declarations made here last from one Run to the next: the drawing test declares r in one
    // call and uses it in later ones. Space 1 is selected again afterwards.
    IntrprtSpaceSelect(2);
    RunScriptText(text.c_str(), static_cast<int32_t>(text.size()));
    IntrprtSpaceSelect(1);
    // The code is read before the error is cleared. Clearing at both ends keeps one script's error
    // out of the next result.
    const int32_t code = IntrprtErrorPending() ? IntrprtErrorCode() : 0;
    IntrprtClearError();
    ClearErrors();
    return output + "|" + std::to_string(code);
  }
  static std::string Id(const CObject* object) { return std::to_string(RegisterObject(object)); }

  std::string output;
};

const char* const kPanel =
    "window Pane\n  kind modeless\n  bounds 100 100 599 399\n"
    "  item Pick\n    kind tool\n    bounds 10 10 41 41\n    flags shown\n  end\n"
    "  item Segment\n    kind tool\n    bounds 50 10 81 41\n    flags shown\n  end\n"
    "  item Space\n    kind toolspace\n    bounds 0 300 489 329\n    flags shown\n  end\n"
    "end\n";

TEST_F(ToolWords, ToolWordsChooseTheCurrentAndRevertToolsAndIgnoreWhatIsNoTool) {
  LoadPane(kPanel);
  OpenPane();
  Item* pick = ItemNamed("Pick");
  Item* segment = ItemNamed("Segment");
  ASSERT_NE(Element<ETool>("Pick"), nullptr);
  const std::string p = Id(pick), s = Id(segment), panel = Id(pane);
  struct Case {
    std::string script;
    std::string printed;
  };
  // Each tool row asks through the other tool: the first sets Segment and asks with Pick's number,
  // so the answer comes from the panel they share. The rows with the panel's number and with
  // unknown numbers print 0.
  const Case cases[] = {
      {"SetCurrentTool(" + s + "); Print(GetCurrentTool(" + p + ") == " + s + ");", "1\r\n|0"},
      {"SetCurrentTool(" + panel + "); Print(GetCurrentTool(" + panel + "));", "0\r\n|0"},  // no tool item
      {"SetCurrentTool(123456789); Print(GetCurrentTool(-5));", "0\r\n|0"},                 // no object
      {"SetCurrentTool(" + p + "); Print(GetCurrentTool(" + s + ") == " + p + ");", "1\r\n|0"},
      {"SetRevertTool(" + s + ");", "|0"},
      {"ToolAcceptsEnter(1); DrawToolBar(); ClearGlobalToolAcceptance(0);", "|0"},
  };
  for (const Case& c : cases) EXPECT_EQ(Run(c.script), c.printed) << c.script;
  // The fourth row was the last to choose a tool, and setting Segment as revert tool afterwards
  // did not change the active one.
  EXPECT_EQ(GetActiveToolElement(), Element<ETool>("Pick"));
  EXPECT_EQ(GetRevertToolElement(), Element<ETool>("Segment"));
}

TEST_F(ToolWords, ToolSpaceWordsMakeFillAndReadEntries) {
  LoadPane(kPanel);
  OpenPane();
  ASSERT_NE(GetCurrentToolSpace(), nullptr);
  Prefs().dispPrec = 2;
  struct Case {
    std::string script;
    std::string printed;
  };
  // The rows share one tool space. The first leaves a real entry at 0 and an integer entry at 1,
  // which serve until ClearToolEntries. Print shows six decimals, but an entry's text follows
  // dispPrec, hence "3.25". The product 1.0e308 * 10.0 overflows to infinity and is refused with
  // error 11.
  const Case cases[] = {
      {"Print(NewToolEntry(7, 3)); Print(NewToolEntry(4, 6)); Print(NewToolEntry(5, 6));", "-1\r\n0\r\n1\r\n|0"},
      {"SetToolEntryValue(1, 2.7); Print(GetToolEntryValue(1)); Print(GetToolEntryType(1));", "2.000000\r\n5\r\n|0"},
      {"SetToolEntryValue(0, 3.25); char t[64]; GetToolEntryText(0, t); Print(t);", "3.25\r\n|0"},
      {"Print(GetToolEntryValue(9)); Print(GetToolEntryType(-1));", "0.000000\r\n0\r\n|0"},
      {"SetToolEntryValue(0, 1.0e308 * 10.0);", "|11"},
      {"Print(GetHotKey()); Print(GetLastChanged());", "0\r\n0\r\n|0"},
      {"ClearToolEntries(); Print(GetToolEntryType(0)); Print(NewToolEntry(1, 2));", "0\r\n0\r\n|0"},
  };
  for (const Case& c : cases) EXPECT_EQ(Run(c.script), c.printed) << c.script;
}

TEST_F(ToolWords, PointerAndKeyWordsReadTheLastPointAndTheKeys) {
  SetLastMousePoint(17, 23);
  EXPECT_EQ(Run("long p[2]; GetLastMouse(p); Print(p[0]); Print(p[1]);"), "17\r\n23\r\n|0");
  // A pointer moved far beyond q ends in script error 11 and prints nothing.
  EXPECT_EQ(Run("long q; longptr far; far = &q; far = far + 400000000; GetLastMouse(far);"), "|11");
  // F3 held down is what GetOptionKey reports; the other two key words stay 0.
  WinInputKey(VK_F3, true);
  WinTestPump();
  EXPECT_EQ(Run("Print(GetOptionKey()); Print(GetCmdKey()); Print(GetShiftKey());"), "1\r\n0\r\n0\r\n|0");
  WinInputKey(VK_F3, false);
  WinTestPump();
  WinTestAdvanceClock(250);
  EXPECT_EQ(Run("Print(TickCount() >= 250); SetArrowCursor(); SetNullCursor(); SetCursorId(-3);"), "1\r\n|0");
}

TEST_F(ToolWords, DrawingWordsFrameAnyCornerOrderAndDrawInXorWhenAsked) {
  LoadPane(kPanel);
  OpenPane();
  HWND w = WintFirstInstance(pane)->window;
  UpdateWindow(w);
  HDC dc = GetDC(w);
  SetScriptDrawDC(dc);
  RECT all{0, 0, 400, 400};
  FillRect(dc, &all, GetSysColorBrush(COLOR_BTNFACE));
  // The mask drops the top byte, so that a colour read back compares equal to the inverted face
  // colour.
  const COLORREF face = GetPixel(dc, 200, 200) & 0xFFFFFF;
  struct Case {
    std::string script;
    COLORREF corner;  // (10, 20) after the script
    COLORREF opposite;  // (50, 40)
    COLORREF inside;
  };
  // The corners are given in reverse, with (50, 40) first and (10, 20) second, yet the frame must
  // cover both points. The pixel at (51, 41) lies just outside and stays clear.
  ASSERT_EQ(Run("long r[4]; r[0] = 50; r[1] = 40; r[2] = 10; r[3] = 20;"), "|0");
  const std::string frame = "UIFrameRect(r); ";
  // The pen mode lasts across rows: mode 10, set in the second, still holds in the third, where
  // two frames cancel out. Mode 1 in the last row brings black back.
  const Case cases[] = {
      {frame, RGB(0, 0, 0), RGB(0, 0, 0), face},
      {"UIPenMode(10); " + frame, ~face & 0xFFFFFF, ~face & 0xFFFFFF, face},
      {frame + frame, face, face, face},  // XOR twice: as before
      {"UIPenMode(1); " + frame, RGB(0, 0, 0), RGB(0, 0, 0), face},
  };
  for (const Case& c : cases) {
    // The ground is repainted for each row, because a frame left from the row before would change
    // what XOR gives.
    FillRect(dc, &all, GetSysColorBrush(COLOR_BTNFACE));
    EXPECT_EQ(Run(c.script), "|0") << c.script;
    EXPECT_EQ(GetPixel(dc, 10, 20) & 0xFFFFFF, c.corner) << c.script;
    EXPECT_EQ(GetPixel(dc, 50, 40) & 0xFFFFFF, c.opposite) << c.script;
    EXPECT_EQ(GetPixel(dc, 51, 41) & 0xFFFFFF, face) << c.script;
    EXPECT_EQ(GetPixel(dc, 30, 30) & 0xFFFFFF, c.inside) << c.script;
  }
  // A line from the drawing position; then ReleaseDC turns the XOR pen off.
  EXPECT_EQ(Run("long a[2]; a[0] = 100; a[1] = 100; UIMoveTo(a); a[0] = 120; UILineTo(a); ReleaseDC();"), "|0");
  EXPECT_EQ(GetPixel(dc, 110, 100) & 0xFFFFFF, RGB(0, 0, 0));
  FillRect(dc, &all, GetSysColorBrush(COLOR_BTNFACE));
  // Two frames in XOR would restore the face colour. Black at the corner therefore proves that the
  // word ReleaseDC ended that mode.
  EXPECT_EQ(Run("UIPenMode(2); ReleaseDC(); " + frame + frame), "|0");
  EXPECT_EQ(GetPixel(dc, 10, 20) & 0xFFFFFF, RGB(0, 0, 0)) << "the pens were reset";
  EXPECT_EQ(Run("longptr p; p = 0; UIFrameRect(p);"), "|11");
  // The words let go of the handle before it is released.
  SetScriptDrawDC(0);
  ReleaseDC(w, dc);
  // Without a device context the words do nothing.
  EXPECT_EQ(Run(frame), "|0");
}

TEST_F(ToolWords, RulerWordsDoNothingWithoutARuler) {
  // The 8 passed to SetRulerGrid is not kept, as the grid still reads 0, and none of the four
  // words raises an error.
  EXPECT_EQ(Run("SetRulerGrid(8); Print(GetRulerGrid()); long u[1]; long n[1]; real a[1]; real b[1]; "
                "GetRulerScale(u, n, a, b); Print(u[0]); SetRulerScale(8, 8, 1.0, 1.0);"),
            "0\r\n0\r\n|0");
}

}  // namespace
}  // namespace uitest
