// The printer: a printer context draws its pages into a PDF file through cairo's
// PDF surface, one PDF page per NEWFRAME. When the context is deleted the file is
// finished and, when the system has a print queue (CUPS' "lp") and the output asks
// for it, handed to the queue. The page is US letter at 300 dots per inch (turned for
// a landscape context); device (0, 0) is the corner of the printable area, 75 dots
// inside the paper's.
//
// The pages never go straight into a file of a known name: a file the user named is
// written beside it under a new name made exclusively, synced and renamed over it only
// when whole, so a failed print leaves the old file as it was. Pages only for the
// queue go into a private folder made for the job and are removed once the queue
// took them.

#include <cairo-pdf.h>
#include <cairo.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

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
  std::string file;           // the file the user named; empty: pages only for the queue
  std::string written;        // where the pages are written until they are whole
  std::string privateFolder;  // made for a job only for the queue
  int fd = -1;
  int writeError = 0;         // errno of the first write that failed
  std::string failure;        // why the job cannot be written, in words
  bool landscape = false;
  bool inked = false;  // the page under way has drawing on it
  int32_t pages = 0;
};

struct PrintOutput {
  std::string proposal;  // what the print dialog offers while no file is named
  std::string file;  // empty: no file named (the queue only)
  int queue = -1;    // -1: when "lp" exists
  std::string last;
  std::string lastError;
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

bool JobGoesToQueue() {
  const int queue = PrinterOutputSetting().queue;
  return queue == 1 || (queue < 0 && PrintQueueExists());
}

cairo_status_t WriteToJob(void* closure, const unsigned char* data, unsigned int length) {
  auto* job = static_cast<PrintJob*>(closure);
  if (job->writeError != 0) return CAIRO_STATUS_WRITE_ERROR;
  while (length > 0) {
    const ssize_t n = ::write(job->fd, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      job->writeError = n < 0 ? errno : EIO;
      return CAIRO_STATUS_WRITE_ERROR;
    }
    data += n;
    length -= static_cast<unsigned int>(n);
  }
  return CAIRO_STATUS_SUCCESS;
}

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

// Opens the file the pages are written to: a new file made exclusively beside the
// named one, or in a private folder of the temporary folder for the queue alone.
bool OpenJobFile(PrintJob& job) {
  job.file = PrinterOutputSetting().file;
  if (job.file.empty()) {
    if (!JobGoesToQueue()) {
      job.failure = "No PDF file was named for the printed pages and there is no print queue.";
      return false;
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/zentora-print-XXXXXX";
    std::vector<char> name(folder.begin(), folder.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) {
      job.failure = "The printed pages cannot be prepared in the temporary folder: " + std::string(strerror(errno)) + ".";
      return false;
    }
    job.privateFolder = name.data();
    job.written = job.privateFolder + "/pages.pdf";
    job.fd = ::open(job.written.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  } else {
    const size_t slash = job.file.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : job.file.substr(0, slash == 0 ? 1 : slash);
    const std::string base = slash == std::string::npos ? job.file : job.file.substr(slash + 1);
    std::string pattern = folder + (folder.back() == '/' ? "" : "/") + "." + base + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    job.fd = mkostemp(name.data(), O_CLOEXEC);
    if (job.fd >= 0) {
      job.written = name.data();
      // A new file takes the permissions any file the user makes would have.
      const mode_t mask = umask(0);
      umask(mask);
      fchmod(job.fd, 0666 & ~mask);
    }
  }
  if (job.fd < 0) {
    job.failure = "The PDF file " + Quoted(job.file.empty() ? job.written : job.file) +
                  " cannot be written: " + strerror(errno) + ".";
    if (!job.privateFolder.empty()) ::rmdir(job.privateFolder.c_str());
    job.privateFolder.clear();
    return false;
  }
  return true;
}

// The job of a printer context, its surface made at the first drawing.
cairo_t* PrinterPageOf(HDC h) {
  PrintJob& job = PrintJobs()[h];
  if (!job.failure.empty()) return nullptr;
  if (!job.cr) {
    if (!OpenJobFile(job)) return nullptr;
    const double points = 72.0 / kPrinterDpi;
    const double width = job.landscape ? kPrinterPaperHeight : kPrinterPaperWidth;
    const double height = job.landscape ? kPrinterPaperWidth : kPrinterPaperHeight;
    job.surface = cairo_pdf_surface_create_for_stream(WriteToJob, &job, width * points, height * points);
    if (cairo_surface_status(job.surface) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(job.surface);
      job.surface = nullptr;
      job.failure = "The printed pages cannot be made: out of memory.";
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

// The queue's answer: empty when it took the file, else why not.
std::string SendToQueue(const std::string& file) {
  pid_t pid = 0;
  const char* argv[] = {"lp", "--", file.c_str(), nullptr};
  if (posix_spawnp(&pid, "lp", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0)
    return "The print queue (lp) cannot be started.";
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "The print queue (lp) refused the pages.";
  return "";
}

void DropJobFiles(PrintJob& job) {
  if (!job.written.empty()) ::unlink(job.written.c_str());
  if (!job.privateFolder.empty()) ::rmdir(job.privateFolder.c_str());
  job.written.clear();
  job.privateFolder.clear();
}

// Finishes the file: complete, synced and closed before it takes the named file's
// place. Any failure removes what was written and says why.
void PrinterCloseJob(PrintJob& job, bool deliver) {
  PrintOutput& out = PrinterOutputSetting();
  // A context that never printed (a page-size question) leaves the last job's word.
  if (!job.cr && job.failure.empty()) return;
  out.last.clear();
  out.lastError = job.failure;
  if (!job.cr) {
    if (job.fd >= 0) ::close(job.fd);
    job.fd = -1;
    DropJobFiles(job);
    return;
  }
  if (job.inked) {
    cairo_show_page(job.cr);
    ++job.pages;
  }
  cairo_destroy(job.cr);
  job.cr = nullptr;
  cairo_surface_finish(job.surface);
  const bool made = cairo_surface_status(job.surface) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(job.surface);
  job.surface = nullptr;
  int error = job.writeError;
  if (error == 0 && ::fsync(job.fd) != 0) error = errno;
  if (::close(job.fd) != 0 && error == 0) error = errno;
  job.fd = -1;
  const std::string shown = job.file.empty() ? job.written : job.file;
  if (error != 0 || !made) {
    out.lastError = "The PDF file " + Quoted(shown) + " could not be written: " +
                    (error != 0 ? strerror(error) : "the pages could not be made") + ".";
    DropJobFiles(job);
    return;
  }
  if (!job.file.empty()) {
    if (::rename(job.written.c_str(), job.file.c_str()) != 0) {
      out.lastError = "The PDF file " + Quoted(job.file) + " could not be written: " + strerror(errno) + ".";
      DropJobFiles(job);
      return;
    }
    job.written.clear();
    out.last = job.file;
  }
  if (deliver && job.pages > 0 && JobGoesToQueue()) out.lastError = SendToQueue(job.file.empty() ? job.written : job.file);
  // Pages only for the queue are not left behind.
  if (job.file.empty()) DropJobFiles(job);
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

void PrinterSetLandscape(HDC h, bool landscape) { PrintJobs()[h].landscape = landscape; }

bool& DefaultPrinterLandscape() {
  static bool landscape = false;
  return landscape;
}

void ResetPrinterJobs() {
  DefaultPrinterLandscape() = false;
  for (auto& [h, job] : PrintJobs()) PrinterCloseJob(job, false);
  PrintJobs().clear();
}

}  // namespace gdi

void WinSetPrintOutput(const char* pdfFile, int32_t queue) {
  PrinterOutputSetting().file = pdfFile ? pdfFile : "";
  PrinterOutputSetting().queue = queue < 0 ? -1 : (queue ? 1 : 0);
  PrinterOutputSetting().last.clear();
  PrinterOutputSetting().lastError.clear();
}

std::string WinPrintOutputFile() { return PrinterOutputSetting().file; }

void WinSetPrintProposal(const char* pdfFile) { PrinterOutputSetting().proposal = pdfFile ? pdfFile : ""; }

std::string WinPrintProposal() {
  const PrintOutput& out = PrinterOutputSetting();
  return out.file.empty() ? out.proposal : out.file;
}

std::string WinLastPrintFile() { return PrinterOutputSetting().last; }

std::string WinLastPrintError() { return PrinterOutputSetting().lastError; }

bool WinPrintQueueExists() { return PrintQueueExists(); }
