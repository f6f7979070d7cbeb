// UI-edit mode: clicking selects, dragging moves and resizes on the grid, arrow keys
// move and resize, and every change of bounds goes to the template with undo.

#include "UITestSupport.h"
#include "platform/win/Gdi.h"

#include <cstdlib>
#include <functional>

#include "app/LayoutCommands.h"
#include "core/Journal.h"

namespace uitest {
namespace {

// Fixture for the mouse and keyboard tests. It opens the main window from a freshly compiled
// description and turns UI-edit mode on, so NewButton has a real window. Tests send messages to
// that window and then read the bounds back from the template item, which shows that an edit
// reached the template and not just the screen.
class UIEditMode : public UIFixture {
 protected:
  // The order matters: the description must be loaded before a template can be found by name, and
  // OpenAll must run before the button has a live element. Edit mode comes last, when the windows
  // already exist.
  void SetUp() override {
    UIFixture::SetUp();
    LoadUIDescription(CompileSource().c_str());
    main = AsWndTmplt(FindTemplateByName("MainWindow"));
    ASSERT_NE(main, nullptr);
    main->OpenAll();
    button = AsItem(FindTemplateByName("NewButton"));
    ASSERT_NE(button->liveElements, nullptr);
    SetEditUI("test", 1);
  }
  // Edit mode and the grid are set through free functions and do not belong to the fixture. Both
  // are put back here, so a test that chose a 1 by 1 grid does not hand it to the next one.
  void TearDown() override {
    SetEditUI("test", 0);
    SetEditGrid(4, 4);
    UIFixture::TearDown();
  }
  // Right and bottom belong to the item: 8, 8, 87, 31 is 80 pixels wide and 24 high. Tests call
  // this first so that their expected numbers do not depend on the loaded description.
  void Place(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    const int32_t b[4] = {left, top, right, bottom};
    button->SetBounds(b, 0, 1);
  }
  // The point is in client coordinates of the button's own window, x in the low word and y in the
  // high word. Masking to 16 bits keeps negative positions intact: -200 travels as 0xFF38 and
  // reads back as -200 when taken as a signed word. SendMessage returns after the window has
  // handled the message, so results can be checked at once.
  LRESULT Send(UINT message, int32_t x, int32_t y, WPARAM keys = 0) {
    return SendMessage(Element()->window, message, keys,
                       static_cast<LPARAM>((static_cast<uint32_t>(y & 0xFFFF) << 16) | (x & 0xFFFF)));
  }
  // Reads the pointer at every call instead of keeping it, so the helpers follow the item if its
  // element is replaced.
  EWindow* Element() { return button->liveElements; }
  // A copy, so it can be compared as a whole with the expected four numbers and does not change
  // with the item.
  std::vector<int32_t> Bounds() { return std::vector<int32_t>(button->bounds, button->bounds + 4); }

  WndTmplt* main = nullptr;
  Item* button = nullptr;
};

// The first press and release selects and must not move anything; the second press on the selected
// element starts the drag. The grid here is 4 by 4.
TEST_F(UIEditMode, ClickSelectsThenDragMovesOnTheGridWithUndo) {
  Place(8, 8, 87, 31);
  Send(WM_LBUTTONDOWN, 5, 5);
  Send(WM_LBUTTONUP, 5, 5);
  EXPECT_EQ(GetSelectedItem(), button);
  EXPECT_EQ(GetHilitedElement(), Element());
  EXPECT_TRUE(Host().gopherCommands.empty()) << "no Click word in UI-edit mode";

  Send(WM_LBUTTONDOWN, 5, 5);
  ASSERT_TRUE(IsEditDragging());
  // The drag covers 13 - 5 = 8 pixels, so left goes from 8 to 16. If the remainder of the first
  // move were dropped, the second would add just 2 to 12, snap back to 12 and leave the item
  // short.
  Send(WM_MOUSEMOVE, 11, 5);  // 14 snaps back to 12; the 2 pixels left count later
  Send(WM_MOUSEMOVE, 13, 5);
  Send(WM_LBUTTONUP, 13, 5);
  EXPECT_FALSE(IsEditDragging());
  EXPECT_EQ(Bounds(), (std::vector<int32_t>{16, 8, 95, 31}));
  // The template's bounds and the real window are checked apart, because updating one does not
  // prove that the other followed.
  RECT r;
  GetWindowRect(Element()->window, &r);
  POINT p{r.left, r.top};
  // Item bounds are relative to the client area of the main window, so the screen position has to
  // be converted before it can be compared with 16.
  ScreenToClient(WintFirstInstance(main)->window, &p);
  EXPECT_EQ(p.x, 16) << "the element moved with its item";
  EXPECT_EQ(GetTemplateDirty(button), 1);

  // A single undo returns to the placed bounds although two mouse moves changed them: a whole drag
  // is one step.
  UndoStep(journal);
  EXPECT_EQ(Bounds(), (std::vector<int32_t>{8, 8, 87, 31}));
}

// Reads pixels back from the button's window. With bounds 10, 10, 89, 33 the window is 80 by 24,
// so its corner pixels are (0, 0) and (79, 23).
TEST_F(UIEditMode, TheHighlightedElementIsFramedInRed) {
  Place(10, 10, 89, 33);
  Send(WM_LBUTTONDOWN, 1, 1);
  Send(WM_LBUTTONUP, 1, 1);
  // The window it lies in is due as well and paints first; the element after it.
  UpdateWindow(Element()->window);
  // Pumping runs the paint messages still waiting; reading pixels before that could find the
  // picture from before the selection.
  WinTestPump();
  HDC dc = GetDC(Element()->window);
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(dc, 79, 23), RGB(255, 0, 0));
  // This is pixel (67, 17): twelve left of the corner and halfway up the box, so it lies on the
  // left edge of the box and not on the outer frame.
  EXPECT_EQ(GetPixel(dc, 79 - 12, 23 - 6), RGB(255, 0, 0)) << "the resize box";
  // A point near the middle must not be red, otherwise a window filled with red would pass the
  // checks above.
  EXPECT_NE(GetPixel(dc, 40, 12), RGB(255, 0, 0));
  ReleaseDC(Element()->window, dc);
}

// Checks both sides of the border between moving and resizing: with 80 by 24 pixels, a press at
// (67, 11) moves and one at (68, 12) resizes.
TEST_F(UIEditMode, TheResizeBoxStartsTwelvePixelsFromTheCorner) {
  // A 1 by 1 grid takes snapping out of the picture, so the distances dragged show up unrounded in
  // the bounds.
  SetEditGrid(1, 1);
  Place(10, 10, 89, 33);  // 80 by 24
  Send(WM_LBUTTONDOWN, 1, 1);  // selects
  Send(WM_LBUTTONUP, 1, 1);
  // (width - 13, height - 13) moves.
  Send(WM_LBUTTONDOWN, 80 - 13, 24 - 13);
  // Eight pixels to the right shift both vertical edges: left 10 to 18 and right 89 to 97. The
  // width stays 80, so the next press can use the same numbers.
  Send(WM_MOUSEMOVE, 80 - 13 + 8, 24 - 13);
  Send(WM_LBUTTONUP, 80 - 13 + 8, 24 - 13);
  EXPECT_EQ(Bounds(), (std::vector<int32_t>{18, 10, 97, 33}));
  // (width - 12, height - 12) resizes.
  Send(WM_LBUTTONDOWN, 80 - 12, 24 - 12);
  // Now left and top stay, while right grows by 8 to 105 and bottom by 3 to 36. The element is 88
  // by 27 afterwards, which is why the last press is at (87, 26).
  Send(WM_MOUSEMOVE, 80 - 12 + 8, 24 - 12 + 3);
  Send(WM_LBUTTONUP, 80 - 12 + 8, 24 - 12 + 3);
  EXPECT_EQ(Bounds(), (std::vector<int32_t>{18, 10, 105, 36}));
  // Never below the item's minimum of 10.
  Send(WM_LBUTTONDOWN, 88 - 1, 27 - 1);
  // Far beyond the opposite corner, so without a limit right and bottom would end up left of and
  // above the item's origin.
  Send(WM_MOUSEMOVE, -200, -200);
  Send(WM_LBUTTONUP, -200, -200);
  // The minimum is measured as right minus left: 18 + 10 = 28 and 10 + 10 = 20. Since both edges
  // count, the item is still 11 pixels wide and high.
  EXPECT_EQ(Bounds(), (std::vector<int32_t>{18, 10, 28, 20}));
}

// A plain arrow key shifts all the bounds by one grid step, while Shift with an arrow moves the
// right or bottom edge alone.
TEST_F(UIEditMode, ArrowKeysMoveAndShiftArrowsResize) {
  Place(8, 8, 87, 31);
  Send(WM_LBUTTONDOWN, 1, 1);
  Send(WM_LBUTTONUP, 1, 1);
  // Key strokes go to the window with the focus, so the element needs it in addition to being
  // selected.
  SetFocus(Element()->window);
  // One step of the 4 pixel grid: left 8 to 12 and right 87 to 91, with the size unchanged.
  WinTestKeyStroke(VK_RIGHT);
  WinTestPump();
  EXPECT_EQ(Bounds(), (std::vector<int32_t>{12, 8, 91, 31}));
  WinTestKeyStroke('A');  // swallowed
  WinTestPump();
  EXPECT_EQ(Bounds(), (std::vector<int32_t>{12, 8, 91, 31}));

  SetEditGrid(1, 1);
  Place(8, 8, 18, 18);  // at the minimum extent
  // The second argument asks for Shift. Narrowing would bring right to 17 and the extent to 9,
  // below the minimum of 10, so the bounds must stay as they are.
  WinTestKeyStroke(VK_LEFT, 1);
  WinTestPump();
  EXPECT_EQ(Bounds(), (std::vector<int32_t>{8, 8, 18, 18}));
  // Growing from the minimum is allowed, and with a 1 by 1 grid the bottom edge goes from 18 to
  // 19.
  WinTestKeyStroke(VK_DOWN, 1);
  WinTestPump();
  EXPECT_EQ(Bounds(), (std::vector<int32_t>{8, 8, 18, 19}));
}

// The layout commands against the highlighted element, each one undoable step. The
// expectations are read off the elements' screen rectangles, as a person sees them.
TEST_F(UIEditMode, LayoutCommandsLineUpTheSelectionAgainstTheHighlightedElement) {
  Item* open = AsItem(FindTemplateByName("OpenButton"));
  Item* save = AsItem(FindTemplateByName("SaveButton"));
  ASSERT_NE(open, nullptr);
  ASSERT_NE(save, nullptr);
  // The sizes differ on purpose for the checks below: 40 by 16 against 50 by 41. Each command then
  // has something to change, and centring has to cope with odd and even extents.
  const int32_t openAt[4] = {120, 40, 159, 55}, saveAt[4] = {200, 5, 249, 45};
  open->SetBounds(openAt, 0, 1);
  save->SetBounds(saveAt, 0, 1);
  Send(WM_LBUTTONDOWN, 1, 1);
  Send(WM_LBUTTONUP, 1, 1);
  // The first click highlighted the button, which becomes the reference. Shift presses add the
  // other two to the selection, and the reference is not counted in it, hence 2.
  SendMessage(open->liveElements->window, WM_LBUTTONDOWN, MK_SHIFT, 0);
  SendMessage(save->liveElements->window, WM_LBUTTONDOWN, MK_SHIFT, 0);
  ASSERT_EQ(GetEditSelectionCount(), 2);
  struct Screen {
    int32_t l, t, r, b;
  };
  // Gives the client area in screen coordinates with inclusive edges, like the bounds: a client
  // width of 80 at x 100 yields l = 100 and r = 179. Screen coordinates make the elements
  // comparable whatever their parents are.
  auto screen = [](Item* item) {
    RECT c{};
    GetClientRect(item->liveElements->window, &c);
    POINT a{0, 0};
    ClientToScreen(item->liveElements->window, &a);
    return Screen{a.x, a.y, a.x + c.right - 1, a.y + c.bottom - 1};
  };
  // Twelve numbers, button first and then the two selected items, so one comparison shows whether
  // any of the three changed.
  auto bounds = [&] {
    std::vector<int32_t> all(button->bounds, button->bounds + 4);
    all.insert(all.end(), open->bounds, open->bounds + 4);
    all.insert(all.end(), save->bounds, save->bounds + 4);
    return all;
  };
  const std::vector<int32_t> before = bounds();
  // Taken once before the first command. It stays valid for every row because the loop undoes each
  // command before the next one runs.
  const Screen ref = screen(button);
  // One row for each command, with the relation that must hold on the screen afterwards. The
  // checks receive the rectangles of the two selected items and compare them with the reference.
  const struct {
    int32_t command;
    std::function<void(const Screen& o, const Screen& s)> check;
  } rows[] = {
      {93, [&](const Screen& o, const Screen& s) {
         for (const Screen& x : {o, s}) {
           // Both rectangles have inclusive edges, so equal differences mean equal sizes even
           // though each difference is one less than the pixel count.
           EXPECT_EQ(x.r - x.l, ref.r - ref.l);
           EXPECT_EQ(x.b - x.t, ref.b - ref.t);
         }
       }},
      {94, [&](const Screen& o, const Screen& s) { EXPECT_EQ(o.l, ref.l); EXPECT_EQ(s.l, ref.l); }},
      {95, [&](const Screen& o, const Screen& s) { EXPECT_EQ(o.r, ref.r); EXPECT_EQ(s.r, ref.r); }},
      {96, [&](const Screen& o, const Screen& s) { EXPECT_EQ(o.t, ref.t); EXPECT_EQ(s.t, ref.t); }},
      {97, [&](const Screen& o, const Screen& s) { EXPECT_EQ(o.b, ref.b); EXPECT_EQ(s.b, ref.b); }},
      {98, [&](const Screen& o, const Screen& s) {
         // The sum of both edges is twice the centre, so a difference of 1 is half a pixel. It
         // cannot always be 0: a reference at 0 to 79 sums to 79, while the sum for an item 41
         // wide is even and can reach just 78 or 80.
         for (const Screen& x : {o, s}) EXPECT_LE(std::abs((x.l + x.r) - (ref.l + ref.r)), 1);
       }},
      {99, [&](const Screen& o, const Screen& s) {
         // The same comparison of doubled centres, from top and bottom.
         for (const Screen& x : {o, s}) EXPECT_LE(std::abs((x.t + x.b) - (ref.t + ref.b)), 1);
       }},
      // Three items side by side: the outer two stay, the middle one leaves equal gaps.
      {100, [&](const Screen& o, const Screen& s) {
         EXPECT_EQ(screen(button).l, ref.l);
         EXPECT_EQ(s.l, screen(save).l);
         // Each difference of edges is one more than the free pixels between them, on both sides
         // alike, so it cancels out. One pixel of inequality is allowed because an odd amount of
         // free space, such as 41, can just be split into 20 and 21.
         EXPECT_LE(std::abs((o.l - ref.r) - (s.l - o.r)), 1);
       }},
  };
  // The selection is made once and is not renewed between rows, so it has to survive the command,
  // both undos and the redo.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.command);
    DoLayoutCommand(row.command);
    const std::vector<int32_t> after = bounds();
    // Guards the row's check: a command that did nothing could pass it if the items happened to be
    // lined up already.
    EXPECT_NE(after, before) << "the chosen places differ from where the elements were";
    row.check(screen(open), screen(save));
    UndoStep(CurrentJournal());
    EXPECT_EQ(bounds(), before) << "one undo gives every bound back";
    // Redo must give exactly the bounds the command produced, and the undo after it returns to the
    // common starting point for the next row.
    RedoStep(CurrentJournal());
    EXPECT_EQ(bounds(), after);
    UndoStep(CurrentJournal());
  }
  // Outside UI-edit mode nothing moves.
  SetEditUI("test", 0);
  DoLayoutCommand(94);
  EXPECT_EQ(bounds(), before);
  SetEditUI("test", 1);
}

// Follows the selection through its life: refused without a highlighted element, refused for the
// highlighted element itself, toggled by Shift presses on another one, and emptied when the window
// closes.
TEST_F(UIEditMode, ShiftClickCollectsOnlyBesideTheHighlightedElement) {
  Item* open = AsItem(FindTemplateByName("OpenButton"));
  EWindow* other = open->liveElements;
  SendMessage(other->window, WM_LBUTTONDOWN, MK_SHIFT, 0);
  EXPECT_EQ(GetEditSelectionCount(), 0) << "nothing is highlighted yet";
  Send(WM_LBUTTONDOWN, 1, 1);
  Send(WM_LBUTTONUP, 1, 1);
  Send(WM_LBUTTONDOWN, 1, 1, MK_SHIFT);
  EXPECT_EQ(GetEditSelectionCount(), 0) << "not the highlighted one itself";
  SendMessage(other->window, WM_LBUTTONDOWN, MK_SHIFT, 0);
  // Shift presses toggle: this one put the element in, and the next takes it out again.
  EXPECT_TRUE(IsInEditSelection(other));
  SendMessage(other->window, WM_LBUTTONDOWN, MK_SHIFT, 0);
  EXPECT_FALSE(IsInEditSelection(other));
  // Collected once more so that closing has something to clear; with an empty selection the count
  // of 0 below would prove nothing.
  SendMessage(other->window, WM_LBUTTONDOWN, MK_SHIFT, 0);
  // Closing destroys the elements, so both the selection and the highlight must let go of them or
  // they would point at objects that no longer exist.
  main->Close();
  EXPECT_EQ(GetEditSelectionCount(), 0);
  EXPECT_EQ(GetHilitedElement(), nullptr);
}

}  // namespace
}  // namespace uitest

// ---- The UI-edit commands of the started program ------------------------------------

#include <sys/stat.h>

#include <cmath>

#include "app/AppHdr.h"
#include "app/LanguageTable.h"
#include "app/MainFrame.h"
#include "app/ObjectBrowser.h"
#include "app/PModlApp.h"
#include "app/TemplateDialogs.h"
#include "core/Journal.h"
#include "platform/win/CommonDialogs.h"
#include "platform/win/ControlDefs.h"
#include "tests/app/AppTestSupport.h"

namespace {

using uitest::ReadText;
namespace fs = std::filesystem;

// The description as its readable source: what "the same templates" means.
std::string SourceOf(CObject* root) {
  // The map is ordered by file name, so equal trees give equal text no matter in which order the
  // files were produced.
  std::map<std::string, std::string> files;
  std::string appFile;
  const UISourceResult r = DumpUITree(root, {}, &files, &appFile);
  // A failed dump is reported but does not stop here; the caller then compares whatever text was
  // produced.
  EXPECT_TRUE(r.ok) << r.message;
  std::string all;
  // Each file's name goes in front of its text, so content that moved from one file to another
  // counts as a difference.
  for (const auto& [name, text] : files) all += "== " + name + "\n" + text;
  return all;
}

// Five zeroed bytes hold the four characters of the signature and leave a terminator behind them.
std::string TagText(TypeTag tag) {
  char text[5] = {};
  TagToSignature(tag, text);
  return text;
}

// The interpreter names of the template tree in pre-order, with their tags.
std::vector<std::string> TemplateNames(CObject* root) {
  std::vector<std::string> names;
  // A std::function rather than auto, because the lambda has to call itself. The loop runs along
  // the siblings and the recursion goes down to the children, which puts each parent before its
  // children.
  std::function<void(TNode*)> walk = [&](TNode* node) {
    for (TNode* n = node; IsNodeLink(n); n = n->next) {
      char name[kInterpNameSize] = "";
      GetInterpName(n, name);
      names.push_back(TagText(n->GetTag()) + ":" + name);
      walk(n->firstChild);
    }
  };
  // The root contributes its tag without a name, and its own siblings are not visited. A root that
  // is not a TNode gives an empty list.
  if (auto* top = dynamic_cast<TNode*>(root)) {
    names.push_back(TagText(top->GetTag()));
    walk(top->firstChild);
  }
  return names;
}

// Fixture for tests that run the whole program. Run starts it with a command line and hands the
// application to the test body, whose return value comes back as the exit code. Bodies therefore
// return 0 on success and another number where they cannot go on.
class UIEditCommands : public StartedProgramTest {
 public:
  // Template state is reset after the base has prepared the start and before the program modules
  // are installed. TearDown goes the other way and removes the modules first.
  void SetUp() override {
    StartedProgramTest::SetUp();
    ResetUITemplateState();
    InstallProgramModules();
  }
  void TearDown() override {
    RemoveProgramModules();
    StartedProgramTest::TearDown();
  }
  // A command chosen from the menu bar, as a person chooses it, then the queue run dry.
  static void Pick(UINT command) {
    EXPECT_TRUE(WinTestChooseMenuCommand(MainFrameWindow(), command)) << "command " << command << " is not available";
  }
  // For commands that must leave the program running: an unexpected quit makes the pass something
  // other than kIdle and fails here.
  static void Choose(Applicat* app, UINT command) {
    Pick(command);
    int32_t code = 0;
    EXPECT_EQ(app->RunUntilIdle(&code), LoopPass::kIdle);
  }
  // A fresh start on a fresh copy of the data, keeping the named files of the last run.
  void Restart(const std::vector<std::string>& kept) {
    std::map<std::string, std::string> bytes;
    for (const std::string& name : kept) bytes[name] = ReadText(data / name);
    TearDown();
    SetUp();
    for (const auto& [name, text] : bytes) std::ofstream(data / name, std::ios::binary | std::ios::trunc) << text;
  }
  // Lists files whose name contains the marker of a save in progress. An empty result means a
  // save, finished or failed, left no working file behind. Subfolders are not searched, so callers
  // name the exact folder.
  static std::vector<std::string> SaveLeftovers(const fs::path& folder) {
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(folder))
      if (e.path().filename().string().find(".zsave-") != std::string::npos) left.push_back(e.path().string());
    return left;
  }
};

// Goes the whole way round: create a window, move it, quit with Yes, start again with the saved
// file and compare both the source text and the bounds.
TEST_F(UIEditCommands, ANewWindowSavedOnQuitIsThereWhenTheProgramStartsAgain) {
  const std::string before = ReadText(data / kUIDescriptionFile);
  std::string edited;
  std::string made;
  EXPECT_EQ(Run("", [&](Applicat* app) {
              Choose(app, 62);
              EXPECT_EQ(GetEditUI(), 1);
              Choose(app, 63);
              WndTmplt* window = GetSelectedWindowTemplate();
              // Without the template the steps below would use a null pointer, so the body ends
              // with 1, which also fails the comparison with 0.
              if (window == nullptr) {
                ADD_FAILURE() << "no new window template";
                return 1;
              }
              EXPECT_EQ(window->parent, static_cast<TNode*>(AsAppHdr(GetTemplate())->windowHeader));
              EXPECT_EQ(window->next, nullptr) << "the last window template";
              EXPECT_NE(WintFirstInstance(window), nullptr) << "it opened";
              made = window->interpName;
              // Moved as a drag moves it: an undoable change of its bounds.
              int32_t client[4] = {120, 140, 299, 259};
              // SetBounds is given the frame rectangle here, but the template keeps the client
              // one: after the restart the bounds read 120, 140, 299, 259 again.
              int32_t outer[4] = {};
              ClientToFrameRect(window, client, outer);
              window->SetBounds(outer, 1, 1);
              // Taken after the last edit and before the save, as the text that the next start has
              // to reproduce.
              edited = SourceOf(GetTemplate());
              // The answer must be queued before the command that asks, because the question comes
              // up while the loop is running and the test cannot step in then.
              WinTestQueueMessageBoxAnswer(IDYES);
              const size_t boxes = WinTestMessageBoxes().size();
              // Pick and not Choose, since Choose expects the program to be idle afterwards, while
              // this command is meant to end it.
              Pick(2);
              const int32_t code = app->RunLoop();
              EXPECT_EQ(WinTestMessageBoxes().size(), boxes + 1) << "asked whether to save";
              // Protects the call to back(), which must not be made on an empty list if no box
              // appeared.
              if (WinTestMessageBoxes().size() > boxes) {
                EXPECT_FALSE(WinTestMessageBoxes().back().text.empty()) << "the question says what it asks";
              }
              return code;
            }),
            0);
  EXPECT_NE(ReadText(data / kUIDescriptionFile), before) << "default.ui was rewritten";
  EXPECT_TRUE(SaveLeftovers(data).empty());
  // Empty when the body gave up early; the second half would then look for a window without a
  // name.
  ASSERT_FALSE(made.empty());
  // Just the saved description is carried over, so what the second start shows must come from that
  // file.
  Restart({kUIDescriptionFile});
  EXPECT_EQ(Run("", [&](Applicat*) {
              EXPECT_EQ(SourceOf(GetTemplate()), edited) << "the description reads back as it was saved";
              WndTmplt* window = AsWndTmplt(FindTemplateByName(made.c_str()));
              EXPECT_NE(window, nullptr);
              if (window != nullptr) {
                EXPECT_EQ(std::vector<int32_t>(window->bounds, window->bounds + 4),
                          (std::vector<int32_t>{120, 140, 299, 259}));
              }
              return 0;
            }),
            0);
}

// Runs the same edits twice, once for each answer, and compares the file byte for byte with what
// was there at first.
TEST_F(UIEditCommands, NoSaveAndCancelLeaveTheDescriptionAsItWas) {
  const std::string before = ReadText(data / kUIDescriptionFile);
  for (const int32_t answer : {IDNO, IDCANCEL}) {
    // A new start for each answer, so the edits of the first round cannot influence the second.
    Restart({});
    // -1 means that the program did not quit; it cannot be confused with the exit code 0 expected
    // after No.
    int32_t quitCode = -1;
    EXPECT_EQ(Run("", [&](Applicat* app) {
                Choose(app, 62);
                Choose(app, 63);
                WinTestQueueMessageBoxAnswer(answer);
                Pick(2);
                int32_t code = 0;
                // RunLoop would not come back after Cancel, because the program goes on waiting
                // for input. RunUntilIdle returns in both cases and tells which one it was.
                const LoopPass pass = app->RunUntilIdle(&code);
                quitCode = pass == LoopPass::kQuit ? code : -1;
                // The result of quitting is kept in quitCode, so the body can return 0 for both
                // answers.
                return 0;
              }),
              0);
    EXPECT_EQ(quitCode, answer == IDNO ? 0 : -1) << "No quits, Cancel stays";
    EXPECT_EQ(ReadText(data / kUIDescriptionFile), before);
  }
}

TEST_F(UIEditCommands, AQuitWhoseSaveFailsStaysWithTheEditsAndSaysWhy) {
  const std::string before = ReadText(data / kUIDescriptionFile);
  int32_t quitCode = -1;
  EXPECT_EQ(Run("", [&](Applicat* app) {
              // The description's place is taken by a folder: nothing can be written there.
              fs::rename(data / kUIDescriptionFile, data / "kept.ui");
              // The program has already read its description by now, so the swap affects the save
              // and not the start. A folder of the same name cannot be opened or replaced as a
              // plain file.
              fs::create_directory(data / kUIDescriptionFile);
              Choose(app, 62);
              Choose(app, 63);
              WinTestQueueMessageBoxAnswer(IDYES);
              const size_t boxes = WinTestMessageBoxes().size();
              Pick(2);
              int32_t code = 0;
              const LoopPass pass = app->RunUntilIdle(&code);
              quitCode = pass == LoopPass::kQuit ? code : -1;
              // Two more boxes than before: Yes answered the question, and the second box reports
              // the failed save.
              EXPECT_EQ(WinTestMessageBoxes().size(), boxes + 2) << "the question, then the error";
              EXPECT_EQ(GetTemplateDirty(GetTemplate()), 1) << "the edits are still unsaved";
              return 0;
            }),
            0);
  EXPECT_EQ(quitCode, -1) << "the program did not quit";
  // The failed save must leave everything where it was: the folder still in place, no working
  // file, and the renamed original unchanged.
  EXPECT_TRUE(fs::is_directory(data / kUIDescriptionFile));
  EXPECT_TRUE(SaveLeftovers(data).empty());
  EXPECT_EQ(ReadText(data / "kept.ui"), before);
}

// Two starts: the first writes the turnkey description as a batch, the second uses that file as a
// resource and must show the same tree of tags and names.
TEST_F(UIEditCommands, TheTurnkeyBatchWritesADescriptionThatStartsTheTurnkeyInterface) {
  std::vector<std::string> names;
  EXPECT_EQ(Run("-turnkey English", [&](Applicat* app) {
              // Noted before the loop runs, since the batch ends the program by itself and the
              // tree could not be read afterwards.
              names = TemplateNames(GetTemplate());
              return app->RunLoop();
            }),
            0);
  const fs::path written = data / "tavo" / "turnkey.ui";
  ASSERT_TRUE(fs::is_regular_file(written)) << "nothing written";
  EXPECT_TRUE(SaveLeftovers(data / "tavo").empty());
  // Built into the resource library, the description is the turnkey interface; it
  // needs no default.ui.
  Restart({"tavo/turnkey.ui"});
  // Appending keeps the entries already in the list and adds one more, with its three fields
  // separated by tabs.
  std::ofstream(data / "tavo" / "resources.txt", std::ios::app) << "PTRN\tturnui\tturnkey.ui\n";
  // With the default description gone, the second start can succeed just by taking the interface
  // from the resource.
  fs::remove(data / kUIDescriptionFile);
  EXPECT_EQ(Run("", [&](Applicat*) {
              EXPECT_TRUE(IsTurnkeyUI());
              EXPECT_EQ(TemplateNames(GetTemplate()), names);
              return 0;
            }),
            0);
  // The setting outlives the run, so it is cleared for the tests that follow.
  SetTurnkeyUI(false);
}

// The batch has nobody to answer a message box, so the failure must show in the exit code and on
// the error output, together with the name of the file.
TEST_F(UIEditCommands, ATurnkeyBatchThatCannotWriteEndsAsAFailureAndSaysWhy) {
  fs::create_directory(data / "tavo" / "turnkey.ui");  // in the way of the file
  ::testing::internal::CaptureStderr();
  const int32_t code = Run("-turnkey English", [](Applicat* app) { return app->RunLoop(); });
  // Ends the capture before the checks, so that their own messages are not swallowed.
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 1);
  EXPECT_NE(said.find("turnkey interface was not written"), std::string::npos) << said;
  EXPECT_NE(said.find("turnkey.ui"), std::string::npos) << said;
  EXPECT_TRUE(SaveLeftovers(data / "tavo").empty());
}

// MulDiv: rounded to the nearest.
int32_t Scaled(int32_t value, int32_t multiplier, int32_t divisor) {
  // The division is done in floating point and rounded at the end: 87 * 7 / 5 is 121.8 and gives
  // 122, where integer arithmetic would give 121.
  return static_cast<int32_t>(std::lround(static_cast<double>(value) * multiplier / divisor));
}

// Copies the four numbers, so a value taken before a command stays as it was while the template
// changes.
std::vector<int32_t> BoundsOf(const int32_t* b) { return {b[0], b[1], b[2], b[3]}; }

int32_t CountChildren(TNode* node) {
  int32_t n = 0;
  for (TNode* c = node->firstChild; IsNodeLink(c); c = c->next) ++n;
  return n;
}

// Sends the notification a control would send to its dialog: the control's number in the low word,
// the code in the high word and its handle as the other parameter. It is needed after messages
// such as CB_SETCURSEL too, because Windows does not notify the dialog of selections made by the
// program.
void Click(HWND dialog, int32_t item, WORD code = BN_CLICKED) {
  SendMessage(dialog, WM_COMMAND, MAKEWPARAM(item, code), static_cast<LPARAM>(GetDlgItem(dialog, item)));
}

// The cases run in table order inside one started program and build on each other. Command 74
// compares its file with the one from 67, and 75 reads the file that 74 wrote. Moving or removing
// a row can break later ones.
TEST_F(UIEditCommands, EachEditCommandDoesItsWork) {
  // Two languages, with their number on the first line, so that the language cases have a second
  // one to switch to.
  std::ofstream(data / "Language" / "Language.txt", std::ios::trunc) << "2\nEnglish\nDeutsch\n";
  const fs::path copy = root / "copy.ui";
  const fs::path single = root / "single.ui";
  // before prepares the state and queues the answers, then the command runs, and after checks the
  // result. The text names the case in failure messages.
  struct Case {
    const char* what;
    UINT command;
    std::function<void()> before;
    std::function<void()> after;
  };
  // Filled in once the program runs. The lambdas capture these variables by reference, so the
  // table can be built before the values exist.
  WndTmplt* main = nullptr;
  std::vector<int32_t> mainBounds, buttonBounds, docBounds;
  const std::vector<Case> cases = {
      {"67 saves the description where the user says and marks it saved", 67,
       [&] {
         WinTestQueueFileAnswer(copy.string());
         // Set by hand, so that the 0 checked afterwards must come from the save.
         SetTemplateDirty(GetTemplate(), 1);
       },
       [&] {
         const std::string bytes = ReadText(copy);
         CObject* read = ReadUIDescriptionBytes(reinterpret_cast<const uint8_t*>(bytes.data()),
                                                static_cast<int32_t>(bytes.size()), "copy.ui");
         ASSERT_NE(read, nullptr) << uitest::PendingErrors();
         EXPECT_EQ(SourceOf(read), SourceOf(GetTemplate()));
         // The tree read back is separate from the one in use, and the test has to delete it.
         static_cast<Link*>(read)->DeleteTree();
         EXPECT_EQ(GetTemplateDirty(GetTemplate()), 0);
       }},
      {"73 scales the windows and their items, but not the fixed ones", 73,
       [&] {
         mainBounds = BoundsOf(main->bounds);
         buttonBounds = BoundsOf(AsItem(FindTemplateByName("NewButton"))->bounds);
         docBounds = BoundsOf(AsWndTmplt(FindTemplateByName("KolvaDoc"))->bounds);
       },
       [&] {
         const std::vector<int32_t> m = mainBounds, b = buttonBounds;
         // A window keeps its left and top and scales its extent, so 100 to 300 becomes 100 to 380
         // at 7/5.
         EXPECT_EQ(BoundsOf(main->bounds), (std::vector<int32_t>{m[0], m[1], m[0] + Scaled(m[2] - m[0], 7, 5),
                                                                 m[1] + Scaled(m[3] - m[1], 16, 13)}));
         // Items scale all four coordinates, because their position inside the window has to grow
         // as well: left 10 becomes 14 and right 89 becomes 125.
         EXPECT_EQ(BoundsOf(AsItem(FindTemplateByName("NewButton"))->bounds),
                   (std::vector<int32_t>{Scaled(b[0], 7, 5), Scaled(b[1], 16, 13), Scaled(b[2], 7, 5),
                                         Scaled(b[3], 16, 13)}));
         EXPECT_EQ(BoundsOf(AsWndTmplt(FindTemplateByName("KolvaDoc"))->bounds), docBounds);
         EXPECT_EQ(GetTemplateDirty(GetTemplate()), 1);
       }},
      {"74 writes the selected window alone", 74,
       [&] {
         main->Activate();
         WinTestQueueFileAnswer(single.string());
       },
       [&] {
         ASSERT_TRUE(fs::is_regular_file(single));
         // Compares with the file from command 67, which holds the whole description.
         EXPECT_LT(fs::file_size(single), fs::file_size(copy)) << "not the whole description";
         EXPECT_EQ(main->parent, static_cast<TNode*>(AsAppHdr(GetTemplate())->windowHeader)) << "put back";
       }},
      {"75 reads it into the selected window list as a new window", 75,
       [&] {
         // The command works on the selection, so the window list has to be selected in place of
         // the window itself.
         main->Deactivate();
         AsAppHdr(GetTemplate())->windowHeader->Activate();
         WinTestQueueFileAnswer(single.string());
         // Cleared first, so that the 1 found afterwards is due to this command.
         SetTemplateDirty(GetTemplate(), 0);
       },
       [&] {
         // The new window is expected at the end of the list, so walk to the last child.
         TNode* last = AsAppHdr(GetTemplate())->windowHeader->firstChild;
         while (IsNodeLink(last->next)) last = last->next;
         WndTmplt* read = AsWndTmplt(last);
         ASSERT_NE(read, nullptr);
         ASSERT_NE(read, main);
         EXPECT_STRNE(read->interpName, "MainWindow") << "a name of its own";
         EXPECT_EQ(CountChildren(read), CountChildren(main));
         EXPECT_EQ(BoundsOf(read->bounds), BoundsOf(main->bounds));
         EXPECT_NE(WintFirstInstance(read), nullptr) << "opened";
         EXPECT_EQ(GetTemplateDirty(GetTemplate()), 1);
       }},
      {"76 makes the chosen language current", 76,
       [&] {
         // The dialog runs inside the command, so the test cannot reach it after Choose. The
         // queued action is called while it is up and has to close it.
         WinTestQueueDialogAction([](HWND dialog, void*) {
           // The languages in the combo box 1001, which has the focus.
           EXPECT_EQ(SendDlgItemMessage(dialog, 1001, CB_GETCOUNT, 0, 0), 2);
           EXPECT_EQ(SendDlgItemMessage(dialog, 1001, CB_GETCURSEL, 0, 0), 0) << "the current one is chosen";
           EXPECT_EQ(GetFocus(), GetDlgItem(dialog, 1001));
           SendDlgItemMessage(dialog, 1001, CB_SETCURSEL, 1, 0);
           // Closing the dialog takes the choice.
           SendMessage(dialog, WM_CLOSE, 0, 0);
         });
       },
       [&] {
         EXPECT_EQ(GetCurLanguage(), 1);
         // Back to the first language, because the next case expects 0 after Cancel.
         SetCurLanguage(0);
       }},
      {"76 cancelled keeps the language", 76,
       [&] {
         // Makes the same choice as the case before but leaves by Cancel, so just the way out
         // differs.
         WinTestQueueDialogAction([](HWND dialog, void*) {
           SendDlgItemMessage(dialog, 1001, CB_SETCURSEL, 1, 0);
           Click(dialog, IDCANCEL);
         });
       },
       [&] { EXPECT_EQ(GetCurLanguage(), 0); }},
      {"82 opens the object browser on the selection", 82, [&] { main->Activate(); },
       [&] {
         // The browser stays open when the command returns, so it can be worked from here without
         // a queued action.
         const HWND browser = GetBrowserWindow();
         ASSERT_NE(browser, 0u);
         EXPECT_TRUE(IsWindowVisible(browser));
         EXPECT_EQ(GetBrowserNode(), static_cast<Link*>(main));
         char title[256] = "";
         GetDlgItemText(browser, kBrowserTitle, title, sizeof title);
         EXPECT_NE(std::string(title).find("MainWindow"), std::string::npos) << title;
         EXPECT_EQ(SendDlgItemMessage(browser, kBrowserChildren, LB_GETCOUNT, 0, 0), CountChildren(main));
         // Into the first item and back up.
         SendDlgItemMessage(browser, kBrowserChildren, LB_SETCURSEL, 0, 0);
         Click(browser, kBrowserOpen);
         EXPECT_EQ(GetBrowserNode(), static_cast<Link*>(AsItem(main->firstChild)));
         // Going up must select the child just left, not merely return to the parent.
         Click(browser, kBrowserParent);
         EXPECT_EQ(GetBrowserNode(), static_cast<Link*>(main));
         EXPECT_EQ(SendDlgItemMessage(browser, kBrowserChildren, LB_GETCURSEL, 0, 0), 0) << "the former node";
         // A new child of the first allowed type.
         const int32_t items = CountChildren(main);
         Click(browser, kBrowserCreate);
         EXPECT_EQ(CountChildren(main), items + 1);
         // The new child is appended. List positions start at 0, so with five items before, it is
         // found at position 5.
         EXPECT_EQ(SendDlgItemMessage(browser, kBrowserChildren, LB_GETCOUNT, 0, 0), items + 1);
         EXPECT_EQ(SendDlgItemMessage(browser, kBrowserChildren, LB_GETCURSEL, 0, 0), items) << "the new one";
         // Closing selects the browser's node.
         AsAppHdr(GetTemplate())->Activate();
         // The header was activated just before, so finding main active afterwards shows that
         // closing the browser moved the selection.
         Click(browser, kBrowserClose);
         EXPECT_EQ(GetBrowserWindow(), 0u);
         EXPECT_FALSE(IsWindow(browser));
         EXPECT_EQ(GetActiveLink(), static_cast<Link*>(main));
       }},
  };
  EXPECT_EQ(Run("", [&](Applicat* app) {
              Choose(app, 62);
              main = AsWndTmplt(FindTemplateByName("MainWindow"));
              if (main == nullptr) {
                ADD_FAILURE() << "no MainWindow";
                return 1;
              }
              // A failed ASSERT leaves just the lambda it stands in, so the remaining cases still
              // run, and the trace tells which one failed.
              for (const Case& c : cases) {
                SCOPED_TRACE(c.what);
                c.before();
                Choose(app, c.command);
                c.after();
              }
              return 0;
            }),
            0);
  // The language table outlives the run, so the two languages written above are dropped again.
  ResetLanguages();
}

TEST_F(UIEditCommands, TheLinkOrderDialogMovesABlockOfChildrenAsOneUndoableStep) {
  EXPECT_EQ(Run("", [&](Applicat* app) {
              Choose(app, 62);
              WndTmplt* main = AsWndTmplt(FindTemplateByName("MainWindow"));
              if (main == nullptr) return 1;
              // Walks the children in link order, which is the order this test is about.
              auto names = [main] {
                std::vector<std::string> out;
                for (TNode* c = main->firstChild; IsNodeLink(c); c = c->next) out.emplace_back(AsItem(c)->interpName);
                return out;
              };
              const std::vector<std::string> before = names();
              // The expected order below uses positions 0 to 4, so it depends on this count.
              EXPECT_EQ(before.size(), 5u);
              main->Activate();
              Choose(app, 82);
              Click(GetBrowserWindow(), kBrowserOrder);
              const HWND order = GetLinkOrderWindow();
              if (order == 0) {
                ADD_FAILURE() << "no link order dialog";
                return 1;
              }
              EXPECT_TRUE(IsWindowVisible(order));
              SendDlgItemMessage(order, kOrderList, LB_SELITEMRANGE, TRUE, MAKELPARAM(0, 1));
              // LB_SELITEMRANGE does not notify the dialog, so the change is reported by hand;
              // without it the buttons would not be updated.
              Click(order, kOrderList, LBN_SELCHANGE);
              // The block already starts at the first position, so it can move down but not up.
              EXPECT_FALSE(IsWindowEnabled(GetDlgItem(order, kOrderTop)));
              EXPECT_TRUE(IsWindowEnabled(GetDlgItem(order, kOrderBottom)));
              Click(order, kOrderBottom);
              EXPECT_TRUE(IsWindowEnabled(GetDlgItem(order, kOrderTop)));
              EXPECT_TRUE(IsWindowEnabled(GetDlgItem(order, kOrderUp)));
              EXPECT_FALSE(IsWindowEnabled(GetDlgItem(order, kOrderDown)));
              EXPECT_FALSE(IsWindowEnabled(GetDlgItem(order, kOrderBottom)));
              // The dialog works on its own list; the children are relinked when OK is pressed.
              EXPECT_EQ(names(), before) << "nothing changes before OK";
              Click(order, kOrderOk);
              EXPECT_EQ(GetLinkOrderWindow(), 0u);
              // The block keeps its inner order: A B C D E with A and B selected becomes C D E A
              // B.
              const std::vector<std::string> moved = {before[2], before[3], before[4], before[0], before[1]};
              EXPECT_EQ(names(), moved);
              EXPECT_EQ(GetTemplateDirty(GetTemplate()), 1);
              Click(GetBrowserWindow(), kBrowserClose);
              // One undo brings back the full order, although two children were moved.
              UndoStep(CurrentJournal());
              EXPECT_EQ(names(), before);
              RedoStep(CurrentJournal());
              EXPECT_EQ(names(), moved);
              return 0;
            }),
            0);
}

// The application's own template edit commands of UI-edit mode (what reaches it when
// no panel takes the command first) act on the selected template.
void Handle(Applicat* app, int32_t command) {
  // Calls the application directly instead of going through the menu, so no panel can take the
  // command first.
  app->HandleCommand(command);
  int32_t code = 0;
  EXPECT_EQ(app->RunUntilIdle(&code), LoopPass::kIdle);
}

TEST_F(UIEditCommands, CutCopyPasteClearAndNewItemEditTheSelectedTemplate) {
  EXPECT_EQ(Run("", [&](Applicat* app) {
              Choose(app, 62);
              WndTmplt* main = AsWndTmplt(FindTemplateByName("MainWindow"));
              if (main == nullptr) return 1;
              const int32_t items = CountChildren(main);
              // Asks for the program's own clipboard format, so text left by something else does
              // not count.
              auto held = [] { return IsClipboardFormatAvailable(GetClipFormat()) != 0; };
              FindTemplateByName("StatusText")->Activate();
              Handle(app, 46);
              EXPECT_TRUE(held()) << "copied";
              EXPECT_EQ(CountChildren(main), items);
              Handle(app, 48);
              EXPECT_EQ(FindTemplateByName("StatusText"), nullptr) << "cleared";
              EXPECT_EQ(CountChildren(main), items - 1);
              // The selected item has just been removed, so a target for the paste has to be
              // chosen: it goes into the selected window.
              main->Activate();
              Handle(app, 47);
              LnkTmplt* pasted = FindTemplateByName("StatusText");
              EXPECT_NE(pasted, nullptr) << "pasted back";
              if (pasted != nullptr) {
                EXPECT_EQ(pasted->parent, static_cast<TNode*>(main));
              }
              FindTemplateByName("UndoButton")->Activate();
              Handle(app, 45);
              EXPECT_EQ(FindTemplateByName("UndoButton"), nullptr) << "cut";
              // The paste brought the count back to items and the cut took one away again; the new
              // item below makes it items once more.
              EXPECT_EQ(CountChildren(main), items - 1);
              // A new item goes last into the window of the selected item, and is selected.
              FindTemplateByName("NewButton")->Activate();
              Handle(app, 51);
              EXPECT_EQ(CountChildren(main), items);
              TNode* last = main->firstChild;
              while (IsNodeLink(last->next)) last = last->next;
              EXPECT_NE(AsItem(last), nullptr);
              // The new item must be selected, so that a following command acts on it and not on
              // NewButton.
              EXPECT_EQ(static_cast<TNode*>(GetActiveTemplate()), last);
              return 0;
            }),
            0);
}

// The settings dialogs of windows, menus and menu items: OK stores what was edited
// as one undoable step, Cancel and a bad number store nothing.
TEST_F(UIEditCommands, SettingsDialogsStoreTheirEditsOnlyOnOK) {
  // Fills a field and then reports the change with EN_UPDATE, as typing would, so that the dialog
  // takes notice of the text.
  auto type = [](HWND dialog, int32_t item, const char* text) {
    SetDlgItemText(dialog, item, text);
    Click(dialog, item, EN_UPDATE);
  };
  EXPECT_EQ(Run("", [&](Applicat* app) {
              Choose(app, 62);
              WndTmplt* main = AsWndTmplt(FindTemplateByName("MainWindow"));
              MenuItem* about = AsMenuItem(FindTemplateByName("WindowAbout"));
              Menu* menu = AsMenu(FindTemplateByName("WindowMenu"));
              // Each return number marks another place where the body gave up, so the value
              // reported by Run tells how far it came.
              if (main == nullptr || about == nullptr || menu == nullptr) return 1;
              const std::vector<int32_t> bounds = BoundsOf(main->bounds);
              // Copied into a string, since the text behind the pointer may be another one after
              // the edit.
              const std::string caption = GetLangNameTextPtr(main->displayName);

              // A window: caption and a bound on OK, undone in one step.
              main->Activate();
              Handle(app, 52);
              // The dialog stays open after the command returns, so the test can work its controls
              // directly.
              HWND dialog = GetTemplateDialogWindow();
              if (dialog == 0) return 2;
              char shown[256] = "";
              GetDlgItemText(dialog, 570, shown, sizeof shown);
              EXPECT_EQ(std::string(shown), caption);
              type(dialog, 570, "Renamed");
              type(dialog, 577, "12");
              Click(dialog, 590);
              EXPECT_EQ(GetTemplateDialogWindow(), 0u);
              EXPECT_STREQ(GetLangNameTextPtr(main->displayName), "Renamed");
              EXPECT_EQ(main->bounds[0], 12);
              EXPECT_EQ(GetTemplateDirty(GetTemplate()), 1);
              // The caption and the left bound were stored together, so one undo has to restore
              // both.
              UndoStep(CurrentJournal());
              EXPECT_EQ(std::string(GetLangNameTextPtr(main->displayName)), caption);
              EXPECT_EQ(BoundsOf(main->bounds), bounds);

              // Cancel keeps everything; a code size out of range keeps the dialog open.
              main->Activate();
              Handle(app, 52);
              dialog = GetTemplateDialogWindow();
              if (dialog == 0) return 3;
              type(dialog, 570, "Dropped");
              type(dialog, 575, "70000");
              const size_t boxes = WinTestMessageBoxes().size();
              // Pressing OK must refuse the whole dialog: one message appears, and the caption
              // typed along with the bad number is not stored either.
              Click(dialog, 590);
              EXPECT_EQ(GetTemplateDialogWindow(), dialog) << "a bad number keeps the dialog";
              EXPECT_EQ(WinTestMessageBoxes().size(), boxes + 1);
              Click(dialog, 591);
              EXPECT_EQ(GetTemplateDialogWindow(), 0u);
              EXPECT_EQ(std::string(GetLangNameTextPtr(main->displayName)), caption);

              // A menu item: its caption with a tab, a key chord from the key list.
              about->Activate();
              Handle(app, 52);
              dialog = GetTemplateDialogWindow();
              if (dialog == 0) return 4;
              // Kept to check later that editing one key set leaves the other alone.
              const uint8_t alternate = about->keySet[0];
              // A backslash and a t, typed as two characters. The stored caption holds a real tab
              // in their place.
              type(dialog, 550, "About\\tF5");
              // Starting at -1 searches the list from its beginning. The result is negative when
              // there is no such entry.
              const auto f5 = SendDlgItemMessage(dialog, 554, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                                 reinterpret_cast<LPARAM>("F5"));
              EXPECT_GE(f5, 0);
              SendDlgItemMessage(dialog, 554, CB_SETCURSEL, static_cast<WPARAM>(f5), 0);
              Click(dialog, 554, CBN_SELCHANGE);
              Click(dialog, 556);
              // Both sets start checked when they are equal; unchecked, the other set stays.
              EXPECT_EQ(IsDlgButtonChecked(dialog, 561), about->keySet[0] == about->keySet[1] ? 1u : 0u);
              // A click toggles the box, so it is clicked just when it is checked; otherwise this
              // would switch both sets on.
              if (IsDlgButtonChecked(dialog, 561) != 0) Click(dialog, 561);
              Click(dialog, 559);
              EXPECT_EQ(GetTemplateDialogWindow(), 0u);
              EXPECT_STREQ(GetLangNameTextPtr(about->displayName), "About\tF5");
              // 0x74 is the Windows virtual key code of F5.
              EXPECT_EQ(about->key, 0x74);
              EXPECT_EQ(about->keySet[1], kMenuCtrlBit);
              EXPECT_EQ(about->keySet[0], alternate) << "the other set only with both sets";

              // A menu: its number and script name.
              menu->Activate();
              Handle(app, 52);
              dialog = GetTemplateDialogWindow();
              if (dialog == 0) return 5;
              type(dialog, 601, "WindowList");
              type(dialog, 602, "777");
              Click(dialog, 603);
              EXPECT_EQ(GetTemplateDialogWindow(), 0u);
              EXPECT_STREQ(menu->interpName, "WindowList");
              EXPECT_EQ(menu->menuId, 777);
              return 0;
            }),
            0);
}

// The application dialog: the header's script name and code size shown, stored on
// OK as one undoable step; a code size past 65535 keeps the dialog, Cancel stores
// nothing.
TEST_F(UIEditCommands, TheApplicationDialogStoresNameAndCodeSizeOnOK) {
  auto type = [](HWND dialog, int32_t item, const char* text) {
    SetDlgItemText(dialog, item, text);
    Click(dialog, item, EN_UPDATE);
  };
  EXPECT_EQ(Run("", [&](Applicat* app) -> int32_t {
              Choose(app, 62);
              AppHdr* header = AsAppHdr(GetTemplate());
              if (header == nullptr) return 1;
              // Copied, because the check after undo needs the name from before the edit, not the
              // header's current one.
              const std::string name = header->interpName;
              const int32_t size = header->scriptSpaceSize;
              header->Activate();
              // The same command opens another dialog for each kind of selected template; here it
              // is the application header.
              Handle(app, 52);
              HWND dialog = GetTemplateDialogWindow();
              if (dialog == 0) return 2;
              char shown[256] = "";
              GetDlgItemText(dialog, 620, shown, sizeof shown);
              EXPECT_EQ(std::string(shown), name);
              GetDlgItemText(dialog, 623, shown, sizeof shown);
              EXPECT_EQ(std::string(shown), std::to_string(size));
              type(dialog, 620, "Renamed");
              type(dialog, 623, "70000");
              const size_t boxes = WinTestMessageBoxes().size();
              Click(dialog, 625);
              EXPECT_EQ(GetTemplateDialogWindow(), dialog) << "a code size past 65535 keeps the dialog";
              EXPECT_EQ(WinTestMessageBoxes().size(), boxes + 1);
              // The dialog kept the name typed before the refused OK, so just the number has to be
              // corrected: 9000 fits below 65535.
              type(dialog, 623, "9000");
              Click(dialog, 625);
              EXPECT_EQ(GetTemplateDialogWindow(), 0u);
              EXPECT_STREQ(header->interpName, "Renamed");
              EXPECT_EQ(header->scriptSpaceSize, 9000);
              EXPECT_EQ(GetTemplateDirty(GetTemplate()), 1);
              // The name and the code size come back together.
              UndoStep(CurrentJournal());
              EXPECT_EQ(std::string(header->interpName), name);
              EXPECT_EQ(header->scriptSpaceSize, size);

              header->Activate();
              Handle(app, 52);
              dialog = GetTemplateDialogWindow();
              if (dialog == 0) return 3;
              type(dialog, 620, "Dropped");
              Click(dialog, 626);
              EXPECT_EQ(GetTemplateDialogWindow(), 0u);
              EXPECT_EQ(std::string(header->interpName), name);
              // The header cannot be removed: a beep.
              const size_t beeps = WinTestBeeps().size();
              // The header is the root of the description, so it must still be the current
              // template after the attempt.
              header->Remove();
              EXPECT_EQ(WinTestBeeps().size(), beeps + 1);
              EXPECT_EQ(static_cast<CObject*>(GetTemplate()), static_cast<CObject*>(header));
              return 0;
            }),
            0);
}

// The item dialog: the item's values shown, the code size only for tools, edits
// stored on OK in one undoable step; Cancel and a bad number store nothing.
TEST_F(UIEditCommands, TheItemDialogStoresItsEditsOnOK) {
  auto type = [](HWND dialog, int32_t item, const char* text) {
    SetDlgItemText(dialog, item, text);
    Click(dialog, item, EN_UPDATE);
  };
  auto text = [](HWND dialog, int32_t item) {
    char shown[256] = "";
    GetDlgItemText(dialog, item, shown, sizeof shown);
    return std::string(shown);
  };
  EXPECT_EQ(Run("", [&](Applicat* app) -> int32_t {
              Choose(app, 62);
              Item* button = AsItem(FindTemplateByName("NewButton"));
              if (button == nullptr) return 1;
              // Taken before the edit, to be compared with the bounds after undo.
              const std::vector<int32_t> bounds = BoundsOf(button->bounds);
              button->Activate();
              Handle(app, 52);
              HWND dialog = GetTemplateDialogWindow();
              if (dialog == 0) return 2;
              EXPECT_EQ(text(dialog, 525), "New");
              EXPECT_EQ(text(dialog, 526), "NewButton");
              EXPECT_EQ(text(dialog, 541), "Makes a new document");
              EXPECT_EQ(SendDlgItemMessage(dialog, 527, CB_GETCOUNT, 0, 0), 33);
              EXPECT_EQ(SendDlgItemMessage(dialog, 527, CB_GETCURSEL, 0, 0), 0);
              // No dictionary key: -1 and 0 in hexadecimal.
              EXPECT_EQ(text(dialog, 546), "0xffffffff");
              EXPECT_EQ(text(dialog, 547), "00000000");
              EXPECT_EQ(text(dialog, 533), std::to_string(bounds[0]));
              // A button has no code size; a tool shows it.
              EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, 530)));
              EXPECT_EQ(text(dialog, 530), "");
              // Entry 7 of the list of kinds is a tool. Picking it must enable the code size field
              // and fill it from the item at once, before OK.
              SendDlgItemMessage(dialog, 527, CB_SETCURSEL, 7, 0);
              Click(dialog, 527, CBN_SELCHANGE);
              EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, 530)));
              EXPECT_EQ(text(dialog, 530), std::to_string(button->scriptSpaceSize));
              type(dialog, 530, "70000");
              const size_t boxes = WinTestMessageBoxes().size();
              Click(dialog, 543);
              EXPECT_EQ(GetTemplateDialogWindow(), dialog) << "a bad code size keeps the dialog";
              EXPECT_EQ(WinTestMessageBoxes().size(), boxes + 1);
              Click(dialog, 544);
              EXPECT_EQ(GetTemplateDialogWindow(), 0u);
              // The list stood at 7 when the dialog was cancelled, so 0 shows that the kind was
              // not stored.
              EXPECT_EQ(button->kind, 0);

              button->Activate();
              Handle(app, 52);
              dialog = GetTemplateDialogWindow();
              if (dialog == 0) return 3;
              type(dialog, 525, "Fresh");
              type(dialog, 541, "Starts anew");
              type(dialog, 542, "spare");
              type(dialog, 533, "12");
              // Both key fields are read as hexadecimal, with or without the prefix: 0xF is 15 and
              // a05 is 0xA05, or 2565.
              type(dialog, 546, "0xF");
              type(dialog, 547, "a05");
              // The two clicks show up below as anchors[0] and fontChoice, both 1.
              Click(dialog, 534);
              Click(dialog, 548);
              Click(dialog, 543);
              EXPECT_EQ(GetTemplateDialogWindow(), 0u);
              char caption[kLinkNameSize] = "";
              button->GetCaption(caption);
              EXPECT_STREQ(caption, "Fresh");
              char help[256] = "";
              GetItemHelpText(button, help);
              EXPECT_STREQ(help, "Starts anew");
              EXPECT_STREQ(GetItemText(button), "spare");
              EXPECT_EQ(button->bounds[0], 12);
              EXPECT_EQ(button->anchors[0], 1);
              EXPECT_EQ(button->fontChoice, 1);
              EXPECT_EQ(button->dictKey[0], 15);
              EXPECT_EQ(button->dictKey[1], 0xA05);
              EXPECT_EQ(button->kind, 0);
              EXPECT_EQ(GetTemplateDirty(GetTemplate()), 1);
              // The element was built again.
              EXPECT_NE(button->liveElements, nullptr);
              UndoStep(CurrentJournal());
              // Looked up by name again rather than trusting the old pointer, since undo may put
              // another object in its place.
              button = AsItem(FindTemplateByName("NewButton"));
              if (button == nullptr) return 4;
              button->GetCaption(caption);
              EXPECT_STREQ(caption, "New");
              EXPECT_EQ(BoundsOf(button->bounds), bounds);
              return 0;
            }),
            0);
}

// The grid dialog takes steps of 1 to 256 and keeps itself open on any other.
TEST_F(UIEditCommands, GridDialogSetsTheGridOnlyWithinRange) {
  auto type = [](HWND dialog, int32_t item, const char* text) {
    SetDlgItemText(dialog, item, text);
    SendMessage(dialog, WM_COMMAND, MAKEWPARAM(item, EN_UPDATE), static_cast<LPARAM>(GetDlgItem(dialog, item)));
  };
  auto click = [](HWND dialog, int32_t item) {
    SendMessage(dialog, WM_COMMAND, MAKEWPARAM(item, BN_CLICKED), static_cast<LPARAM>(GetDlgItem(dialog, item)));
  };
  EXPECT_EQ(Run("", [&](Applicat* app) {
      Choose(app, 62);
      // A known starting grid, different from all the values typed below.
      SetEditGrid(4, 4);
      Handle(app, 92);
      HWND dialog = GetEditGridDialogWindow();
      if (dialog == 0) return 1;
      type(dialog, 630, "8");
      type(dialog, 631, "300");
      // The valid 8 in the first field must not get through on its own: the dialog stays open
      // because the other step is 300.
      click(dialog, 634);
      EXPECT_EQ(GetEditGridDialogWindow(), dialog) << "300 is out of range";
      // Just the second field is typed again; the 8 is still in the first one and is stored
      // together with the 6.
      type(dialog, 631, "6");
      click(dialog, 634);
      EXPECT_EQ(GetEditGridDialogWindow(), 0u);
      int16_t x = 0, y = 0;
      GetEditGrid(&x, &y);
      EXPECT_EQ(x, 8);
      EXPECT_EQ(y, 6);
      // Cancel keeps the grid.
      Handle(app, 92);
      dialog = GetEditGridDialogWindow();
      if (dialog == 0) return 2;
      type(dialog, 630, "2");
      // Cancel after typing 2, so the 8 read back shows that the typed value was dropped.
      click(dialog, 635);
      GetEditGrid(&x, &y);
      EXPECT_EQ(x, 8);
      // The grid outlives the program run, so it goes back to 4 by 4 for the next test.
      SetEditGrid(4, 4);
      return 0;
    }),
            0);
}


}  // namespace
