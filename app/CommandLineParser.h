#pragma once
// The command line of the application: a file to open and the switches the shell,
// OLE and batch jobs pass ("p", "pt", "dde", "Embedding", "Automation", "turnkey",
// "override"). One record per application object. A line that names an existing
// file, or whose first word is a path, is a file even when it begins with "/" or "-".

#include <cstdint>

// Shell command codes.
inline constexpr int32_t kShellNone = 0;
inline constexpr int32_t kShellOpen = 1;
inline constexpr int32_t kShellPrint = 2;
inline constexpr int32_t kShellPrintTo = 3;
inline constexpr int32_t kShellDde = 4;
inline constexpr int32_t kShellTurnkey = 5;
inline constexpr int32_t kShellOverride = 6;

inline constexpr int32_t kCommandFileSize = 260;
inline constexpr int32_t kCommandDeviceSize = 256;

class CommandLineParser {
 public:
  CommandLineParser() = default;
  virtual ~CommandLineParser() = default;

  // One parameter: a switch (without its "-" or "/") or a plain parameter.
  virtual void ParseParam(const char* text, bool isSwitch, bool isLast);

  void ParseCommandLine(const char* text);
  // Copies the file name into a buffer of kCommandFileSize bytes; true when it is not empty.
  bool GetCommandLineFile(char* buffer) const;

  int32_t showSplash = 1;
  int32_t embedding = 0;
  int32_t automation = 0;
  int32_t shellCommand = kShellNone;
  char fileName[kCommandFileSize] = {};
  char printerName[kCommandDeviceSize] = {};
  char driverName[kCommandDeviceSize] = {};
  char portName[kCommandDeviceSize] = {};
};
