#pragma once
// The program's output driver tables (see core/DriverTable.h): one in static storage
// for each driver, zero until its driver fills it. Selecting a table makes it current
// and stays so; filling a table never changes which one is current.

#include "core/DriverTable.h"

enum class DriverKind : int32_t {
  kDxfWriter,     // export to DXF
  kPrint,         // the printer
  kPlainBuilder,  // illustration import and paste
  kWmfBuilder,    // metafile import
  kDxfBuilder,    // DXF import
  kEpsBuilder,    // EPS import
};

// The table of a driver; the same address for the whole run.
DriverTable* DriverTableOf(DriverKind kind);

// Fills `table` as a driver does: remembers the current table, makes `table`
// current, sets every entry to a no-op that takes its arguments and answers 0 and
// entries 6 to 19 to the common library's matrix stack, lets `write` fill the
// driver's own entries through the current field, and puts the remembered table
// back.
void InstallDriverTable(DriverTable* table, void (*write)(DriverTable* current));

// Makes the table of `kind` current without keeping the previous one.
void SelectDriverTable(DriverKind kind);

// The selections the commands call.
void DxfSelectDriver();
void PrintSelectDriver();
void SelectImportBuilder();
void SelectWmfImportBuilder();
// Also records whether the option key (F3) is down: the builder then compacts the
// face-list meshes it makes.
void SelectDxfImportBuilder();
void SelectEpsImportBuilder();
bool DxfImportCompacts();

// Sets the option-key probe SelectDxfImportBuilder uses (the application installs
// its GetOptionKey; none: never down).
void SetDriverOptionKeyProbe(bool (*probe)());

// Empties every table and forgets the current one (start-up of a test, shut-down).
void ResetDriverTables();
