/*
 * Keeps the installed curve table as a bare pointer; readers must expect null before installation.
 */
#include "model/services/CurveServices.h"

namespace {
const CurveServices* gServices = nullptr;
}  // namespace

const CurveServices* SetCurveServices(const CurveServices* services) {
  const CurveServices* previous = gServices;
  gServices = services;
  return previous;
}

const CurveServices* GetCurveServices() { return gServices; }
