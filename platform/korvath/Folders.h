#pragma once
// Folders of the program and the one helper that turns the Windows paths the program
// was written with ("TAVO\turnkey.ui", "C:\ZTX\default.ztx") into portable ones.
//
// The program's own data files are found without regard to letter case, one path
// component at a time, so "Tavo\Strings.TXT" finds data/tavo/strings.txt.
//
// Folder answers end with '/' unless they are empty. The C-style getters copy into
// (buffer, size), answer the length copied, and answer 0 with "" when the folder is
// unknown or the buffer too small.

#include <cstdint>
#include <string>
#include <string_view>

// Backslashes become '/', a drive letter ("C:") is dropped, doubled separators are
// merged. Nothing else changes (case and dots stay).
std::string PortablePath(std::string_view path);

// A name read from a file (a resource table, a document's texture names) as a path
// that stays inside the folder it is looked up in: the portable spelling, relative,
// without "." or empty components; "" when the name is empty, absolute (a drive letter
// or a leading separator) or has a ".." component. Every such name goes through here
// before it is joined to its folder.
std::string NameInsideFolder(std::string_view name);

// The portable path, with every component that does not exist as spelled replaced by
// the entry of its folder that matches it without regard to ASCII case. Answers true
// when the whole path exists; `out` then names it exactly. Otherwise `out` holds the
// portable path with as much of it resolved as exists.
bool ResolvePathNoCase(std::string_view path, std::string& out);

// ASCII letters compared and lowered without regard to case (names of files, profile
// keys, variables): one rule for the whole library.
bool EqualNoCase(std::string_view a, std::string_view b);
std::string LowerAscii(std::string_view text);

// Joins a folder and a name with exactly one '/' between them.
std::string JoinPath(std::string_view folder, std::string_view name);

// The program's data folder (the script folder: UI description, default document,
// preferences, texts, the resource library's files). Taken, in this order, from
// SetDataDirectory, the environment variable ZENTORA_DATA, a "data" folder beside or
// above the program, and the source tree's data folder of the build.
void SetDataDirectory(const char* folder);  // null forgets the setting
std::string DataDirectory();
// The data file `relative` (either spelling, any case) inside the data folder: its
// exact path, or "" when there is none.
std::string FindDataFile(std::string_view relative);
// The same for callers that work with buffers: answers 1 when found, else 0 and "".
int32_t FindDataFile(const char* relative, char* buffer, int32_t size);

// The script folder of the application: the data folder.
int32_t GetAppScriptDir(char* buffer, int32_t size);
// The folder of the program itself (where its plug-ins and renderer library lie).
void SetAppDirectory(const char* folder);  // tests; null forgets
std::string AppDirectory();
int32_t GetAppDirectory(char* buffer, int32_t size);
// The program's plug-in folder: SetVextDirectory, else ZENTORA_VEXT_DIR, else the
// program folder.
void SetVextDirectory(const char* folder);  // null forgets
int32_t GetVextDirectory(char* buffer, int32_t size);

// The user's configuration folder, where the profile and the trace file live:
// SetConfigDirectory, else ZENTORA_CONFIG_DIR, else $XDG_CONFIG_HOME/zentora, else
// $HOME/.config/zentora. Tests point it at a scratch folder. Created on demand by
// EnsureFolder.
void SetConfigDirectory(const char* folder);  // null forgets
std::string ConfigDirectory();

// Creates the folder and its parents; true when it exists afterwards.
bool EnsureFolder(std::string_view folder);
// True when the path names an existing folder / an existing regular file.
bool IsFolder(std::string_view path);
bool IsFile(std::string_view path);

// Windows made the program's drive current again after a command; paths here have no
// drives, so there is nothing to do.
void UtlResumeDrive();

// Copies `text` into (buffer, size) with a terminating zero; answers the length, or 0
// (and "" when size > 0) when it does not fit.
int32_t CopyOut(std::string_view text, char* buffer, int32_t size);
