// The started program is whole: with the shipped description and no stand-ins, every
// table of operations that one module leaves for another to fill, every peer hook
// and every host slot is filled by the module that owns the work, except the few
// named below with the reason they stay empty; and the data dictionary keeps the
// entries the modules make at start when the description is read, and read again.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "interchange/AnimationDisk.h"
#include "anim/AutoKey.h"
#include "anim/Behaviour.h"
#include "anim/OpObject.h"
#include "anim/Playback.h"
#include "app/AppUtilities.h"
#include "app/EDocView.h"
#include "app/EDocumnt.h"
#include "app/MainFrame.h"
#include "app/ModuleSeams.h"
#include "app/UIDescription.h"
#include "app/UIHost.h"
#include "core/AnimationServices.h"
#include "platform/korvath/Text.h"
#include "core/GlobVars.h"
#include "core/Journal.h"
#include "core/Notify.h"
#include "core/LinkClipboard.h"
#include "core/LnkTmplt.h"
#include "core/ObjectHelpers.h"
#include "core/PropertyList.h"
#include "core/RevertToolChore.h"
#include "curves/CArc.h"
#include "model/views/CGLight.h"
#include "model/editing/CWorkPlane.h"
#include "model/services/CameraViewHooks.h"
#include "model/services/CurveServices.h"
#include "model/services/DeformationOps.h"
#include "model/services/EditHooks.h"
#include "model/EscapeCheck.h"
#include "model/services/ModelHost.h"
#include "model/services/ModelPrinting.h"
#include "model/document/ModelServices.h"
#include "model/services/ObjectAnimation.h"
#include "model/services/ObjectTracks.h"
#include "model/services/RenderServices.h"
#include "model/words/SelectionWords.h"
#include "model/views/ShaderEntry.h"
#include "model/services/SnapTargets.h"
#include "model/services/SurfacePointOps.h"
#include "model/editing/UndoRecords.h"
#include "render/CatalogManager.h"
#include "render/RenderCatalog.h"
#include "render/RenderEntry.h"
#include "render/plugin/RuvHostClasses.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "script/DDEntry.h"
#include "model/document/CGModel.h"
#include "model/editing/CGSelect.h"
#include "model/objects/Layers.h"
#include "surfaces/meshes/CPolyMesh.h"
#include "ui/CRuler.h"
#include "surfaces/deform/Deformation.h"
#include "surfaces/SurfaceRecords.h"
#include "tests/app/AppTestSupport.h"

namespace {

// A table's entries as words: every member of these tables is a pointer.
template <class T>
std::vector<uintptr_t> WordsOf(const T& table) {
  static_assert(sizeof(T) % sizeof(uintptr_t) == 0, "a table of pointers");
  std::vector<uintptr_t> words(sizeof(T) / sizeof(uintptr_t));
  std::memcpy(words.data(), &table, sizeof(T));
  return words;
}

// The slot of a member, for naming the entries that stay empty on purpose.
template <class T, class M>
size_t SlotOf(M T::*member) {
  const T table{};
  return static_cast<size_t>(reinterpret_cast<const char*>(&(table.*member)) - reinterpret_cast<const char*>(&table)) /
         sizeof(uintptr_t);
}

// A table known only through its setter: read by putting it back at once.
template <class T>
const T* Peek(const T* (*set)(const T*)) {
  const T* current = set(nullptr);
  set(current);
  return current;
}

struct Allowed {
  std::string table;
  size_t slot;
  const char* why;
};
// A table left out whole.
constexpr size_t kWholeTable = static_cast<size_t>(-1);

// The entries the started program leaves empty on purpose, and why.
std::vector<Allowed> EmptyOnPurpose() {
  return {
      {"ModelPeerOps", SlotOf(&ModelPeerOps::unbindAllTextures),
       "texture maps are bound by name as they are drawn: a model that stops being current holds none to let go"},
      {"LinkClipboardOps", SlotOf(&LinkClipboardOps::context),
       "the clipboard's operations need no context of their own: the window system's clipboard is one"},
      {"RenderEntryCatalogHooks", SlotOf(&RenderEntryCatalogHooks::createInstance),
       "entries make their instances through the program's plug-in session when no other maker stands in"},
      {"CurveServices", SlotOf(&CurveServices::resetFrame),
       "an object mirrors its own frame; no curve class keeps a frame apart from its object's"},
      {"SnapObjectOps", SlotOf(&SnapObjectOps::dragConstraintUV),
       "not built yet: the surfaces' drag constraint at a hit (GetDragConstraintUV) is not in the program, so a "
       "surface point is dragged freely"},
      {"SnapObjectOps", SlotOf(&SnapObjectOps::constrainToLine),
       "not built yet: the surfaces' ConstrainToLine (where a line through the point meets the surface) is not in "
       "the program; the constrained snap keeps the point found"},
      {"SnapObjectOps", SlotOf(&SnapObjectOps::constrainTangent),
       "not built yet: the surfaces' ConstrainTangent is not in the program; the constrained snap keeps the point "
       "found"},
      {"ModuleSeams", SlotOf(&ModuleSeams::startCurveJoining),
       "the glue entries of curve joining are made with the curve objects, when the Bezier module starts"},
      {"ModuleSeams", SlotOf(&ModuleSeams::quitCurveJoining),
       "the glue entries of curve joining go with the curve objects, when the Bezier module quits"},
      {"ModuleSeams", SlotOf(&ModuleSeams::registerClassFactory),
       "there is no embedding server on this platform: no class factory is offered"},
      {"ModuleSeams", SlotOf(&ModuleSeams::revokeClassFactory),
       "there is no embedding server on this platform: no class factory is withdrawn"},
      {"TransformKeyOps", SlotOf(&TransformKeyOps::reservedObject),
       "the document model's fields hold no reserved object (only the reserved flag, which has no effect), so "
       "keying keeps no object back; shown paths and cameras are asked apart"},
      {"AnimDiskOps", kWholeTable,
       "rendering to disk reaches the program's own model, time, image, escape and files when nothing stands in"},
  };
}

class SlotWalk {
 public:
  template <class T>
  void Walk(const std::string& name, const T* table) {
    ++tables;
    if (table == nullptr) {
      empty.push_back(name + ": no table");
      return;
    }
    const std::vector<uintptr_t> words = WordsOf(*table);
    for (size_t i = 0; i < words.size(); ++i)
      if (words[i] == 0) empty.push_back(name + "[" + std::to_string(i) + "]");
  }
  int32_t tables = 0;
  std::vector<std::string> empty;
};

// Every table of the program's modules, as the started program has it now.
SlotWalk WalkProgram() {
  SlotWalk w;
  w.Walk("AnimationServices", GetAnimationServices());
  w.Walk("DocTimeBaseOps", GetDocTimeBaseOps());
  w.Walk("MotionPathServices", GetMotionPathServices());
  w.Walk("LinkClipboardOps", GetLinkClipboardOps());
  w.Walk("TemplateScriptOps", GetTemplateScriptOps());
  w.Walk("UndoServices", GetUndoServices());
  w.Walk("ToolRevertOps", Peek(&SetToolRevertOps));
  w.Walk("DictFieldOps", Peek(&SetDictFieldOps));
  w.Walk("AutoKeyUndoOps", Peek(&SetAutoKeyUndoOps));
  w.Walk("ObjectHelperOps", Peek(&SetObjectHelperOps));
  w.Walk("WorkPlaneGridOps", Peek(&SetWorkPlaneGridOps));
  w.Walk("ModelHostOps", GetModelHostOps());
  w.Walk("ModelPeerOps", GetModelPeerOps());
  w.Walk("ModelDocumentOps", GetModelDocumentOps());
  w.Walk("DocViewLayoutOps", GetDocViewLayoutOps());
  for (int32_t section = 0; section < kSectionCount; ++section) {
    // A section the model owns itself has its reader and writer in the model.
    const ModelSectionOps* ops = GetModelSectionOps(static_cast<ModelSection>(section));
    if (ops == nullptr) ops = DefaultModelSectionOps(static_cast<ModelSection>(section));
    w.Walk("ModelSectionOps#" + std::to_string(section), ops);
  }
  w.Walk("ModelServices", GetModelServices());
  w.Walk("ObjectTrackOps", Peek(&SetObjectTrackOps));
  w.Walk("ModelPrintingOps", Peek(&SetModelPrintingOps));
  w.Walk("EscapeOps", GetEscapeOps());
  w.Walk("SnapObjectOps", GetSnapObjectOps());
  w.Walk("CameraViewOps", GetCameraViewOps());
  w.Walk("PluginShaderOps", GetPluginShaderOps());
  w.Walk("CurveServices", GetCurveServices());
  w.Walk("LightObjectOps", Peek(&SetLightObjectOps));
  w.Walk("EditHookOps", GetEditHookOps());
  w.Walk("SurfacePointOps", GetSurfacePointOps());
  w.Walk("ObjectAnimationOps", Peek(&SetObjectAnimationOps));
  w.Walk("DeformationOps", GetDeformationOps());
  w.Walk("RenderServices", GetRenderServices());
  w.Walk("TrackPathOps", GetTrackPathOps());
  w.Walk("TextureSpaceOps", GetTextureSpaceOps());
  w.Walk("SurfaceUndoOps", GetSurfaceUndoOps());
  w.Walk("ControlPointOps", GetControlPointOps());
  w.Walk("WorkPlaneUndoOps", Peek(&SetWorkPlaneUndoOps));
  w.Walk("SelectionKindOps", Peek(&SetSelectionKindOps));
  w.Walk("RenderEntryCatalogHooks", &GetRenderEntryCatalogHooks());
  w.Walk("HostClassServices", &GetHostClassServices());
  w.Walk("UIHostOps", GetUIHostOps());
  w.Walk("ViewToolOps", Peek(&SetViewToolOps));
  w.Walk("ViewPaneOps", Peek(&SetViewPaneOps));
  w.Walk("ModuleSeams", &Seams());
  w.Walk("PlaybackClockOps", Peek(&SetPlaybackClockOps));
  w.Walk("AnimDiskOps", Peek(&SetAnimDiskOps));
  w.Walk("TransformKeyOps", Peek(&SetTransformKeyOps));
  w.Walk("BehaviourOwnerOps", Peek(&SetBehaviourOwnerOps));
  w.Walk("DeformRecordOps", Peek(&SetDeformRecordOps));
  w.Walk("ObjectCountOps", Peek(&SetObjectCountOps));
  w.Walk("TextureElementOps", Peek(&SetTextureElementOps));
  w.Walk("ProgressGaugeOps", Peek(&SetProgressGaugeOps));
  return w;
}

// The empty entries no reason covers; and the reasons that cover no empty entry (a
// reason is kept only while its entry stays empty).
void CheckAgainstReasons(const SlotWalk& walk) {
  std::vector<std::string> allowed;
  for (const Allowed& a : EmptyOnPurpose()) {
    EXPECT_GT(std::strlen(a.why), 20u) << a.table;
    allowed.push_back(a.slot == kWholeTable ? a.table + ": no table" : a.table + "[" + std::to_string(a.slot) + "]");
  }
  for (const std::string& e : walk.empty)
    EXPECT_NE(std::find(allowed.begin(), allowed.end(), e), allowed.end()) << "empty in the started program: " << e;
  for (const std::string& a : allowed)
    EXPECT_NE(std::find(walk.empty.begin(), walk.empty.end(), a), walk.empty.end()) << "filled, no longer empty: " << a;
}

// The keys of the entries the modules made at start (marked, never written with a
// description) in a dictionary, in tree order.
void CollectModuleKeys(TNode* node, std::vector<std::pair<int32_t, int32_t>>* keys) {
  for (TNode* c = node->firstChild; IsNodeLink(c); c = c->next) {
    auto* entry = dynamic_cast<DDEntry*>(c);
    if (entry == nullptr) continue;
    if (entry->GetPluginMark() != 0) keys->emplace_back(entry->key[0], entry->key[1]);
    CollectModuleKeys(c, keys);
  }
}
std::vector<std::pair<int32_t, int32_t>> ModuleKeys() {
  std::vector<std::pair<int32_t, int32_t>> keys;
  for (CObject* dict : {GetBuiltinsDict(), GetDynamicsDict()})
    if (auto* node = dynamic_cast<TNode*>(dict)) CollectModuleKeys(node, &keys);
  std::sort(keys.begin(), keys.end());
  return keys;
}

// What the modules' entries are for: each deformation has its record, and every
// catalog entry reaches its class's description in the dictionary now registered.
void CheckModuleEntries(const char* when) {
  SCOPED_TRACE(when);
  auto* builtins = dynamic_cast<DDEntry*>(GetBuiltinsDict());
  auto* dynamics = dynamic_cast<DDEntry*>(GetDynamicsDict());
  ASSERT_NE(builtins, nullptr);
  ASSERT_NE(dynamics, nullptr);
  for (int32_t type = kDeformTwist; type <= kDeformSkew; ++type) {
    const int32_t key[2] = {kDeformDictKind, static_cast<int32_t>(kDeformRecordId | static_cast<uint32_t>(type) << 8)};
    const DDEntry* record = builtins->FindEntryByKey(key);
    ASSERT_NE(record, nullptr) << type;
    EXPECT_EQ(record->GetEntryKind(), kDictRecord) << type;
  }
  CCatalog* manager = GetCatalogManager();
  ASSERT_NE(manager, nullptr);
  RenderCatalog* builtin = manager->builtin;
  ASSERT_NE(builtin, nullptr);
  std::vector<RenderEntry*> entries{builtin};
  for (CNamedList* list : {builtin->shaders, builtin->lights, builtin->globals})
    for (int32_t i = 0; list != nullptr && i < PtrListCount(list); ++i)
      entries.push_back(static_cast<RenderEntry*>(PtrListItemAt(list, i)));
  for (RenderEntry* entry : entries) {
    DDEntry* description = entry->GetDictEntry();
    ASSERT_NE(description, nullptr) << entry->GetNameText();
    EXPECT_EQ(dynamics->FindEntryByKey(entry->dictId), description) << entry->GetNameText();
  }
}

class StartedProgramWholeTest : public StartedProgramTest {};

TEST_F(StartedProgramWholeTest, EveryTableHookAndHostSlotIsFilledByItsModule) {
  EXPECT_EQ(Run("",
                [](Applicat* app) {
                  const SlotWalk walk = WalkProgram();
                  EXPECT_GE(walk.tables, 50);
                  CheckAgainstReasons(walk);
                  CloseStartWindows(app);
                  PostQuitMessage(0);
                  return app->RunLoop();
                }),
            0);
}

// The walk itself: a table with one entry taken out is caught by name and slot.
TEST(SlotWalkTest, AnEntryTakenOutIsFoundBySlot) {
  ModelPeerOps peers{};
  const auto some = [](CObject*) {};
  peers.cutHalfReadLinks = some;
  SlotWalk walk;
  walk.Walk("ModelPeerOps", &peers);
  const std::string cut = "ModelPeerOps[" + std::to_string(SlotOf(&ModelPeerOps::cutHalfReadLinks)) + "]";
  EXPECT_EQ(std::find(walk.empty.begin(), walk.empty.end(), cut), walk.empty.end());
  EXPECT_EQ(walk.empty.size(), sizeof(ModelPeerOps) / sizeof(uintptr_t) - 1);
  walk.Walk("none", static_cast<const ModelPeerOps*>(nullptr));
  EXPECT_EQ(walk.empty.back(), "none: no table");
}

void ReadDescriptionsAgain(const std::filesystem::path& data, const std::filesystem::path& root) {
  CheckModuleEntries("after the description loads");
  const auto before = ModuleKeys();
  EXPECT_FALSE(before.empty());
  // Read again, as UI-edit mode reads a description.
  LoadUIDescription((data / "default.ui").c_str());
  EXPECT_FALSE(ErrAnyPending());
  CheckModuleEntries("after it is read again");
  EXPECT_EQ(ModuleKeys(), before);
  // A description that is refused leaves the program's dictionaries.
  const std::string bad = (root / "bad.ui").string();
  std::FILE* f = std::fopen(bad.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("not a description", f);
  std::fclose(f);
  LoadUIDescription(bad.c_str());
  ResetErrorHandler(kErrStreamFormat);
  CheckModuleEntries("after a refused description");
  EXPECT_EQ(ModuleKeys(), before);
}

TEST_F(StartedProgramWholeTest, ModulesKeepTheirDictionaryEntriesWhenTheDescriptionIsReadAgain) {
  EXPECT_EQ(Run("",
                [this](Applicat* app) {
                  ReadDescriptionsAgain(data, root);
                  CloseStartWindows(app);
                  PostQuitMessage(0);
                  return app->RunLoop();
                }),
            0);
}

// In the shipped program a twist made away from the base time is kept as an
// animated operation of the object it made, with the twist's record.
void TwistAwayFromBaseTime() {
  CGModel* model = GetCurrentModel();
  ASSERT_NE(model, nullptr);
  EnsureCurrentLayer(model);
  auto* bar = CObject::New<CPolyMesh>();
  bar->InitGeoObj(model->objectRoot);
  const int32_t rows = 5;
  const MemHandle grid = NewGridMesh(kMeshPoints, 0, rows, 2);
  double* p = nullptr;
  GetGridMeshArrays(MemHandleDref(grid), &p, nullptr, nullptr, nullptr);
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t c = 0; c < 2; ++c) {
      p[3 * (r * 2 + c)] = c;
      p[3 * (r * 2 + c) + 1] = 0.0;
      p[3 * (r * 2 + c) + 2] = r * 0.5;
    }
  bar->AttachGrid(grid);
  model->selection->AddObj(bar, 0);
  SetGlobalTime(GetBaseAnimTime() + 1.0, 0);
  SetDeformationType(kDeformTwist);
  SetDeformAmount(kDeformTwist, 1.0);
  SetDeformationSpace(3);
  DeformObjects();
  EXPECT_FALSE(ErrAnyPending());
  // The twisted object took the place of the bar in the tree.
  auto* twisted = dynamic_cast<CGObj*>(model->objectRoot->firstChild);
  ASSERT_NE(twisted, nullptr);
  auto* behaviour = dynamic_cast<Behaviour*>(twisted->GetBehavior());
  ASSERT_NE(behaviour, nullptr);
  const OpObject* op = behaviour->GetFirstOperation();
  ASSERT_NE(op, nullptr);
  const int32_t key[2] = {kDeformDictKind, static_cast<int32_t>(kDeformRecordId | kDeformTwist << 8)};
  int32_t opKey[2] = {};
  op->GetDictKey(opKey);
  EXPECT_EQ(opKey[0], key[0]);
  EXPECT_EQ(opKey[1], key[1]);
  EXPECT_NE(op->GetData(), 0u);
}

TEST_F(StartedProgramWholeTest, ATwistAwayFromTheBaseTimeIsRecordedAsAnAnimatedOperation) {
  EXPECT_EQ(Run("",
                [](Applicat* app) {
                  int32_t code = 0;
                  app->RunUntilIdle(&code);
                  TwistAwayFromBaseTime();
                  CloseStartWindows(app);
                  PostQuitMessage(0);
                  return app->RunLoop();
                }),
            0);
}

// The model's status messages reach the status line at once, with their suffix and
// cut to 63 characters; the model font comes from the text module.
void StatusAndFont() {
  char expected[256] = {};
  UtlLoadString(kStatusRead, expected, 64);
  ASSERT_NE(expected[0], '\0');
  ShowStatusMessage(kStatusRead, " (doc)");
  char shown[256] = {};
  GetStatusText(shown, sizeof shown);
  EXPECT_EQ(std::string(shown), (std::string(expected) + " (doc)").substr(0, 63));
  const std::string longSuffix(100, 'x');
  ShowStatusMessage(kStatusRead, longSuffix.c_str());
  GetStatusText(shown, sizeof shown);
  EXPECT_EQ(std::strlen(shown), 63u);
  // The current model's ruler names its unit in "RulerUnits"; a model that stops
  // being current takes the name away, and it is back when the model is again.
  Notify* notify = CurrentNotify();
  ASSERT_NE(notify, nullptr);
  int16_t units = -1;
  for (int16_t i = 0; i < notify->entryCount && units < 0; ++i)
    if (notify->entries[i].name != nullptr && std::strcmp(notify->entries[i].name, kRulerUnitsVariable) == 0) units = i;
  ASSERT_GE(units, 0);
  const auto unitName = [&] { return std::string(static_cast<const char*>(GetNoteData(notify, units))); };
  CGModel* model = GetCurrentModel();
  ASSERT_NE(model, nullptr);
  char inches[80] = {};
  UtlLoadString(kRulerUnitNameBase + model->ruler.nameCode, inches, sizeof inches);
  EXPECT_EQ(unitName(), inches);
  EXPECT_FALSE(unitName().empty());
  model->DeactivateModel();
  EXPECT_EQ(unitName(), "");
  SetCurrentModel(nullptr);
  model->ActivateModel();
  EXPECT_EQ(unitName(), inches);
  const ModelHostOps* host = GetModelHostOps();
  ASSERT_NE(host, nullptr);
  char face[64] = {};
  EXPECT_EQ(host->defaultTextFont(face, sizeof face), 1);
  EXPECT_NE(face[0], '\0');
}

TEST_F(StartedProgramWholeTest, StatusMessagesRulerUnitsAndTheDefaultFontReachTheUser) {
  EXPECT_EQ(Run("",
                [](Applicat* app) {
                  int32_t code = 0;
                  app->RunUntilIdle(&code);
                  StatusAndFont();
                  CloseStartWindows(app);
                  PostQuitMessage(0);
                  return app->RunLoop();
                }),
            0);
}

}  // namespace
