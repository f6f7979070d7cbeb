// The control base and the element factory: templates and refused element kinds,
// the mouse cycle with its drag threshold, and the focus walk.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "app/EPanel.h"
#include "app/Item.h"
#include "app/StartupLog.h"
#include "app/UIDescription.h"
#include "core/GlobVars.h"
#include "core/ObjectFactory.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/Stream.h"
#include "platform/korvath/Text.h"
#include "platform/win/Win.h"
#include "platform/win/WinTest.h"
#include "ui/EControl.h"
#include "ui/ElementFactory.h"

namespace {

// A control of a chosen kind (its tag decides whether it takes the focus).
class TestControl : public EControl {
 public:
  // The tag comes from a field, so one class can stand in for a button, a label or an edit field;
  // MakeControl sets it right after creation.
  TypeTag GetTag() const override { return tag; }
  TypeTag tag = kTagEControl;
};

// Packs the first four characters with the first in the highest byte: "EBUT" gives 0x45425554. The
// string must hold at least four characters. The casts to uint8_t keep a negative char from
// spreading ones into the higher bytes.
TypeTag TagOf(const char* s) {
  return (static_cast<TypeTag>(static_cast<uint8_t>(s[0])) << 24) | (static_cast<TypeTag>(static_cast<uint8_t>(s[1])) << 16) |
         (static_cast<TypeTag>(static_cast<uint8_t>(s[2])) << 8) | static_cast<uint8_t>(s[3]);
}

// Builds the point of a mouse message, y in the high word and x in the low one. Cutting both to 16
// bits keeps a negative x out of y: Point(-5, 7) is 0x0007FFFB.
LPARAM Point(int32_t x, int32_t y) {
  return static_cast<LPARAM>((static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16) | static_cast<uint16_t>(x));
}

// Gives each test freshly reset template, control and factory state, so refusal counts and
// start-up steps begin empty. A test puts its top-level elements into made; MakeControl puts the
// items into items.
class ControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ErrInit(1);
    MemInit();
    StrTblInit(0);
    InitStream();
    WinReset();
    ResetUITemplateState();
    ResetControlState();
    ResetElementFactoryState();
    ClearStartupSteps();
    StartUITemplates();
    InstallUIElementFactory();
  }
  // Undoes SetUp roughly backwards. Elements go before the items they were bound to, the newest
  // first, and both go while the memory library is still running.
  void TearDown() override {
    for (auto it = made.rbegin(); it != made.rend(); ++it) (*it)->Delete();
    for (Item* item : items) item->Delete();
    RemoveUIElementFactory();
    StopUITemplates();
    ResetElementFactoryState();
    ResetControlState();
    ResetUITemplateState();
    ClearStartupSteps();
    WinReset();
    QuitStream();
    StrTblQuit();
    MemQuit();
    ErrQuit();
  }

  // A control with a window, bound to an item without words, in the parent.
  TestControl* MakeControl(TypeTag tag, EWindow* parent, int32_t x) {
    // Only the item is recorded here. The caller must push a control without a parent into made
    // itself; for controls in a panel the tests push just the panel.
    auto* control = CObject::New<TestControl>();
    control->tag = tag;
    auto* item = static_cast<Item*>(CreateByTag(kTagItem));
    items.push_back(item);
    InitUIElement(control, item);
    if (parent) control->Attach(parent, kAttachLast);
    // The parent must already have its window, because its handle is passed on here. Without a
    // parent the control becomes a popup.
    CreateElementWindow(control, 0, "", parent ? WS_CHILD : WS_POPUP, x, 0, 20, 20, parent ? parent->window : 0);
    return control;
  }

  std::vector<EWindow*> made;
  std::vector<Item*> items;
};

TEST_F(ControlTest, TheFactoryMakesEveryTemplateAndRefusesNothing) {
  for (const char* name : {"APPL", "ITMT", "WINT", "EMEN", "EMEI", "MBAR", "WINH", "PRTT", "IMAT", "IMAG", "PRMT"}) {
    // This local hides the fixture's list of the same name, so TearDown does not see the object
    // and the loop deletes it itself.
    CObject* made = CreateByTag(TagOf(name));
    ASSERT_NE(made, nullptr) << name;
    EXPECT_EQ(made->GetTag(), TagOf(name)) << name;
    EXPECT_FALSE(IsRefusedElementTag(TagOf(name))) << name;
    made->Delete();
  }
  // With image and prompt templates every kind of the table is in the program:
  // nothing is refused and the start-up record notes nothing missing.
  EXPECT_EQ(RefusedElementCount(), 0);
  EXPECT_EQ(LastRefusedElementTag(), 0u);
  EXPECT_TRUE(StartupSteps().empty());
  // Tags the factory does not know go on to the general factory without a refusal.
  EXPECT_EQ(MakeUIElement(MakeTag("ESCO")), nullptr);
  // The factory is asked directly above, so the null is its own answer and not that of the general
  // factory; the count shows that declining is not refusing.
  EXPECT_EQ(RefusedElementCount(), 0);
  EXPECT_STREQ(UIElementClassName(MakeTag("EMTX")), "EMatrix");
  EXPECT_EQ(UIElementClassName(MakeTag("ESCO")), nullptr);
}

TEST_F(ControlTest, TheFactoryMakesTheControlsInTheProgram) {
  const struct {
    const char* tag;
    const char* className;
  } built[] = {{"EBUT", "EButton"}, {"ECHK", "ECheck"}, {"ERAD", "ERadio"},   {"EHOT", "EHotkey"},
               {"ESTA", "EStatic"}, {"ECMB", "ECombo"}, {"EEDT", "EEdit"},    {"EREL", "EReal"},
               {"EMEA", "EMeasure"}, {"EINT", "EInteger"}, {"EFRC", "EFract"},
               {"EGRP", "EGroup"},  {"EGAG", "EGuage"},  {"ECLR", "EColor"},    {"EIMG", "EImage"},
                 {"ESCR", "EScroll"}, {"EMTX", "EMatrix"}, {"EMAP", "ETexMap"}, {"ELST", "EListLnk"}};
  for (const auto& b : built) {
    CObject* made = CreateByTag(TagOf(b.tag));
    ASSERT_NE(made, nullptr) << b.tag;
    EXPECT_EQ(made->GetTag(), TagOf(b.tag));
    // The exact tag was checked above; this checks the ancestry, which the plain templates of the
    // previous test are not asked for.
    EXPECT_TRUE(ObjectDerivesFrom(made, kTagEControl)) << b.tag;
    EXPECT_FALSE(IsRefusedElementTag(TagOf(b.tag))) << b.tag;
    EXPECT_STREQ(UIElementClassName(TagOf(b.tag)), b.className);
    made->Delete();
  }
  EXPECT_EQ(RefusedElementCount(), 0);
  EXPECT_TRUE(StartupSteps().empty()) << "nothing built is noted as not built";
}

TEST_F(ControlTest, FocusableTags) {
  // Only the tag is judged, so no object is made; that also lets the lists name kinds that the
  // tests above do not create.
  for (const char* name : {"EBUT", "ECHK", "ECMB", "EEDT", "EFLB", "EFRC", "EHLS", "EHOT", "EINT", "ELST", "EMEA",
                           "ERAD", "EREL", "ETIM"})
    EXPECT_TRUE(IsFocusableControlTag(TagOf(name))) << name;
  EXPECT_TRUE(IsFocusableControlTag(kTagEListbox));
  for (const char* name : {"ESTA", "EGRP", "ECTL", "EENC", "ETUL", "EPAN"})
    EXPECT_FALSE(IsFocusableControlTag(TagOf(name))) << name;
}

TEST_F(ControlTest, DragLengthAndAnchorCodes) {
  const struct {
    int32_t dx, dy, length;
  } moves[] = {{3, 1, 3}, {4, 0, 4}, {1, 3, 3}, {-2, -4, 5}, {0, 0, 0}, {5, 5, 7}};
  // The expected lengths fit the larger distance plus half the smaller, rounded down: (5, 5) gives
  // 5 + 2 = 7 and (-2, -4) gives 4 + 1 = 5, where the straight line would be about 4.47.
  for (const auto& m : moves) EXPECT_EQ(DragLength(m.dx, m.dy), m.length) << m.dx << "," << m.dy;
  const struct {
    int32_t flags[4];
    int32_t h, v;
  } anchors[] = {{{1, 1, 1, 1}, 5, 5}, {{1, 1, 0, 0}, 0, 2}, {{0, 0, 1, 1}, 1, 3}, {{0, 0, 0, 0}, 4, 4}};
  // The first two flags alone give codes 0 and 2, the last two alone 1 and 3, all four give 5 and
  // none gives 4. Starting from -1, which no row expects, exposes an output that was not written.
  for (const auto& a : anchors) {
    int32_t h = -1, v = -1;
    AnchorCodes(a.flags, &h, &v);
    EXPECT_EQ(h, a.h);
    EXPECT_EQ(v, a.v);
  }
}

TEST_F(ControlTest, OneButtonCycleCapturesTracksTheDragAndLetsGo) {
  TestControl* control = MakeControl(kTagEControl, nullptr, 0);
  made.push_back(control);
  // SendMessage returns after the window has handled the message, so the state can be read at once
  // without pumping.
  SendMessage(control->window, WM_LBUTTONDOWN, MK_LBUTTON, Point(10, 10));
  EXPECT_EQ(IsControlButtonHeld(), 1);
  EXPECT_EQ(IsControlCapturing(), 1);
  EXPECT_EQ(GetCapture(), control->window);
  // Length 3 starts no drag; length 4 does.
  SendMessage(control->window, WM_MOUSEMOVE, MK_LBUTTON, Point(13, 11));
  EXPECT_EQ(control->dragging, 0);
  // The distance counts from the press at (10, 10), not from the previous move: (14, 10) is 4 away
  // from the press but only one pixel each way from (13, 11).
  SendMessage(control->window, WM_MOUSEMOVE, MK_LBUTTON, Point(14, 10));
  EXPECT_EQ(control->dragging, 1);
  int32_t x = 0, y = 0;
  GetLastMousePoint(&x, &y);
  EXPECT_EQ(x, 14);
  EXPECT_EQ(y, 10);
  // The release has to undo everything the press and the moves set up: the held state, the capture
  // and the drag flag.
  SendMessage(control->window, WM_LBUTTONUP, 0, Point(14, 10));
  EXPECT_EQ(IsControlButtonHeld(), 0);
  EXPECT_EQ(IsControlCapturing(), 0);
  EXPECT_EQ(control->dragging, 0);
  EXPECT_EQ(GetCapture(), static_cast<HWND>(0));
}

TEST_F(ControlTest, ARightButtonTakesNoCaptureAndNegativePointsAreZero) {
  TestControl* control = MakeControl(kTagEControl, nullptr, 0);
  made.push_back(control);
  SendMessage(control->window, WM_RBUTTONDOWN, 0, Point(-5, 7));
  EXPECT_EQ(IsControlCapturing(), 0);
  EXPECT_EQ(IsControlButtonHeld(), 0);
  // Both start at -1, so the 0 read back for x must have been written: the -5 sent was raised to
  // zero, while 7 passes unchanged.
  int32_t x = -1, y = -1;
  GetLastMousePoint(&x, &y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 7);
}

TEST_F(ControlTest, TabWalksTheFocusableControlsOfAPanelAndWraps) {
  auto* panel = static_cast<EPanel*>(NewEPanel());
  // The panel needs its window before the controls are made, since MakeControl creates theirs as
  // children of it.
  CreateElementWindow(panel, 0, "", WS_POPUP, 0, 0, 200, 100, 0);
  made.push_back(panel);
  // Controls are attached last, so the order of these calls is the order of the walk: a, label, b,
  // c.
  TestControl* a = MakeControl(MakeTag("EBUT"), panel, 0);
  TestControl* label = MakeControl(MakeTag("ESTA"), panel, 30);
  TestControl* b = MakeControl(MakeTag("EEDT"), panel, 60);
  TestControl* c = MakeControl(MakeTag("ECHK"), panel, 90);
  (void)label;
  // Each walk starts from the control passed in, not from the current focus. Forward from a skips
  // the label and reaches b; from c it wraps to a, and backward from a it wraps to c.
  EXPECT_EQ(WalkControlFocus(a, true), b);
  EXPECT_EQ(GetFocus(), b->window);
  EXPECT_EQ(WalkControlFocus(c, true), a);
  EXPECT_EQ(WalkControlFocus(a, false), c);
  EXPECT_EQ(WalkControlFocus(b, false), a);
  // A click on a focusable control makes it the panel's focus item.
  SendMessage(c->window, WM_LBUTTONDOWN, MK_LBUTTON, Point(1, 1));
  SendMessage(c->window, WM_LBUTTONUP, 0, Point(1, 1));
  EXPECT_EQ(GetPanelFocusItem(panel), c);
}

TEST_F(ControlTest, AWalkThatComesBackToItsStartLeavesTheFocus) {
  auto* panel = static_cast<EPanel*>(NewEPanel());
  CreateElementWindow(panel, 0, "", WS_POPUP, 0, 0, 200, 100, 0);
  made.push_back(panel);
  TestControl* only = MakeControl(MakeTag("EBUT"), panel, 0);
  MakeControl(MakeTag("ESTA"), panel, 30);
  SetFocus(only->window);
  // The label cannot take the focus, so the walk arrives back at its start in either direction.
  // That is reported as null, not as the start control.
  EXPECT_EQ(WalkControlFocus(only, true), nullptr);
  EXPECT_EQ(WalkControlFocus(only, false), nullptr);
  EXPECT_EQ(GetFocus(), only->window);
}

}  // namespace
