/*
 * Loads the table of interface languages from a text file and lets the current one be picked by
 * name or in a modal dialog. Names and current index are kept elsewhere and reached through
 * SetLanguageNames, GetLanguageNameAt and SetCurLanguage. The name lookup and the dialog both walk
 * that table by index, so they can only offer what has been loaded before.
 */
#include "app/LanguageTable.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/LanguageName.h"
#include "platform/korvath/Folders.h"
#include "platform/korvath/Text.h"
#include "platform/tavo/ResourceLibrary.h"
#include "platform/win/Dialog.h"
#include "platform/win/Win.h"

namespace {

// Answers false only at the end of the file with nothing read, so an empty line still counts as a
// line. Carriage returns are dropped wherever they stand.
bool ReadLine(std::FILE* file, std::string& line) {
  line.clear();
  int c = 0;
  bool any = false;
  while ((c = std::fgetc(file)) != EOF) {
    any = true;
    if (c == '\n') break;
    if (c != '\r') line.push_back(static_cast<char>(c));
  }
  return any;
}

}  // namespace

bool ReadLanguageFileAt(const char* path) {
  std::string resolved;
  if (path == nullptr || !ResolvePathNoCase(path, resolved) || !IsFile(resolved)) return false;
  std::FILE* file = std::fopen(resolved.c_str(), "rb");
  if (file == nullptr) return false;
  std::string line;
  long count = 1;
  // A first line that is not a number gives 0 and ends up as 1.
  if (ReadLine(file, line)) count = std::strtol(line.c_str(), nullptr, 10);
  // A count beyond what a file of this size could list is not believed.
  if (count < 1) count = 1;
  if (count > 1024) count = 1024;
  // Names the file does not supply stay empty: a count of 5 followed by 3 lines still makes 5
  // languages.
  std::vector<std::string> names(static_cast<size_t>(count));
  for (long i = 0; i < count; ++i) {
    if (!ReadLine(file, line)) break;
    names[static_cast<size_t>(i)] = line.substr(0, kLanguageTextSize - 1);
  }
  std::fclose(file);
  SetLanguageNames(names);
  return true;
}

void ReadLanguageFile() {
  std::string folder = TavoIsOpen() ? TavoFolder() : JoinPath(DataDirectory(), "tavo");
  while (!folder.empty() && folder.back() == '/') folder.pop_back();
  // Trailing slashes are gone by now, so the last slash marks the parent: /a/tavo gives /a/, and a
  // folder without a slash gives none.
  const size_t slash = folder.rfind('/');
  const std::string up = slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
  char sub[256] = {};
  if (UtlLoadString(kLanguageFolderString, sub, sizeof sub) <= 0 || up.empty()) return;
  ReadLanguageFileAt(JoinPath(JoinPath(up, PortablePath(sub)), kLanguageFileName).c_str());
}

void SetCurLanguageByName(const char* name) {
  if (name == nullptr) return;
  for (int32_t i = 0; i < GetLanguageCount(); ++i) {
    const char* own = GetLanguageNameAt(i);
    if (own != nullptr && std::strcmp(own, name) == 0) {
      SetCurLanguage(i);
      return;
    }
  }
}

int32_t GetCurLanguageName(char* buffer, int32_t size) {
  const char* name = GetLanguageNameAt(GetCurLanguage());
  if (name == nullptr) name = "";
  if (size <= 0) return 0;
  // strncpy writes no terminator when the name fills the space, so the last byte is set
  // separately. With size 4, Deutsch becomes Deu and the answer is 4.
  std::strncpy(buffer, name, static_cast<size_t>(size - 1));
  buffer[size - 1] = 0;
  return static_cast<int32_t>(std::strlen(buffer)) + 1;
}

bool IsCurLanguageNotFirst() { return GetCurLanguage() != 0; }

namespace {

// The layout's drop-down list of languages.
constexpr int32_t kLanguageCombo = 1001;

void ChooseListedLanguage(HWND dialog) {
  const LRESULT chosen = SendDlgItemMessage(dialog, kLanguageCombo, CB_GETCURSEL, 0, 0);
  // No selection gives a negative index, which leaves the current language alone and ends the
  // dialog as Cancel does.
  if (chosen >= 0 && chosen < GetLanguageCount()) SetCurLanguage(static_cast<int32_t>(chosen));
  EndDialog(dialog, chosen);
}

LRESULT LanguageDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG: {
      const HWND combo = GetDlgItem(dialog, kLanguageCombo);
      // Entries go in by index, a nameless language as an empty one, because ChooseListedLanguage
      // takes the list position as the language index.
      for (int32_t i = 0; i < GetLanguageCount(); ++i) {
        const char* name = GetLanguageNameAt(i);
        SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name != nullptr ? name : ""));
      }
      SendMessage(combo, CB_SETCURSEL, static_cast<WPARAM>(GetCurLanguage()), 0);
      SetFocus(combo);
      return FALSE;
    }
    case WM_CLOSE:
      ChooseListedLanguage(dialog);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        ChooseListedLanguage(dialog);
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, -1);
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

}  // namespace

int32_t ShowLanguageDialog() {
  return static_cast<int32_t>(DialogBoxParam(1, kLanguageDialogId, GetForegroundWindow(), LanguageDialogProc, 0));
}
