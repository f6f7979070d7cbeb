/*
 * Runs one import by selecting a builder table and making its calls in a fixed order around
 * ReadFile.
 */
#include "interchange/ImportRun.h"

namespace {

void SelectBuilder(DriverKind kind) {
  switch (kind) {
    case DriverKind::kPlainBuilder: SelectImportBuilder(); break;
    case DriverKind::kWmfBuilder: SelectWmfImportBuilder(); break;
    case DriverKind::kDxfBuilder: SelectDxfImportBuilder(); break;
    case DriverKind::kEpsBuilder: SelectEpsImportBuilder(); break;
    default: break;
  }
}

}  // namespace

int32_t RunImport(DriverKind kind, const char* fileName) {
  const bool drawing = kind == DriverKind::kPlainBuilder || kind == DriverKind::kEpsBuilder;
  if (!drawing && kind != DriverKind::kWmfBuilder && kind != DriverKind::kDxfBuilder) return 0;
  SelectBuilder(kind);
  // Fetched only after the selection, which decides the table that is current.
  DriverTable* t = CurrentDriverTable();
  if (t == nullptr || t->Begin == nullptr) return 0;  // a table nobody filled
  t->Begin();
  // The starting matrix is set on a pushed level, so the pop below gives back the matrix that was
  // there before.
  t->MsPush();
  t->SetUnitMode(drawing ? 0 : 1);
  double start[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  if (drawing) {
    start[12] = kIllustrationOffsetX;
    start[13] = kIllustrationOffsetY;
  }
  t->MsSet(start);
  if (drawing) {
    // Drawing files measure in points, so 36 points become half an inch.
    const Point3 perPoint{1.0 / 72.0, 1.0 / 72.0, 1.0 / 72.0};
    t->MsScale(&perPoint);
  }
  // The result is dropped: the answer 1 says only that the calls were made.
  t->ReadFile(fileName);
  // The DXF and metafile readers end before the pop, the drawing readers after it.
  if (drawing) {
    t->MsPop();
    t->End();
  } else {
    t->End();
    t->MsPop();
  }
  return 1;
}
