#pragma once
// The program's help: the user guide, a page the program ships in its data folder
// ("Guide.html"), opened with the desktop's opener (xdg-open), started directly
// without a shell. Help > Contents, the topic items and F1 open it.

#include <cstdint>
#include <string>

inline constexpr const char* kHelpGuideFile = "Guide.html";
inline constexpr const char* kHelpOpener = "xdg-open";

// The guide's full path; empty when the data folder has none.
std::string HelpGuidePath();
// Opens the guide; 1 when the opener was started, else 0 after the user was told why.
int32_t ShowHelp();
