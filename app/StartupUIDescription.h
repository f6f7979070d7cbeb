#pragma once
// Loading the user-interface description at start-up, in one place so that the
// description module plugs in here.

// Loads the description of the path (the script folder's "default.ui"), or of the
// turnkey resource when the program runs the turnkey interface. Answers true when a
// template root is published afterwards.
bool LoadStartupUIDescription(const char* path);
