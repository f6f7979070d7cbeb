#include "surfaces/SurfaceObjects.h"

#include "core/ObjectFactory.h"
#include "model/CWorkPlane.h"
#include "surfaces/CGrid.h"
#include "surfaces/CLathe.h"
#include "surfaces/CPatchSurf.h"
#include "surfaces/CSweep.h"
#include "surfaces/CurveSelectSets.h"
#include "surfaces/ExtrudeWords.h"
#include "surfaces/GridWords.h"
#include "surfaces/LatheWords.h"

namespace {

bool gStarted = false;
const WorkPlaneGridOps* gPreviousGridOps = nullptr;

template <class T>
CObject* Make() {
  return CObject::New<T>();
}

CGObj* NewGrid(CGObj* parent, const double* origin, const double* horizontal, const double* vertical, double width,
               double height, int32_t linesAcrossHeight, int32_t linesAcrossWidth) {
  auto* grid = CObject::New<CGrid>();
  if (grid != nullptr)
    grid->InitGrid(parent, origin, horizontal, vertical, width, height, linesAcrossHeight, linesAcrossWidth);
  return grid;
}

const WorkPlaneGridOps kGridOps{&MakeGrid2, &NewGrid};

}  // namespace

void StartSurfaceObjects() {
  if (gStarted) return;
  gStarted = true;
  RegisterObjectConstructor(kTagGrid, &Make<CGrid>);
  RegisterObjectConstructor(kTagPatchSurf, &Make<CPatchSurf>);
  RegisterObjectConstructor(kTagLathe, &Make<CLathe>);
  RegisterObjectConstructor(kTagSweep, &Make<CSweep>);
  gPreviousGridOps = SetWorkPlaneGridOps(&kGridOps);
  SetSurfSnapMode(3);
  InstallGridWords();
  InstallLatheWords();
  InstallExtrudeWords();
  InstallCurveSelectWords();
}

void QuitSurfaceObjects() {
  if (!gStarted) return;
  gStarted = false;
  RemoveGridWords();
  RemoveLatheWords();
  RemoveExtrudeWords();
  RemoveCurveSelectWords();
  SetWorkPlaneGridOps(gPreviousGridOps);
  gPreviousGridOps = nullptr;
  RegisterObjectConstructor(kTagPatchSurf, nullptr);
  RegisterObjectConstructor(kTagLathe, nullptr);
  RegisterObjectConstructor(kTagSweep, nullptr);
  RegisterObjectConstructor(kTagGrid, nullptr);
}
