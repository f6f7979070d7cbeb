// The colour dialog driven headless with clicks and keys: the colour it starts
// from, typed fields, the sliders' arrows, pages and thumb, the custom colours,
// a refused field, and cancelling.

#include <functional>
#include <string>
#include <vector>

#include "WinFixture.h"
#include "platform/win/CommonDialogs.h"
#include "platform/win/ControlDefs.h"
#include "platform/win/Dialog.h"
#include "platform/win/Gdi.h"

namespace wintest {
namespace {

constexpr int32_t kColourBar = 701;    // red, green, blue
constexpr int32_t kColourField = 711;  // red, green, blue
constexpr int32_t kColourPreview = 720;
constexpr int32_t kColourAdd = 730;
constexpr int32_t kColourCell = 740;
constexpr int32_t kColourBasic = 800;  // 48 basic colours, eight to a row

using ColourStep = std::function<void(HWND dialog)>;

std::string FieldText(HWND dialog, int32_t id) {
  char text[64] = {};
  GetDlgItemText(dialog, id, text, sizeof text);
  return text;
}

POINT CentreOf(HWND control) {
  RECT r{};
  GetWindowRect(control, &r);
  return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

ColourStep ClickControl(int32_t id) {
  return [=](HWND dialog) {
    const POINT p = CentreOf(GetDlgItem(dialog, id));
    WinTestClick(p.x, p.y);
  };
}

// A click `fromRight` pixels left of a slider's right end (its arrow is as wide as
// the bar is high), or `fromLeft` pixels right of its left end.
ColourStep ClickBar(int32_t channel, int32_t fromLeft, int32_t fromRight) {
  return [=](HWND dialog) {
    RECT r{};
    GetWindowRect(GetDlgItem(dialog, kColourBar + channel), &r);
    const int32_t x = fromRight >= 0 ? r.right - 1 - fromRight : r.left + fromLeft;
    WinTestClick(x, (r.top + r.bottom) / 2);
  };
}

// Types into a field, all of whose text is chosen first (Home, Shift+End).
ColourStep TypeInto(int32_t channel, const std::string& text) {
  return [=](HWND dialog) {
    const POINT p = CentreOf(GetDlgItem(dialog, kColourField + channel));
    WinTestClick(p.x, p.y);
    WinTestKeyStroke(VK_HOME);
    WinTestKeyStroke(VK_END, 1);
    WinTestType(text);
  };
}

ColourStep Keys(UINT key) {
  return [=](HWND) { WinTestKeyStroke(key); };
}

// The three fields, and the middle of the preview in the colour they say.
ColourStep ShowsColour(int32_t r, int32_t g, int32_t b) {
  return [=](HWND dialog) {
    EXPECT_EQ(FieldText(dialog, kColourField + 0), std::to_string(r));
    EXPECT_EQ(FieldText(dialog, kColourField + 1), std::to_string(g));
    EXPECT_EQ(FieldText(dialog, kColourField + 2), std::to_string(b));
    for (int32_t c = 0; c < 3; ++c)
      EXPECT_EQ(GetScrollPos(GetDlgItem(dialog, kColourBar + c), SB_CTL), c == 0 ? r : c == 1 ? g : b);
    const HWND preview = GetDlgItem(dialog, kColourPreview);
    UpdateWindow(dialog);
    RECT rc{};
    GetClientRect(preview, &rc);
    const HDC dc = GetDC(preview);
    EXPECT_EQ(GetPixel(dc, rc.right / 2, rc.bottom / 2), RGB(r, g, b));
    ReleaseDC(preview, dc);
  };
}

struct ColourCase {
  const char* what;
  std::vector<ColourStep> steps;
  bool chosen;
  COLORREF result;
  size_t beeps;
};

class ColourDialogTest : public WinTestBase {};

TEST_F(ColourDialogTest, ClicksAndKeysChooseAColour) {
  const COLORREF start = RGB(12, 34, 56);
  const std::vector<ColourCase> cases = {
      {"the start colour shows and Enter takes it", {ShowsColour(12, 34, 56), Keys(VK_RETURN)}, true, start, 0},
      {"typed fields make the colour",
       {TypeInto(0, "255"), TypeInto(1, "0"), TypeInto(2, "7"), ShowsColour(255, 0, 7), ClickControl(IDOK)},
       true, RGB(255, 0, 7), 0},
      // The right arrow adds 1, a click on the track right of the thumb a page of 16.
      {"the slider's arrow and page",
       {ClickBar(1, -1, 2), ShowsColour(12, 35, 56), ClickBar(1, -1, 30), ShowsColour(12, 51, 56), ClickControl(IDOK)},
       true, RGB(12, 51, 56), 0},
      {"the left arrow takes 1 away", {ClickBar(0, 2, -1), ShowsColour(11, 34, 56), Keys(VK_RETURN)}, true,
       RGB(11, 34, 56), 0},
      {"Cancel keeps the colour of the record", {TypeInto(0, "200"), ClickControl(IDCANCEL)}, false, start, 0},
      {"Escape cancels", {TypeInto(2, "9"), Keys(VK_ESCAPE)}, false, start, 0},
      {"a field past 255 is refused until it reads",
       {TypeInto(0, "300"), Keys(VK_RETURN),
        [](HWND dialog) { EXPECT_EQ(GetFocus(), GetDlgItem(dialog, kColourField)) << "the refused field has the focus"; },
        [](HWND) { WinTestType("77\r"); }},
       true,
       RGB(77, 34, 56), 1},
      // The palette: the second row holds the full hues, the last the greys down to black.
      {"a basic colour is taken by a click",
       {ClickControl(kColourBasic + 8 + 5), ShowsColour(0, 0, 255), Keys(VK_RETURN)}, true, RGB(0, 0, 255), 0},
      {"the palette's last cell is black", {ClickControl(kColourBasic + 47), ShowsColour(0, 0, 0), ClickControl(IDOK)},
       true, RGB(0, 0, 0), 0},
      {"a palette cell shows its colour",
       {[](HWND dialog) {
          const HWND cell = GetDlgItem(dialog, kColourBasic + 8);
          UpdateWindow(dialog);
          RECT rc{};
          GetClientRect(cell, &rc);
          const HDC dc = GetDC(cell);
          EXPECT_EQ(GetPixel(dc, rc.right / 2, rc.bottom / 2), RGB(255, 0, 0));
          ReleaseDC(cell, dc);
        },
        Keys(VK_ESCAPE)},
       false, start, 0},
      {"an empty field is refused", {TypeInto(1, ""), [](HWND) { WinTestKeyStroke(VK_BACK); }, ClickControl(IDOK),
                                     [](HWND) { WinTestType("5\r"); }},
       true, RGB(12, 5, 56), 1},
  };
  for (const ColourCase& c : cases) {
    SCOPED_TRACE(c.what);
    WinReset();
    struct Run {
      const ColourCase* c;
      size_t next = 0;
    } run{&c};
    for (size_t i = 0; i < c.steps.size(); ++i)
      WinTestQueueDialogAction([](HWND dialog, void* context) {
        auto* r = static_cast<Run*>(context);
        r->c->steps[r->next++](dialog);
      }, &run);
    COLORREF custom[16] = {};
    CHOOSECOLOR cc;
    cc.lpCustColors = custom;
    cc.rgbResult = start;
    cc.Flags = CC_RGBINIT | CC_FULLOPEN;
    const BOOL ok = ChooseColor(&cc);
    EXPECT_EQ(run.next, c.steps.size()) << "the dialog ended before all its input came";
    EXPECT_EQ(ok != 0, c.chosen);
    EXPECT_EQ(cc.rgbResult, c.result);
    EXPECT_EQ(WinTestBeeps().size(), c.beeps);
    ASSERT_EQ(WinTestCommonDialogs().size(), 1u);
    EXPECT_EQ(WinTestCommonDialogs()[0].kind, "colour");
    EXPECT_EQ(WinTestCommonDialogs()[0].ok, c.chosen);
  }
}

// A custom colour is taken by a click; "Add to Custom Colors" writes the current
// colour into the caller's table, cell after cell.
TEST_F(ColourDialogTest, CustomColoursAreTakenAndAdded) {
  COLORREF custom[16] = {};
  for (COLORREF& c : custom) c = RGB(255, 255, 255);
  custom[3] = RGB(9, 8, 7);
  const std::vector<ColourStep> steps = {ClickControl(kColourCell + 3), ShowsColour(9, 8, 7), ClickControl(kColourAdd),
                                         TypeInto(0, "100"), ClickControl(kColourAdd), ClickControl(kColourCell + 3)};
  size_t next = 0;
  struct Run {
    const std::vector<ColourStep>* steps;
    size_t* next;
  } run{&steps, &next};
  for (size_t i = 0; i < steps.size(); ++i)
    WinTestQueueDialogAction([](HWND dialog, void* context) {
      auto* r = static_cast<Run*>(context);
      (*r->steps)[(*r->next)++](dialog);
    }, &run);
  WinTestQueueDialogAction([](HWND dialog, void*) { EndDialog(dialog, IDOK); });
  CHOOSECOLOR cc;
  cc.lpCustColors = custom;
  cc.Flags = CC_FULLOPEN;  // without CC_RGBINIT the dialog starts from black
  cc.rgbResult = RGB(1, 2, 3);
  ChooseColor(&cc);
  EXPECT_EQ(next, steps.size());
  EXPECT_EQ(custom[0], RGB(9, 8, 7));
  EXPECT_EQ(custom[1], RGB(100, 8, 7));
  EXPECT_EQ(custom[2], RGB(255, 255, 255));
  EXPECT_EQ(custom[3], RGB(9, 8, 7));
}

// Without CC_RGBINIT the dialog starts from black, and a queued answer still comes
// first: the dialog is not shown for it.
TEST_F(ColourDialogTest, StartsFromBlackAndQueuedAnswersComeFirst) {
  COLORREF custom[16] = {};
  CHOOSECOLOR cc;
  cc.lpCustColors = custom;
  cc.rgbResult = RGB(40, 50, 60);
  WinTestQueueDialogAction([](HWND dialog, void*) { ShowsColour(0, 0, 0)(dialog); });
  WinTestQueueDialogAction([](HWND, void*) { WinTestKeyStroke(VK_RETURN); });
  ASSERT_TRUE(ChooseColor(&cc));
  EXPECT_EQ(cc.rgbResult, RGB(0, 0, 0));
  WinTestQueueColourAnswer(RGB(1, 1, 1));
  WinTestQueueDialogAction([](HWND dialog, void*) { EndDialog(dialog, IDCANCEL); });
  ASSERT_TRUE(ChooseColor(&cc));
  EXPECT_EQ(cc.rgbResult, RGB(1, 1, 1));
}

}  // namespace
}  // namespace wintest
