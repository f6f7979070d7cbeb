// The built program as `make run` starts it on a machine without a display: under
// xvfb-run with ZENTORA_SNAPSHOT it saves a picture of its main frame and quits.
// The picture shows the frame's caption and, below it, the menu bar's titles.
// Without any display, a start-up that fails says why on the error output.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/win/Gdi.h"

namespace {

namespace fs = std::filesystem;

bool HaveProgram(const char* name) {
  const std::string probe = std::string("command -v ") + name + " >/dev/null 2>&1";
  return std::system(probe.c_str()) == 0;
}

int32_t Luminance(const GdiImage& image, int32_t x, int32_t y) {
  const uint32_t rgb = image.At(x, y);
  return static_cast<int32_t>(((rgb >> 16) & 0xFF) + ((rgb >> 8) & 0xFF) + (rgb & 0xFF)) / 3;
}

// Starts the program under Xvfb on the shipped data and loads the picture it saves
// of its main frame; `root` is a scratch folder the caller removes.
void SnapshotOnDisplay(const fs::path& root, GdiImage* image) {
  fs::remove_all(root);
  fs::create_directories(root / "config");
  const fs::path shot = root / "main.png";
  const std::string command = "ZENTORA_CONFIG_DIR='" + (root / "config").string() + "' ZENTORA_SNAPSHOT='" +
                              shot.string() + "' LSAN_OPTIONS=suppressions='" + ZENTORA_SOURCE_DIR +
                              "/tests/platform/display/display.supp' xvfb-run -a -s '-screen 0 1024x768x24 "
                              "-nolisten tcp' '" + GLIMRA_DIR + "/zentora' '" + RUN_DATA_DIR + "' >/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  ASSERT_TRUE(GdiLoadPng(shot.c_str(), image));
}

TEST(ProgramOnDisplay, TheSnapshotShowsTheMainFrameWithItsMenuBar) {
  if (!HaveProgram("xvfb-run")) GTEST_SKIP() << "xvfb-run is not installed";
  const fs::path root = fs::temp_directory_path() / ("zentora_display_" + std::to_string(::getpid()));
  GdiImage image;
  SnapshotOnDisplay(root, &image);
  if (HasFatalFailure()) return;
  // The frame takes the whole screen when no placement was saved.
  EXPECT_EQ(image.width, 1024);
  EXPECT_EQ(image.height, 768);
  // The caption: a coloured band, not a grey one.
  const uint32_t caption = image.At(image.width / 2, 10);
  EXPECT_NE((caption >> 16) & 0xFF, caption & 0xFF);
  // The menu bar: a light band below the caption with dark titles at its left.
  int32_t dark = 0, light = 0;
  for (int32_t y = 24; y < 40; ++y) {
    for (int32_t x = 4; x < 260; ++x) {
      const int32_t l = Luminance(image, x, y);
      dark += l < 80;
      light += l > 160;
    }
  }
  EXPECT_GT(dark, 100) << "no menu titles";
  EXPECT_GT(light, 2000) << "no menu bar";
  // The right end of the bar holds no titles.
  int32_t rightDark = 0;
  for (int32_t y = 24; y < 40; ++y)
    for (int32_t x = 600; x < 1000; ++x) rightDark += Luminance(image, x, y) < 80;
  EXPECT_EQ(rightDark, 0);
  std::error_code ec;
  fs::remove_all(root, ec);
}

// The document view shows the default document's model: its white background fills
// the view's client area instead of the window's grey, and the working-plane grid is
// drawn on it in lines.
TEST(ProgramOnDisplay, TheDocumentViewShowsTheDefaultDocumentsModel) {
  if (!HaveProgram("xvfb-run")) GTEST_SKIP() << "xvfb-run is not installed";
  const fs::path root = fs::temp_directory_path() / ("zentora_display_view_" + std::to_string(::getpid()));
  GdiImage image;
  SnapshotOnDisplay(root, &image);
  if (HasFatalFailure()) return;
  // Rows of the screen holding at least 300 white pixels: the view's picture, which
  // is larger than that both ways (the grid's lines cross it). Rows where ink lies
  // between white pixels: the grid's lines.
  int32_t rows = 0, inkRows = 0;
  for (int32_t y = 0; y < image.height; ++y) {
    int32_t white = 0, first = -1, last = -1;
    for (int32_t x = 0; x < image.width; ++x) {
      if (image.At(x, y) != 0xFFFFFF) continue;
      ++white;
      if (first < 0) first = x;
      last = x;
    }
    if (white < 300) continue;
    ++rows;
    int32_t ink = 0;
    for (int32_t x = first + 1; x < last; ++x) ink += image.At(x, y) != 0xFFFFFF;
    inkRows += ink >= 3;
  }
  EXPECT_GE(rows, 200) << "the view shows no picture";
  EXPECT_GT(inkRows, 20) << "the working-plane grid is not drawn";
  std::error_code ec;
  fs::remove_all(root, ec);
}

// The box that stops the start-up has nobody to show it to: its text goes to the
// error output, and the program ends with exit code 1.
TEST(ProgramWithoutDisplay, AStartUpFailureSaysWhyOnTheErrorOutput) {
  const fs::path root = fs::temp_directory_path() / ("zentora_no_display_" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "config");
  fs::copy(RUN_DATA_DIR, root / "data", fs::copy_options::recursive);
  ASSERT_TRUE(fs::remove(root / "data" / "default.ztx"));
  const fs::path errors = root / "errors.txt";
  const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY ZENTORA_CONFIG_DIR='" + (root / "config").string() +
                              "' '" + GLIMRA_DIR + "/zentora' '" + (root / "data").string() + "' >/dev/null 2>'" +
                              errors.string() + "'";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  std::ifstream in(errors);
  const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(said.find("The default document \"default.ztx\" is missing from the script folder."), std::string::npos)
      << said;
  std::error_code ec;
  fs::remove_all(root, ec);
}

}  // namespace
