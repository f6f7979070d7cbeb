/*
 * Walks the current model and sends its objects, materials, lights and views to a plug-in's scene
 * sink. RunSceneExport asks the sink for the order of the four groups and passes their members to
 * SceneExportMember, which picks the sender by class. Objects recurse through their children;
 * materials and lights first let their shader instance fill a fixed-size record. SceneSent turns a
 * failing sink answer into the shared abort flag, which the walk tests after each member, so the
 * first failure ends the export.
 */
#include "render/SceneExport.h"

#include <cstring>

#include "model/views/CGLight.h"
#include "model/views/CGMaterial.h"
#include "model/document/CGModel.h"
#include "model/objects/CGObj.h"
#include "model/views/CGView.h"
#include "model/services/RenderServices.h"
#include "model/views/ShaderEntry.h"
#include "render/CatalogManager.h"
#include "render/RenderEntry.h"
#include "render/plugin/RuvGuid.h"
#include "render/plugin/RuvHostClasses.h"

namespace {

// Set by any failing step of one walk.
int32_t gSceneExportAbort = 0;
// At most one sender is held; null means that objects go out without the extra geometry step.
SceneGeometrySender gGeometrySender = nullptr;

// The first pointer stored in a sink leads to its table of operations, so a sink must begin with
// that pointer.
const SceneSinkOps* SinkOps(void* sink) { return *static_cast<const SceneSinkOps* const*>(sink); }

// The flag is only raised here, not lowered: a later success does not cancel an earlier failure
// within the same walk.
bool SceneSent(RuvResult result) {
  if (result != 0) gSceneExportAbort = 1;
  return result == 0;
}

const ShadingInstanceOps* SceneInstanceOps(void* instance) {
  return *static_cast<const ShadingInstanceOps* const*>(instance);
}

// Object header, children, end: every object class sends at least this much.
int32_t SceneExportObject(CGObj* object, void* sink) {
  // An early return leaves the group without its EndGroup, since the whole walk is given up.
  const SceneSinkOps* ops = SinkOps(sink);
  if (!SceneSent(ops->BeginGroup(sink))) return -1;
  const int32_t visibilityKey[2] = {15, 2587};
  int32_t visible = 1;
  // An object without the attribute counts as visible. A stored value other than 1 is sent as 0,
  // so 2 means hidden.
  if (object->GetAttribute(visibilityKey, &visible, -1) == 0) visible = 1;
  visible = visible == 1 ? 1 : 0;
  if (!SceneSent(ops->SetAttribute(sink, 2587, 4, &visible))) return -1;
  const char* name = object->GetNameText();
  if (!SceneSent(ops->SetName(sink, name != nullptr ? name : ""))) return -1;
  if (!SceneSent(ops->SetTransform(sink, object->localMatrix))) return -1;
  if (!SceneSent(ops->SetMaterialRef(sink, object->material))) return -1;
  const int32_t flags = object->objFlags;
  // Bit 17 goes first, then bit 16: flags of 0x20000 send 1 and 0.
  if (!SceneSent(ops->SetRenderFlags(sink, (flags >> 17) & 1, (flags >> 16) & 1))) return -1;
  // Children are sent inside the parent's open group, which is what nests them. Nodes that are not
  // CGObj are passed over.
  for (TNode* child = object->firstChild; IsNodeLink(child); child = child->next) {
    auto* part = dynamic_cast<CGObj*>(child);
    if (part != nullptr && part->ExportToPlugin(sink) != 0) return -1;
  }
  // The sender's answer does not go through SceneSent, so the flag is raised by hand.
  if (gGeometrySender != nullptr && gGeometrySender(object, sink) != 0) {
    gSceneExportAbort = 1;
    return -1;
  }
  // The object's colour key is the long its drawing sends.
  return SceneSent(ops->EndGroup(sink, &object->objNumber)) ? 0 : -1;
}

int32_t SceneExportMaterial(CGMaterial* material, void* sink) {
  alignas(8) unsigned char record[kSceneMaterialRecordSize] = {};
  auto* entry = material->shader != nullptr ? dynamic_cast<RenderEntry*>(material->shader->GetPluginEntry()) : nullptr;
  // EnsureInstance answers non-zero on success. Without an instance the record goes out zeroed.
  if (entry != nullptr && entry->EnsureInstance() != 0) {
    void* instance = entry->GetInstance();
    if (SceneInstanceOps(instance)->FillMaterial != nullptr) SceneInstanceOps(instance)->FillMaterial(instance, record);
  }
  // A procedural texture the shader leaves in the record goes as its picture.
  void* texture = nullptr;
  std::memcpy(&texture, record + kSceneMaterialTextureAt, sizeof texture);
  std::vector<uint8_t> pixels;
  TextureImage image{kSceneTextureSide, kSceneTextureSide, nullptr};
  const TextureImage* sent = nullptr;
  if (texture != nullptr && SampleProceduralTexture(texture, &pixels)) {
    image.pixels = pixels.data();
    sent = &image;
  }
  // The slot is rewritten even when sampling fails, so the sink sees a TextureImage or null, not
  // the shader's texture object. The image and its pixels are locals: the pointer is good only
  // until DefineMaterial returns.
  std::memcpy(record + kSceneMaterialTextureAt, &sent, sizeof sent);
  const char* name = material->GetNameText();
  return SceneSent(SinkOps(sink)->DefineMaterial(sink, name != nullptr ? name : "", record, material)) ? 0 : -1;
}

// The catalog's class of the light's entry fills the record from the light's colour
// and intensity.
int32_t SceneExportLight(CGLight* light, void* sink) {
  alignas(8) unsigned char record[kSceneLightRecordSize] = {};
  if (ShaderEntry* own = light->shader) {
    const int32_t id[2] = {kRenderEntryDictClass, own->entryId};
    RenderEntry* source = CatalogFindLight(id);
    if (source == nullptr) source = GetDefaultLight();
    // Works on a clone so that this light's colour and intensity do not change the catalog's
    // entry. It is deleted once the record is filled.
    auto* twin = source != nullptr ? dynamic_cast<RenderEntry*>(source->Clone()) : nullptr;
    if (twin != nullptr && twin->EnsureInstance() != 0) {
      const int32_t colourKey[2] = {kRenderEntryDictClass, twin->dictId[1] + 1};
      const int32_t intensityKey[2] = {kRenderEntryDictClass, twin->dictId[1] + 2};
      twin->SetAttribute(colourKey, own->colour, 0);
      twin->SetAttribute(intensityKey, &own->intensity, 0);
      void* instance = twin->GetInstance();
      if (SceneInstanceOps(instance)->FillLight != nullptr) SceneInstanceOps(instance)->FillLight(instance, record);
    }
    if (twin != nullptr) twin->Delete();
  }
  // The light's frame (three axis rows and the position, as floats at 72) comes from
  // the light itself when its plug-in leaves it empty: plug-ins do not know where
  // the light stands.
  static const unsigned char kNoFrame[48] = {};
  if (std::memcmp(record + 72, kNoFrame, sizeof kNoFrame) == 0) {
    float frame[12];
    for (int row = 0; row < 4; ++row)
      for (int k = 0; k < 3; ++k) frame[row * 3 + k] = static_cast<float>(light->lightMatrix[row * 4 + k]);
    std::memcpy(record + 72, frame, sizeof frame);
  }
  const char* name = light->GetNameText();
  return SceneSent(SinkOps(sink)->AddLight(sink, name != nullptr ? name : "", record, light)) ? 0 : -1;
}

// Lengths are divided by 72 and the window is centred on 0: a view rectangle 720 wide gives -5 to
// 5, one 540 high gives -3.75 to 3.75. Projection 1 sends an eye distance of 0. The last ratio is
// fixed at 4:3, whatever the rectangle's shape.
int32_t SceneExportView(CGView* view, void* sink) {
  double record[kSceneCameraRecordSize / 8] = {};
  std::memcpy(record, view->viewMatrix, sizeof view->viewMatrix);
  record[16] = view->projection == 1 ? 0.0 : view->eyeDistance / 72.0;
  const double halfWidth = (view->viewRect[2] - view->viewRect[0]) / 2.0 / 72.0;
  const double halfHeight = (view->viewRect[3] - view->viewRect[1]) / 2.0 / 72.0;
  record[17] = -halfWidth;
  record[18] = -halfHeight;
  record[19] = halfWidth;
  record[20] = halfHeight;
  record[21] = 4.0 / 3.0;
  const char* name = view->GetNameText();
  return SceneSent(SinkOps(sink)->AddCamera(sink, name != nullptr ? name : "", record, view)) ? 0 : -1;
}

int32_t SceneExportMember(TNode* node, void* sink) {
  if (auto* object = dynamic_cast<CGObj*>(node)) return object->ExportToPlugin(sink);
  if (auto* material = dynamic_cast<CGMaterial*>(node)) return SceneExportMaterial(material, sink);
  if (auto* light = dynamic_cast<CGLight*>(node)) return SceneExportLight(light, sink);
  if (auto* view = dynamic_cast<CGView*>(node)) return SceneExportView(view, sink);
  // Nodes of other classes are skipped without an error.
  return 0;
}

}  // namespace

// Samples the texture on a square grid into four bytes per pixel, row after row. False leaves
// *pixels untouched.
bool SampleProceduralTexture(void* texture, std::vector<uint8_t>* pixels) {
  const auto* ops = texture != nullptr ? *static_cast<const ProceduralTextureOps* const*>(texture) : nullptr;
  if (ops == nullptr || ops->Sample == nullptr) return false;
  constexpr int32_t side = kSceneTextureSide;
  pixels->assign(static_cast<size_t>(side) * side * 4, 0);
  for (int32_t j = 1; j <= side; ++j) {
    for (int32_t i = 1; i <= side; ++i) {
      // Counting from 1 makes the coordinates run from 1/side up to exactly 1, so 0 is not
      // sampled.
      const float u = static_cast<float>(i) / side, v = static_cast<float>(j) / side;
      const float in[4] = {u, u, v, v};
      float out[4] = {0, 0, 0, 0};
      ops->Sample(texture, in, out);
      uint8_t* pixel = pixels->data() + (static_cast<size_t>(j - 1) * side + (i - 1)) * 4;
      for (int k = 0; k < 4; ++k) {
        // Shares outside 0..1 (or none at all) are held at the ends.
        const float scaled = out[k] * 255.0f;
        // Fractions are cut off, not rounded: 0.5 gives 127.5 and is stored as 127.
        pixel[k] = scaled >= 255.0f ? 255 : scaled > 0.0f ? static_cast<uint8_t>(scaled) : 0;
      }
    }
  }
  return true;
}

void SetSceneGeometrySender(SceneGeometrySender sender) { gGeometrySender = sender; }
// Works only during a walk, because RunSceneExport clears the flag when it starts. The member
// being sent may still finish.
void AbortSceneExport() { gSceneExportAbort = 1; }

// Opens the common object export to code outside this unit. A null argument answers -1 without
// raising the abort flag.
int32_t ExportObjectToPlugin(CGObj* object, void* sink) {
  return object != nullptr && sink != nullptr ? SceneExportObject(object, sink) : -1;
}

RuvResult RunSceneExport(void*, void* sink, const RuvGuid* iid) {
  if (sink == nullptr || iid == nullptr || !GuidEqual(*iid, kSceneSinkInterface)) return kRuvMissingObject;
  gSceneExportAbort = 0;
  CGModel* model = GetCurrentModel();
  const SceneSinkOps* ops = SinkOps(sink);
  // Zeros match no group, so places the sink leaves unfilled are skipped. An order of 2, 3, 1, 4
  // sends materials, lights, objects, then views.
  int32_t order[4] = {};
  ops->GetSceneOrder(sink, order);
  ops->BeginScene(sink);
  for (int32_t kind : order) {
    TNode* group = nullptr;
    // Without a model the sink still gets BeginScene and EndScene, around an empty scene.
    if (model != nullptr) {
      if (kind == 1) group = model->objectRoot;
      if (kind == 2) group = model->materialGroup;
      if (kind == 3) group = model->lightGroup;
      if (kind == 4) group = model->viewGroup;
    }
    if (group == nullptr) continue;
    for (TNode* member = group->firstChild; IsNodeLink(member); member = member->next) {
      SceneExportMember(member, sink);
      // The flag decides, not the member's answer. An aborted walk returns without EndScene, so
      // the sink can tell it from a complete one.
      if (gSceneExportAbort != 0) return static_cast<RuvResult>(-1);
    }
  }
  ops->EndScene(sink);
  return 0;
}
