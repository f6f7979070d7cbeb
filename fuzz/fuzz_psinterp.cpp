// The EPS and illustration reader on any file: its scanner, interpreter and path
// builder must stay within their bounds, hand the driver table only finite points and
// sane curve records, and give back every pooled object at the end of a run.

#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "curves/CurveData.h"
#include "interchange/DriverTables.h"
#include "interchange/EpsReader.h"
#include "interchange/PsObjects.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/SharedGlobalBlock.h"

namespace {

void PsFuzzCheck(bool ok) {
  if (!ok) std::abort();
}

void PsFuzzPoint(const Point3* p) { PsFuzzCheck(std::isfinite(p->x) && std::isfinite(p->y) && p->z == 0.0); }

void FillPsFuzzTable(DriverTable* t) {
  t->MoveTo = PsFuzzPoint;
  t->LineTo = PsFuzzPoint;
  t->BezierCurve = [](MemHandle h) {
    PsFuzzCheck(h != 0 && MemHandleValid(h));
    const CurveData rec(MemHandleDref(h));
    PsFuzzCheck(rec.Dimension() == 3 && rec.Count() >= 4 && (rec.Count() - 1) % 3 == 0);
    PsFuzzCheck(MemHandleSize(h) >= CurveDataSize(rec.Count(), 3));
    for (int32_t i = 0; i < rec.Count(); ++i)
      PsFuzzCheck(std::isfinite(rec.Point(i)[0]) && std::isfinite(rec.Point(i)[1]));
  };
  t->Arc = [](const Box2* b, double s, double w) {
    PsFuzzCheck(std::isfinite(b->left) && std::isfinite(b->top) && std::isfinite(s) && std::isfinite(w));
  };
  t->TextString = [](const char* text) -> int32_t {
    PsFuzzCheck(text != nullptr);
    return 0;
  };
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = [] {
    MemInit();
    ErrInit();
    ResetRealGlobalBlock();
    ResetDriverTables();
    InstallDriverTable(DriverTableOf(DriverKind::kEpsBuilder), FillPsFuzzTable);
    return true;
  }();
  (void)started;
  SelectEpsImportBuilder();
  const int fd = memfd_create("eps", 0);
  if (fd < 0) return 0;
  PsFuzzCheck(write(fd, data, size) == static_cast<ssize_t>(size));
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  ReadEpsFile(path);
  close(fd);
  PsFuzzCheck(PsPoolOutstanding() == 0);
  for (int32_t errClass = 1; errClass < kErrClassCount; ++errClass) ResetErrorHandler(errClass);
  return 0;
}
