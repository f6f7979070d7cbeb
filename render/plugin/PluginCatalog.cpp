/*
 * Builds the program's plug-in session, holds it until it is freed, and turns plug-in failure
 * codes into queued errors. The build opens and starts a session, adds the built-in library, scans
 * two folders and finishes the cycle, going on only while the required steps return 0; the format
 * lists are then made from the finished session. The session is published last, so PluginSession
 * answers null until a build has succeeded.
 */
#include "render/plugin/PluginCatalog.h"

#include <cstdio>
#include <string>

#include "platform/korvath/Errors.h"
#include "platform/korvath/Folders.h"
#include "platform/korvath/Text.h"
#include "platform/win/Win.h"
#include "render/plugin/RuvFolders.h"
#include "render/plugin/RuvHostLibrary.h"
#include "render/plugin/RuvSession.h"
#include "render/plugin/VextFormats.h"

namespace {
RuvSession* gSession = nullptr;
// PluginRefusals returns a reference, so it needs a list that exists even while no session is
// open.
std::vector<std::string> gNoRefusals;

// The start stops here: the user is told why in words, in the box of the other
// start-up checks.
int32_t RefuseStart(const std::string& reason) {
  std::fprintf(stderr, "zentora: %s\n", reason.c_str());
  char caption[256] = {};
  UtlLoadString(kStartupCaptionString, caption, sizeof caption);
  MessageBox(0, reason.c_str(), caption, MB_OK | MB_ICONEXCLAMATION | MB_TASKMODAL);
  return -1;
}
}  // namespace

int32_t BuildPluginCatalog() {
  FreePluginCatalog();
  char folder[256] = {};
  GetVextDirectory(folder, sizeof folder - 1);
  AddTrailingSlash(folder, sizeof folder);
  const std::string cache = std::string(folder) + "ztx.mch";
  RuvSession* session = nullptr;
  if (RuvOpenSession(nullptr, cache.c_str(), &kHostApplicationClass, 0, &session) != 0) return -1;
  RuvResult r = RuvStartSession(session);
  if (r == 0)
    r = RuvAddBuiltInLibrary(session, HostGetClassObject, HostGetInterface, HostGetClassForm,
                             HostCanUnloadNow, HostGetClassInfo);
  if (r == 0) r = RuvScanFolder(session, folder, 3);
  char shared[255] = {};
  if (r == 0) r = RuvGetSharedFolder(session, shared, sizeof shared, 1);
  if (r == 0) RuvScanFolder(session, shared, 3);  // a bad shared folder does not stop the program
  if (r == 0) r = RuvFinishSession(session, 0, nullptr);
  // Printed before the result is checked, while the session that owns the list is still open.
  for (const std::string& refusal : session->refusals)
    std::fprintf(stderr, "zentora: plug-in refused: %s\n", refusal.c_str());
  if (r != 0) {
    RuvCloseSession(&session);
    return RefuseStart(std::string("The plug-in catalog cannot be built: ") + RuvResultText(r) + ".");
  }
  // The scene and picture formats come from the format services plug-in: without it
  // the program cannot start.
  if (BuildVextFormatLists(session) != 0) {
    RuvCloseSession(&session);
    return RefuseStart(std::string("The program cannot start: the format services plug-in (") +
                       kFormatServicesFileName + ") was not found or failed in the plug-in folder \"" + folder +
                       "\" or its subfolders.");
  }
  gSession = session;
  return 0;
}

void FreePluginCatalog() {
  // The lists were built from the session, so they are freed while it is still open.
  FreeVextFormatLists();
  RuvCloseSession(&gSession);
}

RuvSession* PluginSession() { return gSession; }

const std::vector<std::string>& PluginRefusals() {
  // The list belongs to the session: do not keep the reference past FreePluginCatalog.
  return gSession != nullptr ? gSession->refusals : gNoRefusals;
}

void ReportRuvError(uint32_t code) {
  // The low 16 bits become the error number: 0x80040005 is queued as (20, 2, 5). A code past the
  // range without its own branch, such as 0x8004002A, ends as (20, 2, 1).
  if (code >= 0x80040001u && code <= 0x80040017u) {
    ErrQSet(20, 2, static_cast<int32_t>(code & 0xFFFFu));
  } else if (code == 0x80040053u) {
    ErrQSet(18, 2, 5);
  } else if (code == 0x800412C3u) {
    ErrQSet(18, 2, 6);
  } else if (code == 0x80041400u) {
    ErrQSet(17, 2, 6);
  } else {
    ErrQSet(20, 2, 1);
  }
}
