// The save-file dialog that the common library's streams ask for (PutStreamFile):
// the program's own file dialog, with the caller's patterns.
#pragma once

#include <cstdint>

// Installs the dialog as the streams' save-file hook.
void InstallStreamFileDialog();
// The hook itself: 0 with the stream's folder and name set to the chosen file, 1 when
// the user cancelled or the stream cannot take the name.
int32_t AskStreamSaveFile(int32_t stream, int32_t kind, const char* filter, void* context);
