#pragma once
// User-interface descriptions: the whole interface as one link stream of templates
// whose root is an application header. LoadUIDescription replaces the program's
// template root with a description read from a file (or, in turnkey mode, from the
// resource "turnui" of type "PTRN"); a description that cannot be read, whose root is
// no application header, or that lists more languages than the program knows leaves
// the old root in place with an error pending.

#include <cstdint>
#include <string>

#include "core/TypeTag.h"

class CObject;
class Link;

inline constexpr const char* kUIDescriptionFile = "default.ui";
inline constexpr const char* kTurnkeyResourceName = "turnui";
inline constexpr const char* kTurnkeyDescriptionFile = "TAVO\\turnkey.ui";
inline constexpr const char* kTurnkeyResourceType = "PTRN";
// Status text shown when a description is installed.
inline constexpr int32_t kUILoadedStatusStringId = 517;
// Class 19 code of a description file that cannot be opened.
inline constexpr int32_t kUIErrNoFile = 10;

// Installs the template classes in the element factory (keeping the factory that
// was there for every other tag) and the script passes' needs. Idempotent.
void StartUITemplates();
void StopUITemplates();
// A new, not yet initialised template of a template tag, null for any other tag.
CObject* UITemplateFactory(TypeTag tag);

void LoadUIDescription(const char* path);
// Writes the template root to the path, or to "default.ui" in the script folder
// without one; needs a main frame (the desktop) and a template root, else writes
// nothing and answers 0. Non-zero with an error pending when the file could not be
// written; the old file then stays as it was.
int32_t SaveUIDescription(const char* path);
// Where the turnkey description is written: "TAVO\turnkey.ui" in the script folder,
// that is the resource library's folder.
std::string TurnkeyDescriptionPath();
// One template alone (no parent, no siblings) as a link stream with names in every
// language, or in the current one for the turnkey interface. 0, or non-zero with an
// error pending.
int32_t WriteTemplateFile(Link* tmplt, const char* path);
// Reads a template tree from a file into the active link (its ReadTree): the new
// subtree, opened when it is a window or an item, or null with an error pending.
Link* ReadTemplateFile(const char* path);

// Reads a description from bytes into a new tree without installing it: the root,
// or null with an error pending (what LoadUIDescription checks, without the file).
CObject* ReadUIDescriptionBytes(const uint8_t* bytes, int32_t length, const char* name);
// Writes a template tree as a description; the file is replaced only when it was
// written completely. 0, or non-zero with an error pending.
int32_t WriteUIDescription(CObject* root, const char* path);

// Forgets the module state of every template class (start of a test).
void ResetUITemplateState();
