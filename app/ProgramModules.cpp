#include "app/ProgramModules.h"

#include "app/ModuleSeams.h"
#include "curves/CCurve.h"
#include "curves/CurveObjects.h"
#include "curves/CurveWords.h"
#include "platform/win/Win.h"

namespace {

ModuleSeams gProgramSeams{};

// ---- Curves: the curve objects, their conversions and the Bezier module ----
void FillCurveEntries(ModuleSeams& s) {
  s.startBezierModule = [] {
    StartCurveObjects();
    InstallCurveWords();
    // The break key of handle dragging, as the keyboard has it now.
    SetCurveKeyTest([](int32_t key) -> int32_t { return (GetAsyncKeyState(key) & 0x8000) != 0 ? 1 : 0; });
  };
  s.quitBezierModule = [] {
    SetCurveKeyTest(nullptr);
    RemoveCurveWords();
    QuitCurveObjects();
  };
}

}  // namespace

void InstallProgramModules() {
  gProgramSeams = ModuleSeams{};
  FillCurveEntries(gProgramSeams);
  SetModuleSeams(&gProgramSeams);
}

void RemoveProgramModules() { SetModuleSeams(nullptr); }
