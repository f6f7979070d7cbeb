// The render catalogs in the started program: the shipped shading plug-ins become
// the library catalog's lists, and the catalog folder words answer from a script.
#include <cstring>
#include <string>
#include <vector>

#include "model/views/CGMaterial.h"
#include "model/document/CGModel.h"
#include "model/views/CGView.h"
#include "model/views/CGLight.h"
#include "model/views/ShaderEntry.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/win/CommonDialogs.h"
#include "render/CatalogManager.h"
#include "render/RenderEntry.h"
#include "render/plugin/PluginCatalog.h"
#include "render/plugin/RuvHostClasses.h"
#include "render/plugin/RuvSession.h"
#include "tests/app/DocumentProgramTest.h"
#include "tests/model/DocumentBytes.h"
#include "script/Intrprt.h"
#include "tests/app/ScriptBodyRun.h"
#include "tests/app/ScriptedProgramTest.h"

namespace {

using CatalogsInProgramTest = ScriptedProgramTest;

// Fetches the name of the list item at the index. A null list, item or name gives an empty string,
// so a gap shows up as a failed comparison with the expected name instead of a crash. The cast is
// unchecked, so it may only be given lists whose items are DDNode objects.
std::string CatalogsItemName(const CNamedList* list, int32_t index) {
  auto* item = list != nullptr ? static_cast<DDNode*>(PtrListItemAt(list, index)) : nullptr;
  const char* text = item != nullptr ? item->GetNameText() : nullptr;
  return text != nullptr ? text : "";
}

TEST_F(CatalogsInProgramTest, ShippedShadersAreInTheLibraryCatalog) {
  // The folder has to exist on disk before it is chosen, since the first check after the choice
  // expects it to be writable.
  const std::string folder = (root / "chosen").string();
  std::filesystem::create_directories(folder);
  EXPECT_EQ(Run("",
                [&](Applicat* app) {
                  Settle(app);
                  CCatalog* manager = GetCatalogManager();
                  EXPECT_NE(manager, nullptr);
                  // An EXPECT only records a failure and goes on, so the body must leave by itself
                  // before it dereferences null. The 1 also differs from the 0 expected of Run.
                  if (manager == nullptr || manager->builtin == nullptr) return 1;
                  EXPECT_EQ(CatalogsItemName(manager, 0), "ZBuffer");
                  EXPECT_EQ(CatalogsItemName(manager->builtin->shaders, 0), "Plastic");
                  EXPECT_EQ(CatalogsItemName(manager->builtin->lights, 0), "Distant");
                  // Before any folder is chosen the catalog counts as writable.
                  ScriptBodyOutcome before = RunScriptBody("Print(CatalogDirIsWritable());", 3);
                  EXPECT_EQ(before.error, 0);
                  EXPECT_EQ(before.printed, "1\r\n");
                  // A chosen folder that is gone no longer is.
                  WinTestQueueFolderAnswer(folder);
                  // The folder answer has to be queued before this script runs, because the
                  // script's folder choice takes it from there.
                  EXPECT_EQ(RunScriptBody("SelectMaterialCatalog();", 3).error, 0);
                  // The effective folder is the chosen path with a slash added, so a choice ending
                  // in "chosen" reads back ending in "chosen/".
                  EXPECT_EQ(EffectiveCatalogFolder(), folder + "/");
                  EXPECT_EQ(RunScriptBody("Print(CatalogDirIsWritable());", 3).printed, "1\r\n");
                  // Only the directory goes away and the choice stays as it was, so the change
                  // from 1 to 0 shows that the script word looks at the disk again on each call.
                  std::filesystem::remove_all(folder);
                  EXPECT_EQ(RunScriptBody("Print(CatalogDirIsWritable());", 3).printed, "0\r\n");
                  return 0;
                }),
            0);
}

using CatalogDocumentsInProgramTest = DocumentProgramTest;

// The plug-in entry a material's surface entry carries, or null.
RenderEntry* CatalogsMaterialPlugin(TNode* node) {
  // A dynamic_cast of null gives null, so a null node is allowed here. A node of another type, a
  // material without a shader and an entry that is not a RenderEntry end in null too.
  auto* material = dynamic_cast<CGMaterial*>(node);
  return material != nullptr && material->shader != nullptr
             ? dynamic_cast<RenderEntry*>(material->shader->GetPluginEntry())
             : nullptr;
}

TEST_F(CatalogDocumentsInProgramTest, MaterialsOfDocumentsHoldPluginShadersAndRoundTripByteForByte) {
  EXPECT_EQ(Run("",
                [&](Applicat*) {
                  EDocumnt* document = GetActiveDocument();
                  CGModel* model = document != nullptr ? DocGetModel(document) : nullptr;
                  EXPECT_NE(model, nullptr);
                  if (model == nullptr || model->materialGroup == nullptr) return 1;
                  // The start document's materials, of the old form, took the shipped Plastic.
                  TNode* first = model->materialGroup->firstChild;
                  RenderEntry* plugin = CatalogsMaterialPlugin(first);
                  EXPECT_NE(plugin, nullptr);
                  if (plugin == nullptr) return 1;
                  EXPECT_EQ(plugin->GetTag(), kTagMaterialShaderEntry);
                  // A new material takes it as well.
                  auto* made = static_cast<CGMaterial*>(model->materialGroup->NewChild(MakeTag("MATR"), kAttachLast));
                  // The helper also returns null for a null node, so this one check covers both a
                  // failed creation and a material without a plug-in entry.
                  EXPECT_NE(CatalogsMaterialPlugin(made), nullptr);
                  // The pair names the attribute: first its kind, then the key within that kind.
                  // The same pair sets the colour through the material and later reads it from the
                  // reloaded plug-in entry.
                  const int32_t key[2] = {kShaderAttributeKind, kSurfaceColourKey};
                  const double orange[4] = {1.0, 0.5, 0.0, 0.0};
                  EXPECT_EQ(static_cast<CGMaterial*>(first)->SetAttribute(key, orange, -1), 1);
                  // Saved only after the new material and the colour are in place, so the bytes
                  // carry both into the second model.
                  const std::string bytes = SaveDocumentBytes(model);
                  auto* again = CObject::New<CGModel>();
                  // The second model is initialised before the bytes are loaded into it, and is
                  // released with Delete at the end of the body.
                  EXPECT_EQ(again->InitModel(), 0);
                  LoadDocumentBytes(again, bytes);
                  EXPECT_EQ(ErrGet(kErrStreamFormat), 0);
                  RenderEntry* read = CatalogsMaterialPlugin(again->materialGroup->firstChild);
                  EXPECT_NE(read, nullptr);
                  // Starts as zeros so that the checks below read defined values even when no
                  // entry was found; the first two then fail cleanly.
                  double colour[4] = {};
                  if (read != nullptr) {
                    EXPECT_NE(read->GetAttribute(key, colour, 0), 0);
                  }
                  EXPECT_EQ(colour[0], 1.0);
                  EXPECT_EQ(colour[1], 0.5);
                  EXPECT_EQ(colour[2], 0.0);
                  // Each material's shader record is written again as it was read (the
                  // whole document's bytes are the saved and opened documents' test).
                  TNode* was = model->materialGroup->firstChild;
                  TNode* now = again->materialGroup->firstChild;
                  int32_t compared = 0;
                  // Walks both material lists in step and stops at the end of the shorter one, so
                  // the loop alone would not notice a missing material. The count and the check
                  // that neither list has a node left cover that.
                  for (; IsNodeLink(was) && IsNodeLink(now); was = was->next, now = now->next, ++compared) {
                    auto* a = static_cast<CGMaterial*>(was);
                    auto* b = static_cast<CGMaterial*>(now);
                    const std::string x = BytesWrittenBy([a] { a->shader->Write(); });
                    const std::string y = BytesWrittenBy([b] { b->shader->Write(); });
                    // Two empty outputs would compare equal, so the size check makes sure a real
                    // record was written.
                    EXPECT_GT(x.size(), 16u);
                    EXPECT_TRUE(x == y) << "material " << compared;
                  }
                  EXPECT_EQ(compared, 2);
                  EXPECT_FALSE(IsNodeLink(was) || IsNodeLink(now));
                  again->Delete();
                  return 0;
                }),
            0);
}

// An export plug-in's scene interface that writes down what it is sent.
struct CatalogsSink {
  // Must stay the first member: the host gets the sink as an untyped pointer and finds the
  // function table through the pointer at its start, the same layout CatalogsExportTo relies on
  // for the command.
  const SceneSinkOps* ops;
  // The scene categories in the order the sink wants them, handed to the host by GetSceneOrder.
  int32_t order[4];
  // One entry per call in order of arrival, including the call that is made to fail.
  std::vector<std::string> calls = {};
  std::vector<std::vector<double>> cameras = {};
  std::vector<std::vector<double>> materialColours = {};
  std::vector<std::vector<double>> lightColours = {};
  // Zero-based index of the call to answer with an error. The default of -1 matches no call.
  int32_t failAt = -1;
};
CatalogsSink* CatalogsSinkOf(void* self) { return static_cast<CatalogsSink*>(self); }
// Logs the call first and then compares its index with failAt. With failAt 2 the third call makes
// the size 3, and 3 - 1 = 2 gives the error. Every table function returns through here, so any of
// them can be made to fail.
RuvResult CatalogsSinkNote(void* self, const std::string& call) {
  CatalogsSink* s = CatalogsSinkOf(self);
  s->calls.push_back(call);
  return static_cast<int32_t>(s->calls.size()) - 1 == s->failAt ? kRuvMissingObject : 0;
}
// Copies the bytes out rather than reading through a double pointer, so the address needs no
// particular alignment. The caller must know that count doubles are really there.
std::vector<double> CatalogsDoubles(const void* at, int32_t count) {
  std::vector<double> out(static_cast<size_t>(count));
  std::memcpy(out.data(), at, out.size() * sizeof(double));
  return out;
}
// Builds the function table the host calls. The lambdas capture nothing, which lets them convert
// to plain function pointers; all state is reached through self.
SceneSinkOps CatalogsSinkTable() {
  SceneSinkOps t{};
  t.GetSceneOrder = [](void* self, int32_t* order) {
    std::memcpy(order, CatalogsSinkOf(self)->order, 4 * sizeof(int32_t));
    return CatalogsSinkNote(self, "order");
  };
  t.BeginScene = [](void* self) { return CatalogsSinkNote(self, "begin"); };
  t.EndScene = [](void* self) { return CatalogsSinkNote(self, "end"); };
  t.BeginGroup = [](void* self) { return CatalogsSinkNote(self, "group"); };
  t.EndGroup = [](void* self, const int32_t*) { return CatalogsSinkNote(self, "endgroup"); };
  t.SetAttribute = [](void* self, int32_t id, int32_t, const void*) {
    return CatalogsSinkNote(self, "attribute " + std::to_string(id));
  };
  t.SetName = [](void* self, const char* name) { return CatalogsSinkNote(self, std::string("name ") + name); };
  t.SetTransform = [](void* self, const double*) { return CatalogsSinkNote(self, "transform"); };
  t.SetMaterialRef = [](void* self, const void*) { return CatalogsSinkNote(self, "material"); };
  t.SetRenderFlags = [](void* self, int32_t, int32_t) { return CatalogsSinkNote(self, "flags"); };
  t.DefineMaterial = [](void* self, const char* name, const void* record, const void*) {
    // The colour is three doubles starting 8 bytes into the record, bytes 8 to 31. It is copied at
    // once, so nothing depends on how long the host keeps the record.
    CatalogsSinkOf(self)->materialColours.push_back(CatalogsDoubles(static_cast<const char*>(record) + 8, 3));
    return CatalogsSinkNote(self, std::string("define ") + name);
  };
  t.AddLight = [](void* self, const char* name, const void* record, const void*) {
    CatalogsSinkOf(self)->lightColours.push_back(CatalogsDoubles(static_cast<const char*>(record) + 8, 3));
    return CatalogsSinkNote(self, std::string("light ") + name);
  };
  t.AddCamera = [](void* self, const char* name, const void* record, const void*) {
    // Six doubles from byte 128: the eye distance, the window's two corners as x and y pairs, and
    // the aspect.
    CatalogsSinkOf(self)->cameras.push_back(CatalogsDoubles(static_cast<const char*>(record) + 128, 6));
    return CatalogsSinkNote(self, std::string("camera ") + name);
  };
  return t;
}

// The scene command of the host, run on a sink; its result.
RuvResult CatalogsExportTo(CatalogsSink* sink) {
  void* command = nullptr;
  // A failed creation returns 1, which matches neither the 0 nor the -1 the callers expect.
  if (RuvCreateInstance(PluginSession(), &kSceneClass, &kHostCommandInterface, &command) != 0) return 1;
  const auto* ops = *static_cast<const HostCommandOps* const*>(command);
  const RuvResult r = ops->Run(command, sink, &kSceneSinkInterface);
  // The result is already saved, and the command is released whether or not the run succeeded.
  ops->Release(command);
  return r;
}

TEST_F(CatalogDocumentsInProgramTest, TheSceneCommandHandsTheDocumentToAnExportSink) {
  EXPECT_EQ(Run("",
                [&](Applicat*) {
                  EDocumnt* document = GetActiveDocument();
                  CGModel* model = document != nullptr ? DocGetModel(document) : nullptr;
                  if (model == nullptr || model->materialGroup == nullptr || model->viewGroup == nullptr) return 1;
                  auto* material = static_cast<CGMaterial*>(model->materialGroup->firstChild);
                  const int32_t key[2] = {kShaderAttributeKind, kSurfaceColourKey};
                  const double orange[4] = {1.0, 0.5, 0.0, 0.0};
                  EXPECT_EQ(material->SetAttribute(key, orange, -1), 1);
                  auto* view = static_cast<CGView*>(model->viewGroup->firstChild);
                  view->projection = 1;
                  // 288 by 144 units come out as 4 by 2 inches, that is 72 units to the inch.
                  // Centred on the origin, the window runs from -2 to 2 and from -1 to 1.
                  const int32_t rect[4] = {0, 0, 288, 144};
                  std::memcpy(view->viewRect, rect, sizeof rect);
                  // The sinks keep only a pointer to this table, so it has to outlive all of them.
                  const SceneSinkOps table = CatalogsSinkTable();
                  // Cameras only: the other categories are not asked for.
                  CatalogsSink cameras{&table, {4, 0, 0, 9}};
                  EXPECT_EQ(CatalogsExportTo(&cameras), 0u);
                  EXPECT_GE(cameras.calls.size(), 3u);
                  if (cameras.calls.size() < 3 || cameras.cameras.empty()) return 1;
                  EXPECT_EQ(cameras.calls.front(), "order");
                  EXPECT_EQ(cameras.calls[1], "begin");
                  EXPECT_EQ(cameras.calls.back(), "end");
                  // Checks everything between "begin" and "end". Writing i + 1 < size leaves out
                  // the last call without an unsigned subtraction, and rfind from position 0 is a
                  // prefix test.
                  for (size_t i = 2; i + 1 < cameras.calls.size(); ++i)
                    EXPECT_EQ(cameras.calls[i].rfind("camera ", 0), 0u) << cameras.calls[i];
                  // A parallel view: eye distance 0; a 4 by 2 inch window; aspect 4/3.
                  EXPECT_EQ(cameras.cameras[0], (std::vector<double>{0.0, -2.0, -1.0, 2.0, 1.0, 4.0 / 3.0}));
                  // Everything, in the host's own order: the material's plug-in colour goes out.
                  CatalogsSink all{&table, {1, 3, 2, 4}};
                  EXPECT_EQ(CatalogsExportTo(&all), 0u);
                  int32_t groups = 0;
                  int32_t ends = 0;
                  for (const std::string& call : all.calls) {
                    groups += call == "group" ? 1 : 0;
                    ends += call == "endgroup" ? 1 : 0;
                  }
                  // Without this, an export with no groups at all would pass the next check as 0
                  // equals 0.
                  EXPECT_GT(groups, 0);
                  EXPECT_EQ(groups, ends);
                  EXPECT_FALSE(all.materialColours.empty());
                  if (all.materialColours.empty()) return 1;
                  // Of the four values set on the material, the first three reach the sink.
                  EXPECT_EQ(all.materialColours[0], (std::vector<double>{1.0, 0.5, 0.0}));
                  size_t lights = 0;
                  // Counts the document's own lights, with a missing group as none, so the
                  // expected number follows the start document instead of being fixed here.
                  for (TNode* l = model->lightGroup != nullptr ? model->lightGroup->firstChild : nullptr; IsNodeLink(l);
                       l = l->next)
                    ++lights;
                  EXPECT_EQ(all.lightColours.size(), lights);
                  // A failing call stops the walk without EndScene.
                  CatalogsSink failing{&table, {1, 2, 3, 4}};
                  // Index 2 is the first call after "order" and "begin", so the scene is already
                  // open when the error comes.
                  failing.failAt = 2;
                  // The command reports its own -1, not the kRuvMissingObject the sink answered
                  // with.
                  EXPECT_EQ(CatalogsExportTo(&failing), static_cast<RuvResult>(-1));
                  EXPECT_EQ(failing.calls.size(), 3u);
                  EXPECT_NE(failing.calls.back(), "end");
                  // Another interface is refused.
                  void* command = nullptr;
                  // The command is created by hand here because CatalogsExportTo always passes the
                  // scene sink interface.
                  EXPECT_EQ(RuvCreateInstance(PluginSession(), &kSceneClass, &kHostCommandInterface, &command), 0u);
                  const auto* ops = *static_cast<const HostCommandOps* const*>(command);
                  // The sink object is the same working one as before; only the interface
                  // identifier differs, so the refusal can come from that alone.
                  EXPECT_EQ(ops->Run(command, &all, &kImageWriterInterface), kRuvMissingObject);
                  ops->Release(command);
                  return 0;
                }),
            0);
}

}  // namespace
