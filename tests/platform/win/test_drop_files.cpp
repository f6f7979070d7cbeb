// Files dropped on windows: which window is told, where the drop lies in it, and the
// handle's reading and release.

#include <cstring>

#include "platform/win/DropFiles.h"
#include "tests/platform/win/WinFixture.h"

namespace wintest {
namespace {

using DropFilesTest = WinTestBase;

// A drop taken from the queue: the window told and its handle, or 0 when none came.
struct Received {
  // The zero defaults let a drop that never came compare equal to a case that expects nobody to be
  // told.
  HWND hwnd = 0;
  HDROP drop = 0;
};

// Looks for the drop message alone, leaving other messages in the queue, and does not wait. The
// drop handle travels in wParam.
Received TakeDrop() {
  MSG m{};
  if (PeekMessage(&m, 0, WM_DROPFILES, WM_DROPFILES, PM_REMOVE)) return Received{m.hwnd, static_cast<HDROP>(m.wParam)};
  return {};
}

TEST_F(DropFilesTest, TheWindowThatTakesFilesUnderThePointIsToldWhereAndWhat) {
  const HWND top = Top();
  ShowWindow(top, SW_SHOW);
  const HWND child = Child(top, 1, 20, 30, 100, 80);
  ASSERT_NE(child, 0u);
  const POINT origin = ScreenOf(top, 0, 0);
  // The parent sees the same point as 25, 40; taking off the child's place at 20, 30 leaves 5, 10.
  const POINT inChild{origin.x + 25, origin.y + 40};  // 5, 10 in the child
  const std::vector<std::string> files = {"/tmp/a.ztx", "/tmp/some folder/b.dxf"};

  struct Case {
    const char* name;
    HWND accepting;  // 0: none
    POINT at;
    HWND told;
    POINT point;
  };
  const Case cases[] = {
      {"nobody takes files", 0, inChild, 0, {}},
      {"the child itself", child, inChild, child, {5, 10}},
      {"its parent, for a drop on the child", top, inChild, top, {25, 40}},
      {"outside every window", top, {origin.x - 200, origin.y - 200}, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both windows are set afresh, because acceptance lasts from one row to the next. With 0 as
    // the accepting window neither comparison holds and both refuse.
    DragAcceptFiles(top, c.accepting == top);
    DragAcceptFiles(child, c.accepting == child);
    EXPECT_EQ(DropFilesAtPoint(c.at, files), c.told != 0 ? TRUE : FALSE);
    const Received r = TakeDrop();
    EXPECT_EQ(r.hwnd, c.told);
    // No window was told, so there is no handle to read or release.
    if (r.hwnd == 0) continue;
    // Starts at values no case expects, so a call that fails to write the point is noticed.
    POINT p{-1, -1};
    EXPECT_TRUE(DragQueryPoint(r.drop, &p));
    EXPECT_EQ(p.x, c.point.x);
    EXPECT_EQ(p.y, c.point.y);
    // This index asks for the number of files instead of a path.
    EXPECT_EQ(DragQueryFile(r.drop, 0xFFFFFFFFu, nullptr, 0), 2u);
    char path[64] = {};
    // Without a buffer the call answers the length of the path, terminator not counted.
    EXPECT_EQ(DragQueryFile(r.drop, 1, nullptr, 0), 22u);  // "/tmp/" 5, "some folder/" 12, "b.dxf" 5
    EXPECT_EQ(DragQueryFile(r.drop, 1, path, sizeof path), 22u);
    EXPECT_STREQ(path, "/tmp/some folder/b.dxf");
    // The receiver owns the handle and has to release it when done.
    DragFinish(r.drop);
    EXPECT_EQ(DragQueryFile(r.drop, 0xFFFFFFFFu, nullptr, 0), 0u) << "a finished drop is gone";
  }
  DestroyWindow(child);
}

TEST_F(DropFilesTest, PathsAreCutToTheBufferAndBadHandlesAnswerNothing) {
  const HWND top = Top();
  ShowWindow(top, SW_SHOW);
  DragAcceptFiles(top, TRUE);
  const POINT origin = ScreenOf(top, 10, 10);
  EXPECT_FALSE(DropFilesAtPoint(origin, {})) << "an empty list is no drop";
  ASSERT_TRUE(DropFilesAtPoint(origin, {"/tmp/long-name.ztx"}));
  const Received r = TakeDrop();
  ASSERT_EQ(r.hwnd, top);
  // Filled without a terminator, so the string comparison below depends on the call writing one.
  // Six bytes hold five characters and the zero.
  char small[6] = {'x', 'x', 'x', 'x', 'x', 'x'};
  EXPECT_EQ(DragQueryFile(r.drop, 0, small, sizeof small), 5u);
  EXPECT_STREQ(small, "/tmp/");
  // A buffer of size 0 takes nothing and answers 0, unlike a null buffer, which asks for the
  // length.
  EXPECT_EQ(DragQueryFile(r.drop, 0, small, 0), 0u);
  EXPECT_EQ(DragQueryFile(r.drop, 1, small, sizeof small), 0u) << "past the last file";
  POINT p{};
  // A number away from the real handle stands for one that does not exist.
  EXPECT_FALSE(DragQueryPoint(r.drop + 1000, &p));
  DragFinish(r.drop);
  DragFinish(r.drop);  // twice: ignored
  // A disabled window is not dropped on.
  EnableWindow(top, FALSE);
  EXPECT_FALSE(DropFilesAtPoint(origin, {"/tmp/a.ztx"}));
  // Besides the refusal, no message may have been left in the queue.
  EXPECT_EQ(TakeDrop().hwnd, 0u);
  EnableWindow(top, TRUE);
}

}  // namespace
}  // namespace wintest
