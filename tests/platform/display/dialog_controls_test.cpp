// The controls of the program's dialogs as a user meets them, with real X input: the
// video compression combo box is one line high, drops the list of compressors under
// itself, and the one clicked there is the movie's (FFmpeg's ffprobe reads its codec);
// the colour dialog shows its sliders' arrows and tracks and a palette whose cell,
// clicked, becomes the material's colour.

#include <X11/keysym.h>

#include <algorithm>
#include <cstdio>

#include "tests/platform/display/ProgramOnXvfb.h"

namespace {

using namespace xdisplay;
namespace fs = std::filesystem;

// The menu bar: File, Edit, Options, View, Window, Scene, Help. The Scene menu from its
// top: Lathe, Deform..., New Material..., a separator, First, Next and Previous Frame,
// Animation..., a separator, Render Frame to File..., Render Animation to File...,
// Render Animation to Movie...
constexpr size_t kDialogScene = 5;
constexpr int32_t kDialogSeparator = 8;
int32_t DialogSceneItem(int32_t index, int32_t separators) {
  return kMenuFrame + index * kMenuItem + separators * kDialogSeparator + kMenuItem / 2;
}
// In the material panel, from its frame's corner: the middle of its colour swatch.
constexpr POINT kDialogSwatch{4 + 160, 4 + 19 + 45};
constexpr uint32_t kNavy = 0x000080;

std::string OutputOf(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  ::pclose(pipe);
  return out;
}

// The box around the pixels of one colour in a part of the image, empty when none.
RECT BoxOf(const GdiImage& image, uint32_t colour, int32_t fromRow = 0) {
  RECT box{image.width, image.height, -1, -1};
  for (int32_t y = fromRow; y < image.height; ++y)
    for (int32_t x = 0; x < image.width; ++x) {
      if (image.At(x, y) != colour) continue;
      box.left = std::min<LONG>(box.left, x), box.right = std::max<LONG>(box.right, x);
      box.top = std::min<LONG>(box.top, y), box.bottom = std::max<LONG>(box.bottom, y);
    }
  return box;
}

int32_t CountOf(const GdiImage& image, uint32_t colour) {
  int32_t n = 0;
  for (int32_t y = 0; y < image.height; ++y)
    for (int32_t x = 0; x < image.width; ++x) n += image.At(x, y) == colour ? 1 : 0;
  return n;
}

class DialogControlsTest : public ProgramOnXvfb {
 protected:
  GdiImage Screen() { return Grab(RECT{0, 0, frame_.right, frame_.bottom}); }
};

TEST_F(DialogControlsTest, TheCompressionComboDropsItsListAndTheEntryClickedIsTheMoviesCodec) {
  ASSERT_NO_FATAL_FAILURE(StartProgram(7));
  const std::vector<int32_t> titles = BarTitles();
  ASSERT_EQ(titles.size(), 7u);
  const fs::path movie = config_ / "still.avi";
  ASSERT_NO_FATAL_FAILURE(ChooseMenuItem(titles[kDialogScene], DialogSceneItem(9, 2)));
  ASSERT_TRUE(AnswerFileDialog("Save", movie)) << "no file dialog for the movie";
  Window dialogWindow = 0;
  RECT dialog{};
  ASSERT_TRUE(Await([&] { return FindTopLevel("Video Compression", &dialogWindow, &dialog); }))
      << "no compression dialog";
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  // The focused combo box shows its choice lit in navy below the caption: one line of
  // text, not a block as tall as the list it was made with.
  RECT lit{};
  ASSERT_TRUE(Await([&] {
    lit = BoxOf(Grab(dialog), kNavy, kFrame + kCaption + 2);
    return lit.right > lit.left;
  })) << "no lit choice in the combo box";
  EXPECT_LE(lit.bottom - lit.top + 1, 24) << "the combo box is taller than a line";
  EXPECT_GT(lit.right - lit.left, 60);

  // Its drop button beside the choice opens the list under the box: a window of its own
  // holding the two compressors, the chosen one lit.
  const auto before = PlacedWindows();
  Window list = 0;
  RECT dropped{};
  bool opened = false;
  for (int attempt = 0; attempt < 4 && !opened; ++attempt) {
    Click(dialog.left + lit.right + 9, dialog.top + (lit.top + lit.bottom) / 2);
    opened = Await([&] { return NewPlacedWindow(before, &list, &dropped); }, 3);
  }
  ASSERT_TRUE(opened) << "the drop button opened no list";
  EXPECT_NEAR(dropped.top, dialog.top + lit.bottom, 6) << "the list opens under the box";
  EXPECT_GE(dropped.bottom - dropped.top, 2 * 16) << "room for both compressors";
  EXPECT_LE(dropped.bottom - dropped.top, 2 * 16 + 4) << "and no more";
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const GdiImage shown = Grab(dropped);
  EXPECT_GT(CountOf(shown, kNavy), 100) << "the chosen compressor is lit";
  EXPECT_GT(CountOf(shown, kWhite), 100) << "the other is not";

  // A click on the first row, full frames, closes the list and takes it; OK makes the
  // movie with it.
  const auto gone = [&] {
    for (const auto& placed : PlacedWindows())
      if (placed.first == list) return false;
    return true;
  };
  Click((dropped.left + dropped.right) / 2, dropped.top + 1 + 8);
  ASSERT_TRUE(Await(gone, 5)) << "the list stayed open";
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  Keys({XK_Return});
  ASSERT_TRUE(AwaitTopLevel("Video Compression", false)) << "the compression dialog stays";
  std::string codec;
  EXPECT_TRUE(Await(
      [&] {
        codec = OutputOf("ffprobe -v error -select_streams v:0 -show_entries stream=codec_name -of "
                         "default=noprint_wrappers=1 '" +
                         movie.string() + "' 2>/dev/null");
        return !codec.empty();
      },
      120))
      << "no movie written";
  EXPECT_EQ(codec, "codec_name=rawvideo\n") << "the movie is not of full frames";

  kill(program_, SIGTERM);
  EXPECT_EQ(ExitStatus(), 0) << Reports();
}

// A sphere at the middle of the start view.
constexpr char kDialogSphereScript[] = "real c[3]; c[0] = 0.0; c[1] = 0.0; c[2] = 0.0; CreateSphere(c, 2.0);\n";

TEST_F(DialogControlsTest, TheColourDialogsSlidersShowTheirArrowsAndAPaletteCellBecomesTheColour) {
  ASSERT_NO_FATAL_FAILURE(StartProgram(7, kDialogSphereScript));
  const std::vector<int32_t> titles = BarTitles();
  ASSERT_EQ(titles.size(), 7u);
  RECT view{};
  ASSERT_TRUE(Await([&] { return FindActiveView(Screen(), &view); })) << "no active view";
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  // The select tool takes the sphere at the view's middle; its material panel follows.
  Click((view.left + view.right) / 2, (view.top + view.bottom) / 2);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_NO_FATAL_FAILURE(ChooseMenuItem(titles[kDialogScene], DialogSceneItem(2, 0)));
  Window panel = 0;
  RECT sheet{};
  ASSERT_TRUE(Await([&] { return FindTopLevel("Material", &panel, &sheet); })) << "no material panel";
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  Click(sheet.left + kDialogSwatch.x, sheet.top + kDialogSwatch.y);
  Window dialogWindow = 0;
  RECT dialog{};
  ASSERT_TRUE(Await([&] { return FindTopLevel("Color", &dialogWindow, &dialog); }))
      << "the swatch did not open the colour dialog";
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const GdiImage opened = Grab(dialog);

  // Each of the three sliders: a light track between its two arrow buttons, each with
  // a black glyph in it.
  const uint32_t track = 0xDFDFDF;
  EXPECT_GT(CountOf(opened, track), 3 * 100) << "the sliders show no tracks";
  int32_t rows = 0;
  for (int32_t y = 0; y < opened.height; ++y) {
    int32_t run = 0, longest = 0;
    for (int32_t x = 0; x < opened.width; ++x) {
      run = opened.At(x, y) == track ? run + 1 : 0;
      longest = std::max(longest, run);
    }
    rows += longest > 60 ? 1 : 0;
  }
  EXPECT_GE(rows, 3 * 8) << "three sliders' tracks across";

  // The palette holds pure blue; a click on it shows blue in the preview and takes it.
  const RECT blue = BoxOf(opened, 0x0000FF);
  ASSERT_GT(blue.right, blue.left) << "no blue cell in the palette";
  EXPECT_LE(blue.right - blue.left, 30) << "one cell";
  const int32_t before = CountOf(opened, 0x0000FF);
  Click(dialog.left + (blue.left + blue.right) / 2, dialog.top + (blue.top + blue.bottom) / 2);
  EXPECT_TRUE(Await([&] { return CountOf(Grab(dialog), 0x0000FF) > before + 2000; }, 5))
      << "the preview does not show the cell's colour";
  Keys({XK_Return});
  ASSERT_TRUE(AwaitTopLevel("Color", false)) << "the colour dialog stays";
  const RECT swatch{sheet.left + kDialogSwatch.x, sheet.top + kDialogSwatch.y, sheet.left + kDialogSwatch.x + 1,
                    sheet.top + kDialogSwatch.y + 1};
  EXPECT_TRUE(Await([&] { return Grab(swatch).At(0, 0) == 0x0000FF; }, 5)) << "the swatch is not blue";

  kill(program_, SIGTERM);
  EXPECT_EQ(ExitStatus(), 0) << Reports();
}

}  // namespace
