#pragma once
// Loading the user-interface description at start-up, in one place so that the
// description module plugs in here.
#include <cstdint>
#include <string>

// Loads the description of the path (the script folder's "default.ui"), or of the
// turnkey resource when the program runs the turnkey interface. Answers true when a
// template root is published afterwards. A template whose script does not compile
// is reported by name, file, line and the script error's text.
bool LoadStartupUIDescription(const char* path);

// The report of a template's script that did not compile: the template's name, the
// script file's name, the error's text and, from the interpreter's message of
// `messageSize` bytes (the token, "line\r" and the source line, NUL-separated,
// while compiling), the line number, the token and the line itself.
std::string DescribeScriptFailure(const char* templateName, const char* path, const char* errorText,
                                  const char* message, int32_t messageSize);

// Makes every template script that fails to compile report itself that way.
void InstallScriptFailureReport();
