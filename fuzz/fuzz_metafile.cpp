// The metafile reader on any bytes: it must read only inside them, end on its own,
// and hand the driver table only finite points and boxes.

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "interchange/DriverTables.h"
#include "interchange/MetafileReader.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/SharedGlobalBlock.h"

namespace {

// Aborts instead of returning a result, so that libFuzzer records the input as a crash; unlike
// assert, it still works when NDEBUG is defined.
void WmfFuzzCheck(bool ok) {
  if (!ok) std::abort();
}

// Looks at x and y only: a point with a non-finite z passes.
void WmfFuzzPoint(const Point3* p) { WmfFuzzCheck(std::isfinite(p->x) && std::isfinite(p->y)); }
void WmfFuzzBox(const Box2* b) {
  WmfFuzzCheck(std::isfinite(b->left) && std::isfinite(b->top) && std::isfinite(b->right) && std::isfinite(b->bottom));
}

void FillWmfFuzzTable(DriverTable* t) {
  t->MoveTo = WmfFuzzPoint;
  t->LineTo = WmfFuzzPoint;
  t->Ellipse = WmfFuzzBox;
  t->Rectangle = WmfFuzzBox;
  t->Arc = [](const Box2* b, double s, double w) {
    WmfFuzzBox(b);
    WmfFuzzCheck(std::isfinite(s) && std::isfinite(w));
  };
}

void WmfFuzzText(const char* face, double size, const Point3& at, const char* text) {
  WmfFuzzCheck(face != nullptr && text != nullptr && std::isfinite(size));
  WmfFuzzPoint(&at);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The initialiser of a function-local static runs once, on the first input, so the table and the
  // text sink filled in here serve every later input of the process.
  static const bool started = [] {
    MemInit();
    ErrInit();
    ErrSetReporter([](int32_t, const ErrRecord&, void*) { return true; }, nullptr);
    ResetRealGlobalBlock();
    ResetDriverTables();
    InstallDriverTable(DriverTableOf(DriverKind::kWmfBuilder), FillWmfFuzzTable);
    SetMetafileTextSink(WmfFuzzText);
    return true;
  }();
  (void)started;
  SelectWmfImportBuilder();
  ReadMetafile(data, size);
  // Error state outlives a call, so it is reset from class 1 up after each input; otherwise one
  // input's error could change how the next one runs.
  for (int32_t errClass = 1; errClass < kErrClassCount; ++errClass) ResetErrorHandler(errClass);
  return 0;
}
