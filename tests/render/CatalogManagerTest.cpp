// The catalog manager over the shading plug-ins the program ships: render catalogs
// and entries from the registry, the shared list variables, entries of documents
// made through the plug-ins, presets, and plug-ins that fail.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/GlobVars.h"
#include "core/Notify.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Folders.h"
#include "render/CatalogManager.h"
#include "render/RendererLibrary.h"
#include "render/plugin/RuvHostLibrary.h"
#include "render/plugin/RuvSession.h"
#include "model/services/RenderServices.h"
#include "platform/korvath/ErrorClasses.h"
#include "render/ModelRenderServices.h"
#include "render/RendererFacade.h"
#include "tests/platform/korvath/StreamBytes.h"
#include "tests/render/RenderTestSupport.h"
#include "tests/script/DictTestSupport.h"

namespace {

// Tests the catalog manager against real plug-in files, each test in a scratch folder of its own.
// SetUp prepares the dictionary, the notifier, the renderer library and the folders; a test then
// copies in the plug-ins it wants, and Start scans them, builds the shading lists and starts the
// manager, so what is installed after Start is not seen by that scan. The session sits at file
// scope because the hook that creates plug-in instances reaches it there. The second fixture adds
// the model's renderer services, so that materials and a real render can be checked over the same
// catalogs.
RuvSession* gCatmanSession = nullptr;
// The hook's signature has no room for a session, so it takes the one Start opened; TearDown takes
// the hook away again before it closes that session.
RuvResult CatmanCreate(const RuvGuid* classId, const RuvGuid* iid, void** out) {
  return RuvCreateInstance(gCatmanSession, classId, iid, out);
}

// The record of the shipped shaders: colour, intensity, flags.
struct CatmanRecord {
  // Four doubles fill bytes 0 to 31, which the first test checks against the dictionary as offset
  // 0 and size 32. The layout has to match the plug-in's own, as RecordOf casts to it unchecked.
  double colour[4];
  // At byte 32. The attribute the round-trip test sets by its diffuse key lands here.
  double intensity;
  int32_t flags;
  // Brings the record to 48 bytes (32 + 8 + 4 + 4) without hidden padding at its end.
  int32_t reserved;
};

class CatalogManagerTest : public DictTest {
 protected:
  // The base fixture comes first, since the root entry is made in its dictionary, and the notifier
  // is registered before its notes are allocated.
  void SetUp() override {
    DictTest::SetUp();
    InitStream();
    dynamics = Root("DDDynamics");
    SetDynamicsDict(dynamics);
    notify = NewNotify();
    SetNotify("test", notify);
    AllocNotes(notify, 64);
    SetRendererLibraryFolder(GLIMRA_DIR);
    ASSERT_EQ(LoadRendererLibrary("glimra8.dll"), 0);
    // The test's name and the process id keep tests running at the same time out of each other's
    // folders; what an earlier process of the same id left is removed before the folders are made.
    root = std::filesystem::temp_directory_path() /
           ("zentora_catman_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
            std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "vexts");
    std::filesystem::create_directories(root / "presets");
    // Ends in a slash, because file names are appended to it as they are. It is a member so that
    // the pointer handed over next stays good until TearDown forgets the folder.
    presets = (root / "presets").string() + "/";
    SetChosenCatalogFolder(presets.c_str());
    RenderEntryCatalogHooks hooks;
    hooks.createInstance = CatmanCreate;
    SetRenderEntryCatalogHooks(hooks);
  }
  // Undoes the set-up from the top down: the entries go first, while the manager, the session and
  // the plug-ins behind their instances still stand; then the manager, the lists, the hook, the
  // session and at last the renderer library.
  void TearDown() override {
    for (RenderEntry* e : made) e->Delete();
    StopCatalogManager();
    FreeShadingLists();
    SetRenderEntryCatalogHooks({});
    ForgetChosenCatalogFolder();
    // A test that never calls Start, such as the one on missing textures, has opened no session.
    if (gCatmanSession != nullptr) RuvCloseSession(&gCatmanSession);
    UnloadRendererLibrary();
    SetRendererLibraryFolder(nullptr);
    // Unregistered before it is deleted, so that the name does not lead to a dead notifier.
    SetNotify("test", nullptr);
    notify->Delete();
    SetDynamicsDict(nullptr);
    std::filesystem::remove_all(root);
    DictTest::TearDown();
  }
  // Call it before Start, which scans the folder once. The copy throws when the source is missing
  // or when a file of that name is already there, so each name can be installed once per test.
  void Install(const std::string& built, const char* name) {
    std::filesystem::copy_file(built, root / "vexts" / name);
  }
  static std::string Shipped() { return std::string(GLIMRA_DIR) + "/plugins/ztxshade.x32"; }
  // The test plug-ins lie side by side in one folder, so the path of one of them leads to the
  // others.
  static std::string TestBuild(const char* name) {
    return std::filesystem::path(NOINFO_VEXT).parent_path().string() + "/" + name;
  }
  // The session over the scratch plug-in folder, the shading lists and the manager.
  int32_t Start() {
    // Each step runs only if those before it gave 0. A failure of the session or of the lists
    // returns -2, and otherwise the manager's own result comes back, so a test that expects -1
    // knows the manager itself refused.
    const std::string cache = (root / "ztx.mch").string();
    const std::string folder = (root / "vexts").string() + "/";
    RuvResult r = RuvOpenSession(nullptr, cache.c_str(), &kHostApplicationClass, 0, &gCatmanSession);
    if (r == 0) r = RuvStartSession(gCatmanSession);
    if (r == 0)
      r = RuvAddBuiltInLibrary(gCatmanSession, HostGetClassObject, HostGetInterface, HostGetClassForm,
                               HostCanUnloadNow, HostGetClassInfo);
    if (r == 0) r = RuvScanFolder(gCatmanSession, folder.c_str(), 3);
    if (r == 0) r = RuvFinishSession(gCatmanSession, 0, nullptr);
    if (r != 0 || BuildShadingLists(gCatmanSession) != 0) return -2;
    return StartCatalogManager();
  }
  // A missing node or name reads as an empty string, so a wrong result shows up as a failed
  // comparison and not as a crash.
  static std::string NameOf(DDNode* node) {
    const char* text = node != nullptr ? node->GetNameText() : nullptr;
    return text != nullptr ? text : "";
  }
  // The names in list order; a null list gives an empty vector. The items are cast unchecked, so
  // the list must hold dictionary nodes.
  static std::vector<std::string> Names(const CNamedList* list) {
    std::vector<std::string> out;
    for (int32_t i = 0; list != nullptr && i < PtrListCount(list); ++i)
      out.push_back(NameOf(static_cast<DDNode*>(PtrListItemAt(list, i))));
    return out;
  }
  // Valid only for entries whose plug-in uses the record above. Tests that expect an instance
  // check for it, or for the record, where it could be missing.
  static CatmanRecord* RecordOf(RenderEntry* e) { return static_cast<CatmanRecord*>(e->GetParams()); }
  // Leaves the entry to TearDown to delete. Entries handed over to a catalog's list are not passed
  // through here, or they would have two owners.
  RenderEntry* Keep(RenderEntry* e) {
    made.push_back(e);
    return e;
  }

  DDEntry* dynamics = nullptr;
  Notify* notify = nullptr;
  std::filesystem::path root;
  std::string presets;
  std::vector<RenderEntry*> made;
};

TEST_F(CatalogManagerTest, ShippedShadersBecomeTheLibraryCatalogAndItsLists) {
  Install(Shipped(), "ztxshade.x32");
  ASSERT_EQ(Start(), 0);
  CCatalog* manager = GetCatalogManager();
  ASSERT_NE(manager, nullptr);
  // One shipped renderer class gives two catalogs: its own, and the ZBuffer clone in front of it.
  EXPECT_EQ(Names(manager), (std::vector<std::string>{"ZBuffer", "Scanline"}));
  // The ZBuffer clone stands first, so it is the first catalog of the kind.
  EXPECT_EQ(NameOf(FindCatalogByKind(kCatalogKindRenderer)), "ZBuffer");
  RenderCatalog* library = manager->builtin;
  ASSERT_NE(library, nullptr);
  EXPECT_EQ(NameOf(library), "Scanline");
  EXPECT_EQ(GetCurrentRenderer(), library);
  EXPECT_EQ(Names(library->shaders), std::vector<std::string>{"Plastic"});
  EXPECT_EQ(Names(library->lights), std::vector<std::string>{"Distant"});
  // The lists are what the shared variables hold.
  const int16_t shaders = CatalogListVariable("gShaderList");
  ASSERT_GE(shaders, 0);
  // The note's data is the address of a pointer, hence the extra dereference. Comparing the
  // pointers shows that the variable holds the very list of the catalog, not one with equal
  // contents.
  EXPECT_EQ(*static_cast<CObject**>(GetNoteData(notify, shaders)), library->shaders);
  EXPECT_EQ(*static_cast<CObject**>(GetNoteData(notify, CatalogListVariable("gRendererList"))), manager);
  EXPECT_EQ(GetNoteType(notify, CatalogListVariable("MatPreset")), MakeTag("LONG"));
  // The default entries by their dictionary ids; the ZBuffer clone shares the lists.
  ASSERT_NE(GetDefaultShader(), nullptr);
  EXPECT_EQ(NameOf(GetDefaultShader()), "Plastic");
  ASSERT_NE(GetDefaultLight(), nullptr);
  auto* zbuffer = static_cast<RenderCatalog*>(PtrListItemAt(manager, 0));
  EXPECT_EQ(zbuffer->shaders, library->shaders);
  // The definition text laid the record out: the colour at 0, the diffuse at 32.
  const int32_t colourKey[2] = {21, 0x70010007};
  DDEntry* field = GetDefaultShader()->GetDictEntry()->FindEntryByKey(colourKey);
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->GetFieldOffset(), 0);
  // Four doubles of eight bytes.
  EXPECT_EQ(field->GetFieldSize(), 32);
}

TEST_F(CatalogManagerTest, MaterialEntryOfTheCatalogsClassRoundTripsByteForByte) {
  Install(Shipped(), "ztxshade.x32");
  ASSERT_EQ(Start(), 0);
  // A document's entry names no class: it takes the catalog's by its dictionary id.
  RenderEntry* e = Keep(NewRenderEntry(kTagMaterialShaderEntry));
  e->InitEntry(nullptr, GetDefaultShader()->GetDictEntry(), 0);
  // The instance brings the parameter record with it, so this has to succeed before RecordOf is
  // used.
  ASSERT_EQ(e->EnsureInstance(), 1);
  EXPECT_EQ(RecordOf(e)->colour[0], 0.8);  // the plug-in's own default
  const int32_t diffuse[2] = {21, 0x70010002};
  const double half = 0.5;
  ASSERT_EQ(e->SetAttribute(diffuse, &half, 0), 1);
  e->SetName("Satin");
  const std::string bytes = Written([&] { return e->Write(0); });

  RenderEntry* back = Keep(NewRenderEntry(kTagMaterialShaderEntry));
  back->InitEntry(nullptr, GetDefaultShader()->GetDictEntry(), 0);
  ASSERT_EQ(back->EnsureInstance(), 1);
  // 8458 is the version the bytes are read as, the same number the material test below finds in a
  // record's header.
  ASSERT_EQ(Reading(bytes, 8458, [&] { return back->Read(0); }), 0);
  EXPECT_EQ(RecordOf(back)->intensity, 0.5);
  EXPECT_EQ(NameOf(back), "Satin");
  // Writing the entry again and comparing the bytes also catches a stored field that no line above
  // looks at.
  EXPECT_EQ(Written([&] { return back->Write(0); }), bytes);
  // A clone has its own plug-in instance with the same values.
  auto* twin = Keep(static_cast<RenderEntry*>(back->Clone()));
  ASSERT_NE(twin->GetInstance(), nullptr);
  // Two entries sharing one instance would pass the comparison of values below, so the pointers
  // are compared as well.
  EXPECT_NE(twin->GetInstance(), back->GetInstance());
  EXPECT_TRUE(twin->SameAs(*back));
}

TEST_F(CatalogManagerTest, SavedPresetsComeBackAndOneOfTheClassNameSetsItsDefaults) {
  Install(Shipped(), "ztxshade.x32");
  ASSERT_EQ(Start(), 0);
  RenderCatalog* library = GetCatalogManager()->builtin;
  // The clone is made from the list's current item, so one has to be set first.
  library->shaders->SetCurrent(GetDefaultShader());
  RenderEntry* preset = library->CloneCurrentShader();
  ASSERT_NE(preset, nullptr);
  EXPECT_EQ(NameOf(preset), "Plastic1");
  // Changed before the preset is added, because adding it writes the file; the 0.25 is looked for
  // again after the reload.
  RecordOf(preset)->intensity = 0.25;
  AddCatalogShader(preset);
  EXPECT_TRUE(std::filesystem::exists(presets + "Plastic1.mat"));
  EXPECT_EQ(Names(library->shaders), (std::vector<std::string>{"Plastic", "Plastic1"}));

  // A preset of the class's own name.
  RenderEntry* own = Keep(static_cast<RenderEntry*>(GetDefaultShader()->Clone()));
  RecordOf(own)->intensity = 0.75;
  // The intensity was written straight into the record, past SetAttribute, so the test sets the
  // mark itself.
  own->changed = 1;
  library->SaveShaderFile(own, presets.c_str());

  // Choosing the folder again drops the presets and reads them anew.
  library->shaders->RemoveItem(preset);
  ReloadMaterialPresets();
  // Still two names: the preset called after the class did not become a third item, but gave its
  // 0.75 to the class's own entry, as checked below.
  EXPECT_EQ(Names(library->shaders), (std::vector<std::string>{"Plastic", "Plastic1"}));
  const int32_t id[2] = {21, kDefaultShaderDictKey};
  RenderEntry* classEntry = library->FindShader(id);
  ASSERT_NE(classEntry, nullptr);
  ASSERT_NE(RecordOf(classEntry), nullptr);
  EXPECT_EQ(RecordOf(classEntry)->intensity, 0.75);
  auto* reread = static_cast<RenderEntry*>(PtrListItemAt(library->shaders, 1));
  EXPECT_EQ(reread->origin, kEntryMaterialPreset);
  ASSERT_NE(RecordOf(reread), nullptr);
  EXPECT_EQ(RecordOf(reread)->intensity, 0.25);
}

TEST_F(CatalogManagerTest, AShaderWithoutDefinitionIsLeftOutAndTheRestStarts) {
  Install(Shipped(), "ztxshade.x32");
  Install(TestBuild("baddef.x32"), "baddef.x32");
  // The message appears while the manager is being started, so the capture has to surround Start.
  testing::internal::CaptureStderr();
  ASSERT_EQ(Start(), 0);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("\"Plastic\" gave no usable definition"), std::string::npos) << said;
  RenderCatalog* library = GetCatalogManager()->builtin;
  ASSERT_NE(library, nullptr);
  EXPECT_EQ(Names(library->shaders), std::vector<std::string>{"Plastic"});
  // One light from each plug-in: the library whose shader was left out still contributes its
  // light.
  EXPECT_EQ(Names(library->lights).size(), 2u);
  // Two renderer classes: only the first becomes a catalog.
  EXPECT_EQ(PtrListCount(GetCatalogManager()), 2);
}

TEST_F(CatalogManagerTest, AShaderWithoutRecordGivesAnEntryWithoutInstance) {
  Install(TestBuild("norecord.x32"), "norecord.x32");
  ASSERT_EQ(Start(), 0);
  RenderEntry* e = Keep(static_cast<RenderEntry*>(GetDefaultShader()->Clone()));
  EXPECT_EQ(e->EnsureInstance(), 0);
  EXPECT_EQ(e->GetInstance(), nullptr);
  // The entry still writes a readable record.
  const std::string bytes = Written([&] { return e->Write(0); });
  RenderEntry* back = Keep(NewRenderEntry(kTagMaterialShaderEntry));
  // Starts at -1 so that the 0 expected below must have been set by the read. Nothing left over
  // means the reader took exactly what was written, and whatever follows in a stream would still
  // be in step.
  int64_t left = -1;
  EXPECT_EQ(Reading(bytes, 8458, [&] { return back->Read(0); }, &left), 0);
  EXPECT_EQ(left, 0);
}

// Nothing is installed, so the scan meets an empty folder and only the built-in library is
// registered. The -1 is the manager's refusal; a failed session would have given -2.
TEST_F(CatalogManagerTest, WithoutARendererClassTheManagerDoesNotStart) {
  ASSERT_EQ(Start(), -1);
  ErrRecord record;
  ASSERT_NE(ErrGet(8, &record), 0);
  EXPECT_EQ(record.severity, 3);
  EXPECT_EQ(record.code, 1);
  // The error record is global and would otherwise still be there for the tests that follow.
  ResetErrorHandler(8);
  EXPECT_EQ(GetCatalogManager(), nullptr);
}

TEST_F(CatalogManagerTest, MissingTexturesAreNamedUnlessRenderingAsANode) {
  struct Shown {
    int32_t errClass = 0;
    int32_t code = 0;
    std::string text;
    int32_t count = 0;
  } shown;
  // The reporter is a plain function, so the results travel through the context pointer. That
  // points at a local of this test, which is why the reporter is taken off again before the test
  // ends.
  ErrSetReporter(
      [](int32_t errClass, const ErrRecord& record, void* context) {
        auto* s = static_cast<Shown*>(context);
        s->errClass = errClass;
        s->code = record.code;
        // Copied into a string, so that it can be compared after the call has returned.
        s->text = record.text != nullptr ? record.text : "";
        ++s->count;
        return true;
      },
      &shown);
  const std::vector<std::string> names = {"brick.tga", "oak.tga"};
  ReportMissingTextures(names);
  EXPECT_EQ(shown.count, 1);
  EXPECT_EQ(shown.errClass, 11);
  EXPECT_EQ(shown.code, 35);
  EXPECT_EQ(shown.text, "brick.tga, oak.tga");
  SetCatalogSlaveMode(true);
  ReportMissingTextures(names);
  // The count stays at 1: as a node the call reports nothing.
  EXPECT_EQ(shown.count, 1);
  SetCatalogSlaveMode(false);
  ErrSetReporter(nullptr, nullptr);
  // Names that would pass 1023 characters are left out.
  const std::vector<std::string> many = {std::string(1000, 'a'), std::string(30, 'b'), "c"};
  // 1000 characters, a separator of 2 and 30 more would make 1032, so the second name is dropped.
  // The third still fits, at 1000 + 2 + 1 = 1003: a name that is too long is skipped and does not
  // end the list.
  EXPECT_EQ(MissingTexturesText(many), std::string(1000, 'a') + ", c");
}

// A material's surface entry as the model copies it while the catalogs stand.
ShaderEntry* CatmanMaterialEntry() {
  // Goes through the service table as the model does, so the services must be installed. The
  // result is null when there is no default shader of this type; otherwise the copy belongs to the
  // caller.
  auto* entry = dynamic_cast<ShaderEntry*>(Rdr(&RenderServices::catalogDefaultShader));
  return entry != nullptr ? entry->Copy() : nullptr;
}

// The model's renderer services and default entries around the manager.
class CatalogMaterialTest : public CatalogManagerTest {
 protected:
  void SetUp() override {
    CatalogManagerTest::SetUp();
    InstallModelRenderServices();
    InstallDefaultShaderEntries();
  }
  // The material entries go first, then the manager, and only then the default entries and
  // services it ran with. The base TearDown stops the manager once more, so stopping it twice has
  // to be harmless.
  void TearDown() override {
    for (ShaderEntry* e : entries) e->Delete();
    StopCatalogManager();
    RemoveDefaultShaderEntries();
    RemoveModelRenderServices();
    CatalogManagerTest::TearDown();
  }
  ShaderEntry* Entry() {
    ShaderEntry* e = CatmanMaterialEntry();
    // A null is returned but not recorded, so TearDown has only real entries to delete.
    if (e != nullptr) entries.push_back(e);
    return e;
  }
  std::vector<ShaderEntry*> entries;
};

TEST_F(CatalogMaterialTest, MaterialsHoldThePluginShaderAndItsRecordRoundTripsByteForByte) {
  Install(Shipped(), "ztxshade.x32");
  ASSERT_EQ(Start(), 0);
  ShaderEntry* entry = Entry();
  ASSERT_NE(entry, nullptr);
  auto* plugin = dynamic_cast<RenderEntry*>(entry->GetPluginEntry());
  ASSERT_NE(plugin, nullptr) << "a new material takes the library catalog's Plastic";
  EXPECT_EQ(plugin->GetTag(), kTagMaterialShaderEntry);
  EXPECT_EQ(entry->entryId, kDefaultShaderDictKey);
  // The colour is the plug-in record's field; the copy has an instance of its own.
  const int32_t key[2] = {kShaderAttributeKind, kSurfaceColourKey};
  const double blue[4] = {0.25, 0.5, 1.0, 0.0};
  ASSERT_EQ(entry->SetAttribute(key, blue), 1);
  // The colour set on the material has gone through to the plug-in's record.
  EXPECT_EQ(RecordOf(plugin)->colour[2], 1.0);
  ShaderEntry* fresh = Entry();
  ASSERT_NE(fresh, nullptr);
  // A new copy still shows the default 0.8, so the write above reached one material's instance and
  // not the catalog's entry.
  EXPECT_EQ(RecordOf(dynamic_cast<RenderEntry*>(fresh->GetPluginEntry()))->colour[2], 0.8);
  // The material's own surface follows too, in single precision; 0.25 has an exact float, so
  // comparing for equality works.
  EXPECT_EQ(entry->surface.colour[0], 0.25f);
  entry->SetName("Sky");
  const std::string bytes = BytesWrittenBy([&] { EXPECT_EQ(entry->Write(), 0); });
  // The catalog entry's record: tag, version, name, dictionary id.
  ASSERT_GE(bytes.size(), 16u);
  uint32_t tag = 0;
  int32_t version = 0;
  // Copied out byte by byte, as the string's data need not be aligned for an integer.
  std::memcpy(&tag, bytes.data(), 4);
  std::memcpy(&version, bytes.data() + 4, 4);
  EXPECT_EQ(version, 8458);
  ShaderEntry* back = Entry();
  ASSERT_NE(back, nullptr);
  ReadFromBytes(bytes, [&] { EXPECT_EQ(back->Read(), 0); });
  double read[4] = {};
  EXPECT_EQ(back->GetAttribute(key, read), 1);
  EXPECT_EQ(read[0], 0.25);
  EXPECT_EQ(read[1], 0.5);
  EXPECT_EQ(read[2], 1.0);
  EXPECT_STREQ(back->GetName(), "Sky");
  EXPECT_TRUE(back->SameEntry(*entry));
  // Equal bytes on a second writing cover what the comparisons above leave out.
  EXPECT_EQ(BytesWrittenBy([&] { EXPECT_EQ(back->Write(), 0); }), bytes);
}

TEST_F(CatalogMaterialTest, ARecordOfTheOldFormBecomesThePluginShaderInItsColour) {
  Install(Shipped(), "ztxshade.x32");
  ASSERT_EQ(Start(), 0);
  // Written by a surface entry made without the catalogs.
  ShaderEntry old(kSurfaceEntryDefault, false);
  old.SetName("Brick");
  // A half, a quarter and an eighth are exact in float and in double, so the values can be
  // compared for equality whichever of the two the record keeps.
  old.colour[0] = 0.5;
  old.colour[1] = 0.25;
  old.colour[2] = 0.125;
  const std::string bytes = BytesWrittenBy([&] { EXPECT_EQ(old.Write(), 0); });
  ShaderEntry* entry = Entry();
  ASSERT_NE(entry, nullptr);
  ReadFromBytes(bytes, [&] { EXPECT_EQ(entry->Read(), 0); });
  auto* plugin = dynamic_cast<RenderEntry*>(entry->GetPluginEntry());
  ASSERT_NE(plugin, nullptr);
  EXPECT_EQ(RecordOf(plugin)->colour[0], 0.5);
  EXPECT_EQ(RecordOf(plugin)->colour[1], 0.25);
  EXPECT_EQ(RecordOf(plugin)->colour[2], 0.125);
  EXPECT_STREQ(plugin->GetNameText(), "Brick");
  // Written again it is the catalog entry's record, which reads back the same.
  const std::string again = BytesWrittenBy([&] { EXPECT_EQ(entry->Write(), 0); });
  EXPECT_NE(again, bytes);
  ShaderEntry* back = Entry();
  ReadFromBytes(again, [&] { EXPECT_EQ(back->Read(), 0); });
  // The conversion happens once: from here on reading and writing leave the bytes alone.
  EXPECT_EQ(BytesWrittenBy([&] { EXPECT_EQ(back->Write(), 0); }), again);
}

TEST_F(CatalogMaterialTest, WithoutTheCatalogsARecordOfThePluginFormIsRefused) {
  Install(Shipped(), "ztxshade.x32");
  ASSERT_EQ(Start(), 0);
  ShaderEntry* entry = Entry();
  ASSERT_NE(entry, nullptr);
  const std::string bytes = BytesWrittenBy([&] { EXPECT_EQ(entry->Write(), 0); });
  // Both the catalogs and the services have to be gone before the read, so that nothing can supply
  // the plug-in's class.
  StopCatalogManager();
  RemoveModelRenderServices();
  ShaderEntry plain(kSurfaceEntryDefault, false);
  // A refused record makes Read return 1 and leaves an error of the stream format class, which is
  // cleared afterwards for the tests that follow.
  ReadFromBytes(bytes, [&] { EXPECT_EQ(plain.Read(), 1); });
  EXPECT_NE(ErrGet(kErrStreamFormat), 0);
  ResetErrorHandler(kErrStreamFormat);
  // Put back because TearDown removes the services again.
  InstallModelRenderServices();
}

// The plug-in's colour reaches the renderer: a square facing the eye, lit straight on
// by a distant light of strength 1, shows colour x (ambient 0.25 + diffuse 0.75 x 1).
ShaderEntry* gCatmanDrawn = nullptr;
MemHandle gCatmanSquare = 0;
// The draw procedure takes no arguments, so the material and the mesh reach it through the two
// globals, which must be set before the render starts.
void CatmanDrawSquare() {
  RdrSetShader(gCatmanDrawn->Instance());
  RdrDrawFacets(gCatmanSquare);
}

TEST_F(CatalogMaterialTest, TheRendererDrawsTheColourThePluginFillsIn) {
  Install(Shipped(), "ztxshade.x32");
  ASSERT_EQ(Start(), 0);
  ShaderEntry* entry = Entry();
  ASSERT_NE(entry, nullptr);
  const int32_t key[2] = {kShaderAttributeKind, kSurfaceColourKey};
  const double colour[4] = {0.25, 0.5, 1.0, 0.0};
  ASSERT_EQ(entry->SetAttribute(key, colour), 1);
  gCatmanDrawn = entry;
  {
    // The rectangle's corners are inclusive, so the picture is 16 by 16. The renderer lives in a
    // block of its own and is closed before the mesh it drew is released.
    OpenRenderer r(24, RdrRect{0, 0, 15, 15});
    // Four corners and one face: in the face list -1 opens a face, 0 to 3 are its corners, -2
    // closes it and -4 ends the list.
    gCatmanSquare = MakeMeshRecord(1, 4, {0, 0, 0, 8, 0, 0, 8, 8, 0, 0, 8, 0}, {-1, 0, 1, 2, 3, -2, -4});
    RdrSetProjection(1);
    const int32_t centre[2] = {0, 0};
    RdrSetViewCenter(centre);
    const double identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    RdrSetCameraMatrix(identity);
    const double black[3] = {0, 0, 0};
    RdrSetBackColor(black);
    RdrSetRenderStyle(RSTYLE_SHADE);
    const double box[6] = {0, 0, 0, 8, 8, 0};
    RdrSetObjectFrame(box, box, identity, nullptr, nullptr, 0);
    RdrBeginScene();
    RdrLightInstance light;
    light.type = kRdrLightDistant;
    light.intensity = 1.0f;
    // Three axes and then a position. The third axis, (0, 0, -1), points from the square towards
    // the light on the eye's side, so the face is lit straight on.
    const float frame[12] = {1, 0, 0, 0, 1, 0, 0, 0, -1, 0, 0, 0};
    std::copy(frame, frame + 12, light.transform);
    RdrAddLight(&light);
    RdrRenderFinal(&CatmanDrawSquare, nullptr, 0, 1, 1);
    EXPECT_EQ(RdrGetFinalResult(), kRdrFinalFinished);
    RdrImage* image = RdrGetImage();
    ASSERT_NE(image, nullptr);
    const auto pixel = [image](int32_t x, int32_t y) {
      // The image keeps its bottom row first and its pixels as blue, green, red, so the row is
      // counted from the end and the three bytes are turned round.
      const uint8_t* p = image->pixels + static_cast<size_t>(image->rows - 1 - y) * image->bytesPerRow + 3 * x;
      return std::vector<int>{p[2], p[1], p[0]};
    };
    // Lit straight on, the factor is 0.25 + 0.75 x 1 = 1 and the colour comes through unchanged:
    // 63.75 rounds to 64, 127.5 to 128, and 1 gives 255.
    EXPECT_EQ(pixel(3, 3), (std::vector<int>{64, 128, 255}));  // 0.25, 0.5 and 1 of 255
    // The square ends at 8, so this pixel keeps the black background.
    EXPECT_EQ(pixel(12, 12), (std::vector<int>{0, 0, 0}));
    RdrReleaseImage();
  }
  MemHandleRelease(gCatmanSquare);
  gCatmanSquare = 0;
  gCatmanDrawn = nullptr;
}

}  // namespace

namespace {

// A texture element as the interface has it: a kind and a name, and the texture it
// was last given.
struct FakeTextureElement {
  // Tells the functions below which element is theirs; they compare the pointer and do not look
  // inside.
  CObject* object = nullptr;
  int32_t kind = 0;
  std::string name;
  // Counts the textures handed over, so that a test can tell one from two even when the name is
  // the same.
  int32_t sets = 0;
};
FakeTextureElement gFakeTexture;
// A table of plain functions without a context, which is why the element they serve is a global.
const TextureElementOps kFakeTextureOps{
    [](CObject* element, int32_t* kind, char* name) -> int32_t {
      if (element != gFakeTexture.object) return 0;
      *kind = gFakeTexture.kind;
      // Bounded by the size of the caller's buffer: a longer name is cut and still ends in a zero.
      std::snprintf(name, kTextureNameSize, "%s", gFakeTexture.name.c_str());
      return 1;
    },
    [](CObject* element, const char* name, int32_t kind) {
      if (element != gFakeTexture.object) return;
      gFakeTexture.name = name;
      gFakeTexture.kind = kind;
      ++gFakeTexture.sets;
    },
};

}  // namespace

// The global settings' list takes a replacement in place of its current item only
// when asked; the item replaced goes.
TEST_F(CatalogManagerTest, TheCurrentGlobalIsReplacedInItsPlace) {
  Install(Shipped(), "ztxshade.x32");
  ASSERT_EQ(Start(), 0);
  RenderCatalog* library = GetCatalogManager()->builtin;
  ASSERT_NE(library, nullptr);
  ASSERT_NE(library->globals, nullptr);
  RenderEntry* first = CloneAsRenderEntry(*GetDefaultShader());
  ASSERT_NE(first, nullptr);
  first->SetName("First");
  library->AddGlobal(first);
  // Set by hand, because the replacement works on the current item.
  library->globals->SetCurrent(first);
  RenderEntry* second = CloneAsRenderEntry(*GetDefaultShader());
  ASSERT_NE(second, nullptr);
  second->SetName("Second");
  // Without the flag the call returns 0 and takes nothing, so the second entry is still the test's
  // own and can be offered again below.
  EXPECT_EQ(library->ReplaceCurrentGlobal(second, 0), 0);
  EXPECT_EQ(Names(library->globals), std::vector<std::string>{"First"});
  EXPECT_EQ(library->ReplaceCurrentGlobal(second, 1), 1);
  EXPECT_EQ(Names(library->globals), std::vector<std::string>{"Second"});
  // The replacement is also the new current item, which the clone below depends on.
  EXPECT_EQ(library->globals->GetCurrent(1), second);
  RenderEntry* copy = Keep(library->CloneCurrentGlobalEntry());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(NameOf(copy), "Second");
  EXPECT_NE(copy, second);
  // Without a current item nothing is taken.
  library->globals->SetCurrent(nullptr);
  // Kept for TearDown, since the list is going to refuse it.
  RenderEntry* third = Keep(CloneAsRenderEntry(*GetDefaultShader()));
  EXPECT_EQ(library->ReplaceCurrentGlobal(third, 1), 0);
  EXPECT_EQ(library->CloneCurrentGlobalEntry(), nullptr);
}

// A texture edit opened on an element makes its texture current; closed with apply,
// the element takes the texture chosen meanwhile, once; closed without, nothing.
TEST_F(CatalogManagerTest, ATextureEditGivesTheElementTheTextureChosen) {
  Install(Shipped(), "ztxshade.x32");
  ASSERT_EQ(Start(), 0);
  RenderCatalog* library = GetCatalogManager()->builtin;
  ASSERT_NE(library, nullptr);
  // The table is global; the one in place before is remembered and put back at the end.
  const TextureElementOps* before = SetTextureElementOps(&kFakeTextureOps);
  // Any object will do as the element, as only its address is compared. The name Wood is what
  // opening the edit has to find.
  gFakeTexture = FakeTextureElement{Keep(NewRenderEntry(kTagRenderEntry)), kCatalogKindRenderer, "Wood", 0};
  ASSERT_EQ(library->AddTextureName("Wood"), 1);
  ASSERT_EQ(library->AddTextureName("Brick"), 1);
  // The name added last is the current one, so the change to Wood below must come from opening the
  // edit.
  EXPECT_EQ(library->GetCurrentTextureName(), "Brick");
  CatalogBeginEditTexture(gFakeTexture.object, kCatalogKindRenderer);
  EXPECT_TRUE(CatalogEditingTexture());
  EXPECT_EQ(library->GetCurrentTextureName(), "Wood");
  // Stands for the choice made while the edit is open; nothing reaches the element until the edit
  // is closed.
  library->textures->SetCurrent(library->textures->FindByName("Brick"));
  EXPECT_EQ(CatalogEndEditTexture(1), 0);
  EXPECT_FALSE(CatalogEditingTexture());
  EXPECT_EQ(gFakeTexture.name, "Brick");
  EXPECT_EQ(gFakeTexture.sets, 1);
  // A closed edit changes nothing, nor does one closed without apply.
  EXPECT_EQ(CatalogEndEditTexture(1), 0);
  CatalogBeginEditTexture(gFakeTexture.object, kCatalogKindRenderer);
  library->textures->SetCurrent(library->textures->FindByName("Wood"));
  CatalogEndEditTexture(0);
  // Wood was chosen in the meantime, but closing without apply drops the choice: the count and the
  // name are those of the first edit.
  EXPECT_EQ(gFakeTexture.sets, 1);
  EXPECT_EQ(gFakeTexture.name, "Brick");
  SetTextureElementOps(before);
  // Drops the pointer to the entry, which TearDown is about to delete.
  gFakeTexture = FakeTextureElement{};
}
