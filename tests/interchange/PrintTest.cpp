// Printing: the print driver maps model inches to printer dots (72 per unit, y
// down, through the matrix stack and the rotation), the default page metrics come
// from the profile's printer or stay the defaults, and a printed model is a PDF of
// as many pages as its view needs (read by pdfinfo, rasterised by pdftoppm), written
// whole into the file named or not at all.
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <sys/resource.h>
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
#include "model/document/CGModel.h"
#include "model/views/CGView.h"
#include "model/objects/Layers.h"
#include "model/services/ModelHost.h"
#include "model/document/ModelMembers.h"
#include "model/ModelErrors.h"
#include "model/services/RenderServices.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/MatrixStack.h"
#include "platform/korvath/Profile.h"
#include "platform/win/CommonDialogs.h"
#include "platform/win/Gdi.h"
#include "platform/win/Win.h"
#include "platform/win/WinTest.h"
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

// Drawing mode renders each page again through the print renderer; with no renderer
// library there is none, so every page is model error 11 and the job goes on: the
// tiled pages come out (blank), the user is told which file holds them.
TEST_F(PrintTest, WithoutAPrintRendererEveryDrawnPageIsModelError11AndTheJobGoesOn) {
  Line(1, -1, 3, -1);
  model->printMode = kPrintModeDrawing;
  model->ComputePageLayout();
  ASSERT_EQ(model->pagesAcross, 2);
  ASSERT_EQ(model->pagesDown, 2);
  WinTestQueuePrintAnswer(true);
  model->PrintAllObjects();
  EXPECT_FALSE(PrintJobRunning());
  ErrRecord record{};
  EXPECT_EQ(ErrGet(kErrModel, &record) != 0 ? record.code : 0, kPrintModelErrRenderer);
  ResetErrorHandler(kErrModel);
  ASSERT_EQ(WinLastPrintFile(), pdf);
  const std::string info = PrintTestRun("pdfinfo '" + pdf + "'");
  EXPECT_NE(info.find("Pages:           4"), std::string::npos) << info;
  EXPECT_NE(info.find("Page size:       612 x 792 pts"), std::string::npos) << info;
  ASSERT_FALSE(WinTestMessageBoxes().empty());
  EXPECT_NE(WinTestMessageBoxes().back().text.find(pdf), std::string::npos) << WinTestMessageBoxes().back().text;
}

// The named PDF file is replaced only by a whole new one: a link planted under its
// name is replaced, never followed; a write cut short (the file-size limit standing
// for a full disk) leaves the old file as it was, no stray file beside it, and the
// user is told why.
TEST_F(PrintTest, TheNamedPdfIsReplacedWholeOrNotAtAll) {
  const std::string folder = PrintTestScratch("print-safe");
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const std::string victim = folder + "/victim.txt";
  const std::string target = folder + "/pages.pdf";
  std::ofstream(victim) << "keep me";
  std::filesystem::create_symlink(victim, target);
  WinSetPrintOutput(target.c_str(), 0);
  model->printMode = kPrintModeBitmap;
  model->ComputePageLayout();
  WinTestQueuePrintAnswer(true);
  model->PrintAllObjects();
  EXPECT_EQ(WinLastPrintError(), "");
  EXPECT_EQ(WinLastPrintFile(), target);
  // A printer context asked only for its page leaves the job's word as it was.
  const DEVMODE turned{sizeof(DEVMODE), DM_ORIENTATION, DMORIENT_LANDSCAPE, 300, 300};
  DeleteDC(CreateDC("WINSPOOL", nullptr, nullptr, &turned));
  EXPECT_EQ(WinLastPrintFile(), target);
  EXPECT_FALSE(std::filesystem::is_symlink(target));
  EXPECT_NE(PrintTestRun("pdfinfo '" + target + "'").find("Pages:"), std::string::npos);
  std::string kept;
  std::getline(std::ifstream(victim), kept);
  EXPECT_EQ(kept, "keep me");

  // Now the old pages stay when the new ones cannot be written whole.
  const auto before = std::filesystem::file_size(target);
  struct rlimit saved {};
  getrlimit(RLIMIT_FSIZE, &saved);
  void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = 200;
  setrlimit(RLIMIT_FSIZE, &small);
  WinTestQueuePrintAnswer(true);
  model->PrintAllObjects();
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
  EXPECT_EQ(WinLastPrintFile(), "");
  EXPECT_NE(WinLastPrintError().find(target), std::string::npos) << WinLastPrintError();
  ASSERT_FALSE(WinTestMessageBoxes().empty());
  EXPECT_EQ(WinTestMessageBoxes().back().text, WinLastPrintError());
  EXPECT_EQ(std::filesystem::file_size(target), before);
  int entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(folder)) entries += e.path().string().empty() ? 0 : 1;
  EXPECT_EQ(entries, 2) << "the victim and the pages, nothing half written";
  std::filesystem::remove_all(folder);
}

// Pages only for the print queue go from a private folder of the temporary folder to
// the queue and are not left behind; without a queue and a file nothing is written
// and the user is told why.
TEST_F(PrintTest, PagesOnlyForTheQueueLeaveNoFileBehind) {
  const std::string folder = PrintTestScratch("print-queue");
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder + "/bin");
  std::filesystem::create_directories(folder + "/tmp");
  std::filesystem::create_directories(folder + "/spool");
  {
    std::ofstream lp(folder + "/bin/lp");
    lp << "#!/bin/sh\n[ \"$1\" = \"--\" ] && shift\ncp \"$1\" '" << folder << "/spool/job.pdf'\n";
  }
  std::filesystem::permissions(folder + "/bin/lp", std::filesystem::perms::owner_all);
  const char* oldPath = std::getenv("PATH");
  const char* oldTmp = std::getenv("TMPDIR");
  const std::string keptPath = oldPath != nullptr ? oldPath : "";
  const std::string keptTmp = oldTmp != nullptr ? oldTmp : "";
  setenv("PATH", (folder + "/bin:" + keptPath).c_str(), 1);
  setenv("TMPDIR", (folder + "/tmp").c_str(), 1);
  WinSetPrintOutput(nullptr, 1);
  model->printMode = kPrintModeBitmap;
  model->ComputePageLayout();
  WinTestQueuePrintAnswer(true);
  model->PrintAllObjects();
  EXPECT_EQ(WinLastPrintError(), "");
  EXPECT_NE(PrintTestRun("pdfinfo '" + folder + "/spool/job.pdf'").find("Pages:"), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_empty(folder + "/tmp")) << "the private folder went with its pages";

  WinSetPrintOutput(nullptr, 0);
  WinTestQueuePrintAnswer(true);
  model->PrintAllObjects();
  EXPECT_NE(WinLastPrintError(), "");
  EXPECT_TRUE(std::filesystem::is_empty(folder + "/tmp"));
  setenv("PATH", keptPath.c_str(), 1);
  if (oldTmp != nullptr) setenv("TMPDIR", keptTmp.c_str(), 1); else unsetenv("TMPDIR");
  std::filesystem::remove_all(folder);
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
