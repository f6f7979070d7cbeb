#include "core/LanguageName.h"

#include <algorithm>
#include <cstring>

#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Stream.h"

namespace {

struct LanguageState {
  std::vector<std::string> names;
  int32_t current = 0;
  int32_t allLanguagesIO = 0;
  int32_t curLanguageOnlyIO = 0;
  int32_t curLanguageNamesIO = 0;
  int32_t streamLanguageCount = 1;
};

// Made before any code runs, so a read's look at the modes costs no check.
constinit LanguageState gLanguages;

LanguageState& State() { return gLanguages; }

// Names carry every language (or the current one) after a language table.
bool TableInStream(const LanguageState& s) { return s.allLanguagesIO != 0 || s.curLanguageOnlyIO != 0; }

int32_t Swap(int32_t& field, int32_t value) {
  int32_t previous = field;
  field = value;
  return previous;
}

// Bytes left in the current input stream; a name costs at least its length long.
int64_t InputBytesLeft() {
  int32_t stream = GetInputStream();
  if (stream < 0) return 0;
  return GetStreamLength(stream) - GetStreamPosition(stream);
}

void PostBadCount() {
  ErrRecord record;
  record.severity = kSevError;
  record.code = kStreamErrBadData;
  ErrSet(kErrStreamIO, &record);
}

// Reads one text of a name and its translation flag (flag only when `withFlag`),
// kept when `keep`. Out of line, so that its buffer is no part of the frame of
// ReadLanguageName, whose names from memory streams are taken in place.
[[gnu::noinline]] int32_t ReadOne(LanguageName& name, int32_t language, bool withFlag, bool keep) {
  char buffer[kLanguageTextSize];
  const char* text = buffer;
  int32_t length = 0;
  if (ReadStringRef(buffer, kLanguageTextSize, &text, &length) != 0) return 1;
  int32_t flag = 0;
  if (withFlag && ReadLongs(&flag, 1) != 0) return 1;
  if (keep) {
    SetLangNameTextAt(name, std::string_view(text, static_cast<size_t>(length)), language);
    if (withFlag) name.SetNeedsTranslation(language, flag);
  }
  return 0;
}

// A text and flag for each language of the stream's table (or the program's).
[[gnu::noinline]] int32_t ReadEveryLanguage(LanguageName& name) {
  const int32_t listed = GetStreamLanguageCount();
  const int32_t count = listed > 0 ? listed : GetLanguageCount();
  for (int32_t i = 0; i < count; ++i) {
    if (ReadOne(name, i, true, i < GetLanguageCount()) != 0) return 1;
  }
  return 0;
}

}  // namespace

LanguageName::LanguageName(const LanguageName& source) { *this = source; }

LanguageName& LanguageName::operator=(const LanguageName& source) {
  if (this == &source) return *this;
  Block* copy = source.form_ == kInBlock ? new Block(*source.block_) : nullptr;
  if (form_ == kInBlock) delete block_;
  if (copy != nullptr) {
    block_ = copy;
  } else {
    std::memcpy(local_, source.local_, kLocalSize);
  }
  form_ = source.form_;
  return *this;
}

LanguageName::~LanguageName() {
  if (form_ == kInBlock) delete block_;
}

LanguageName::Block& LanguageName::TheBlock() {
  if (form_ != kInBlock) {
    auto* block = new Block;
    block->first.assign(local_, form_);
    block_ = block;
    form_ = kInBlock;
  }
  return *block_;
}

const char* LanguageName::Text(int32_t language) const {
  if (form_ != kInBlock) return language == 0 ? local_ : "";
  if (language == 0) return block_->first.c_str();
  const std::vector<std::string>& texts = block_->texts;
  if (language < 0 || language > static_cast<int32_t>(texts.size())) return "";
  return texts[static_cast<size_t>(language) - 1].c_str();
}

namespace {
// A new name asks for every translation: each language but the first starts flagged.
int32_t NewNameFlag(int32_t language) { return language >= 1 && language < GetLanguageCount() ? 1 : 0; }
}  // namespace

int32_t LanguageName::NeedsTranslation(int32_t language) const {
  if (language <= 0) return 0;
  if (form_ == kInBlock && language < static_cast<int32_t>(block_->needsTranslation.size()))
    return block_->needsTranslation[static_cast<size_t>(language)];
  return NewNameFlag(language);
}

void LanguageName::SetText(int32_t language, const char* text) {
  SetText(language, std::string_view(text != nullptr ? text : ""));
}

void LanguageName::SetTextInBlock(int32_t language, std::string_view text) {
  if (language < 0) return;
  // The text may lie in this name's own bytes, which the block takes over.
  std::string value(text);
  Block& block = TheBlock();
  if (language == 0) {
    block.first = std::move(value);
    return;
  }
  std::vector<std::string>& texts = block.texts;
  if (language > static_cast<int32_t>(texts.size())) texts.resize(static_cast<size_t>(language));
  texts[static_cast<size_t>(language) - 1] = std::move(value);
}

void LanguageName::SetOtherNeedsTranslation(int32_t language, int32_t flag) {
  // A flag past the end reads as a new name's: setting that makes nothing.
  if (language <= 0) return;
  if (form_ != kInBlock || language >= static_cast<int32_t>(block_->needsTranslation.size())) {
    if (flag == NewNameFlag(language)) return;
    std::vector<int32_t>& flags = TheBlock().needsTranslation;
    for (auto i = static_cast<int32_t>(flags.size()); i <= language; ++i) flags.push_back(NewNameFlag(i));
  }
  block_->needsTranslation[static_cast<size_t>(language)] = flag;
}

void SetLanguageNames(const std::vector<std::string>& names) {
  LanguageState& s = State();
  s.names = names;
  s.current = std::clamp(s.current, 0, GetLanguageCount() - 1);
}

int32_t GetLanguageCount() {
  return std::max<int32_t>(1, static_cast<int32_t>(State().names.size()));
}

const char* GetLanguageNameAt(int32_t language) {
  const LanguageState& s = State();
  if (language < 0 || language >= static_cast<int32_t>(s.names.size())) return "";
  return s.names[static_cast<size_t>(language)].c_str();
}

int32_t GetCurLanguage() { return State().current; }

void SetCurLanguage(int32_t language) { State().current = std::clamp(language, 0, GetLanguageCount() - 1); }

bool IsSecondaryLanguage() { return State().current != 0; }

int32_t GetAllLanguagesIO() { return State().allLanguagesIO; }
int32_t SetAllLanguagesIO(int32_t on) { return Swap(State().allLanguagesIO, on); }
int32_t GetCurLanguageOnlyIO() { return State().curLanguageOnlyIO; }
int32_t SetCurLanguageOnlyIO(int32_t on) { return Swap(State().curLanguageOnlyIO, on); }
int32_t GetCurLanguageNamesIO() { return State().curLanguageNamesIO; }
int32_t SetCurLanguageNamesIO(int32_t on) { return Swap(State().curLanguageNamesIO, on); }

bool LanguageTableInStream() { return TableInStream(State()); }

int32_t GetStreamLanguageCount() { return State().streamLanguageCount; }

void ResetLanguages() { State() = LanguageState{}; }

void GetLangNameText(const LanguageName& name, char* buffer, int32_t size) {
  if (buffer == nullptr || size <= 0) return;
  const char* text = name.Text(GetCurLanguage());
  size_t n = std::min(std::strlen(text), static_cast<size_t>(size - 1));
  std::memcpy(buffer, text, n);
  buffer[n] = '\0';
}

const char* GetLangNameTextPtr(const LanguageName& name) { return name.Text(GetCurLanguage()); }

void SetLangNameText(LanguageName& name, const char* text) {
  SetLangNameTextAt(name, std::string_view(text != nullptr ? text : ""), GetCurLanguage());
}

void SetLangNameTextAtGeneral(LanguageName& name, std::string_view text, int32_t language) {
  if (language < 0 || language >= GetLanguageCount()) return;
  // Only a text that replaces a different one is a change; the flags are set
  // before the text, which may lie in the name itself.
  const char* before = name.Text(language);
  if (before[0] != '\0' && text != before) {
    if (language == 0) {
      for (int32_t i = 1; i < GetLanguageCount(); ++i) name.SetNeedsTranslation(i, 1);
    } else {
      name.SetNeedsTranslation(language, 0);
    }
  }
  name.SetText(language, text);
}

int32_t WriteLanguageName(const LanguageName& name) {
  if (LanguageTableInStream()) {
    const int32_t current = GetCurLanguage();
    const bool onlyCurrent = GetCurLanguageOnlyIO() != 0;
    for (int32_t i = 0; i < GetLanguageCount(); ++i) {
      if (onlyCurrent && i != current) continue;
      int32_t flag = i == 0 ? 0 : name.NeedsTranslation(i);
      if (WriteString(name.Text(i)) != 0 || WriteLongs(&flag, 1) != 0) return 1;
    }
    return 0;
  }
  return WriteString(name.Text(GetCurLanguageNamesIO() != 0 ? GetCurLanguage() : 0));
}

int32_t ReadLanguageName(LanguageName& name) {
  // The modes are looked at once per name: a document read asks for every node.
  const LanguageState& s = State();
  if (TableInStream(s)) return ReadEveryLanguage(name);
  const int32_t language = s.curLanguageNamesIO != 0 ? s.current : 0;
  const char* text = nullptr;
  int32_t length = 0;
  if (!TakeStringInPlace(kLanguageTextSize, &text, &length)) return ReadOne(name, language, false, true);
  SetLangNameTextAt(name, std::string_view(text, static_cast<size_t>(length)), language);
  return 0;
}

int32_t WriteLanguageTable() {
  if (GetCurLanguageOnlyIO() != 0) {
    int32_t one = 1;
    if (WriteLongs(&one, 1) != 0) return 1;
    return WriteString(GetLanguageNameAt(GetCurLanguage()));
  }
  int32_t n = GetLanguageCount();
  if (WriteLongs(&n, 1) != 0) return 1;
  for (int32_t i = 0; i < n; ++i) {
    if (WriteString(GetLanguageNameAt(i)) != 0) return 1;
  }
  return 0;
}

int32_t ReadLanguageTable() {
  int32_t n = 0;
  if (ReadLongs(&n, 1) != 0) return 1;
  // Every name costs at least its length long: a count the stream cannot hold is
  // refused before anything is read or allocated.
  if (n < 0 || static_cast<int64_t>(n) * 4 > InputBytesLeft()) {
    PostBadCount();
    return 1;
  }
  LanguageState& s = State();
  const int32_t known = GetLanguageCount();
  if (n > known) return kLanguageTableTooLong;
  std::vector<std::string> names = s.names;
  if (names.size() < static_cast<size_t>(known)) names.resize(static_cast<size_t>(known));
  for (int32_t i = 0; i < n; ++i) {
    char buffer[kLanguageTextSize];
    if (ReadString(buffer, kLanguageTextSize) != 0) return 1;
    names[static_cast<size_t>(i)] = buffer;
  }
  s.names = names;
  s.streamLanguageCount = n;
  return 0;
}
