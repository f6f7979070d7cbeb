#pragma once
// Names in every user-interface language. The program knows the languages of its
// language file and which one is current; a LanguageName holds one text per
// language with a flag per language that says its text still needs translating
// (set on the others when the first language's text changes).
//
// How names travel in streams depends on the language input/output modes, which
// the application sets around reading and writing user-interface descriptions:
// all languages (every text with its flag), current language only (the turnkey
// description), or one text (the first language's, or the current one's while the
// current-language-names mode is on). While either of the first two is on, a link
// stream's header carries the language table.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

// Texts of names and language names are read up to this many bytes.
inline constexpr int32_t kLanguageTextSize = 256;

class LanguageName {
 public:
  LanguageName() = default;                    // InitLanguageName
  LanguageName(const LanguageName& source);   // CopyLanguageName
  LanguageName& operator=(const LanguageName& source);
  ~LanguageName();

  // The text of a language, "" outside the table or when it has none.
  const char* Text(int32_t language) const;
  // 0 for the first language and outside the table. A new name needs every
  // translation: its other languages answer 1 until they are set.
  int32_t NeedsTranslation(int32_t language) const;
  void SetText(int32_t language, const char* text);
  // The first language's short text, what a read sets name after name, is set here
  // at once; anything else goes through the name's block.
  void SetText(int32_t language, std::string_view text) {
    if (language == 0 && form_ != kInBlock && text.size() < kLocalSize) {
      SetLocal(text.data(), text.size());
    } else {
      SetTextInBlock(language, text);
    }
  }
  // A short first-language text for a name kept in itself. Such a name has every
  // flag a new name has (any other moves it to a block), so the text changes none.
  // False, with nothing set, for anything else.
  bool SetShortFirstText(std::string_view text) {
    if (form_ == kInBlock || text.size() >= kLocalSize) return false;
    SetLocal(text.data(), text.size());
    return true;
  }
  // The first language never needs translating: its flag is not kept.
  void SetNeedsTranslation(int32_t language, int32_t flag) {
    if (language > 0) SetOtherNeedsTranslation(language, flag);
  }

 private:
  // A name is 16 bytes: a first-language text of up to 14 bytes lies in the name
  // itself; a longer one, or a text or flag of another language, moves the name to a
  // block of its own. A document reads names by the hundred thousand, nearly all
  // short and in one language.
  static constexpr size_t kLocalSize = 15;  // text and terminator
  static constexpr uint8_t kInBlock = 0xFF;
  struct Block {
    std::string first;
    std::vector<std::string> texts;         // languages 1, 2, ...
    std::vector<int32_t> needsTranslation;  // by language
  };
  // A short text into the name by two overlapping loads and stores of a width that
  // covers it (names are copied in by the hundred thousand). The text may lie in the
  // name itself: both loads come before the stores.
  void SetLocal(const char* text, size_t size) {
    char* to = local_;
    if (size >= 8) {
      uint64_t head, tail;
      std::memcpy(&head, text, 8);
      std::memcpy(&tail, text + size - 8, 8);
      std::memcpy(to, &head, 8);
      std::memcpy(to + size - 8, &tail, 8);
    } else if (size >= 4) {
      uint32_t head, tail;
      std::memcpy(&head, text, 4);
      std::memcpy(&tail, text + size - 4, 4);
      std::memcpy(to, &head, 4);
      std::memcpy(to + size - 4, &tail, 4);
    } else {
      for (size_t i = 0; i < size; ++i) to[i] = text[i];
    }
    to[size] = '\0';
    form_ = static_cast<uint8_t>(size);
  }
  // The block, made from the local text the first time.
  Block& TheBlock();
  void SetTextInBlock(int32_t language, std::string_view text);
  void SetOtherNeedsTranslation(int32_t language, int32_t flag);

  union {
    char local_[kLocalSize] = {};
    Block* block_;
  };
  uint8_t form_ = 0;  // the local text's length, or kInBlock
};

// ---- The program's languages ---------------------------------------------------------

// The languages of the language file, by name. Without any the program has one
// (unnamed) language. The current language is clamped into the table.
void SetLanguageNames(const std::vector<std::string>& names);
int32_t GetLanguageCount();
const char* GetLanguageNameAt(int32_t language);
int32_t GetCurLanguage();
void SetCurLanguage(int32_t language);
// True while the current language is other than the first.
bool IsSecondaryLanguage();

// The stream modes. Each setter answers the previous setting.
int32_t GetAllLanguagesIO();
int32_t SetAllLanguagesIO(int32_t on);
int32_t GetCurLanguageOnlyIO();
int32_t SetCurLanguageOnlyIO(int32_t on);
int32_t GetCurLanguageNamesIO();
int32_t SetCurLanguageNamesIO(int32_t on);
// True when a stream header carries the language table.
bool LanguageTableInStream();

// The number of languages the language table of the stream being read listed, 1
// while none was read.
int32_t GetStreamLanguageCount();
// Forgets languages, modes and the stream's table (start of a test, shut-down).
void ResetLanguages();

// ---- Names and the language table in streams ----------------------------------------------

// Copies the current language's text into a buffer of `size` bytes (cut to fit).
void GetLangNameText(const LanguageName& name, char* buffer, int32_t size);
const char* GetLangNameTextPtr(const LanguageName& name);
// Stores the text as the current language's (SetLangNameTextAt).
void SetLangNameText(LanguageName& name, const char* text);
// Stores the text as the language's; nothing outside the program's languages. When
// a different text was stored before: setting the first language flags every other
// language as needing translation; setting another clears that language's flag.
// Reading a name sets its texts the same way.
void SetLangNameTextAtGeneral(LanguageName& name, std::string_view text, int32_t language);
inline void SetLangNameTextAt(LanguageName& name, std::string_view text, int32_t language) {
  // A read names every object it makes.
  if (language == 0 && name.SetShortFirstText(text)) return;
  SetLangNameTextAtGeneral(name, text, language);
}

// The stream form of a name on the current output / input stream, by the modes.
// 0 on success, non-zero with class 18 pending.
int32_t WriteLanguageName(const LanguageName& name);
int32_t ReadLanguageName(LanguageName& name);
// The language table: a long n and n names. The reader answers 0 when it has read
// the table (the names replace those of the first n languages, n becomes the stream
// language count); 1 for a negative count or one the stream cannot hold (class 18);
// kLanguageTableTooLong when n exceeds the program's languages: the names are not
// read and nothing changes, and the stream's reader must fail (a description made
// for more languages cannot be read in step with this program's names).
inline constexpr int32_t kLanguageTableTooLong = 2;
int32_t WriteLanguageTable();
int32_t ReadLanguageTable();
