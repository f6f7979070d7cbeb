#pragma once
// Texts of the common library: resource strings, the shared string table, number
// localisation, Mac/Windows character sets and the script (multi-byte) text calls.
//
// Texts are 8-bit Windows-1252 bytes. The system script is Roman (single-byte); the
// double-byte rules (Shift-JIS lead bytes) are there for a system set to Japanese.

#include <cstdint>
#include <cstdio>

// ---- Resource strings ----------------------------------------------------------------

// Where UtlLoadString takes its strings: the resource library installs itself here
// when it opens (see platform/tavo/ResourceLibrary.h). The loader copies string `id`
// into (buffer, size) and answers its length, 0 when there is no such string.
using StringLoader = int32_t (*)(int32_t id, char* buffer, int32_t size, void* context);
void SetStringLoader(StringLoader loader, void* context);

// Copies resource string `id` into (buffer, size) (cut to size-1 bytes) and answers
// the length copied; 0 and "" when the id is missing or no resource library is open.
int32_t UtlLoadString(int32_t id, char* buffer, int32_t size);
// The same into a buffer of 256 bytes (at most 255 characters).
int32_t LoadResString(int32_t id, char* buffer);

// ---- String table: shared kept copies ----------------------------------------------------

// Start and stop; StrTblQuit forgets every copy. The mode is accepted and ignored.
int32_t StrTblInit(int32_t mode);
void StrTblQuit();
// A kept copy of the text: saving equal texts answers the same copy and counts it.
// Null for a null text.
const char* StrTblSave(const char* text);
// One use of a copy fewer; the copy goes when no use is left. A pointer the table
// did not give is ignored.
void StrTblErase(const char* copy);
// The number of distinct copies kept (for tests and statistics).
int32_t StrTblCount();

// ---- Numbers in the user's notation -----------------------------------------------------

// Reads the decimal separator of the user's locale (LC_ALL, LC_NUMERIC, LANG); '.'
// when there is none. The program's own formatting stays in the "C" locale.
void InitializeDecimalSeparator();
char GetDecimalSeparator();
void SetDecimalSeparator(char separator);  // tests and settings
// In place: '.' becomes the separator, and back. Answer the length of the text.
int32_t LocalizeNumberString(char* text);
int32_t DelocalizeNumberString(char* text);

// ---- Character sets ---------------------------------------------------------------------------

// In place, `length` bytes (-1: up to the terminating zero): the Macintosh character
// set to Windows-1252 and back. The two tables are inverse: a text survives the trip.
void TextMacToWin(char* text, int32_t length = -1);
void TextWinToMac(char* text, int32_t length = -1);

// ---- Scripts -------------------------------------------------------------------------------------

inline constexpr int32_t kScriptRoman = 0;
inline constexpr int32_t kScriptJapanese = 1;

// The script of the system: Roman unless set otherwise (tests of double-byte texts).
int32_t GetSystemScript();
void SetSystemScript(int32_t script);
void IntlInitText();
int32_t IntlIsRomanScript(int32_t script);       // 1 for Roman
int32_t IntlIsDoubleByteScript(int32_t script);  // 1 for a double-byte script
// 1 when `byte` starts a two-byte character in the script.
int32_t IntlIsLeadByte(uint8_t byte, int32_t script);

// One character at *text, advancing past it: the byte, or lead * 256 + trail for a
// two-byte character. At the terminating zero: 0, not advanced. A lead byte followed
// by the terminator counts as a single byte.
int32_t IntlGetChar(const char** text, int32_t script);
// Writes the character at *out and advances; answers the bytes written (1 or 2).
int32_t IntlPutChar(char** out, int32_t ch, int32_t script);
// The next character of a file (a two-byte character as above); -1 at its end.
int32_t IntlGetFileChar(std::FILE* file, int32_t script);
// Cuts the text in place to at most maxBytes bytes without splitting a two-byte
// character; answers the new length.
int32_t IntlTruncText(char* text, int32_t maxBytes, int32_t script);

// Modes of IntlFindText (bits).
inline constexpr int32_t kIntlFindIgnoreCase = 1;  // letters compared without case
inline constexpr int32_t kIntlFindWhole = 2;       // the whole text must match
inline constexpr int32_t kIntlFindPrefix = 4;      // the match must start the text
// Finds `find` in `text`, starting at character `start` (1 = the first), never
// inside a two-byte character. Answers the byte offset of the match, -1 for none.
// An empty `find` matches at the start.
int32_t IntlFindText(const char* text, const char* find, int32_t script, int32_t mode, int32_t start);

// The script's font, as the window system's font record wants it.
struct IntlFont {
  char faceName[32];
  int32_t height;  // negative: character height in pixels
  int32_t weight;  // 400 normal, 700 bold
  int32_t charSet; // 0 Western, 128 Shift-JIS
};
void IntlGetScriptFont(int32_t script, IntlFont* font);
// The face name of the script's font; answers its length.
int32_t IntlGetScriptFontName(int32_t script, char* buffer, int32_t size);
// Adjusts a font record to the system script (its character set).
void IntlFontInputLock(IntlFont* font);
