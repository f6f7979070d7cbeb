#pragma once
// The interface languages of the program: the language file read at start-up and
// the choice of the current language. The names themselves, their texts per
// language and the stream forms are kept by core/LanguageName.

#include <cstdint>

inline constexpr const char kLanguageFileName[] = "Language.txt";
// The string that names the folder of the language file.
inline constexpr int32_t kLanguageFolderString = 121;

// Reads "Language.txt": the first line a count (at least 1), then one name per
// line, the first the source language. The folder: one level up from the resource
// library's folder, then down into the folder named by string 121. A missing file
// leaves one language without a name. File errors are not kept.
void ReadLanguageFile();
// The same from a given file (tests); answers true when it was read.
bool ReadLanguageFileAt(const char* path);

// Makes the first language of exactly that name current; an unknown name or null
// changes nothing.
void SetCurLanguageByName(const char* name);
// Copies the current language's name (empty when it has none) into a buffer of
// `size` bytes; answers the length + 1.
int32_t GetCurLanguageName(char* buffer, int32_t size);
bool IsCurLanguageNotFirst();

// The language choice (resource dialog 1099): every language in its combo box 1001,
// the current one chosen; OK or closing the dialog makes the chosen one current,
// Cancel keeps it. Answers the chosen index, -1 when cancelled.
inline constexpr int32_t kLanguageDialogId = 1099;
int32_t ShowLanguageDialog();
