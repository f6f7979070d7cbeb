// The geometric object's part of the output to a driver: its layer and colour go
// ahead of the geometry each class sends.
#include "core/DriverTable.h"
#include "model/views/CGMaterial.h"
#include "model/objects/CGObj.h"
#include "model/objects/Layers.h"
#include "model/views/ShaderEntry.h"

void CGObj::SetDrawStyle(int32_t) {
  DriverTable* table = CurrentDriverTable();
  if (table == nullptr) return;
  if (const CLayer* layer = FindLayerById(layerId); layer != nullptr && table->SetLayer != nullptr) {
    char name[kLayerNameSize];
    layer->GetPlainName(name);
    table->SetLayer(name);
  }
  const auto* m = dynamic_cast<const CGMaterial*>(material);
  if (m != nullptr && m->shader != nullptr && table->SetColor != nullptr) {
    const Rgb3 colour{m->shader->colour[0], m->shader->colour[1], m->shader->colour[2]};
    table->SetColor(&colour);
  }
}
