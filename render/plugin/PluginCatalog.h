#pragma once
// The application's one plug-in session: opened at start-up over the program's and
// the shared plug-in folder, closed at exit (which writes the registry cache
// "ztx.mch" in the program's plug-in folder).

#include <cstdint>
#include <string>
#include <vector>

struct RuvSession;

// The file of the format services plug-in the program ships.
inline constexpr const char* kFormatServicesFileName = "ztxformats.x32";
// Caption of the boxes that stop the start.
inline constexpr int32_t kStartupCaptionString = 33;

// 0, or -1 when the session cannot be opened, started, given the built-in library,
// the program's folder scanned, the shared folder found or the cycle finished, or
// when the format services plug-in is missing or fails (the program cannot start
// without it). A refusal is shown to the user with its reason.
int32_t BuildPluginCatalog();
void FreePluginCatalog();
// The open session, or null.
RuvSession* PluginSession();
// Plug-ins refused while the catalog was built ("path: reason").
const std::vector<std::string>& PluginRefusals();

// A plug-in's failure code as an error of the application's queue: the session's own
// codes in class 20 by their number, a stream failure and an unrecognised file in
// class 18, an import that failed for good in class 17, anything else as (20, 1).
void ReportRuvError(uint32_t code);
