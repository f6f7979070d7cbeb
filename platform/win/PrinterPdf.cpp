// The printer: a printer context draws its pages into a PDF file through cairo's
// PDF surface, one PDF page per NEWFRAME. When the context is deleted the file is
// finished and, when the system has a print queue (CUPS' "lp") and the output asks
// for it, handed to the queue. The page is US letter at 300 dots per inch; device
// (0, 0) is the corner of the printable area, 75 dots inside the paper's.

#include <cairo-pdf.h>
#include <cairo.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <map>
#include <string>

#include "platform/win/Gdi.h"
#include "platform/win/GdiState.h"
#include "platform/win/Win.h"

extern char** environ;

namespace {

constexpr double kPrinterDpi = 300.0;
constexpr double kPrinterPaperWidth = 2550.0;
constexpr double kPrinterPaperHeight = 3300.0;
constexpr double kPrinterOffset = 75.0;

struct PrintJob {
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  std::string file;
  bool inked = false;  // the page under way has drawing on it
  int32_t pages = 0;
};

struct PrintOutput {
  std::string file;  // empty: a new file in the temporary folder per job
  int queue = -1;    // -1: when "lp" exists
  std::string last;
  int32_t serial = 0;
};

std::map<HDC, PrintJob>& PrintJobs() {
  static std::map<HDC, PrintJob> jobs;
  return jobs;
}

PrintOutput& PrinterOutputSetting() {
  static PrintOutput output;
  return output;
}

bool PrintQueueExists() {
  const char* path = std::getenv("PATH");
  std::string all = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= all.size()) {
    size_t end = all.find(':', start);
    if (end == std::string::npos) end = all.size();
    const std::string dir = all.substr(start, end - start);
    if (!dir.empty() && access((dir + "/lp").c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

std::string NewPrintFile() {
  PrintOutput& out = PrinterOutputSetting();
  if (!out.file.empty()) return out.file;
  const char* tmp = std::getenv("TMPDIR");
  return std::string(tmp && *tmp ? tmp : "/tmp") + "/zentora-print-" + std::to_string(getpid()) + "-" +
         std::to_string(++out.serial) + ".pdf";
}

// The job of a printer context, its surface made at the first drawing.
cairo_t* PrinterPageOf(HDC h) {
  PrintJob& job = PrintJobs()[h];
  if (!job.cr) {
    job.file = NewPrintFile();
    const double points = 72.0 / kPrinterDpi;
    job.surface =
        cairo_pdf_surface_create(job.file.c_str(), kPrinterPaperWidth * points, kPrinterPaperHeight * points);
    if (cairo_surface_status(job.surface) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(job.surface);
      PrintJobs().erase(h);
      return nullptr;
    }
    job.cr = cairo_create(job.surface);
    cairo_scale(job.cr, points, points);
    cairo_translate(job.cr, kPrinterOffset, kPrinterOffset);
  }
  job.inked = true;
  return job.cr;
}

void PrinterStroke(cairo_t* cr, uint32_t colour, int32_t width) {
  cairo_set_source_rgb(cr, ((colour >> 16) & 0xFF) / 255.0, ((colour >> 8) & 0xFF) / 255.0, (colour & 0xFF) / 255.0);
  cairo_set_line_width(cr, std::max(1, width));
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  cairo_stroke(cr);
}

void SendToQueue(const std::string& file) {
  pid_t pid = 0;
  const char* argv[] = {"lp", "--", file.c_str(), nullptr};
  if (posix_spawnp(&pid, "lp", nullptr, nullptr, const_cast<char* const*>(argv), environ) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
  }
}

void PrinterCloseJob(PrintJob& job, bool deliver) {
  if (!job.cr) return;
  if (job.inked) {
    cairo_show_page(job.cr);
    ++job.pages;
  }
  cairo_destroy(job.cr);
  cairo_surface_finish(job.surface);
  cairo_surface_destroy(job.surface);
  job.cr = nullptr;
  PrinterOutputSetting().last = job.file;
  const int queue = PrinterOutputSetting().queue;
  if (deliver && job.pages > 0 && (queue == 1 || (queue < 0 && PrintQueueExists()))) SendToQueue(job.file);
}

}  // namespace

namespace gdi {

void PrinterLine(HDC h, uint32_t colour, int32_t width, POINT a, POINT b) {
  cairo_t* cr = PrinterPageOf(h);
  if (!cr) return;
  cairo_move_to(cr, a.x, a.y);
  cairo_line_to(cr, b.x, b.y);
  PrinterStroke(cr, colour, width);
}

void PrinterOval(HDC h, uint32_t colour, int32_t width, RECT box, bool ellipse, double from, double to) {
  cairo_t* cr = PrinterPageOf(h);
  if (!cr) return;
  if (!ellipse) {
    cairo_rectangle(cr, box.left, box.top, box.right - box.left, box.bottom - box.top);
    PrinterStroke(cr, colour, width);
    return;
  }
  const double rx = (box.right - box.left) / 2.0, ry = (box.bottom - box.top) / 2.0;
  if (rx <= 0 || ry <= 0) return;
  cairo_save(cr);
  cairo_translate(cr, box.left + rx, box.top + ry);
  cairo_scale(cr, rx, ry);
  cairo_new_path(cr);
  // Device y grows downwards: counter-clockwise on the page is negative in cairo.
  cairo_arc_negative(cr, 0, 0, 1, -from, -to);
  cairo_restore(cr);
  PrinterStroke(cr, colour, width);
}

void PrinterPicture(HDC h, POINT a, POINT b, const uint32_t* pixels, int32_t width, int32_t height) {
  if (width <= 0 || height <= 0 || a.x == b.x || a.y == b.y) return;
  cairo_t* cr = PrinterPageOf(h);
  if (!cr) return;
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(image);
    return;
  }
  cairo_surface_flush(image);
  unsigned char* data = cairo_image_surface_get_data(image);
  const int stride = cairo_image_surface_get_stride(image);
  for (int32_t y = 0; y < height; ++y)
    std::memcpy(data + static_cast<ptrdiff_t>(y) * stride, pixels + static_cast<size_t>(y) * width,
                static_cast<size_t>(width) * 4);
  cairo_surface_mark_dirty(image);
  cairo_save(cr);
  cairo_translate(cr, a.x, a.y);
  cairo_scale(cr, static_cast<double>(b.x - a.x) / width, static_cast<double>(b.y - a.y) / height);
  cairo_set_source_surface(cr, image, 0, 0);
  // Screen pixels stay sharp squares on the page.
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_paint(cr);
  cairo_restore(cr);
  cairo_surface_destroy(image);
}

int32_t PrinterNewFrame(HDC h) {
  auto it = PrintJobs().find(h);
  if (it == PrintJobs().end() || !it->second.cr) {
    // An empty page still counts: it is a page of the document.
    if (!PrinterPageOf(h)) return 0;
    it = PrintJobs().find(h);
  }
  cairo_show_page(it->second.cr);
  it->second.inked = false;
  ++it->second.pages;
  return 1;
}

void PrinterClose(HDC h) {
  auto it = PrintJobs().find(h);
  if (it == PrintJobs().end()) return;
  PrinterCloseJob(it->second, true);
  PrintJobs().erase(it);
}

void ResetPrinterJobs() {
  for (auto& [h, job] : PrintJobs()) PrinterCloseJob(job, false);
  PrintJobs().clear();
}

}  // namespace gdi

void WinSetPrintOutput(const char* pdfFile, int32_t queue) {
  PrinterOutputSetting().file = pdfFile ? pdfFile : "";
  PrinterOutputSetting().queue = queue < 0 ? -1 : (queue ? 1 : 0);
  PrinterOutputSetting().last.clear();
}

std::string WinLastPrintFile() { return PrinterOutputSetting().last; }

bool WinPrintQueueExists() { return PrintQueueExists(); }
