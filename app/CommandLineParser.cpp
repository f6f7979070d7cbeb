#include "app/CommandLineParser.h"

#include <cstring>
#include <string>

#include "platform/korvath/Folders.h"

namespace {

// An absolute path begins like a switch. A text that names an existing file is the
// document to open, and so is one whose first word holds a further "/" (no switch
// does): a missing file is then reported instead of being ignored.
bool IsPathNotSwitch(const char* text) {
  if (IsFile(text)) return true;
  for (const char* c = text + 1; *c != 0 && *c != ' '; ++c)
    if (*c == '/') return true;
  return false;
}

void CopyCut(char* out, int32_t size, const char* text) {
  std::strncpy(out, text, static_cast<size_t>(size - 1));
  out[size - 1] = 0;
}

}  // namespace

void CommandLineParser::ParseCommandLine(const char* text) {
  if (text == nullptr) text = "";
  const char* p = text;
  if ((*p == '-' || *p == '/') && !IsPathNotSwitch(p)) {
    ++p;
    const char* end = p;
    while (*end != 0 && *end != ' ') ++end;
    const std::string name(p, static_cast<size_t>(end - p));
    ParseParam(name.c_str(), true, false);
    if (*end == 0 || shellCommand == kShellPrintTo) return;
    p = end;
  }
  while (*p == ' ') ++p;
  // The whole rest is one parameter, blanks and all: paths may hold blanks.
  ParseParam(p, false, true);
}

void CommandLineParser::ParseParam(const char* text, bool isSwitch, bool isLast) {
  if (isSwitch) {
    if (std::strcmp(text, "pt") == 0) {
      shellCommand = kShellPrintTo;
    } else if (std::strcmp(text, "p") == 0) {
      shellCommand = kShellPrint;
    } else if (std::strcmp(text, "dde") == 0) {
      shellCommand = kShellDde;
    } else if (std::strcmp(text, "Embedding") == 0) {
      embedding = 1;
      showSplash = 0;
    } else if (std::strcmp(text, "Automation") == 0) {
      automation = 1;
      showSplash = 0;
    } else if (std::strcmp(text, "turnkey") == 0) {
      shellCommand = kShellTurnkey;
      showSplash = 0;
    } else if (std::strcmp(text, "override") == 0) {
      shellCommand = kShellOverride;
      showSplash = 0;
    }
  } else if (fileName[0] == 0) {
    CopyCut(fileName, kCommandFileSize, text);
  } else if (shellCommand == kShellPrintTo) {
    if (printerName[0] == 0)
      CopyCut(printerName, kCommandDeviceSize, text);
    else if (driverName[0] == 0)
      CopyCut(driverName, kCommandDeviceSize, text);
    else if (portName[0] == 0)
      CopyCut(portName, kCommandDeviceSize, text);
  }
  if (isLast) {
    if (shellCommand == kShellNone && fileName[0] != 0) shellCommand = kShellOpen;
    showSplash = embedding != 0 ? 0 : (automation == 0 ? 1 : 0);
  }
}

bool CommandLineParser::GetCommandLineFile(char* buffer) const {
  std::memcpy(buffer, fileName, sizeof fileName);
  return fileName[0] != 0;
}
