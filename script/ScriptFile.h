#pragma once
// Script files of the templates and the external editor. A template's script lives
// in the script folder as the first 8 characters of its interpreter name and ".YES";
// the user edits it with the program named by the profile value "EditorCmd", where
// the first "$" stands for the file's path. Without that value the editor is the
// user's own: $VISUAL, else $EDITOR, else the desktop's opener (xdg-open).
//
// The editor is started directly with an argument vector, never through a shell: the
// command is split into arguments first (blanks separate them, double quotes group
// them) and the path then put in place of the "$", so whatever a name holds stays
// inside one argument. Characters other than letters, digits and '_' in a name
// become '_' in the file name, so a name never leads out of the script folder.

#include <cstdint>
#include <string>
#include <vector>

inline constexpr const char* kScriptFileExtension = ".YES";
inline constexpr int32_t kScriptFileNameChars = 8;
// Resource string: the profile section of the editor command.
inline constexpr int32_t kEditorSectionStringId = 35;
inline constexpr const char* kEditorCmdKey = "EditorCmd";
// The opener of the desktop, the last choice of editor.
inline constexpr const char* kDesktopOpener = "xdg-open";

// The script file of an interpreter name: the existing file when one matches without
// regard to case, else the path it would have. Answers the length copied into
// (path, size), 0 and "" when it does not fit.
int32_t ScriptFilePath(const char* name, char* path, int32_t size);
std::string ScriptFilePathOf(const char* name);

// The arguments of an editor command for a path (the rules above). False when the
// command names no program.
bool BuildEditorArguments(const char* command, const char* path, std::vector<std::string>& arguments);

// The editor command used when the profile names none (the rules above).
std::string DefaultEditorCommand();
// The editor command in use: the profile's "EditorCmd", else the default.
std::string EditorCommand();

// Starts the editor on the script file of the name; true when it was started.
bool EditScriptFile(const char* name);
// The process id of the editor last started (0 when none), for the caller that
// wants to wait for it. Finished editors are reaped at the next start.
int32_t LastEditorProcess();
// Start-up: the module's settings afresh (no editor last started); editors still
// running from before stay to be reaped.
void ResetScriptFileSettings();
