// The started program's plug-in catalog: its entries in the program's table, a
// session over the program's plug-in folder, the cache written at exit.
#include <fstream>

#include "app/ModuleSeams.h"
#include "program/ProgramModules.h"
#include "platform/korvath/Folders.h"
#include "platform/win/WinTest.h"
#include "render/plugin/PluginCatalog.h"
#include "render/plugin/RuvFolders.h"
#include "tests/plugin/PluginTestSupport.h"

namespace {

using namespace plugintest;

std::string FormatsVext() { return std::string(GLIMRA_DIR) + "/plugins/" + kFormatServicesFileName; }

class PluginCatalogTest : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    SetVextDirectory(folder.c_str());
    SetRuvSharedFolder((root / "shared").c_str());
  }
  // Freeing the catalog writes the cache, so it comes first, while the folder settings still point
  // into the scratch folder. The seams are reset because one test installs the program's table.
  void TearDown() override {
    FreePluginCatalog();
    SetModuleSeams(nullptr);
    SetVextDirectory(nullptr);
    SetRuvSharedFolder(nullptr);
    ScratchTest::TearDown();
  }
};

TEST_F(PluginCatalogTest, ProgramTableFillsThePluginEntries) {
  InstallProgramModules();
  EXPECT_EQ(Seams().buildPluginCatalog, &BuildPluginCatalog);
  EXPECT_EQ(Seams().freePluginCatalog, &FreePluginCatalog);
}

TEST_F(PluginCatalogTest, CatalogLoadsThePluginFoldersAndWritesTheCacheAtExit) {
  Install(CALC_VEXT, "ztxcalc.x32");
  Install(NOINFO_VEXT, "noinfo.x32");
  Install(FormatsVext().c_str(), kFormatServicesFileName);
  // One refused plug-in does not fail the build: noinfo.x32 only ends up in the list of refusals.
  ASSERT_EQ(BuildPluginCatalog(), 0);
  ASSERT_NE(PluginSession(), nullptr);
  // Building the catalog creates the shared folder; SetUp only names it.
  EXPECT_TRUE(std::filesystem::is_directory(root / "shared"));
  ASSERT_EQ(PluginRefusals().size(), 1u);
  EXPECT_NE(PluginRefusals()[0].find("noinfo.x32"), std::string::npos);
  const RuvGuid adderClass = AdderClass(kCalcId);
  void* adder = nullptr;
  ASSERT_EQ(RuvCreateInstance(PluginSession(), &adderClass, &kIAdder, &adder), 0u);
  EXPECT_EQ(Ops(adder)->Add(adder, 6, 7), 13);
  // The object's code lies in the plug-in's library, so it must be released before the catalog is
  // freed and the library unloaded.
  Ops(adder)->Release(adder);
  FreePluginCatalog();
  EXPECT_EQ(PluginSession(), nullptr);
  EXPECT_TRUE(std::filesystem::exists(folder + "ztx.mch"));
}

// The program cannot start without its format services: the catalog refuses and
// the user is told which plug-in is missing and where it was looked for.
TEST_F(PluginCatalogTest, NoFormatServicesStopsTheCatalogWithTheReason) {
  Install(CALC_VEXT, "ztxcalc.x32");
  // Empties the recorded message boxes, so the single one counted below comes from this build. The
  // reset at the end keeps it from later tests.
  WinReset();
  EXPECT_EQ(BuildPluginCatalog(), -1);
  EXPECT_EQ(PluginSession(), nullptr);
  ASSERT_EQ(WinTestMessageBoxes().size(), 1u);
  const std::string text = WinTestMessageBoxes()[0].text;
  EXPECT_NE(text.find(kFormatServicesFileName), std::string::npos) << text;
  EXPECT_NE(text.find(folder), std::string::npos) << text;
  WinReset();
}

TEST_F(PluginCatalogTest, MissingSharedFolderStopsTheCatalog) {
  std::ofstream(root / "blocked") << "a file where a folder should be";
  // The parent of the wanted folder is a regular file, so the folder can neither exist nor be
  // created.
  SetRuvSharedFolder((root / "blocked/Vexts").c_str());
  EXPECT_EQ(BuildPluginCatalog(), -1);
  EXPECT_EQ(PluginSession(), nullptr);
}

}  // namespace
