#pragma once
// Texture maps of the common library: image files in the texture-map folder, known by
// their map name (the file's name without its extension, letters compared without
// case), plus maps registered from memory (PicHandleToMap). Binding a map gives a
// small id the renderer asks for the file or the picture.
//
// The folder is the catalog folder of the script folder (resource string 120, else
// "Catalog") unless a network job points it at its own folder with
// SetNetrendMMapDirectory.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/korvath/Memory.h"

// A job's folder (the job's ".tex" files), or null (or "") for the default folder again.
void SetNetrendMMapDirectory(const char* folder);
int32_t GetMMapDirectory(char* buffer, int32_t size);  // the length copied, "/" ended
std::string MMapDirectory();

// Reads the folder's list of maps again (bindings stay); answers how many it found.
int32_t InitMMaps();
// Forgets the list, the bindings and the maps registered from memory.
void QuitMMaps();

// The file name of a map (`reserved` 0) into `out` (256 bytes): the folder's file whose
// base name (or whole name) is the map name; when there is none, the name with ".tex"
// added (an empty name, or one that would lead out of the folder, gives ""; see
// NameInsideFolder). Answers the length.
int32_t FileNameFromMapName(int32_t reserved, const char* mapName, char* out);
// The file names of several map names (empty names dropped, no duplicates without
// regard to case).
std::vector<std::string> GetTextureFileNamesFromUINames(const std::vector<std::string>& names);

// Registers a picture (a packed device-independent bitmap in a handle; the library
// takes it over) as the map `name`, replacing a map of that name. 0 or non-zero.
int32_t PicHandleToMap(MemHandle dib, const char* name);
// Binds the named map: its id (>= 1; the same name gives the same id), 0 for an empty
// name or one that would lead out of the folder. A map whose file does not exist yet is bound all the same and found once it
// does.
int32_t BindTextureMap(const char* name);
// What a bound map is: its name, its file's full path ("" for a map from memory) and
// its picture handle (0 for a file). Answers 1, or 0 for an unknown id.
int32_t GetTextureMapInfo(int32_t map, std::string* name, std::string* path, MemHandle* dib);

// Whether a compressed picture of these sides can be read from a file of this many
// bytes before anything is allocated: no side above 8192 (the largest surface), and
// a file long enough to hold it (deflate packs at most 1032 bytes into one, and every
// row holds a filter byte and at least a bit a pixel). A damaged or hostile header
// is refused at once instead of costing gigabytes or a long read.
bool PictureFitsItsFile(uint64_t width, uint64_t height, uint64_t fileBytes);
