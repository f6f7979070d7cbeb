#include "app/StartupUIDescription.h"

#include <cstring>
#include <string>
#include <string_view>

#include "app/StartupLog.h"
#include "app/UIDescription.h"
#include "core/GlobVars.h"
#include "core/LnkTmplt.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Folders.h"
#include "platform/tavo/ResourceLibrary.h"
#include "script/Intrprt.h"

namespace {

// The interpreter's message buffer holds this many characters.
constexpr int32_t kScriptMessageSize = 256;

// The NUL-ended string at `at` inside the message, or nothing when it runs past it.
std::string_view FailureMessagePart(const char* message, int32_t size, int32_t at) {
  if (message == nullptr || at >= size) return {};
  const void* end = std::memchr(message + at, 0, static_cast<size_t>(size - at));
  if (end == nullptr) return {};
  return std::string_view(message + at, static_cast<size_t>(static_cast<const char*>(end) - (message + at)));
}

std::string_view TrimmedFailureLine(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

void ReportScriptFailure(LnkTmplt* t, const char* path) {
  ErrRecord record;
  if (t == nullptr || ErrGet(kErrScript, &record) == 0) return;
  char errorText[256] = "";
  TavoLoadErrorText(kErrScript, record.code, errorText, sizeof errorText);
  const std::string text = DescribeScriptFailure(t->interpName, path, errorText, IntrprtMessage(), kScriptMessageSize);
  // The report takes the place of the bare error: same severity and code.
  ResetErrorHandler(kErrScript);
  record.text = text.c_str();
  ErrSet(kErrScript, &record);
}

}  // namespace

std::string DescribeScriptFailure(const char* templateName, const char* path, const char* errorText,
                                  const char* message, int32_t messageSize) {
  std::string report = "The script of \"";
  report += templateName != nullptr ? templateName : "";
  report += "\"";
  if (path != nullptr && path[0] != 0) {
    const std::string_view file(path);
    const size_t slash = file.find_last_of('/');
    report += " (";
    report += slash == std::string_view::npos ? file : file.substr(slash + 1);
    report += ")";
  }
  report += " did not compile";
  // While compiling the message holds the token, the line number and the line.
  const std::string_view token = FailureMessagePart(message, messageSize, 0);
  const int32_t second = static_cast<int32_t>(token.size()) + 1;
  // (A compiling message's token is never empty: it is "?" then.)
  const std::string_view number = token.empty() ? std::string_view() : FailureMessagePart(message, messageSize, second);
  const bool compiling = !number.empty() && number.back() == '\r' && number.size() > 1 &&
                         number.find_first_not_of("0123456789") == number.size() - 1;
  if (compiling) {
    report += ", line ";
    report += number.substr(0, number.size() - 1);
  }
  // A word that ran while the text was read and failed names itself instead.
  constexpr std::string_view kRunningWord = "\rStack0: ";
  if (!compiling && token.substr(0, kRunningWord.size()) == kRunningWord) {
    report += ", in \"";
    report += token.substr(kRunningWord.size());
    report += "\"";
  } else if (!token.empty()) {
    report += ", at \"";
    report += token;
    report += "\"";
  }
  report += ": ";
  report += errorText != nullptr && errorText[0] != 0 ? errorText : "Script error.";
  if (compiling) {
    const std::string_view line =
        TrimmedFailureLine(FailureMessagePart(message, messageSize, second + static_cast<int32_t>(number.size()) + 1));
    if (!line.empty()) {
      report += "\n    ";
      report += line;
    }
  }
  return report;
}

void InstallScriptFailureReport() { SetScriptFailureHook(&ReportScriptFailure); }

bool LoadStartupUIDescription(const char* path) {
  InstallScriptFailureReport();
  // Without the turnkey interface the file must exist; a missing description
  // leaves error 19 {2, 10, 10} and start-up builds an empty root.
  std::string resolved;
  if (!IsTurnkeyUI() && (path == nullptr || !ResolvePathNoCase(path, resolved) || !IsFile(resolved))) {
    ErrRecord record;
    record.severity = 2;
    record.code = 10;
    record.subcode = 10;
    ErrSet(kErrStreamFormat, &record);
    NoteStartupStep("user-interface description: missing");
    return false;
  }
  LoadUIDescription(IsTurnkeyUI() ? path : resolved.c_str());
  NoteStartupStep(GetTemplate() != nullptr ? "user-interface description" : "user-interface description: refused");
  return GetTemplate() != nullptr;
}
