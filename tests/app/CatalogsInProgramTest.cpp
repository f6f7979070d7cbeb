// The render catalogs in the started program: the shipped shading plug-ins become
// the library catalog's lists, and the catalog folder words answer from a script.
#include <string>
#include <vector>

#include "platform/win/CommonDialogs.h"
#include "render/CatalogManager.h"
#include "script/Intrprt.h"
#include "tests/app/ScriptBodyRun.h"
#include "tests/app/ScriptedProgramTest.h"

namespace {

using CatalogsInProgramTest = ScriptedProgramTest;

std::string CatalogsItemName(const CNamedList* list, int32_t index) {
  auto* item = list != nullptr ? static_cast<DDNode*>(PtrListItemAt(list, index)) : nullptr;
  const char* text = item != nullptr ? item->GetNameText() : nullptr;
  return text != nullptr ? text : "";
}

TEST_F(CatalogsInProgramTest, ShippedShadersAreInTheLibraryCatalog) {
  const std::string folder = (root / "chosen").string();
  std::filesystem::create_directories(folder);
  EXPECT_EQ(Run("",
                [&](Applicat* app) {
                  Settle(app);
                  CCatalog* manager = GetCatalogManager();
                  EXPECT_NE(manager, nullptr);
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
                  EXPECT_EQ(RunScriptBody("SelectMaterialCatalog();", 3).error, 0);
                  EXPECT_EQ(EffectiveCatalogFolder(), folder + "/");
                  EXPECT_EQ(RunScriptBody("Print(CatalogDirIsWritable());", 3).printed, "1\r\n");
                  std::filesystem::remove_all(folder);
                  EXPECT_EQ(RunScriptBody("Print(CatalogDirIsWritable());", 3).printed, "0\r\n");
                  return 0;
                }),
            0);
}

}  // namespace
