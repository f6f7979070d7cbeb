// Feeds arbitrary text to the interface source compiler. The input is the application
// file, and a line "@@ <name>" starts another file of the folder. Whatever comes in,
// the compiler must not crash or leak; a source it takes is written as a description,
// read back, dumped and compiled again, which must give the same bytes and scripts.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "UISource.h"
#include "app/Menu.h"
#include "app/UIDescription.h"
#include "core/LanguageName.h"
#include "core/Link.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/Stream.h"
#include "platform/korvath/Text.h"

namespace {

using Files = std::map<std::string, std::string>;

void Setup() {
  MemInit();
  ErrInit();
  StrTblInit(0);
  InitStream();
  StartUITemplates();
}

Files SplitFiles(const uint8_t* data, size_t size) {
  Files files;
  std::string* current = &files["application.zui"];
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    const std::string line = text.substr(at, end - at);
    if (line.compare(0, 3, "@@ ") == 0) current = &files[line.substr(3, line.find_last_not_of("\r\n") - 2)];
    else *current += line;
    at = end;
  }
  return files;
}

// The description bytes of a tree, as the compiler writes them.
std::string Bytes(CObject* root) {
  const int32_t stream = NewStream(kStreamMemory);
  SetStreamByteOrder(stream, 0);
  const int32_t previous = SetOutputStream(stream);
  const int32_t all = SetAllLanguagesIO(1);
  const bool written = static_cast<Link*>(root)->WriteTree(0) == 0;
  SetAllLanguagesIO(all);
  SetOutputStream(previous);
  int32_t length = 0;
  const uint8_t* data = GetStreamData(stream, &length);
  std::string bytes = written && data ? std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(length)) : "";
  ReleaseStream(stream);
  if (!written) std::abort();
  return bytes;
}

CObject* Compile(const Files& files, std::map<std::string, std::string>* scripts) {
  ResetMenuState();
  CObject* root = nullptr;
  return BuildUITreeFromTexts(files, "application.zui", &root, scripts).ok ? root : nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = false;
  if (!ready) {
    Setup();
    ready = true;
  }
  ResetLanguages();
  std::map<std::string, std::string> scripts;
  CObject* root = Compile(SplitFiles(data, size), &scripts);
  if (root) {
    const std::string bytes = Bytes(root);
    static_cast<Link*>(root)->DeleteTree();
    // Read back with room for any languages, as a dump reads a description.
    std::vector<std::string> names(64);
    for (size_t i = 0; i < names.size(); ++i) names[i] = "L" + std::to_string(i);
    SetLanguageNames(names);
    CObject* read = ReadUIDescriptionBytes(reinterpret_cast<const uint8_t*>(bytes.data()),
                                           static_cast<int32_t>(bytes.size()), "fuzz.ui");
    if (!read) std::abort();
    Files dumped;
    std::string appFile;
    const bool dumpedOk = DumpUITree(read, scripts, &dumped, &appFile).ok;
    static_cast<Link*>(read)->DeleteTree();
    if (!dumpedOk) std::abort();
    std::map<std::string, std::string> scriptsAgain;
    CObject* again = Compile(dumped, &scriptsAgain);
    if (!again) std::abort();
    const std::string bytesAgain = Bytes(again);
    static_cast<Link*>(again)->DeleteTree();
    if (bytes != bytesAgain || scripts != scriptsAgain) std::abort();
  }
  for (int32_t c = 1; c < kErrClassCount; ++c) ResetErrorHandler(c);
  return 0;
}
