#pragma once
// The program's profile: an INI-style text file ("[Section]" lines, "key=value"
// lines, ';' comments) in the user's configuration folder. Sections and keys are
// compared without regard to ASCII case; values are kept as written, blanks around
// them and one pair of surrounding quotes removed. Writing rewrites the file whole,
// keeping its other lines and comments: under a lock on "<file>.lock" (so programs
// writing at once keep each other's keys), through a temporary file beside the file
// that is flushed and renamed over it, and through symbolic links (the link stays, its
// target is rewritten). A profile that exists but cannot be read is never rewritten,
// and texts holding line breaks are refused, so a value cannot add lines of its own.
//
// Tests point the profile elsewhere with SetIniFileName or ZENTORA_CONFIG_DIR (see
// Folders.h), never at the user's own.

#include <cstdint>
#include <string>

// The profile file: SetIniFileName, else "zentora.ini" in ConfigDirectory().
void SetIniFileName(const char* path);  // null forgets
std::string IniFileName();
int32_t GetIniFileName(char* buffer, int32_t size);  // the length copied

// The value of section/key, or the default (null: "") when the profile, the section or
// the key is missing; copied into (buffer, size), cut to size-1 bytes. Answers the
// length copied.
int32_t AppGetProfileString(const char* section, const char* key, const char* defaultValue, char* buffer,
                            int32_t size);
// Sets section/key to value, adding the section and key as needed. A null value
// removes the key; a null or empty key removes the whole section. Answers 0, or
// non-zero when the file cannot be read or written or a text is refused (a line break
// anywhere, ']' in the section, '=' in the key, a key starting with ';', '#' or '[').
int32_t AppWriteProfileString(const char* section, const char* key, const char* value);

// The same on any INI file.
int32_t GetProfileStringFrom(const char* file, const char* section, const char* key, const char* defaultValue,
                             char* buffer, int32_t size);
int32_t WriteProfileStringTo(const char* file, const char* section, const char* key, const char* value);
