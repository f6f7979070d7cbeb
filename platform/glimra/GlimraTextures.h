#pragma once
// The renderer's textures: the pictures of the texture-map folder, listed for the
// catalog's texture list, and new ones the user picks with the program's open-file
// dialog, copied into that folder so that materials and documents find them by name.

#include <cstdint>

#include "platform/glimra/RendererEntryTable.h"

namespace glimra {

void SetFileOps(const RendererFileOps* ops);
// The map name of picture number `index` of the folder, "" after the last (256 bytes).
int32_t TextureNameAt(int32_t index, char* buffer);
// Asks for a picture file and writes its map name, "" when the user gave none. A file
// that is no picture, or that cannot be kept in the folder, posts the plug-in error
// 0x80040002 and writes "".
int32_t NewTexture(char* buffer);

}  // namespace glimra
