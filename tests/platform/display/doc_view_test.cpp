// The start document's view on a virtual X display: a line made by a script run in
// the started program shows in the view, and real clicks select and deselect it.

#include <X11/Xatom.h>

#include "tests/platform/display/ProgramOnXvfb.h"

namespace {

using namespace xdisplay;

// A test that also drags files onto the program as another X client would (the
// X drag-and-drop protocol, version 5, from a window of its own).
class DocViewTest : public ProgramOnXvfb {
 protected:
  Atom A(const char* name) { return XInternAtom(x_, name, False); }

  void SendTo(Window target, const char* type, long l0, long l1, long l2, long l3, long l4) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.display = x_;
    e.xclient.window = target;
    e.xclient.message_type = A(type);
    e.xclient.format = 32;
    e.xclient.data.l[0] = l0;
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[3] = l3;
    e.xclient.data.l[4] = l4;
    XSendEvent(x_, target, False, NoEventMask, &e);
    XFlush(x_);
  }

  // Waits for a client message of the type to our window, answering the target's
  // request for the dropped data meanwhile; false after `seconds`.
  bool AwaitMessage(Window source, const char* type, const std::string& uris, int seconds = 10) {
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < deadline) {
      while (XPending(x_)) {
        XEvent e;
        XNextEvent(x_, &e);
        if (e.type == ClientMessage && e.xclient.window == source && e.xclient.message_type == A(type)) return true;
        if (e.type == SelectionRequest) {
          const XSelectionRequestEvent& r = e.xselectionrequest;
          XEvent reply{};
          reply.xselection.type = SelectionNotify;
          reply.xselection.display = x_;
          reply.xselection.requestor = r.requestor;
          reply.xselection.selection = r.selection;
          reply.xselection.target = r.target;
          reply.xselection.time = r.time;
          reply.xselection.property = None;
          if (r.target == A("text/uri-list")) {
            XChangeProperty(x_, r.requestor, r.property, r.target, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(uris.data()), static_cast<int>(uris.size()));
            reply.xselection.property = r.property;
          }
          XSendEvent(x_, r.requestor, False, NoEventMask, &reply);
          XFlush(x_);
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  // Drags the file from outside onto the screen point of the program's window and
  // drops it there.
  void DropFile(Window target, int32_t x, int32_t y, const std::string& path) {
    const std::string uris = "file://" + path + "\r\n";
    const Window source = XCreateSimpleWindow(x_, DefaultRootWindow(x_), -10, -10, 1, 1, 0, 0, 0);
    XSetSelectionOwner(x_, A("XdndSelection"), source, CurrentTime);
    // The pointer goes where the drop happens, as in a real drag.
    XTestFakeMotionEvent(x_, -1, x, y, CurrentTime);
    XSync(x_, False);
    SendTo(target, "XdndEnter", static_cast<long>(source), 5L << 24, static_cast<long>(A("text/uri-list")), 0, 0);
    SendTo(target, "XdndPosition", static_cast<long>(source), 0, (static_cast<long>(x) << 16) | y, CurrentTime,
           static_cast<long>(A("XdndActionCopy")));
    ASSERT_TRUE(AwaitMessage(source, "XdndStatus", uris)) << "the program did not answer the drag";
    SendTo(target, "XdndDrop", static_cast<long>(source), 0, CurrentTime, 0, 0);
    EXPECT_TRUE(AwaitMessage(source, "XdndFinished", uris)) << "the program did not finish the drop";
    XDestroyWindow(x_, source);
    XFlush(x_);
  }
};

// A line from (40, 60) to (200, 60) of the view, made by the script words the line
// tool uses: the points snapped onto the working plane, which the start view shows
// face on.
constexpr char kLineScript[] =
    "long p[2]; real a[3]; real b[3]; long s;\n"
    "p[0] = 40; p[1] = 60; s = Snap(p, a);\n"
    "p[0] = 200; p[1] = 60; s = Snap(p, b);\n"
    "MakeLine(a, b);\n";

TEST_F(DocViewTest, AScriptLineShowsAndRealClicksSelectIt) {
  // The working plane's grid goes, so that only the line is ink in the view.
  ASSERT_NO_FATAL_FAILURE(StartProgram(7, std::string(kLineScript) + "ClearWPObj();\nModelUpdate();\n"));
  const auto screen = [&] { return Grab(RECT{0, 0, frame_.right, frame_.bottom}); };
  RECT view{};
  ASSERT_TRUE(Await([&] { return FindActiveView(screen(), &view); })) << "no active view";
  const int32_t x0 = view.left + 40, x1 = view.left + 200, y = view.top + 60;
  const int32_t inside = x1 - x0 - 8;  // the columns clear of the line's ends
  ASSERT_TRUE(Await([&] { return InkNear(screen(), x0 + 4, x1 - 4, y) == inside + 1; }))
      << "the script's line did not show: " << InkNear(screen(), x0 + 4, x1 - 4, y);
  GdiImage shot = screen();
  EXPECT_EQ(InkNear(shot, x0 - 30, x0 - 10, y), 0) << "the line starts too early";
  EXPECT_EQ(InkNear(shot, x1 + 10, x1 + 30, y), 0) << "the line goes on too far";
  EXPECT_EQ(InkNear(shot, x0 + 4, x1 - 4, y + 20), 0) << "ink away from the line";
  const int32_t probe = (x0 + x1) / 2;
  const uint32_t made = InkColour(shot, probe, y);

  // A click on empty ground clears the selection the new line had; a click on the
  // line selects it again and it shows as it did when made.
  Click(probe, y - 30);
  ASSERT_TRUE(Await([&] { return InkColour(screen(), probe, y) != made; })) << "the line stayed highlighted";
  const uint32_t plain = InkColour(screen(), probe, y);
  // Plain, it shows dark on the white view, unlike the light grid of the working plane.
  EXPECT_LT(Luminance(plain), 128) << std::hex << plain;
  Click(probe, y);
  EXPECT_TRUE(Await([&] { return InkColour(screen(), probe, y) == made; }))
      << "the clicked line is not highlighted: " << std::hex << InkColour(screen(), probe, y);

  kill(program_, SIGTERM);
  EXPECT_EQ(ExitStatus(), 0) << Reports();
}

// The steps of the view's scroll bars for a pane of `extent` pixels over a picture of
// `picture`: the furthest scroll is one past the picture's last pixel beyond the pane,
// a page the pane less two pixels (or the furthest scroll), a line a sixteenth of that.
int32_t DocViewLineStep(int32_t picture, int32_t extent) {
  const int32_t furthest = picture - extent + 1;
  const int32_t page = std::min(furthest, extent - 2);
  return page > 15 ? page / 16 : 1;
}

// The rows from y0 to y1 that hold a horizontal line through x (ink in at least 15
// of the 21 columns around it): the grid's lines.
std::vector<int32_t> DocViewLineRows(const GdiImage& shot, int32_t x, int32_t y0, int32_t y1) {
  std::vector<int32_t> rows;
  for (int32_t y = y0; y < y1; ++y) {
    int32_t ink = 0;
    for (int32_t dx = -10; dx <= 10; ++dx) ink += shot.At(x + dx, y) != kWhite ? 1 : 0;
    if (ink >= 15) rows.push_back(y);
  }
  return rows;
}

// The view's picture takes its pane's size, with the working plane's grid in its
// middle, at start and after the size grip grew the window; the pane's Init word
// gives it scroll bounds larger than the picture, and the scroll bars, clicked on
// their arrows, scroll the picture a line at a time.
// A line 160 pixels long, up and left of the picture's middle, above the grid: it keeps
// its place about the middle whatever size the window takes.
constexpr int32_t kLineLeft = 150;
constexpr int32_t kLineUp = 100;
constexpr char kMiddleLineScript[] =
    "long r[4]; long p[2]; real a[3]; real b[3]; long s;\n"
    "GetViewRect(r);\n"
    "p[0] = (r[0] + r[2]) / 2 - 150; p[1] = (r[1] + r[3]) / 2 - 100; s = Snap(p, a);\n"
    "p[0] = p[0] + 160; s = Snap(p, b);\n"
    "MakeLine(a, b);\n";

TEST_F(DocViewTest, ThePictureFollowsTheWindowAndTheScrollBarsScrollIt) {
  ASSERT_NO_FATAL_FAILURE(StartProgram(7, kMiddleLineScript,
                                       "void InitKolvaPane() {\n"
                                       "  long r[4]; r[0] = 0; r[1] = 0; r[2] = 1199; r[3] = 899;\n"
                                       "  SetScrollBounds(KolvaPane, r);\n}\n"));
  const auto screen = [&] { return Grab(RECT{0, 0, frame_.right, frame_.bottom}); };
  RECT view{};
  ASSERT_TRUE(Await([&] { return FindActiveView(screen(), &view); })) << "no active view";
  const int32_t width = view.right - view.left, height = view.bottom - view.top;
  const int32_t x0 = view.left + (width - 1) / 2 - kLineLeft, x1 = x0 + 160;
  const int32_t inside = x1 - x0 - 8;
  // The line's row, a few pixels about where the script put it (the picture's middle
  // row as the renderer rounds it).
  int32_t y = view.top + (height - 1) / 2 - kLineUp;
  ASSERT_TRUE(Await([&] {
    const GdiImage shot = screen();
    for (int32_t row = y - 5; row <= y + 5; ++row)
      if (InkNear(shot, x0 + 4, x1 - 4, row) == inside + 1) {
        y = row;
        return true;
      }
    return false;
  })) << "no line";
  const int32_t lineUp = view.top + (height - 1) / 2 - y;
  GdiImage shot = screen();
  // The grid shows in the start view: lines across the pane's middle, besides the script's.
  int32_t gridRows = 0;
  for (int32_t row : DocViewLineRows(shot, (view.left + view.right) / 2, view.top + 4, view.bottom - 4))
    gridRows += std::abs(row - y) > 2 ? 1 : 0;
  EXPECT_GE(gridRows, 3) << "no grid in the start view";
  const int32_t sx = DocViewLineStep(1200, width), sy = DocViewLineStep(900, height);

  // The right arrow of the bottom bar: the line moves left by a line step.
  Click(view.right - 8, view.bottom + 8);
  EXPECT_TRUE(Await([&] { return InkNear(screen(), x0 - sx + 4, x1 - sx - 4, y) == inside + 1; }))
      << "the picture did not scroll across by " << sx;
  shot = screen();
  // Past the line's new end no line runs on (the grid's upright lines may cross there).
  EXPECT_LT(InkNear(shot, x1 - sx + 6, x1 + 4, y), sx - 4) << "the line's end stayed";
  // The down arrow of the right bar: the line moves up by a line step.
  Click(view.right + 8, view.bottom - 8);
  EXPECT_TRUE(Await([&] { return InkNear(screen(), x0 - sx + 4, x1 - sx - 4, y - sy) == inside + 1; }))
      << "the picture did not scroll down by " << sy;

  // The size grip, dragged down and right, grows the window (up and left it shrinks
  // it, where the workspace has no room beyond: a first view fills most of it); the
  // picture takes the pane's new size and shows the scene about the same middle.
  int32_t grow = std::min<int32_t>(frame_.right - view.right - 60, 250);
  int32_t growDown = std::min<int32_t>(frame_.bottom - view.bottom - 90, 200);
  if (grow <= 40) grow = -160;
  if (growDown <= 40) growDown = -120;
  ASSERT_GT(width + grow, 300);
  ASSERT_GT(height + growDown, 150);
  Drag(view.right + 8, view.bottom + 8, grow, growDown);
  // The pane keeps its top-left corner and changes by the drag; the picture covers it
  // to its edges (white, where the workspace's grey or the bars' would show).
  const RECT big{view.left, view.top, view.right + grow, view.bottom + growDown};
  const int32_t midX = (big.left + big.right) / 2, midY = (big.top + big.bottom) / 2;
  const auto grown = [&] {
    const GdiImage s = screen();
    return s.At(big.right - 2, midY) == kWhite && s.At(midX, big.bottom - 2) == kWhite &&
           s.At(big.right + 8, midY) != kWhite && s.At(midX, big.bottom + 8) != kWhite;
  };
  ASSERT_TRUE(Await(grown)) << "the window or its picture did not follow the grip";

  // The line keeps its place about the picture's middle, which the pane shows
  // scrolled as before: the script's scroll bounds stay.
  const int32_t across = (big.right - big.left - 1) / 2 - kLineLeft - sx;
  const int32_t down = (big.bottom - big.top - 1) / 2 - lineUp - sy;
  // (Within a row: the middle row of a picture of an even height rounds either way.)
  EXPECT_TRUE(Await([&] {
    const GdiImage shot = screen();
    for (int32_t dy = -1; dy <= 1; ++dy)
      if (InkNear(shot, big.left + across + 4, big.left + across + 156, big.top + down + dy) == 153) return true;
    return false;
  })) << "the line is not where the changed picture puts it";
  // The grid's lines lie symmetrically about the picture's middle (once the pane has
  // been painted whole: the line can show before the grid is finished).
  std::vector<int32_t> rows;
  const auto gridCentred = [&] {
    rows.clear();
    for (int32_t row : DocViewLineRows(screen(), midX, big.top + 4, big.bottom - 4))
      if (std::abs(row - (big.top + down)) > 2) rows.push_back(row);
    return rows.size() >= 5 && std::abs((rows.front() + rows.back()) / 2 - (midY - sy)) <= 3;
  };
  EXPECT_TRUE(Await(gridCentred)) << "the grid is not centred in the pane: " << rows.size() << " lines"
                                  << (rows.empty() ? "" : ", " + std::to_string(rows.front()) + ".." +
                                                              std::to_string(rows.back()));

  kill(program_, SIGTERM);
  EXPECT_EQ(ExitStatus(), 0) << Reports();
}

// A document file dragged from another program onto the start view opens in a view
// of its own.
TEST_F(DocViewTest, ADocumentDroppedFromAnotherProgramOpens) {
  const std::filesystem::path file = config_ / "dropped.ztx";
  std::filesystem::copy_file(std::filesystem::path(RUN_DATA_DIR) / "default.ztx", file);
  ASSERT_NO_FATAL_FAILURE(StartProgram(7));
  const auto screen = [&] { return Grab(RECT{0, 0, frame_.right, frame_.bottom}); };
  RECT view{};
  ASSERT_TRUE(Await([&] { return FindActiveView(screen(), &view); })) << "no active view";
  Window main = 0;
  RECT where{};
  ASSERT_TRUE(FindMainFrame(&main, &where));
  // The program's windows take drops once it is up.
  const auto aware = [&] {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const bool set = XGetWindowProperty(x_, main, A("XdndAware"), 0, 1, False, XA_ATOM, &type, &format, &count,
                                        &after, &data) == Success &&
                     count == 1;
    if (data) XFree(data);
    return set;
  };
  ASSERT_TRUE(Await(aware)) << "the program's window does not take drops";
  ASSERT_NO_FATAL_FAILURE(DropFile(main, (view.left + view.right) / 2, (view.top + view.bottom) / 2, file.string()));
  // The opened document's view comes to the front, cascaded below the start view.
  RECT opened{};
  EXPECT_TRUE(Await([&] { return FindActiveView(screen(), &opened) && opened.top > view.top; }))
      << "no view of the dropped document";
  EXPECT_GT(opened.left, view.left);

  kill(program_, SIGTERM);
  EXPECT_EQ(ExitStatus(), 0) << Reports();
}

}  // namespace
