#include "app/StartupUIDescription.h"

#include <string>

#include "app/StartupLog.h"
#include "app/UIDescription.h"
#include "core/GlobVars.h"
#include "core/LnkTmplt.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Folders.h"

bool LoadStartupUIDescription(const char* path) {
  // Without the turnkey interface the file must exist; a missing description
  // leaves error 19 {2, 10, 10} and start-up builds an empty root.
  std::string resolved;
  if (!IsTurnkeyUI() && (path == nullptr || !ResolvePathNoCase(path, resolved) || !IsFile(resolved))) {
    ErrRecord record;
    record.severity = 2;
    record.code = 10;
    record.subcode = 10;
    ErrSet(kErrStreamFormat, &record);
    NoteStartupStep("user-interface description: missing");
    return false;
  }
  LoadUIDescription(IsTurnkeyUI() ? path : resolved.c_str());
  NoteStartupStep(GetTemplate() != nullptr ? "user-interface description" : "user-interface description: refused");
  return GetTemplate() != nullptr;
}
