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
// The class id of entry `index` of a list. 0, or the entry's failure code.
RuvResult VextFormatClassId(VextFormatList list, int32_t index, RuvGuid* classId);
// The image writer whose class id is `classId`; 0 when none.
int32_t FindVextExporter(const RuvGuid& classId);

// Whether image writer `writer` can write with the options: a picture form is agreed
// through the host's probe command into a scratch file that is removed again. 0 when
// it can, 1 when its write refuses; an earlier failure answers its own code.
RuvResult ProbeVextExport(int32_t writer, void* options);
// The writer's options as its own dialog asks them of the user (owner: the main
// window); kRuvCancelled when the user cancelled. *options may be null (a writer
// without options); the caller releases it with ReleaseVextOptions.
RuvResult VextAskExportOptions(int32_t writer, void** options);
void ReleaseVextOptions(void* options);
// Options objects by a 32-bit number, for scripts and the render settings: 0 for
// none; a number stays valid until it is forgotten.
uint32_t KeepVextOptions(void* options);
void* VextOptionsOf(uint32_t number);
void ForgetVextOptions(uint32_t number);

// The folder of the last import or export file dialog ("/" ended), kept in the
// profile under "CurrentPath"; "" before the first.
std::string VextCurrentFolder();
// Keeps the folder of a chosen file as the current one.
void RememberVextFolder(const char* chosenPath);
