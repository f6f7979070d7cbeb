#pragma once
// The format plug-ins of the catalog: scene and picture readers and writers that the
// format services class reports, each list sorted by name at start-up; and the
// imports and exports through them, chosen by their number in a list.

#include <cstdint>
#include <string>

#include "platform/korvath/Memory.h"
#include "render/plugin/RuvAbi.h"

struct RuvSession;

enum class VextFormatList : int32_t { kSceneReaders = 0, kSceneWriters = 1, kImageReaders = 2, kImageWriters = 3 };

// Fills the four lists from the session's format services. 0; -1 when a lookup fails
// for another reason than "none". Without the format services the lists stay empty
// and the answer is 1 (the program runs on without format plug-ins).
int32_t BuildVextFormatLists(RuvSession* session);
void FreeVextFormatLists();

int32_t VextFormatCount(VextFormatList list);
// The entry's name, and the pattern list of its file kind ("*.ppm"); "" when none.
std::string VextFormatName(VextFormatList list, int32_t index);
std::string VextFormatPatterns(VextFormatList list, int32_t index);

// A picture read through image reader `reader` into a bitmap (40-byte header, rows
// bottom-up); the caller owns *picture. 0 or the failure code.
RuvResult VextImportFile(const char* path, int32_t reader, MemHandle* picture);
// Every image reader that recognises the file is tried, likely ones first, then those
// that say perhaps, then the rest; 0x800412C3 when no reader was tried.
RuvResult VextImportAnyImage(const char* path, MemHandle* picture);
// A scene read through scene reader `reader` into the current model (the host's sink).
RuvResult VextImportScene(const char* path, int32_t reader, int32_t defaultOptions);
// The current rendered picture, a given bitmap, or the current model written through
// a writer of the list.
RuvResult VextExportImage(const char* path, int32_t writer, void* options);
RuvResult VextExportDib(const char* path, int32_t writer, void* options, MemHandle picture);
RuvResult VextExportScene(const char* path, int32_t writer, void* options);
// The image writer whose class id is `classId`; 0 when none.
int32_t FindVextExporter(const RuvGuid& classId);
