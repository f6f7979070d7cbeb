// Printing as a user does it with real X input: File > Print... shows the print
// dialog, the PDF file's name is typed into it and Return prints; the program says
// which file it wrote, and poppler's picture of the page shows the shaded sphere
// whole, drawn again for the printer rather than a blank page.

#include <cstring>
#include <string>
#include <vector>

#include "tests/interchange/PdfPeer.h"
#include "tests/platform/display/ProgramOnXvfb.h"

namespace {

using namespace xdisplay;

using PrintDisplayTest = ProgramOnXvfb;

// The menu bar: File, Edit, Options, View, Window, Scene, Help. File: New, Open,
// Close, a separator, Save, Save As, Save a Copy, Revert, a separator, Import,
// Export, a separator, Print.
constexpr int32_t kPrintMenuSeparator = 8;
constexpr int32_t kPrintItem = kMenuFrame + 9 * kMenuItem + 3 * kPrintMenuSeparator + kMenuItem / 2;

TEST_F(PrintDisplayTest, FilePrintWritesTheSphereToTheFileNamedInTheDialog) {
  ASSERT_NO_FATAL_FAILURE(
      StartProgram(7, "real c[3];\nCreateSphere(c, 1.0);\nViewStyle(16);\nSetPrintMode(2);\n"));
  const std::vector<int32_t> titles = BarTitles();
  ASSERT_EQ(titles.size(), 7u);
  RECT view{};
  ASSERT_TRUE(Await([&] { return FindActiveView(Grab(RECT{0, 0, frame_.right, frame_.bottom}), &view); }))
      << "no active view";
  const std::filesystem::path pdf = config_ / "sphere.pdf";
  ASSERT_NO_FATAL_FAILURE(ChooseMenuItem(titles.front(), kPrintItem));
  ASSERT_TRUE(AnswerFileDialog("Print", pdf)) << "no print dialog";
  ASSERT_TRUE(Await([&] { return std::filesystem::exists(pdf) && std::filesystem::file_size(pdf) > 0; }, 60))
      << "no PDF written";
  // The box that names the file (captioned as the main frame is) takes Return.
  const auto captioned = [&] {
    int32_t n = 0;
    ForEachShownNamed([&](Window, const XWindowAttributes&, const char* name) {
      n += std::strcmp(name, "Zentora") == 0 ? 1 : 0;
    });
    return n;
  };
  ASSERT_TRUE(Await([&] { return captioned() >= 2; })) << "nobody was told which file was written";
  for (int attempt = 0; attempt < 5 && captioned() >= 2; ++attempt) {
    Keys({XK_Return});
    Await([&] { return captioned() < 2; }, 3);
  }
  ASSERT_LT(captioned(), 2) << "the box stayed";
  const pdfpeer::PageInk page = pdfpeer::FirstPageInk(pdf.string());
  EXPECT_EQ(page.width, 425);
  EXPECT_EQ(page.height, 550);
  pdfpeer::ExpectWholeRoundInk(page);
  // The changed document is not saved: the program is ended as the display tests end it.
  kill(program_, SIGTERM);
  EXPECT_EQ(ExitStatus(), 0) << Reports();
}

}  // namespace
