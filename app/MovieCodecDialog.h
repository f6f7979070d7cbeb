#pragma once
// The compression options of a new movie: the dialog "DLGAVI" offers the movie
// writer's two compressors, the pictures' own rows and Microsoft Video 1.

#include <cstdint>

#include "interchange/AviWriter.h"

// The dialog's list of compressors.
inline constexpr int32_t kMovieCodecList = 1001;

// Shows the dialog owned by the main frame with `codec` chosen: 1 with the user's
// choice in `codec`, 0 when cancelled or when the dialog cannot open.
int32_t ChooseMovieCodec(AviCodec* codec);
