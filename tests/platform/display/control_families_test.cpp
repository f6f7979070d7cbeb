// One control of each family on a real X display, driven with real X input (XTest):
// the program runs on a description that holds, beside the shipped windows, a test
// panel in which each control is bound to a shared variable of the model and an echo
// control is bound to the same variable. Fields typed into, sliders dragged, boxes,
// buttons, a hot key, a list row and a combo entry chosen: the echoes, which learn a
// change only through the variable, report the values the test computed by hand. The
// orientation ball's echo draws the dragged orientation.

#include "tests/platform/display/ProgramOnXvfb.h"

#include <X11/keysym.h>

#include <cmath>
#include <map>

namespace {

using namespace xdisplay;
namespace fs = std::filesystem;

// The test panel follows the shipped windows: the eighth window template.
constexpr int32_t kFamiliesWindow = 5007;
// A panel without a sizing frame has the 3-pixel dialog frame around its caption.
constexpr int32_t kDialogFrame = 3;

// One printout of the panel's Report button: each label with the lines after it.
using FamiliesReport = std::map<std::string, std::vector<std::string>>;

class ControlFamiliesTest : public ProgramOnXvfb {
 protected:
  // The description compiled again from the shipped sources with the test panel
  // included after the last window.
  void PrepareData(const fs::path& copy) override {
    const fs::path sources = config_ / "ui";
    fs::create_directories(sources);
    for (const auto& entry : fs::directory_iterator(fs::path(ZENTORA_SOURCE_DIR) / "data" / "ui"))
      fs::copy_file(entry.path(), sources / entry.path().filename());
    fs::copy_file(fs::path(ZENTORA_SOURCE_DIR) / "tests/platform/display/data/FamiliesPanel.zui",
                  sources / "FamiliesPanel.zui");
    std::ifstream in(sources / "application.zui");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    in.close();
    const std::string last = "include \"ScorePanel.zui\"\n";
    const size_t at = text.find(last);
    ASSERT_NE(at, std::string::npos) << "the application file no longer includes the score panel last";
    text.insert(at + last.size(), "    include \"FamiliesPanel.zui\"\n");
    std::ofstream(sources / "application.zui") << text;
    const std::string command = std::string(UICOMPILE_PROGRAM) + " compile '" + (sources / "application.zui").string() +
                                "' '" + copy.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }

  void OpenPanel() {
    errorFile_ = (config_ / "printed").string();
    // A rectangle in the start view, the active object whose matrix "aObjMat" holds;
    // two more layers, so that the list has rows to choose among.
    ASSERT_NO_FATAL_FAILURE(StartProgram(
        7, "long p[2]; real a[3]; real b[3]; long s; long k;\n"
           "p[0] = 150; p[1] = 20; s = Snap(p, a);\np[0] = 200; p[1] = 70; s = Snap(p, b);\n"
           "k = MakeRectangle(a, b, 0); AttachObj(k, 0);\n"
           "CreateLayer();\nCreateLayer();\nBuildLayerList();\nDoCommand(" + std::to_string(kFamiliesWindow) + ");"));
    ASSERT_TRUE(Await([&] { return FindTopLevel("Families", &panelWindow_, &panel_); }))
        << "the test panel did not open: " << Printed();
    // Drawn: the Report button's caption is on the screen.
    ASSERT_TRUE(Await([&] {
      const GdiImage b = Grab(Client(342, 302, 427, 321));
      int32_t ink = 0;
      for (uint32_t p : b.pixels) ink += Luminance(p) < 80 ? 1 : 0;
      return ink > 20;
    })) << "the panel is not drawn";
  }

  // A rectangle of the panel's client area (item coordinates, right and bottom
  // inclusive) on the screen.
  RECT Client(int32_t left, int32_t top, int32_t right, int32_t bottom) const {
    const int32_t x = panel_.left + kDialogFrame, y = panel_.top + kDialogFrame + kCaption;
    return RECT{x + left, y + top, x + right + 1, y + bottom + 1};
  }
  void ClickClient(int32_t x, int32_t y) {
    const RECT at = Client(x, y, x, y);
    Click(at.left, at.top);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
  void DragClient(int32_t x, int32_t y, int32_t dx, int32_t dy) {
    const RECT at = Client(x, y, x, y);
    Drag(at.left, at.top, dx, dy);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }

  void Key(KeySym key, bool press, bool release) {
    const KeyCode code = XKeysymToKeycode(x_, key);
    if (press) XTestFakeKeyEvent(x_, code, True, CurrentTime);
    if (release) XTestFakeKeyEvent(x_, code, False, CurrentTime);
    XSync(x_, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
  }
  void Keys(const std::vector<KeySym>& keys) {
    for (KeySym k : keys) Key(k, true, true);
  }
  // The whole text of the focused field chosen (Home, Shift+End) and replaced by
  // digits and points typed key by key; Tab then takes it.
  void Retype(const std::string& text) {
    Keys({XK_Home});
    const KeyCode shift = XKeysymToKeycode(x_, XK_Shift_L);
    XTestFakeKeyEvent(x_, shift, True, CurrentTime);
    Keys({XK_End});
    XTestFakeKeyEvent(x_, shift, False, CurrentTime);
    for (char c : text) Keys({c == '.' ? static_cast<KeySym>(XK_period) : static_cast<KeySym>(c)});
    Keys({XK_Tab});
  }

  // Clicks Report and waits for its printout.
  FamiliesReport Report() {
    ++reports_;
    ClickClient(385, 311);
    FamiliesReport report;
    std::vector<std::string> lines;
    const bool printed = Await([&] {
      std::ifstream in(errorFile_);
      lines.clear();
      int32_t ends = 0;
      for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        ends += line == "end" ? 1 : 0;
      }
      return ends >= reports_;
    });
    EXPECT_TRUE(printed) << "Report printed nothing: " << Printed();
    // The last block, from its "report" line to its "end".
    size_t start = lines.size();
    while (start > 0 && lines[start - 1] != "report") --start;
    static const char* const kLabels[] = {"time", "range", "check", "radio", "hotkey", "layer", "choice"};
    std::string label;
    for (size_t i = start; i < lines.size() && lines[i] != "end"; ++i) {
      bool isLabel = false;
      for (const char* l : kLabels) isLabel = isLabel || lines[i] == l;
      if (isLabel) label = lines[i];
      else if (!label.empty()) report[label].push_back(lines[i]);
    }
    return report;
  }

  std::string Printed() const {
    std::ifstream in(errorFile_);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }

  static double Number(const FamiliesReport& r, const std::string& label, size_t i = 0) {
    const auto found = r.find(label);
    if (found == r.end() || found->second.size() <= i) return NAN;
    return std::atof(found->second[i].c_str());
  }
  static std::string Text(const FamiliesReport& r, const std::string& label) {
    const auto found = r.find(label);
    return found == r.end() || found->second.empty() ? std::string("(none)") : found->second[0];
  }

  Window panelWindow_ = 0;
  RECT panel_{};
  int32_t reports_ = 0;
};

TEST_F(ControlFamiliesTest, EachFamilyChangesItsSharedVariableAsTypedDraggedAndClicked) {
  ASSERT_NO_FATAL_FAILURE(OpenPanel());
  const FamiliesReport first = Report();
  EXPECT_EQ(Number(first, "check"), 0) << "the map type is set at start";
  EXPECT_EQ(Number(first, "radio"), 1) << "the edit frame is not the object's own at start";
  EXPECT_EQ(Number(first, "choice"), 2) << "the view edit mode is not 1 at start";
  EXPECT_EQ(Number(first, "range"), 0);
  EXPECT_EQ(Number(first, "range", 1), 0);

  // The real field: 0.75 typed, taken by Tab, shown by the echo through "TimeNote".
  ClickClient(170, 20);
  Retype("0.75");
  FamiliesReport r = Report();
  EXPECT_NEAR(Number(r, "time"), 0.75, 1e-9) << "the typed number did not reach the time";

  // The time field in frame mode (30 frames a second): frame 15 is half a second.
  ClickClient(60, 20);
  Retype("15");
  r = Report();
  EXPECT_NEAR(Number(r, "time"), 0.5, 1e-6) << "the typed frame did not reach the time";

  // The fraction slider, 320 wide: its track runs from 1 to 319 - 55 = 264, s = 261.
  // Pressed 20 pixels in and dragged 100 to the right, released at x = 120: the
  // fraction is (120 - 1 - 1) / 261.
  DragClient(10 + 20, 50, 100, 0);
  r = Report();
  EXPECT_NEAR(Number(r, "time"), 118.0 / 261.0, 1e-6) << "the dragged slider did not write the time";

  // The dual slider, 320 wide: its track runs from 56 to 264, s = 206; knob 0 stands
  // at 56 + 0 + 1 = 57 and knob 1 at 56 + (206 - 1) + 1 = 262. Knob 0 dragged 60 to
  // the right: 60 / 206. Knob 1 dragged 50 to the left, released at 212: measured from
  // the right end, 206 - (212 - 57) = 51, so 51 / 206.
  DragClient(10 + 57, 80, 60, 0);
  DragClient(10 + 262, 80, -50, 0);
  r = Report();
  EXPECT_NEAR(Number(r, "range"), 60.0 / 206.0, 1e-6) << "knob 0";
  EXPECT_NEAR(Number(r, "range", 1), 51.0 / 206.0, 1e-6) << "knob 1";

  // The check box: a click writes 1 to "gMapTypeLink", which its echo shows.
  ClickClient(10 + 6, 100 + 9);
  r = Report();
  EXPECT_EQ(Number(r, "check"), 1) << "the clicked box did not write its state";

  // The radio buttons: "World" clears "Own frame", which writes 0 to "objEditMode";
  // "Own frame" writes 1 again.
  ClickClient(10 + 6, 130 + 9);
  r = Report();
  EXPECT_EQ(Number(r, "radio"), 0) << "choosing World left the own frame";
  ClickClient(95 + 6, 130 + 9);
  r = Report();
  EXPECT_EQ(Number(r, "radio"), 1) << "choosing Own frame did not write it";

  // The hot-key field writes the key held down ("MatPreset" becomes non-zero, the
  // echo is checked) and 0 when it is released in the field.
  ClickClient(60, 170);
  Key(XK_k, true, false);
  r = Report();
  Key(XK_k, false, true);
  EXPECT_EQ(Number(r, "hotkey"), 1) << "the held key was not written";
  ClickClient(60, 170);
  Key(XK_k, true, true);
  r = Report();
  EXPECT_EQ(Number(r, "hotkey"), 0) << "the released key was not cleared";

  // The orientation ball: a drag across it turns "aObjMat"; the echo ball draws the
  // same orientation, so both show the same picture, which is not the one before.
  const RECT ball = Client(10, 190, 109, 289), echo = Client(120, 190, 219, 289);
  const GdiImage before = Grab(echo);
  ASSERT_EQ(DifferentShare(Grab(ball), before), 0.0) << "the two balls differ before the drag";
  DragClient(60, 240, 30, 10);
  EXPECT_TRUE(Await([&] { return DifferentShare(Grab(echo), before) > 0.0; }, 10))
      << "the echo ball did not turn";
  EXPECT_TRUE(Await([&] { return DifferentShare(Grab(echo), Grab(ball)) == 0.0; }, 10))
      << "the echo ball does not show the dragged orientation";

  // The layer list: the second row clicked makes its layer the one the name shows.
  const std::string firstLayer = Text(first, "layer");
  ClickClient(270, 190 + 22);
  r = Report();
  EXPECT_NE(Text(r, "layer"), firstLayer) << "the clicked row did not change the layer";
  EXPECT_FALSE(Text(r, "layer").empty());

  // The combo box: dropped by a click, the next entry chosen with Down and Return:
  // "viewEditMode" becomes 2, which the echo shows as its third entry.
  ClickClient(60, 309);
  Keys({XK_Down, XK_Return});
  r = Report();
  EXPECT_EQ(Number(r, "choice"), 3) << "the chosen entry did not reach the view edit mode";

  // The document changed (its layers): a termination signal ends the program without
  // asking to save it.
  kill(program_, SIGTERM);
  EXPECT_EQ(ExitStatus(), 0) << Reports();
}

}  // namespace
