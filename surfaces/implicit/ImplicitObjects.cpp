// The implicit surfaces join the program: the class for the factory, and the source
// operations through which a profile curve answers its source keys.
#include "core/ObjectFactory.h"
#include "surfaces/implicit/CImplicitSurf.h"
#include "surfaces/implicit/ImplicitWords.h"

namespace {

bool gStarted = false;
const ImplicitSourceOps* gPreviousOps = nullptr;

CObject* MakeImplicit() { return CObject::New<CImplicitSurf>(); }

ImplicitSourceRecord* FindSourceRecord(CGObj* surface, CCurve* curve) {
  auto* s = dynamic_cast<CImplicitSurf*>(surface);
  ImplicitFieldSource* source = s != nullptr ? s->FindSource(curve) : nullptr;
  // A change through the record marks the curve's shape changed, which rebuilds the
  // surface at its next bounds update.
  return source != nullptr ? &source->record : nullptr;
}
void GetParams(CGObj* surface, CCurve* curve, double* radius, double* blend) {
  auto* s = dynamic_cast<CImplicitSurf*>(surface);
  if (s == nullptr || s->GetSourceParams(curve, radius, blend) == 0) *radius = *blend = 0.0;
}
void SetParams(CGObj* surface, CCurve* curve, double radius, double blend) {
  if (auto* s = dynamic_cast<CImplicitSurf*>(surface)) s->SetSourceParams(curve, radius, blend);
}
const ImplicitSourceOps kSourceOps{&FindSourceRecord, &GetParams, &SetParams};

}  // namespace

void StartImplicitObjects() {
  if (gStarted) return;
  gStarted = true;
  RegisterObjectConstructor(kTagImplicitSurf, &MakeImplicit);
  gPreviousOps = SetImplicitSourceOps(&kSourceOps);
  InstallImplicitWords();
}

void QuitImplicitObjects() {
  if (!gStarted) return;
  gStarted = false;
  RemoveImplicitWords();
  SetImplicitSourceOps(gPreviousOps);
  gPreviousOps = nullptr;
  RegisterObjectConstructor(kTagImplicitSurf, nullptr);
}
