#pragma once
// The File menu's imports and exports of EPS and illustration documents, metafiles
// and track text: each asks for a file, runs the reader or writer on the document's
// model and shows the result.

#include <cstdint>

class EDocumnt;

// Command numbers of the Import and Export submenus.
inline constexpr int32_t kCmdImportMetafile = 23;
inline constexpr int32_t kCmdImportEps = 24;
inline constexpr int32_t kCmdImportTracks = 25;
inline constexpr int32_t kCmdExportTracks = 37;

// Runs the command when it is one of these; false for any other.
bool RunInterchangeCommand(EDocumnt* document, int32_t command);
