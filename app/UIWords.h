#pragma once
// The script words the interface description's own scripts need before the whole
// set of interface words exists: "DoCommand" hands a command number to the chain of
// command, as a menu choice would; "EnableMenu" and "CheckMenuItem" set the state
// of a menu template's entry while the UpdateMenu word runs.

// Registers the words (the interpreter's user-interface registrar runs it).
void RegisterUIDescriptionWords();
// Puts RegisterUIDescriptionWords in the user-interface registrar slot; call before
// StartInterpreter.
void InstallUIDescriptionWords();
