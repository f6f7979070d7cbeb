// The table of script operations that link templates call through.

#include "script/TemplateScripts.h"

#include "core/LnkTmplt.h"
#include "script/Compiler.h"
#include "script/Intrprt.h"
#include "script/ScriptFile.h"

namespace {

// The entries must stay in the member order of TemplateScriptOps, because they are filled in by
// position.
const TemplateScriptOps kOps = {
    IntrprtSpaceNew,  IntrprtSpaceFree, IntrprtSpaceSelect, IntrprtSpaceFence, IntrprtSpaceForget, IntrprtFindWord,
    IntrprtHideWord,  RunScriptText,    IntrprtRunWord,     ScriptFilePath,    EditScriptFile,
};

}  // namespace

void InstallTemplateScriptOps() { SetTemplateScriptOps(&kOps); }

// Clears the slot only while it still holds this table, so a table set since by other code stays
// in place.
void RemoveTemplateScriptOps() {
  if (GetTemplateScriptOps() == &kOps) SetTemplateScriptOps(nullptr);
}
