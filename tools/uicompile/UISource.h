#pragma once
// The readable source of user-interface descriptions. One application file holds
// the languages, the application header with its menus and script, and includes one
// file per window template (its items and script inline). Compiling builds the
// templates with the program's own classes and writes the description and the
// templates' script files; dumping reads any description (and the script files
// beside it) and writes the source back in its normal form.
//
//   languages "English" "Deutsch"
//   application Zentora
//     script
//   void InitZentora() { }
//     end-script
//     menubar MenuBar
//       menu FileMenu
//         caption "&File" "&Datei"
//         item FileNew
//           caption "&New" "&Neu"
//           key Ctrl+N
//           status "Makes a new document"
//         end
//       end
//     end
//     windows Windows
//       include "MainWindow.zui"
//     end
//   end
//
// Texts are in double quotes, one per language in the order of the languages line,
// "*" before a text marks it as still to be translated; \" \\ \n \t and \xHH escape.
// Script lines between "script" and "end-script" are taken as they are.
// Template names are printable words of at most 32 characters without quotes or path
// separators, each given once; includes name files of the same folder.

#include <map>
#include <string>

class CObject;

struct UISourceResult {
  bool ok = false;
  std::string message;  // the first problem, with file and line
};

// Compiles the application file (others are included relative to its folder) into
// outFolder/default.ui and the templates' script files in outFolder.
UISourceResult CompileUISource(const std::string& appFile, const std::string& outFolder);
// Builds the tree without writing it (the languages are set as the source says).
UISourceResult BuildUITree(const std::string& appFile, CObject** root,
                           std::map<std::string, std::string>* scripts);
// The same from source texts in memory (file name to text), as DumpUITree gives them.
UISourceResult BuildUITreeFromTexts(const std::map<std::string, std::string>& files, const std::string& appFileName,
                                    CObject** root, std::map<std::string, std::string>* scripts);

// Dumps a description (its script files are looked for in its folder) into
// outFolder: "application.zui" and one "<window name>.zui" per window template (a
// number added to a name met before). Only a dump that compiles again is written.
UISourceResult DumpUIDescription(const std::string& description, const std::string& outFolder);
// The source texts of a tree: file name to text (the application file first).
UISourceResult DumpUITree(CObject* root, const std::map<std::string, std::string>& scripts,
                          std::map<std::string, std::string>* files, std::string* appFileName);

// The script file name of an interpreter name, as the program looks it up.
std::string ScriptFileNameOf(const std::string& interpName);
