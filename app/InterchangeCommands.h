#pragma once
// The File menu's imports and exports of EPS and illustration documents, metafiles
// and track text: each asks for a file, runs the reader or writer on the document's
// model and shows the result.

#include <cstdint>

#include "platform/win/WinDefs.h"

class EDocumnt;

// Command numbers of the Import and Export submenus.
inline constexpr int32_t kCmdImportMetafile = 23;
inline constexpr int32_t kCmdImportEps = 24;
inline constexpr int32_t kCmdImportTracks = 25;
inline constexpr int32_t kCmdExportTracks = 37;

// Commands of the format plug-ins: picture readers (the picture becomes the texture
// of the current material), scene readers, picture writers (the rendered picture)
// and scene writers, each plus the format's number in its list.
inline constexpr int32_t kCmdImportPicture = 2000;
inline constexpr int32_t kCmdImportScene = 2300;
inline constexpr int32_t kCmdExportPicture = 2600;
inline constexpr int32_t kCmdExportScene = 2900;

// Runs the command when it is one of these; false for any other.
bool RunInterchangeCommand(EDocumnt* document, int32_t command);

// Appends an entry per format plug-in to the File menu's Import and Export submenus.
void AppendFormatMenuEntries(HMENU importMenu, HMENU exportMenu);
// Enables the format plug-ins' entries of one submenu (0 import, 1 export).
void EnableFormatMenuEntries(int32_t submenu);

// The picture read through a picture reader becomes a texture map named after the
// file and the texture of the current material. 0, or the reader's failure code.
uint32_t ImportPictureAsTexture(const char* path, int32_t reader);
