#include "app/ProgramModules.h"

#include "app/ModuleSeams.h"
#include "render/plugin/PluginCatalog.h"

namespace {

ModuleSeams MakeProgramModules() {
  ModuleSeams seams{};
  // ---- Plug-ins: the plug-in session and its registry (start-up step 10, shut-down 9).
  seams.buildPluginCatalog = BuildPluginCatalog;
  seams.freePluginCatalog = FreePluginCatalog;
  // ---- end of plug-ins
  return seams;
}

}  // namespace

void InstallProgramModules() {
  static const ModuleSeams seams = MakeProgramModules();
  SetModuleSeams(&seams);
}
