// Printing: the print driver maps model inches to printer dots (72 per unit, y
// down, through the matrix stack and the rotation), the default page metrics come
// from the profile's printer or stay the defaults, and a printed model is a PDF of
// as many pages as its view needs whose pages (read by pdfinfo, rasterised by
// pdftoppm) show the lines where hand computation puts them.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "curves/CBezier.h"
#include "curves/CLine.h"
#include "curves/CurveData.h"
#include "curves/CurveObjects.h"
#include "interchange/DriverTables.h"
#include "interchange/ModelPrint.h"
#include "interchange/PrintDriver.h"
#include "model/CGModel.h"
#include "model/CGView.h"
#include "model/Layers.h"
#include "model/ModelHost.h"
#include "model/ModelMembers.h"
#include "model/RenderServices.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/MatrixStack.h"
#include "platform/korvath/Profile.h"
#include "platform/win/CommonDialogs.h"
#include "platform/win/Gdi.h"
#include "platform/win/Win.h"
#include "tests/model/ModelTestSupport.h"

namespace {

// Scratch files of this process: the test programs run in shards side by side.
std::string PrintTestScratch(const std::string& name) {
  return std::string(::testing::TempDir()) + "zentora-" + std::to_string(getpid()) + "-" + name;
}

std::string PrintTestRun(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, p) != nullptr) out += buffer;
  pclose(p);
  return out;
}

// A grey-level picture read from pdftoppm's PGM output.
struct PrintTestPage {
  int width = 0, height = 0;
  std::vector<unsigned char> grey;
  bool Dark(int x, int y) const {
    return x >= 0 && y >= 0 && x < width && y < height && grey[static_cast<size_t>(y) * width + x] < 128;
  }
  // Ink within one dot of (x, y), as a line one dot wide may fall on either side.
  bool InkNear(int x, int y) const {
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx)
        if (Dark(x + dx, y + dy)) return true;
    return false;
  }
};

PrintTestPage PrintTestRaster(const std::string& pdf, int page, const std::string& stem) {
  PrintTestRun("pdftoppm -r 300 -gray -aa no -aaVector no -f " + std::to_string(page) + " -l " +
               std::to_string(page) + " -singlefile '" + pdf + "' '" + stem + "'");
  PrintTestPage out;
  std::ifstream in(stem + ".pgm", std::ios::binary);
  std::string magic;
  int maxValue = 0;
  in >> magic >> out.width >> out.height >> maxValue;
  in.get();
  if (magic != "P5" || out.width <= 0 || out.height <= 0) return PrintTestPage{};
  out.grey.resize(static_cast<size_t>(out.width) * out.height);
  in.read(reinterpret_cast<char*>(out.grey.data()), static_cast<std::streamsize>(out.grey.size()));
  std::remove((stem + ".pgm").c_str());
  return out;
}

int32_t gPrintTestView[4] = {0, 0, 1000, 800};

class PrintTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    gTestStrings[kModelNameString] = "Untitled";
    gTestStrings[kObjectRootNameString] = "World";
    StartModel();
    StartCurveObjects();
    MsClear();
    ResetDriverTables();
    GdiReset();
    services.getViewRect = [](int32_t* rect) { std::memcpy(rect, gPrintTestView, sizeof gPrintTestView); };
    savedServices = SetRenderServices(&services);
    // The default printer: a context made for the question.
    savedPrinter = SetPrinterPageSource([](int32_t* printable, int32_t* dpiX, int32_t* dpiY) {
      HDC dc = CreateDC("WINSPOOL", nullptr, nullptr, nullptr);
      printable[0] = printable[1] = 0;
      printable[2] = GetDeviceCaps(dc, HORZRES);
      printable[3] = GetDeviceCaps(dc, VERTRES);
      *dpiX = GetDeviceCaps(dc, LOGPIXELSX);
      *dpiY = GetDeviceCaps(dc, LOGPIXELSY);
      DeleteDC(dc);
      return true;
    });
    model = CObject::New<CGModel>();
    ASSERT_EQ(model->InitModel(), 0);
    EnsureCurrentLayer(model);
    if (auto* view = dynamic_cast<CGView*>(model->currentView)) MatIdent(4, view->viewMatrix);
    InstallModelPrinting();
    pdf = PrintTestScratch("print-test.pdf");
    std::remove(pdf.c_str());
    WinSetPrintOutput(pdf.c_str(), 0);
  }
  void TearDown() override {
    WinSetPrintOutput(nullptr, -1);
    RemoveModelPrinting();
    model->Delete();
    SetPrinterPageSource(savedPrinter);
    SetRenderServices(savedServices);
    ResetDriverTables();
    GdiReset();
    QuitCurveObjects();
    QuitModel();
    std::remove(pdf.c_str());
    ModelTest::TearDown();
  }
  static void Line(double x0, double y0, double x1, double y1) {
    const double a[3] = {x0, y0, 0}, b[3] = {x1, y1, 0};
    ASSERT_NE(MakeLineObject(a, b, 0), nullptr);
  }
  // A one-segment Bezier curve through four points under the object root.
  void Curve(const std::vector<double>& points) {
    const MemHandle data = MemNewHandle(CurveDataSize(4, 3));
    ASSERT_NE(data, 0u);
    {
      CurveDataLock lock(data);
      lock->SetDegree(3);
      lock->SetDimension(3);
      lock->SetCount(4);
      std::memcpy(lock->Point(0), points.data(), 12 * sizeof(double));
    }
    auto* curve = CObject::New<CBezier>();
    curve->curveData = data;
    curve->InitBezier(nullptr, 3, 3, 4, 0);
    curve->Attach(model->objectRoot, kAttachLast);
  }
  RenderServices services{};
  const RenderServices* savedServices = nullptr;
  PrinterPageSource savedPrinter = nullptr;
  CGModel* model = nullptr;
  std::string pdf;
};

TEST_F(PrintTest, APrintedModelIsAPdfOfItsTiledPagesWithTheLinesWhereTheyBelong) {
  // The printer: a letter page at 300 dots per inch, printable 2400 x 3150 dots
  // (576 x 756 points); a view of 1000 x 800 screen points needs 2 x 2 pages. One
  // model unit (inch) is 300 dots; the printable area starts 75 dots into the paper.
  Line(1, -1, 3, -1);          // page 1: dots (300, 300) to (900, 300)
  Line(9, -2, 10, -2);         // page 2: (2700 - 2400, 600) to (3000 - 2400, 600)
  Line(2, -11.5, 2, -12.5);    // page 3: (600, 3450 - 3150) to (600, 3750 - 3150)
  // A curve drawn as its lines: (1, -6), (1, -5), (3, -5), (3, -6) passes through
  // (p0 + 3 p1 + 3 p2 + p3) / 8 = (2, -5.25) halfway, dots (600, 1575).
  Curve({1, -6, 0, 1, -5, 0, 3, -5, 0, 3, -6, 0});
  model->printMode = kPrintModeDrawing;
  model->ComputePageLayout();
  ASSERT_EQ(model->pagesAcross, 2);
  ASSERT_EQ(model->pagesDown, 2);
  WinTestQueuePrintAnswer(true);
  model->PrintAllObjects();
  EXPECT_FALSE(PrintJobRunning());
  ASSERT_EQ(WinLastPrintFile(), pdf);

  const std::string info = PrintTestRun("pdfinfo '" + pdf + "'");
  EXPECT_NE(info.find("Pages:           4"), std::string::npos) << info;
  EXPECT_NE(info.find("Page size:       612 x 792 pts"), std::string::npos) << info;

  struct Stroke {
    int page;
    int x0, y0, x1, y1;  // raster dots at 300 per inch: device dots + 75
  };
  // The curve: ink at its middle and at its ends, none at the middle of its chord.
  {
    const PrintTestPage first = PrintTestRaster(pdf, 1, PrintTestScratch("print-test-curve"));
    EXPECT_TRUE(first.InkNear(675, 1650));
    EXPECT_TRUE(first.InkNear(375, 1875));
    EXPECT_TRUE(first.InkNear(975, 1875));
    EXPECT_FALSE(first.InkNear(675, 1875));
  }
  const Stroke strokes[] = {
      {1, 375, 375, 975, 375},
      {2, 375, 675, 675, 675},
      {3, 675, 375, 675, 675},
  };
  const std::string stem = PrintTestScratch("print-test-page");
  for (int page = 1; page <= 4; ++page) {
    const PrintTestPage picture = PrintTestRaster(pdf, page, stem);
    ASSERT_EQ(picture.width, 2550) << page;
    ASSERT_EQ(picture.height, 3300) << page;
    int inked = 0;
    for (unsigned char g : picture.grey) inked += g < 128 ? 1 : 0;
    int expected = 0;
    for (const Stroke& s : strokes) {
      if (s.page != page) continue;
      const int length = std::max(std::abs(s.x1 - s.x0), std::abs(s.y1 - s.y0));
      expected += length;
      // Along the line, inset from its ends: ink; ten dots beside it: none.
      for (int t = 2; t <= length - 2; t += 7) {
        const int x = s.x0 + (s.x1 - s.x0) * t / length, y = s.y0 + (s.y1 - s.y0) * t / length;
        EXPECT_TRUE(picture.InkNear(x, y)) << "page " << page << " at " << x << "," << y;
        const int bx = s.y0 == s.y1 ? x : x + 10, by = s.y0 == s.y1 ? y + 10 : y;
        EXPECT_FALSE(picture.InkNear(bx, by)) << "page " << page << " at " << bx << "," << by;
      }
    }
    // Nothing but the lines: about one dot of ink per dot of length.
    EXPECT_GE(inked, expected * 8 / 10) << page;
    // The curve on page 1 is no longer than its control polygon, 4 inches.
    EXPECT_LE(inked, expected * 3 + (page == 1 ? 2 * 1200 : 0) + 10) << page;
  }
}

TEST_F(PrintTest, InBitmapModeThePageIsTheModelWindowsPictureScaledToThePrinter) {
  WNDCLASS wc;
  wc.lpfnWndProc = DefWindowProc;
  wc.hbrBackground = COLOR_WINDOW + 1;
  wc.lpszClassName = "PrintTestView";
  wc.hInstance = 1;
  RegisterClass(&wc);
  const HWND window = CreateWindowEx(0, "PrintTestView", "", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, 0, 0, 1, nullptr);
  ASSERT_NE(window, 0u);
  UpdateWindow(window);
  HDC dc = GetDC(window);
  const RECT bar{50, 40, 150, 60};
  FillRect(dc, &bar, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  ReleaseDC(window, dc);
  model->SetWindow(window);
  model->printMode = kPrintModeBitmap;
  model->ComputePageLayout();
  ASSERT_EQ(model->pagesAcross * model->pagesDown, 4);
  WinTestQueuePrintAnswer(true);
  model->PrintAllObjects();
  model->SetWindow(0);
  DestroyWindow(window);
  EXPECT_NE(PrintTestRun("pdfinfo '" + pdf + "'").find("Pages:           4"), std::string::npos);
  // A screen pixel is 2400 / 576 dots: the bar covers dots 208 to 625 across and 167
  // to 250 down, 75 dots into the paper.
  const PrintTestPage first = PrintTestRaster(pdf, 1, PrintTestScratch("print-test-bitmap"));
  ASSERT_EQ(first.width, 2550);
  for (const int x : {300, 490, 680})
    for (const int y : {250, 283, 318}) EXPECT_TRUE(first.Dark(x, y)) << x << "," << y;
  for (const int x : {270, 715}) EXPECT_FALSE(first.Dark(x, 283)) << x;
  for (const int y : {230, 340}) EXPECT_FALSE(first.Dark(490, y)) << y;
  // The other pages show no part of the window.
  const PrintTestPage second = PrintTestRaster(pdf, 2, PrintTestScratch("print-test-bitmap"));
  int inked = 0;
  for (unsigned char g : second.grey) inked += g < 128 ? 1 : 0;
  EXPECT_EQ(inked, 0);
}

TEST_F(PrintTest, ACancelledDialogPrintsNothingAndAViewWithoutWidthShowsNoDialog) {
  Line(1, -1, 3, -1);
  model->printMode = kPrintModeDrawing;
  model->ComputePageLayout();
  WinTestQueuePrintAnswer(false);
  model->PrintAllObjects();
  EXPECT_FALSE(PrintJobRunning());
  EXPECT_EQ(WinLastPrintFile(), "");
  FILE* f = std::fopen(pdf.c_str(), "rb");
  EXPECT_EQ(f, nullptr);
  if (f != nullptr) std::fclose(f);
  // No width: no pages, so no dialog takes the queued answer.
  gPrintTestView[2] = 0;
  model->ComputePageLayout();
  EXPECT_EQ(model->pagesAcross, 0);
  WinTestQueuePrintAnswer(true);
  model->PrintAllObjects();
  EXPECT_EQ(WinLastPrintFile(), "");
  gPrintTestView[2] = 1000;
  // The answer still queued is the next dialog's: a job of one page.
  gPrintTestView[3] = 700;
  gPrintTestView[2] = 500;
  model->ComputePageLayout();
  ASSERT_EQ(model->pagesAcross * model->pagesDown, 1);
  model->PrintAllObjects();
  EXPECT_EQ(WinLastPrintFile(), pdf);
  EXPECT_NE(PrintTestRun("pdfinfo '" + pdf + "'").find("Pages:           1"), std::string::npos);
  gPrintTestView[2] = 1000;
  gPrintTestView[3] = 800;
}

TEST_F(PrintTest, TheDriverMapsInchesToDotsThroughTheStackAndTheRotation) {
  HDC dc = CreateDC("WINSPOOL", nullptr, nullptr, nullptr);
  PrintDriverSetDC(dc);
  PrintSelectDriver();
  PrintInstallDriver();
  DriverTable* t = CurrentDriverTable();
  GdiTestClearCalls();
  GdiTestRecord(true);
  const Point3 a{1, 2, 0}, b{2, 1, 0}, c{-0.5, 0.25, 9};
  t->MoveTo(&a);
  t->LineTo(&b);
  // A quarter turn about (1, 1): (2, 1) goes to (1, 2).
  const double centre[2] = {1, 1};
  t->SetRotation(centre, 90.0);
  t->MoveTo(&a);
  t->LineTo(&b);
  // Angle 0 puts the output back; the stack moves what follows.
  t->SetRotation(centre, 0.0);
  MsPush();
  MsTranslate(1, 0, 0);
  t->MoveTo(&a);
  t->LineTo(&c);
  MsPop();
  GdiTestRecord(false);
  const std::vector<std::string> expected = {"LineTo 72 -144 144 -72", "LineTo 0 -72 72 -144",
                                             "LineTo 144 -144 36 -18"};
  EXPECT_EQ(GdiTestCalls(), expected);
  PrintDriverSetDC(0);
  DeleteDC(dc);
}

TEST_F(PrintTest, DefaultPageMetricsComeFromTheProfilesPrinterOrStayTheDefaults) {
  const std::string ini = PrintTestScratch("print-test.ini");
  std::remove(ini.c_str());
  SetIniFileName(ini.c_str());
  struct Case {
    const char* device;  // null: no entry
    int16_t paper[4], page[4], dpi;
  };
  const Case cases[] = {
      {nullptr, {-130, -125, 3170, 2425}, {0, 0, 3040, 2300}, 300},
      {"Zentora printer,WINSPOOL", {-130, -125, 3170, 2425}, {0, 0, 3040, 2300}, 300},
      // The letter page of 2550 x 3300 dots with its 75-dot offset.
      {"Zentora printer,WINSPOOL,FILE:", {-75, -75, 3375, 2625}, {0, 0, 3300, 2550}, 300},
  };
  for (const Case& c : cases) {
    AppWriteProfileString("windows", "device", c.device);
    int16_t paper[4] = {}, page[4] = {}, dpiX = 0, dpiY = 0;
    GetDefaultPageMetrics(paper, page, &dpiX, &dpiY);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(paper[i], c.paper[i]) << (c.device ? c.device : "none") << " " << i;
      EXPECT_EQ(page[i], c.page[i]) << (c.device ? c.device : "none") << " " << i;
    }
    EXPECT_EQ(dpiX, c.dpi);
    EXPECT_EQ(dpiY, c.dpi);
  }
  SetIniFileName(nullptr);
  std::remove(ini.c_str());
}

TEST(PrintCallbackTest, TheCountReachesThePageLoopNarrowedTo16Bits) {
  static int16_t seen = 0;
  const PrintPageLoop loop = [](int32_t first, int16_t count) {
    seen = count;
    return first + 1;
  };
  EXPECT_EQ(InvokePrintCallback(4, 0, 40000, loop), 5);
  EXPECT_EQ(seen, static_cast<int16_t>(40000 - 65536));
  EXPECT_EQ(InvokePrintCallback(1, 0, 7, loop), 2);
  EXPECT_EQ(seen, 7);
}

}  // namespace
