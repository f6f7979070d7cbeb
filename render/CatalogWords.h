#pragma once
// The script words of the catalog folder ("SelectMaterialCatalog",
// "CatalogDirIsWritable"), the final render's attributes, the material preview and
// renderer instances, and the catalogs' part of the program's start and end.

#include <cstdint>

// Binds the words' natives (before the interpreter starts).
void InstallCatalogWords();
void RemoveCatalogWords();
// After the plug-in catalog and the user-interface description: the shading lists
// of the plug-in session and the catalog manager. 0, or -1 (the program runs on
// without catalogs; the reason is on standard error).
int32_t StartProgramCatalogs();
void StopProgramCatalogs();
