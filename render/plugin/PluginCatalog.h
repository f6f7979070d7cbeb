#pragma once
// The application's one plug-in session: opened at start-up over the program's and
// the shared plug-in folder, closed at exit (which writes the registry cache
// "ztx.mch" in the program's plug-in folder).

#include <cstdint>
#include <string>
#include <vector>

struct RuvSession;

// 0, or -1 when the session cannot be opened, started, given the built-in library,
// the program's folder scanned, the shared folder found or the cycle finished.
int32_t BuildPluginCatalog();
void FreePluginCatalog();
// The open session, or null.
RuvSession* PluginSession();
// Plug-ins refused while the catalog was built ("path: reason").
const std::vector<std::string>& PluginRefusals();
