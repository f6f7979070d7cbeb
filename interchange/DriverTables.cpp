/*
 * Keeps one table of drawing functions for each driver kind and decides which one the shared
 * global block points to. Installing fills a table with defaults, then lets a driver overwrite the
 * slots it supports. Selecting only moves the pointer, so a table has to be installed before
 * anything is called through it. The default matrix slots lead to one matrix stack, which tables
 * that keep them therefore share.
 */
#include "interchange/DriverTables.h"

#include "platform/korvath/MatrixStack.h"

namespace {

// Indexed by the number of the driver kind, without a range check.
DriverTable gTables[6];  // zero at start, as static storage is
bool gCompactDxfMeshes = false;
bool (*gOptionKey)() = nullptr;

// No-ops with the arguments of each slot; they answer 0 where a slot answers.
void Nothing() {}
uint8_t NoFile(char*) { return 0; }
int32_t NoRead(const char*) { return 0; }
void NoWord(int32_t) {}
void NoWords(int32_t, int32_t) {}
void NoExtents(const Extents2*) {}
int32_t NoColour(const Rgb3*) { return 0; }
int32_t NoFill(int32_t, const Rgb3*) { return 0; }
void NoRotation(const double*, double) {}
void NoDeclare(int32_t, const char*, const Rgb3*) {}
void NoName(const char*) {}
void NoPoint(const Point3*) {}
void NoHandle(MemHandle) {}
void NoBox(const Box2*) {}
void NoArcLike(const void*, double, double) {}
void NoArc(const Box2*, double, double) {}
void NoPolyBezier(int32_t, MemHandle) {}
int32_t NoText(const char*) { return 0; }
void NoSize(double) {}
int32_t NoFont(int32_t, const char*) { return 0; }
void NoStyle(const void*) {}
void NoFace(const Point3*, const Point3*, const Point3*, const Point3*) {}

// The matrix stack, in the table's argument forms.
void Push() { MsPush(); }
void Pop() { MsPop(); }
void Translate(const Point3* p) { MsTranslate(p->x, p->y, p->z); }
void Scale(const Point3* p) { MsScale(p->x, p->y, p->z); }
// The result goes through local arrays, so in and out may be the same point.
void TransVect(const Point3* in, Point3* out) {
  const double from[3] = {in->x, in->y, in->z};
  double to[3];
  MsTransVect(from, to);
  *out = Point3{to[0], to[1], to[2]};
}

// The values are matched to the slots by position alone. Many slots have the same signature, so
// the compiler would accept two of them exchanged; a new slot needs its default at the same place
// here.
void FillDefaults(DriverTable* t) {
  *t = DriverTable{Nothing,    NoFile,     Nothing,    NoRead,    NoWord,     NoExtents, Push,      Pop,
                   MsGet,      MsSet,      MsClear,    Translate, Scale,      MsRotateX, MsRotateY, MsRotateZ,
                   MsPostMult, MsPreMult,  TransVect,  MsCurMatrix, Nothing,  NoWords,   NoWord,    NoColour,
                   NoFill,     NoRotation, NoDeclare,  NoName,    Nothing,    Nothing,   NoWord,    Nothing,
                   NoPoint,    NoPoint,    Nothing,    NoHandle,  NoHandle,   NoHandle,  NoBox,     NoBox,
                   NoArcLike,  NoArc,      NoHandle,   NoHandle,  NoPolyBezier, NoBox,   NoText,    NoSize,
                   NoFont,     NoStyle,    Nothing,    NoFace};
}

}  // namespace

DriverTable* DriverTableOf(DriverKind kind) { return &gTables[static_cast<int32_t>(kind)]; }

// The table is made current while it is filled, so code run by write that looks up the current
// table finds this one. The earlier selection is put back afterwards, so installing does not
// select.
void InstallDriverTable(DriverTable* table, void (*write)(DriverTable* current)) {
  SharedGlobalBlock* block = GetRealGlobalAddr();
  DriverTable* const remembered = block->driverTable;
  block->driverTable = table;
  FillDefaults(block->driverTable);
  if (write) write(block->driverTable);
  block->driverTable = remembered;
}

void SelectDriverTable(DriverKind kind) { GetRealGlobalAddr()->driverTable = DriverTableOf(kind); }

void DxfSelectDriver() { SelectDriverTable(DriverKind::kDxfWriter); }
void PrintSelectDriver() { SelectDriverTable(DriverKind::kPrint); }
void SelectImportBuilder() { SelectDriverTable(DriverKind::kPlainBuilder); }
void SelectWmfImportBuilder() { SelectDriverTable(DriverKind::kWmfBuilder); }
void SelectEpsImportBuilder() { SelectDriverTable(DriverKind::kEpsBuilder); }

void SelectDxfImportBuilder() {
  SelectDriverTable(DriverKind::kDxfBuilder);
  // The option key is read once, at selection, and the answer holds for the import even if the key
  // is released later. Without a probe it counts as not pressed.
  gCompactDxfMeshes = gOptionKey != nullptr && gOptionKey();
}

bool DxfImportCompacts() { return gCompactDxfMeshes; }

void SetDriverOptionKeyProbe(bool (*probe)()) { gOptionKey = probe; }

// Clears the tables and the selection, so drivers must be installed and selected again before use.
// The option key probe stays.
void ResetDriverTables() {
  for (DriverTable& t : gTables) t = DriverTable{};
  gCompactDxfMeshes = false;
  GetRealGlobalAddr()->driverTable = nullptr;
}
