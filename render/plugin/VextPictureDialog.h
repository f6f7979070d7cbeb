#pragma once
// The picture-loading dialog: the open-file dialog over the image readers' file
// types, then the picture read by the reader whose type was chosen, or by whichever
// reader recognises the file.

#include <cstdint>

#include "platform/korvath/Memory.h"
#include "render/plugin/RuvAbi.h"

// `name` (256 bytes) holds the first name the dialog shows and receives the chosen
// file's base name. With `sizeLimit` set the picture may be at most 2047 pixels on a
// side. 0 with the picture in *picture (the caller owns it), 0 and no picture when
// the user cancelled, else the failure code.
RuvResult VextImportImageDialog(char* name, MemHandle* picture, int32_t sizeLimit);
