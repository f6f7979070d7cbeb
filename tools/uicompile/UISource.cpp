// Compiling the readable interface source into a description and dumping any
// description back into that source.

#include "UISource.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

#include "app/AppHdr.h"
#include "app/Item.h"
#include "app/Menu.h"
#include "app/Prompt.h"
#include "app/UIDescription.h"
#include "app/WndTmplt.h"
#include "core/ContainmentTable.h"
#include "core/LanguageName.h"
#include "core/LnkTmplt.h"
#include "core/ObjectFactory.h"
#include "core/TypeTag.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Stream.h"
#include "script/DDClass.h"
#include "script/DDEntry.h"

namespace fs = std::filesystem;

namespace {

// Translates between a line-based source text and a tree of interface templates, in both
// directions. Building runs from Build through ParseFile and ParseLines, which call each other for
// includes and share one Builder with the stacks of open templates and dictionary entries. Dumping
// runs through DumpNode, which recurses over the tree, shares one Dumper and leaves out many
// values that equal their defaults. Scripts travel beside the tree in a map keyed by
// ScriptFileNameOf. The two directions must agree: a word or default changed in ParseLines has to
// change in the dump as well, and DumpUIDescription compiles its own result before writing it.
void ClearErrors() {
  for (int32_t c = 1; c < kErrClassCount; ++c) ResetErrorHandler(c);
}

// The position in the table is the item's kind number, for reading and for dumping: "button" is 0,
// "check" is 1. A word inserted in the middle would shift the numbers of those after it.
const char* const kKindNames[kItemKindCount] = {
    "button", "check",   "radio",    "static",    "edit",    "scroll",   "group",      "tool",    "user",
    "linklist", "toolbar", "real",   "matrix",    "combo",   "dynamic",  "color",      "fraction", "toolspace",
    "measure", "integer", "gauge",   "hotkey",    "propsheet", "texmap", "none",       "hpropsheet", "listbox",
    "texmapvar", "score", "time",    "flatlist",  "dualfraction", "label"};
constexpr int32_t kWindowKindCount = 4;
const char* const kWindowKindNames[kWindowKindCount] = {"modal", "modeless", "child", "docview"};
// Room for the languages of a description: a dump reads any of up to this many.
constexpr size_t kMaxLanguages = 64;
// The position is the index into the anchors arrays of items and windows, so "right" stands for
// element 2.
const char* const kAnchorNames[4] = {"left", "top", "right", "bottom"};
// The data dictionary's entry kinds as the source names them, by kind number.
const char* const kDictKindNames[kDictKindCount] = {"real",   "long",  "vector", "color",    "bytes", "choice",
                                                    "bitmap", "record", "class", "byte",     "prs",   "tabsheet",
                                                    "matrix", "folder", "none",  "enum"};
// Bytes of a field of the fixed-size kinds; the others say nothing.
int32_t DictFieldSize(int32_t kind) {
  switch (kind) {
    case kDictReal: return 8;
    case kDictLong:
    case kDictBytes5:
    case kDictByte:
    case kDictPrs:
    case kDictEnum: return 4;
    case kDictVector: return 24;
    case kDictColor: return 32;
    default: return -1;
  }
}

// *ok tells whether the file could be opened. An empty file gives "" as well, so callers must go
// by *ok and not by the text. Binary mode keeps the bytes as they are, carriage returns included.
std::string ReadFile(const fs::path& path, bool* ok) {
  std::ifstream in(path, std::ios::binary);
  *ok = static_cast<bool>(in);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// ---- Texts ------------------------------------------------------------------------------

std::string Quote(const std::string& text) {
  // The result fits on one line and Tokenize turns it back into the same bytes: a line feed
  // becomes \n, the byte 1 becomes \x01, and bytes from 0x80 up go through unchanged.
  std::string out = "\"";
  // With a signed char, bytes from 0x80 up would be negative, fall under the test for control
  // characters and be written as escapes.
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// Why a template name cannot be used, "" when it can. Names are words of the source
// and of scripts, and a window's name names its file in a dump.
std::string NameProblem(const std::string& name) {
  if (name.empty()) return "a template needs a name";
  if (name.size() > static_cast<size_t>(kInterpNameMax))
    return "the template name " + Quote(name) + " is longer than " + std::to_string(kInterpNameMax) + " characters";
  for (unsigned char c : name)
    if (c <= ' ' || c >= 0x7F || c == '"' || c == '/' || c == '\\')
      return "the template name " + Quote(name) + " holds a character other than a printable one without quotes, "
             "spaces or path separators";
  return "";
}

// A file name of the source folder: printable, no path separators, not "." or "..".
bool PlainFileName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  // Both sides use this test: an include line when it is read and SaveText before it writes. That
  // keeps the names to one folder.
  for (unsigned char c : name)
    if (c < ' ' || c == 0x7F || c == '/' || c == '\\') return false;
  return true;
}

// Why a text cannot be kept, "" when it can: descriptions store texts as strings that
// are read back up to a fixed size.
std::string TextProblem(const std::string& text) {
  if (text.find('\0') != std::string::npos) return "a text cannot hold \\x00";
  // One byte of the size is for the terminating zero, so a text of exactly kLanguageTextSize bytes
  // is already too long.
  if (text.size() >= static_cast<size_t>(kLanguageTextSize))
    return "a text longer than " + std::to_string(kLanguageTextSize - 1) + " bytes";
  return "";
}

// For comparing file names without case. The cast matters, because tolower is undefined for
// negative values other than EOF.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Indentation before the word is allowed, but nothing may follow it: "end-script" with a blank
// behind it is still a line of the script.
bool IsScriptEnd(const std::string& line) {
  const size_t first = line.find_first_not_of(" \t");
  return first != std::string::npos && line.compare(first, std::string::npos, "end-script") == 0;
}

// The quoted mark tells the text "12" from the number 12 and an empty text from no text. The
// starred mark is a star directly before the opening quote and flags a text that still needs
// translation.
struct Token {
  std::string text;
  bool quoted = false;
  bool starred = false;
};

// Splits a line into words and quoted texts; false on an unterminated text.
bool Tokenize(const std::string& line, std::vector<Token>& tokens, std::string& problem) {
  tokens.clear();
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    if (i >= line.size()) break;
    Token t;
    // A star counts as a mark only when a quote follows at once; otherwise it starts an ordinary
    // word.
    if (line[i] == '*' && i + 1 < line.size() && line[i + 1] == '"') {
      t.starred = true;
      ++i;
    }
    if (line[i] == '"') {
      t.quoted = true;
      ++i;
      bool closed = false;
      while (i < line.size()) {
        char c = line[i++];
        if (c == '"') {
          closed = true;
          break;
        }
        if (c != '\\') {
          t.text += c;
          continue;
        }
        // A backslash as the last character of the line leaves the text unclosed, and the message
        // below reports the missing quote.
        if (i >= line.size()) break;
        char e = line[i++];
        if (e == 'n') t.text += '\n';
        else if (e == 't') t.text += '\t';
        else if (e == 'x') {
          // Exactly two digits belong to the escape, so \x41B is "A" followed by "B".
          if (i + 1 >= line.size() || !std::isxdigit(static_cast<unsigned char>(line[i])) ||
              !std::isxdigit(static_cast<unsigned char>(line[i + 1]))) {
            problem = "\\x needs two hexadecimal digits";
            return false;
          }
          t.text += static_cast<char>(std::strtol(line.substr(i, 2).c_str(), nullptr, 16));
          i += 2;
        } else t.text += e;
      }
      if (!closed) {
        problem = "a text without its closing quote";
        return false;
      }
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') t.text += line[i++];
    }
    tokens.push_back(t);
  }
  return true;
}

// ---- Building ---------------------------------------------------------------------------

// Includes are files of one folder, so a long chain is a mistake (or a cycle); real
// interfaces nest templates a few levels deep. Both bounds keep the compiler's
// recursion and the reader's well inside their stacks.
constexpr size_t kMaxIncludeDepth = 16;
// Checked in OpenNew when building and in DumpNode when dumping, so a tree that is too deep is
// refused on both ways.
constexpr size_t kMaxTemplateDepth = 64;

struct OpenTemplate {
  LnkTmplt* t;
  std::string where;  // the line that opened it
};

// The line of the script word is kept so that an error found when the template ends can still
// point at it.
struct PendingScript {
  std::string where;
  std::string text;
};

// One Builder lives for a whole build and is shared by all included files. Templates and entries
// are attached to the tree under root as soon as they are made, so deleting that tree frees a
// half-finished build. scripts must be set before Build runs, because EndTemplate writes through
// it. While dictionary is not empty, an "end" closes an entry and not a template.
struct Builder {
  std::vector<std::string> languages;
  CObject* root = nullptr;
  std::vector<OpenTemplate> stack;
  std::vector<DDEntry*> dictionary;  // the open entries of the data dictionary, innermost last
  std::map<std::string, std::string>* scripts = nullptr;
  std::map<const LnkTmplt*, PendingScript> pendingScripts;  // given when the template ends
  std::set<std::string> scriptFiles;                        // of the ended scripted templates, lower case
  std::set<std::string> names;
  std::vector<std::string> includes;  // the files being read, outermost first
  fs::path folder;
  const std::map<std::string, std::string>* texts = nullptr;  // sources in memory instead of the folder
  std::string problem;

  // Returns false so that callers can write "return b.Fail(...)". The first message stays, since
  // it names the actual cause; later ones are dropped.
  bool Fail(const std::string& where, const std::string& what) {
    if (problem.empty()) problem = where + ": " + what;
    return false;
  }
};

// Numbers of a field's width; base prefixes as in C.
bool ParseInt(const Token& t, int32_t* out, int64_t lo = INT32_MIN, int64_t hi = INT32_MAX) {
  if (t.quoted || t.text.empty()) return false;
  char* end = nullptr;
  // strtoll sets errno on overflow but does not clear it on success, so an old value would make a
  // good number fail.
  errno = 0;
  // Base 0 reads 0x10 as 16 and 010 as 8. The value is 64 bits wide here so that the limits can be
  // compared before it is narrowed; *end catches trailing characters, as in "12x".
  const long long v = std::strtoll(t.text.c_str(), &end, 0);
  if (errno || *end || v < lo || v > hi) return false;
  *out = static_cast<int32_t>(v);
  return true;
}

// NaN is refused because each ordered comparison with it is false, which would make it useless as
// a limit. *out is written even when the answer is false.
bool ParseReal(const Token& t, double* out) {
  if (t.quoted || t.text.empty()) return false;
  char* end = nullptr;
  *out = std::strtod(t.text.c_str(), &end);
  return !*end && !std::isnan(*out);
}

// tokens[0] is the word of the line, so token i belongs to language i - 1: in a caption line the
// first text is for language 0. Fewer texts than languages are allowed, and the languages without
// one are left alone.
bool SetTexts(Builder& b, LanguageName& name, const std::vector<Token>& tokens, const std::string& where) {
  if (tokens.size() - 1 > b.languages.size()) return b.Fail(where, "more texts than languages");
  for (size_t i = 1; i < tokens.size(); ++i) {
    if (!tokens[i].quoted) return b.Fail(where, "a text must be in double quotes");
    if (const std::string problem = TextProblem(tokens[i].text); !problem.empty()) return b.Fail(where, problem);
    name.SetText(static_cast<int32_t>(i - 1), tokens[i].text.c_str());
    name.SetNeedsTranslation(static_cast<int32_t>(i - 1), tokens[i].starred ? 1 : 0);
  }
  return true;
}

// A whole decimal number from first to the end of text, within [lo, hi].
bool SmallNumber(const std::string& text, size_t first, int lo, int hi, int* out) {
  // At most three digits are accepted, so n cannot overflow. Signs and blanks fail the digit test
  // in the loop.
  if (first >= text.size() || text.size() - first > 3) return false;
  int n = 0;
  for (size_t i = first; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    n = n * 10 + (text[i] - '0');
  }
  *out = n;
  return n >= lo && n <= hi;
}

// Takes modifiers off the front until none is left, then reads the key. "Ctrl+Shift+F5" sets both
// modifier bits and the key 0x6F + 5 = 0x74.
bool ParseKey(const std::string& text, uint8_t* key, uint8_t* mods) {
  *key = 0;
  *mods = 0;
  std::string rest = text;
  for (;;) {
    size_t plus = rest.find('+');
    // A plus at the very start is the key itself: "Ctrl++" leaves "+" after the modifier, which is
    // then taken as a single character.
    if (plus == std::string::npos || plus == 0) break;
    std::string mod = rest.substr(0, plus);
    if (mod == "Shift") *mods |= kMenuShiftBit;
    else if (mod == "Ctrl") *mods |= kMenuCtrlBit;
    else if (mod == "Alt") *mods |= kMenuAltBit;
    else return false;
    rest = rest.substr(plus + 1);
  }
  // Key 0 with modifiers is allowed; the dump writes alt-modifiers lines that way, such as
  // "Shift+none".
  if (rest == "none") return true;
  if (rest.size() == 1) {
    *key = static_cast<uint8_t>(rest[0]);
    return true;
  }
  // rest can be empty here, as after "Ctrl+". rest[0] is then the terminating zero, both tests
  // fail and the key is refused.
  int n = 0;
  if (rest[0] == 'F' && SmallNumber(rest, 1, 1, 24, &n)) {
    *key = static_cast<uint8_t>(0x6F + n);
    return true;
  }
  if (rest[0] == '#' && SmallNumber(rest, 1, 0, 255, &n)) {
    *key = static_cast<uint8_t>(n);
    return true;
  }
  return false;
}

// The reverse of ParseKey. Letters and digits stand for themselves only as capitals and digits;
// codes 0x70 to 0x87 are F1 to F24, and what remains is written by number, so code 46 becomes
// "#46".
std::string KeyText(uint8_t key, uint8_t mods) {
  std::string out;
  if (mods & kMenuShiftBit) out += "Shift+";
  if (mods & kMenuCtrlBit) out += "Ctrl+";
  if (mods & kMenuAltBit) out += "Alt+";
  if (key == 0) return out + "none";
  if (key >= 0x70 && key <= 0x87) return out + std::string("F") + std::to_string(key - 0x6F);
  if ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9')) return out + static_cast<char>(key);
  return out + std::string("#") + std::to_string(key);
}

// Templates get onto the stack only here, so the depth limit holds for all of them. When it fails,
// the template already hangs in the tree or is its root, and Build deletes it with the rest.
bool OpenNew(Builder& b, LnkTmplt* t, const std::string& where) {
  if (b.stack.size() >= kMaxTemplateDepth)
    return b.Fail(where, "templates nested deeper than " + std::to_string(kMaxTemplateDepth));
  b.stack.push_back({t, where});
  return true;
}

// The name of a named template: valid and not yet given to another template.
bool TakeName(Builder& b, const std::vector<Token>& tokens, const std::string& where, std::string* name) {
  if (tokens.size() != 2 || tokens[1].quoted) return b.Fail(where, "a template needs one name");
  if (const std::string problem = NameProblem(tokens[1].text); !problem.empty()) return b.Fail(where, problem);
  // A name stays taken after its template has ended, so it is unique in the whole application and
  // across included files.
  if (!b.names.insert(tokens[1].text).second) return b.Fail(where, "a second template named " + tokens[1].text);
  *name = tokens[1].text;
  return true;
}

// Makes a template under the innermost open one and opens it in turn, so the lines that follow
// apply to it until its end. The checks on place and name come before the template is created, so
// a refused line creates nothing.
bool NewTemplate(Builder& b, TypeTag tag, const std::vector<Token>& tokens, const std::string& where, bool named) {
  LnkTmplt* parent = b.stack.empty() ? nullptr : b.stack.back().t;
  if (!parent) return b.Fail(where, "a template outside the application");
  if (!CanContainType(parent, tag)) return b.Fail(where, "this template cannot be placed here");
  std::string name;
  if (named && !TakeName(b, tokens, where, &name)) return false;
  if (!named && tokens.size() != 1) return b.Fail(where, "this template has no name");
  auto* t = dynamic_cast<LnkTmplt*>(CreateByTag(tag));
  if (!t) return b.Fail(where, "the template could not be made");
  // Attached before anything else is done to it: from here on the tree owns the template, and a
  // later error frees it along with the root.
  t->Attach(parent, kAttachLast);
  if (named) {
    SetInterpName(t, name.c_str());
    // Menus and items start named after themselves; the source says their caption.
    t->displayName = LanguageName();
  }
  return OpenNew(b, t, where);
}

// Ends the innermost template: its script goes to its file, which no other scripted
// template may share (the program finds a template's script by that file's name).
bool EndTemplate(Builder& b, const std::string& where) {
  if (b.stack.empty()) return b.Fail(where, "an end without its template");
  // A copy, because pop_back destroys the entry it comes from.
  const OpenTemplate open = b.stack.back();
  b.stack.pop_back();
  const LnkTmplt* t = open.t;
  // The script line made this test when it was read; lines after it can have changed the template,
  // so the state at its end decides.
  auto pending = b.pendingScripts.find(t);
  if (pending != b.pendingScripts.end() && !t->scripted)
    return b.Fail(pending->second.where, "only scripted templates have a script");
  if (!t->scripted) return true;
  const std::string fileName = ScriptFileNameOf(t->interpName ? t->interpName : "");
  // The name is entered even if the template has no script text. "DocumentA" and "DocumentB" both
  // shorten to "Document.YES" and so clash; the lower-case form makes names that differ only in
  // case clash too.
  if (!b.scriptFiles.insert(Lower(fileName)).second)
    return b.Fail(open.where, "two scripted templates share the script file " + fileName);
  if (pending != b.pendingScripts.end()) (*b.scripts)[fileName] = pending->second.text;
  return true;
}

bool ParseFile(Builder& b, const std::string& name, const std::string& where);

// Handles one line at a time and returns at the first error. The chain of words below depends on
// its order: several words are accepted or refused by what is open, and a word no branch takes is
// an error.
bool ParseLines(Builder& b, const std::string& name, const std::string& content) {
  std::istringstream in(content);
  std::string line;
  int32_t number = 0;
  // Templates up to this depth belong to the including files. An included file cannot end them,
  // and must itself have ended whatever it opened when its last line is read.
  const size_t openAtStart = b.stack.size();
  while (std::getline(in, line)) {
    ++number;
    const std::string where = name + std::string(":") + std::to_string(number);
    std::vector<Token> tk;
    std::string problem;
    if (!Tokenize(line, tk, problem)) return b.Fail(where, problem);
    if (tk.empty()) continue;
    if (tk[0].quoted) return b.Fail(where, "a line starts with a word");
    const std::string& word = tk[0].text;
    // A comment is a line whose first word begins with #. Further along the line a # is ordinary,
    // as in "key #46".
    if (word[0] == '#') continue;
    LnkTmplt* top = b.stack.empty() ? nullptr : b.stack.back().t;
    auto* item = top ? AsItem(top) : nullptr;
    auto* window = top ? AsWndTmplt(top) : nullptr;
    auto* app = top ? AsAppHdr(top) : nullptr;
    auto* menuItem = top ? AsMenuItem(top) : nullptr;
    auto need = [&](size_t n) { return tk.size() == n; };
    // A word of the template kinds that have it, with one line for all the others.
    auto misplaced = [&]() { return b.Fail(where, "\"" + word + "\" does not belong here"); };

    if (word == "languages") {
      // SetTexts counts the texts of a line against this list, so it has to stand before the first
      // template. A second languages line ahead of the application replaces the first.
      if (b.root) return b.Fail(where, "the languages come before the application");
      b.languages.clear();
      for (size_t i = 1; i < tk.size(); ++i) {
        if (const std::string p = TextProblem(tk[i].text); !p.empty() || tk[i].text.empty())
          return b.Fail(where, "a language needs a name of printable characters");
        b.languages.push_back(tk[i].text);
      }
      if (b.languages.empty()) return b.Fail(where, "at least one language");
      if (b.languages.size() > kMaxLanguages)
        return b.Fail(where, "more than " + std::to_string(kMaxLanguages) + " languages");
      SetLanguageNames(b.languages);
    } else if (word == "application") {
      if (b.root) return b.Fail(where, "a second application");
      if (b.languages.empty()) return b.Fail(where, "the languages line is missing");
      std::string appName;
      if (!TakeName(b, tk, where, &appName)) return false;
      // Made by hand, since NewTemplate needs an open parent and the application has none.
      auto* header = dynamic_cast<LnkTmplt*>(CreateByTag(kTagAppHdr));
      if (!header) return b.Fail(where, "the template could not be made");
      SetInterpName(header, appName.c_str());
      // Set before OpenNew, so that Build finds the header and deletes it if a later line fails.
      b.root = header;
      if (!OpenNew(b, header, where)) return false;
    } else if (word == "menubar") {
      if (!NewTemplate(b, kTagMenuBar, tk, where, false)) return false;
    } else if (word == "prompts") {
      if (!NewTemplate(b, kTagPrmptHdr, tk, where, false)) return false;
    } else if (word == "prompt") {
      // A text found by its group and number: a tool space's label, a help line.
      if (!NewTemplate(b, kTagPrompt, tk, where, true)) return false;
    } else if (word == "images") {
      if (!NewTemplate(b, kTagImageHdr, tk, where, false)) return false;
    } else if (word == "windows") {
      if (!NewTemplate(b, kTagWndHdr, tk, where, false)) return false;
    } else if (word == "menu") {
      if (!NewTemplate(b, kTagMenu, tk, where, true)) return false;
    } else if (word == "window") {
      if (!NewTemplate(b, kTagWndTmplt, tk, where, true)) return false;
    } else if (word == "item") {
      // The same word makes two kinds of template: a menu item directly inside a menu, a window's
      // item elsewhere.
      const bool inMenu = top && (AsMenu(top) != nullptr);
      if (!NewTemplate(b, inMenu ? kTagMenuItem : kTagItem, tk, where, true)) return false;
    } else if (word == "include") {
      if (!need(2) || !tk[1].quoted) return b.Fail(where, "include needs a file name in quotes");
      if (!PlainFileName(tk[1].text)) return b.Fail(where, "included files stay in the folder");
      // The included file works on the same stack, so its templates land in the one that is open
      // here.
      if (!ParseFile(b, tk[1].text, where)) return false;
    } else if (word == "dictionary" || word == "entry" || word == "field" || word == "class") {
      // The application's data dictionary: the root under the application, folder
      // entries below it, class descriptions with their class's type tag, and leaf
      // fields with their kind and key.
      DDEntry* parent = b.dictionary.empty() ? nullptr : b.dictionary.back();
      // "dictionary" stands alone, directly in the application and with no entry open; the other
      // three words need an open entry to hang under.
      if (word == "dictionary" ? (app == nullptr || parent != nullptr || !need(1)) : parent == nullptr)
        return misplaced();
      int32_t kind = word == "class" ? kDictClass : kDictFolder;
      int32_t key[2] = {0, 0};
      TypeTag classTag = 0;
      if (word == "entry" && !need(2)) return b.Fail(where, "an entry needs one name");
      if (word == "class") {
        if (tk.size() != 3 || tk[2].text.size() != 4 ||
            std::any_of(tk[2].text.begin(), tk[2].text.end(), [](char c) { return c <= ' ' || c >= 0x7F; }))
          return b.Fail(where, "a class needs a name and a type tag of four printable characters");
        classTag = SignatureToTag(tk[2].text.c_str());
        // Classes lead their parent's children (the dictionary puts them there), so
        // the source keeps them first and a dump says them in the same order.
        for (TNode* c = parent->firstChild; IsNodeLink(c); c = c->next)
          if (auto* sibling = dynamic_cast<DDEntry*>(c); sibling != nullptr && sibling->GetEntryKind() != kDictClass)
            return b.Fail(where, "a class comes before the other entries of its parent");
      }
      // A field may name the control that shows it on a drawn property page
      // ("control" and an item kind); generated pages choose their own.
      int32_t control = 0;
      if (word == "field") {
        // Stays -1 when the kind is unknown, is not a field kind or the number of words is wrong,
        // because the loop then does not run. The test below looks at kind first and so does not
        // read tokens that are not there.
        kind = -1;
        // The long form has seven words: "field Width real 3 7 control edit" gives the key 3, 7
        // and the control number 4.
        const bool controlled = tk.size() == 7 && tk[5].text == "control";
        for (int32_t i = 0; (tk.size() == 5 || controlled) && i < kDictKindCount; ++i)
          if (tk[2].text == kDictKindNames[i] && IsDictFieldKind(i)) kind = i;
        if (kind < 0 || !ParseInt(tk[3], &key[0]) || !ParseInt(tk[4], &key[1]))
          return b.Fail(where, "a field needs a name, a field kind and two key numbers");
        if (controlled) {
          control = -1;
          for (int32_t i = 0; i < kItemKindCount; ++i)
            if (tk[6].text == kKindNames[i]) control = i;
          // Number 0, "button", is refused together with unknown words, because 0 means that no
          // control is named, here and in DumpDictEntry.
          if (control <= 0) return b.Fail(where, "unknown control kind " + tk[6].text);
        }
      }
      // tk[1] exists by now, since the number of words has been checked for each of the other
      // three. The root's name is fixed and is not written in the source.
      const std::string entryName = word == "dictionary" ? std::string(kAppDataDictName) : tk[1].text;
      if (tk[word == "dictionary" ? 0 : 1].quoted || entryName.size() > static_cast<size_t>(kDictNameMax) ||
          !TextProblem(entryName).empty())
        return b.Fail(where, "a dictionary name of at most 31 printable characters");
      auto* entry = dynamic_cast<DDEntry*>(CreateByTag(word == "class" ? kTagDDClass : kTagDDEntry));
      if (entry == nullptr) return b.Fail(where, "the dictionary entry could not be made");
      if (auto* cls = dynamic_cast<DDClass*>(entry)) cls->SetClassTag(classTag);
      // Goes into the tree before its values are set, so the tree owns the entry from the start.
      if (parent != nullptr) InsertDictEntry(parent, entry);
      else entry->Attach(app, kAttachLast);
      entry->SetEntryKind(kind);
      entry->SetEntryKey(key);
      // DumpDictEntry refuses a class whose flags differ from the ones given here, so the two
      // places must stay in step.
      entry->SetEntryFlags(kind == kDictFolder ? 0 : kDictNewEntryFlags);
      entry->SetFieldSize(DictFieldSize(kind));
      entry->SetEntryName(entryName.c_str());
      entry->SetCaption(entryName.c_str());
      if (control > 0) entry->SetControlType(control);
      // A field has no children and takes no "end"; the other words stay open until theirs.
      if (word != "field") b.dictionary.push_back(entry);
    } else if (word == "end" && !b.dictionary.empty()) {
      if (!need(1)) return b.Fail(where, "end stands alone");
      // This branch stands before the one for templates because the dictionary lies inside the
      // open application, whose own end comes later.
      b.dictionary.pop_back();
    } else if (word == "end") {
      if (!need(1)) return b.Fail(where, "end stands alone");
      if (b.stack.size() <= openAtStart) return b.Fail(where, "an end without its template");
      if (!EndTemplate(b, where)) return false;
    } else if (word == "script") {
      if (!top || !top->scripted) return b.Fail(where, "only scripted templates have a script");
      if (b.pendingScripts.count(top)) return b.Fail(where, "a second script");
      std::string text;
      bool closed = false;
      // Script lines are taken raw, without Tokenize, so quotes, blanks and # have no meaning in
      // them. number keeps counting, so messages after the script still name the right line.
      while (std::getline(in, line)) {
        ++number;
        if (IsScriptEnd(line)) {
          closed = true;
          break;
        }
        text += line + "\n";
      }
      if (!closed) return b.Fail(where, "a script without end-script");
      b.pendingScripts[top] = {where, text};
    } else if (!top) {
      // The branches below use top without testing it, so this one has to come before them.
      return b.Fail(where, "\"" + word + "\" outside a template");
    } else if (word == "numbers" && AsPrompt(top) != nullptr) {
      int32_t v[2] = {};
      if (!need(3)) return b.Fail(where, "numbers needs a group and a number");
      for (size_t i = 0; i < 2; ++i)
        if (!ParseInt(tk[i + 1], &v[i], INT16_MIN, INT16_MAX))
          return b.Fail(where, "not a number of its field: " + tk[i + 1].text);
      AsPrompt(top)->SetPromptNumbers(static_cast<int16_t>(v[0]), static_cast<int16_t>(v[1]));
    } else if (word == "caption") {
      // The application and the headers keep no caption in a description.
      if (!AsMenu(top) && !menuItem && !window && !item && AsPrompt(top) == nullptr) return misplaced();
      // Menus, menu items, windows, items and prompts all keep their caption in displayName, so
      // one call serves them.
      if (!SetTexts(b, top->displayName, tk, where)) return false;
    } else if (word == "help" && item) {
      if (!SetTexts(b, item->helpText, tk, where)) return false;
    } else if (word == "status" && menuItem) {
      if (!SetTexts(b, menuItem->statusText, tk, where)) return false;
    } else if (word == "text" && item) {
      if (!need(2) || !tk[1].quoted) return b.Fail(where, "text needs one text");
      if (const std::string p = TextProblem(tk[1].text); !p.empty()) return b.Fail(where, p);
      SetItemText(item, tk[1].text.c_str());
    } else if (word == "kind" && (item || window)) {
      int32_t k = -1;
      const auto* names = item ? kKindNames : kWindowKindNames;
      const int32_t count = item ? kItemKindCount : kWindowKindCount;
      // With the wrong number of words the loop does not run and k stays -1, which is reported as
      // an unknown kind.
      for (int32_t i = 0; need(2) && i < count; ++i)
        if (tk[1].text == names[i]) k = i;
      if (k < 0) return b.Fail(where, "unknown kind" + (tk.size() > 1 ? " " + tk[1].text : std::string()));
      if (item) SetItemKind(item, k);
      else window->kind = k;
    } else if (word == "bounds" || word == "spare" || word == "dict-key" || word == "screen") {
      const bool fits = word == "bounds" || word == "spare" ? item || window : word == "dict-key" ? item != nullptr
                                                                                                  : app != nullptr;
      if (!fits) return misplaced();
      int32_t v[4] = {};
      const size_t n = word == "dict-key" || word == "screen" ? 2 : 4;
      // The screen size and an item's spare word are 16-bit fields.
      const bool narrow = word == "screen" || (word == "spare" && item);
      if (!need(n + 1)) return b.Fail(where, word + std::string(" needs ") + std::to_string(n) + " numbers");
      for (size_t i = 0; i < n; ++i)
        if (!ParseInt(tk[i + 1], &v[i], narrow ? INT16_MIN : INT32_MIN, narrow ? INT16_MAX : INT32_MAX))
          return b.Fail(where, "not a number of its field: " + tk[i + 1].text);
      // The 16 bytes are the four 32-bit numbers of v; the item or window must have room for all
      // four.
      if (word == "bounds") std::memcpy(item ? item->bounds : window->bounds, v, 16);
      else if (word == "spare" && window) std::memcpy(window->spare, v, 16);
      else if (word == "spare") item->spare = static_cast<int16_t>(v[0]);
      else if (word == "dict-key") std::memcpy(item->dictKey, v, 8);
      else {
        app->screenWidth = static_cast<int16_t>(v[0]);
        app->screenHeight = static_cast<int16_t>(v[1]);
      }
    } else if (word == "anchors" && (item || window)) {
      int32_t* a = item ? item->anchors : window->anchors;
      // The line states the whole set: all four are cleared and then the named ones set, so
      // "anchors" alone removes them.
      std::memset(a, 0, 16);
      for (size_t i = 1; i < tk.size(); ++i) {
        int32_t found = -1;
        for (int32_t j = 0; j < 4; ++j)
          if (tk[i].text == kAnchorNames[j]) found = j;
        if (found < 0) return b.Fail(where, "unknown anchor " + tk[i].text);
        a[found] = 1;
      }
    } else if (word == "flags" && (item || window)) {
      // Like anchors, a flags line replaces the whole set. A window dumped without a flags line is
      // shown and has its system menu, so one that has neither needs the line "flags none".
      if (item) item->shown = item->defaultButton = item->cancelButton = item->fontChoice = item->showsTitle = 0;
      else window->shown = window->sysMenu = window->floating = window->sizable = window->minMax = 0;
      for (size_t i = 1; i < tk.size(); ++i) {
        const std::string& f = tk[i].text;
        if (f == "none") continue;
        int32_t* flag = nullptr;
        if (item) {
          flag = f == "shown" ? &item->shown : f == "default" ? &item->defaultButton : f == "cancel" ? &item->cancelButton
               : f == "font2" ? &item->fontChoice : f == "title" ? &item->showsTitle : nullptr;
        } else {
          flag = f == "shown" ? &window->shown : f == "sysmenu" ? &window->sysMenu : f == "floating" ? &window->floating
               : f == "sizable" ? &window->sizable : f == "minmax" ? &window->minMax : nullptr;
        }
        if (!flag) return b.Fail(where, "unknown flag " + f);
        *flag = 1;
      }
    } else if (word == "code-size" || word == "reserve-size" || word == "user-value" || word == "max-length") {
      // Only where the dump writes them back.
      const bool fits = word == "code-size" ? app || window || item : word == "reserve-size" ? app != nullptr
                        : word == "user-value" ? menuItem || window || item : item != nullptr;
      if (!fits) return misplaced();
      // A description keeps no smaller code space: an item's starts at its default.
      const int64_t least = word == "code-size" && item ? kItemCodeSize : word == "code-size" || word == "reserve-size" ? 1
                          : word == "max-length" ? INT16_MIN : INT32_MIN;
      // Each word has the range of its field: max-length 16 bits, user-value the full 32, the
      // sizes at least 1 and for an item's code-size at least kItemCodeSize.
      int32_t v = 0;
      if (!need(2) || !ParseInt(tk[1], &v, least,
                                word == "max-length" ? INT16_MAX : INT32_MAX))
        return b.Fail(where, word + " needs one number of its field");
      if (word == "code-size") top->scriptSpaceSize = v;
      else if (word == "reserve-size") app->reserveSize = v;
      else if (word == "user-value") top->SetUserValue(v);
      else item->maxLength = static_cast<int16_t>(v);
    } else if (word == "range" && item) {
      double lo = 0, hi = 0;
      if (!need(3) || !ParseReal(tk[1], &lo) || !ParseReal(tk[2], &hi)) return b.Fail(where, "range needs two numbers");
      item->minimum = lo;
      item->maximum = hi;
    } else if ((word == "key" || word == "alt-modifiers") && menuItem) {
      uint8_t key = 0, mods = 0;
      if (!need(2) || !ParseKey(tk[1].text, &key, &mods))
        return b.Fail(where, "unknown key" + (tk.size() > 1 ? " " + tk[1].text : std::string()));
      if (word == "key") {
        menuItem->key = key;
        // The key line sets both modifier bytes, so an alt-modifiers line has to come after it to
        // have an effect: "key Ctrl+S" and then "alt-modifiers Shift+none" leave Ctrl in byte 1
        // and Shift in byte 0. The separator bit shares these bytes and must survive.
        menuItem->keySet[1] = static_cast<uint8_t>((menuItem->keySet[1] & kMenuSeparatorBit) | mods);
        menuItem->keySet[0] = static_cast<uint8_t>((menuItem->keySet[0] & kMenuSeparatorBit) | mods);
      } else {
        menuItem->keySet[0] = static_cast<uint8_t>((menuItem->keySet[0] & kMenuSeparatorBit) | mods);
      }
    } else if (word == "separator" && menuItem && need(1)) {
      menuItem->keySet[1] |= kMenuSeparatorBit;
    } else {
      // Known words also end up here when they stand in the wrong template, such as "help" in a
      // window.
      return b.Fail(where, "unknown line \"" + word + "\"");
    }
  }
  // A file holds whole templates: what it opens it ends.
  if (!b.dictionary.empty()) return b.Fail(name + ":" + std::to_string(number), "a dictionary entry without its end");
  // Points at the line that opened the innermost template, which helps more than the end of the
  // file.
  if (b.stack.size() > openAtStart) return b.Fail(b.stack.back().where, "a template without its end");
  // Only the outermost file has to produce the application; while it is read, includes holds just
  // its own name.
  if (!b.root && openAtStart == 0 && b.includes.size() == 1)
    return b.Fail(name + ":" + std::to_string(number), "no application");
  return true;
}

// Reads a source file of the folder (or of the texts in memory); `where` is the
// include line, empty for the application file.
bool ParseFile(Builder& b, const std::string& name, const std::string& where) {
  const std::string at = where.empty() ? name : where;
  const std::string unreadable = where.empty() ? "cannot be read" : name + " cannot be read";
  if (b.includes.size() >= kMaxIncludeDepth)
    return b.Fail(at, "includes nested deeper than " + std::to_string(kMaxIncludeDepth));
  // The list holds files still being read and not those finished, so it catches a cycle such as a,
  // b, a at the second a but lets one file be included twice in turn.
  for (const std::string& open : b.includes)
    if (open == name) return b.Fail(at, name + " includes itself");
  std::string content;
  // Texts in memory replace the folder completely; a name missing there is an error and is not
  // looked up on disk.
  if (b.texts) {
    auto found = b.texts->find(name);
    if (found == b.texts->end()) return b.Fail(at, unreadable);
    content = found->second;
  } else {
    const fs::path path = b.folder / name;
    std::error_code ec;
    bool ok = fs::is_regular_file(path, ec);
    if (ok) content = ReadFile(path, &ok);
    if (!ok) return b.Fail(at, unreadable);
  }
  b.includes.push_back(name);
  const bool parsed = ParseLines(b, name, content);
  // Popped whether or not the lines were accepted, so the list matches the files being read.
  b.includes.pop_back();
  return parsed;
}

// ---- Dumping ----------------------------------------------------------------------------

struct Dumper {
  int32_t languages = 1;
  const std::map<std::string, std::string>* scripts = nullptr;
  std::map<std::string, std::string>* files = nullptr;
  std::set<std::string> fileNames;  // given so far, in lower case
  size_t level = 0;                 // of the template being dumped
  std::string problem;

  // Callers return as soon as they get false, so the message set deepest in the tree is the one
  // reported.
  bool Fail(const std::string& what) {
    problem = what;
    return false;
  }
};

// A window's file is named after it; a name met before (compared without case, as the
// program finds its files) gets a number.
std::string WindowFileName(Dumper& d, const std::string& name) {
  // After "Main.zui" a window named "main" gets "main-2.zui". DumpUITree enters the application's
  // file name first, so a window named "application" becomes "application-2.zui".
  std::string file = name + ".zui";
  for (int32_t n = 2; !d.fileNames.insert(Lower(file)).second; ++n) file = name + "-" + std::to_string(n) + ".zui";
  return file;
}

void Line(std::string& out, int32_t depth, const std::string& text) {
  out.append(static_cast<size_t>(depth) * 2, ' ');
  out += text;
  out += '\n';
}

// Writes one text for each language up to the last that has a text or a translation mark. Empty
// ones before it are kept, because the position says the language: with nothing in the first
// language and "Hallo" in the second the line holds "" and "Hallo". If none has anything, no line
// is written.
void Texts(Dumper& d, std::string& out, int32_t depth, const char* word, const LanguageName& name) {
  int32_t last = -1;
  for (int32_t i = 0; i < d.languages; ++i)
    if (name.Text(i)[0] || name.NeedsTranslation(i)) last = i;
  if (last < 0) return;
  std::string line = word;
  for (int32_t i = 0; i <= last; ++i) line += std::string(" ") + (name.NeedsTranslation(i) ? "*" : "") + Quote(name.Text(i));
  Line(out, depth, line);
}

void Script(Dumper& d, std::string& out, int32_t depth, const LnkTmplt* t) {
  auto found = d.scripts->find(ScriptFileNameOf(t->interpName ? t->interpName : ""));
  if (found == d.scripts->end()) return;
  Line(out, depth, "script");
  out += found->second;
  // The end word needs a line of its own. A script without a final line feed gets one here, and
  // ParseLines would add it too.
  if (!found->second.empty() && found->second.back() != '\n') out += '\n';
  Line(out, depth, "end-script");
}

std::string Numbers(const char* word, const int32_t* v, int32_t n) {
  std::string s = word;
  for (int32_t i = 0; i < n; ++i) s += std::string(" ") + std::to_string(v[i]);
  return s;
}

std::string Anchors(const int32_t* a) {
  std::string s = "anchors";
  for (int32_t i = 0; i < 4; ++i)
    if (a[i]) s += std::string(" ") + kAnchorNames[i];
  return s;
}

// DumpNode also asks this of a window's four spare numbers.
bool AnyAnchor(const int32_t* a) { return a[0] || a[1] || a[2] || a[3]; }

bool DumpNode(Dumper& d, std::string& out, int32_t depth, TNode* node);

bool DumpChildren(Dumper& d, std::string& out, int32_t depth, TNode* node) {
  for (TNode* c = node->firstChild; IsNodeLink(c); c = c->next)
    if (!DumpNode(d, out, depth, c)) return false;
  return true;
}

bool IsPrintableTag(TypeTag tag) {
  // From the highest byte down, with the same limits that the class line sets for its four
  // characters.
  for (int32_t shift = 24; shift >= 0; shift -= 8) {
    const uint32_t c = (tag >> shift) & 0xFF;
    if (c <= ' ' || c >= 0x7F) return false;
  }
  return true;
}

// The highest byte comes first, so 0x41424344 gives "ABCD".
std::string TagText(TypeTag tag) {
  std::string text;
  for (int32_t shift = 24; shift >= 0; shift -= 8) text += static_cast<char>((tag >> shift) & 0xFF);
  return text;
}

// An entry of the data dictionary in the form the source reads: only names, kinds
// and keys are said, so the dump refuses an entry that carries more.
bool DumpDictEntry(Dumper& d, std::string& out, int32_t depth, DDEntry* entry, bool root) {
  const std::string name = entry->GetEntryName();
  int32_t key[2];
  entry->GetEntryKey(key);
  const int32_t kind = entry->GetEntryKind();
  const bool leaf = IsDictFieldKind(kind);
  // The root's name is not written, so it has to be the one ParseLines gives; any other name must
  // be usable as a bare word.
  const bool plain = root ? name == kAppDataDictName : !name.empty() && NameProblem(name).empty();
  auto* cls = dynamic_cast<DDClass*>(entry);
  const bool classOk = cls != nullptr && kind == kDictClass && IsPrintableTag(cls->GetClassTag()) &&
                       entry->GetEntryFlags() == kDictNewEntryFlags;
  // Refuses what would be lost on the way back: a field with children, an entry that is neither
  // field, folder nor valid class, a key on a folder or class, and a class object that says it is
  // of another kind.
  if (!plain || (leaf && IsNodeLink(entry->firstChild)) || (!leaf && kind != kDictFolder && !classOk) ||
      (!leaf && (key[0] != 0 || key[1] != 0)) || (kind != kDictClass && cls != nullptr))
    return d.Fail("a dictionary entry the source cannot hold (" + name + ")");
  if (leaf) {
    const int32_t control = entry->GetControlType();
    Line(out, depth, "field " + name + " " + kDictKindNames[kind] + " " + std::to_string(key[0]) + " " +
                         std::to_string(key[1]) +
                         (control > 0 && control < kItemKindCount ? std::string(" control ") + kKindNames[control]
                                                                  : std::string()));
    return true;
  }
  if (cls != nullptr)
    Line(out, depth, "class " + name + " " + TagText(cls->GetClassTag()));
  else
    Line(out, depth, root ? std::string("dictionary") : "entry " + name);
  for (TNode* c = entry->firstChild; IsNodeLink(c); c = c->next) {
    auto* child = dynamic_cast<DDEntry*>(c);
    // Entries a plug-in's definition brought are made again at every start.
    if (child != nullptr && child->IsPlugInEntry() != 0) continue;
    // A child that failed has already set its own message; a message is needed here just for a
    // node that is not an entry.
    if (child == nullptr || !DumpDictEntry(d, out, depth + 1, child, false)) return child != nullptr ? false : d.Fail("a dictionary child that is not an entry");
  }
  Line(out, depth, "end");
  return true;
}

bool DumpNode(Dumper& d, std::string& out, int32_t depth, TNode* node) {
  // The dictionary hangs among the application's templates without being one, so it is recognised
  // by its parent before the template test.
  if (auto* entry = dynamic_cast<DDEntry*>(node); entry != nullptr && AsAppHdr(entry->parent) != nullptr)
    return DumpDictEntry(d, out, depth, entry, true);
  auto* t = dynamic_cast<LnkTmplt*>(node);
  if (!t) return d.Fail("a node the source cannot hold (not a template)");
  // Counts the templates open at this moment and is lowered again at the end. The early returns
  // skip that, which does no harm because a failure ends the whole dump.
  if (++d.level > kMaxTemplateDepth) return d.Fail("templates nested deeper than " + std::to_string(kMaxTemplateDepth));
  if (t->freezeCount != 0)
    return d.Fail(std::string("the frozen template ") + (t->interpName ? t->interpName : "") + " carries compiled code");
  const std::string name = t->interpName ? t->interpName : "";
  // These are the kinds whose source line carries a name. The list has to match the named argument
  // in the NewTemplate calls, plus the application.
  const bool named = AsAppHdr(t) || AsMenu(t) || AsMenuItem(t) || AsWndTmplt(t) || AsItem(t) || AsPrompt(t);
  // The name becomes a word of the source and a window's file name.
  if (named && !NameProblem(name).empty()) return d.Fail(NameProblem(name));
  if (AppHdr* app = AsAppHdr(t)) {
    Line(out, depth, "application " + name);
    // Left out when it has the default, here and for similar values below. A new template must
    // therefore start with the same default that is tested here, or the value would change on the
    // way back.
    if (app->scriptSpaceSize != kAppCodeSize) Line(out, depth + 1, std::string("code-size ") + std::to_string(app->scriptSpaceSize));
    if (app->reserveSize != kAppCodeSize) Line(out, depth + 1, std::string("reserve-size ") + std::to_string(app->reserveSize));
    Line(out, depth + 1, std::string("screen ") + std::to_string(app->screenWidth) + std::string(" ") + std::to_string(app->screenHeight));
    Script(d, out, depth + 1, t);
    if (!DumpChildren(d, out, depth + 1, t)) return false;
  } else if (t->GetTag() == kTagMenuBar || t->GetTag() == kTagPrmptHdr || t->GetTag() == kTagImageHdr ||
             t->GetTag() == kTagWndHdr) {
    const char* word = t->GetTag() == kTagMenuBar ? "menubar" : t->GetTag() == kTagPrmptHdr ? "prompts"
                       : t->GetTag() == kTagImageHdr ? "images" : "windows";
    Line(out, depth, word);
    if (t->GetTag() == kTagWndHdr) {
      // Each window is dumped into a file of its own, starting at depth 0, and the header keeps
      // only the include line.
      for (TNode* c = t->firstChild; IsNodeLink(c); c = c->next) {
        auto* w = AsWndTmplt(c);
        if (!w || !w->interpName) return d.Fail("a window header child that is not a named window template");
        // DumpNode makes the same check for the window, but the name is used for the file before
        // that.
        if (!NameProblem(w->interpName).empty()) return d.Fail(NameProblem(w->interpName));
        const std::string fileName = WindowFileName(d, w->interpName);
        std::string windowText;
        if (!DumpNode(d, windowText, 0, w)) return false;
        (*d.files)[fileName] = windowText;
        Line(out, depth + 1, std::string("include ") + Quote(fileName));
      }
    } else if (!DumpChildren(d, out, depth + 1, t)) {
      return false;
    }
  } else if (Prompt* prompt = AsPrompt(t)) {
    Line(out, depth, "prompt " + name);
    int16_t group = 0, number = 0;
    prompt->GetPromptNumbers(&group, &number);
    Line(out, depth + 1, std::string("numbers ") + std::to_string(group) + " " + std::to_string(number));
    Texts(d, out, depth + 1, "caption", prompt->displayName);
  } else if (Menu* menu = AsMenu(t)) {
    Line(out, depth, "menu " + name);
    Texts(d, out, depth + 1, "caption", menu->displayName);
    if (!DumpChildren(d, out, depth + 1, t)) return false;
  } else if (MenuItem* mi = AsMenuItem(t)) {
    Line(out, depth, "item " + name);
    if (IsMenuSeparator(mi)) Line(out, depth + 1, "separator");
    Texts(d, out, depth + 1, "caption", mi->displayName);
    // The separator bit is taken out of both bytes, since it has its own line and is not a
    // modifier.
    const uint8_t mods = mi->keySet[1] & ~kMenuSeparatorBit, altMods = mi->keySet[0] & ~kMenuSeparatorBit;
    if (mi->key || mods) Line(out, depth + 1, "key " + KeyText(mi->key, mods));
    // Comes after the key line, which sets both bytes when read. With no key and no normal
    // modifiers this line stands alone.
    if (altMods != mods) Line(out, depth + 1, "alt-modifiers " + KeyText(0, altMods));
    if (mi->userValue) Line(out, depth + 1, std::string("user-value ") + std::to_string(mi->userValue));
    Texts(d, out, depth + 1, "status", mi->statusText);
  } else if (WndTmplt* w = AsWndTmplt(t)) {
    // Tested before the number is used as an index into the table of names.
    if (w->kind < 0 || w->kind >= kWindowKindCount) return d.Fail("the window " + name + " is of an unknown kind");
    Line(out, depth, "window " + name);
    Line(out, depth + 1, std::string("kind ") + kWindowKindNames[w->kind]);
    Line(out, depth + 1, Numbers("bounds", w->bounds, 4));
    if (AnyAnchor(w->anchors)) Line(out, depth + 1, Anchors(w->anchors));
    if (AnyAnchor(w->spare)) Line(out, depth + 1, Numbers("spare", w->spare, 4));
    // Written unless the window has the default set, shown with a system menu and nothing else. A
    // shown, sizable window without the menu gives "flags shown sizable".
    if (!(w->shown && w->sysMenu && !w->floating && !w->sizable && !w->minMax)) {
      std::string f = "flags";
      if (w->shown) f += " shown";
      if (w->sysMenu) f += " sysmenu";
      if (w->floating) f += " floating";
      if (w->sizable) f += " sizable";
      if (w->minMax) f += " minmax";
      Line(out, depth + 1, f == "flags" ? "flags none" : f);
    }
    if (w->scriptSpaceSize != kWindowCodeSize) Line(out, depth + 1, std::string("code-size ") + std::to_string(w->scriptSpaceSize));
    if (w->userValue) Line(out, depth + 1, std::string("user-value ") + std::to_string(w->userValue));
    Texts(d, out, depth + 1, "caption", w->displayName);
    Script(d, out, depth + 1, t);
    if (!DumpChildren(d, out, depth + 1, t)) return false;
  } else if (Item* it = AsItem(t)) {
    if (it->kind < 0 || it->kind >= kItemKindCount) return d.Fail("the item " + name + " is of an unknown kind");
    Line(out, depth, "item " + name);
    Line(out, depth + 1, std::string("kind ") + kKindNames[it->kind]);
    Line(out, depth + 1, Numbers("bounds", it->bounds, 4));
    if (AnyAnchor(it->anchors)) Line(out, depth + 1, Anchors(it->anchors));
    if (!(it->shown && !it->defaultButton && !it->cancelButton && !it->fontChoice && !it->showsTitle)) {
      std::string f = "flags";
      if (it->shown) f += " shown";
      if (it->defaultButton) f += " default";
      if (it->cancelButton) f += " cancel";
      if (it->fontChoice) f += " font2";
      if (it->showsTitle) f += " title";
      Line(out, depth + 1, f == "flags" ? "flags none" : f);
    }
    if (it->dictKey[0] != -1 || it->dictKey[1] != 0) Line(out, depth + 1, Numbers("dict-key", it->dictKey, 2));
    // An item without limits runs from -DBL_MAX to DBL_MAX and gets no line.
    if (it->minimum != -DBL_MAX || it->maximum != DBL_MAX) {
      char range[96];
      // Seventeen significant digits bring back exactly the same double. Each number takes at most
      // 24 characters, so the buffer has room for both.
      std::snprintf(range, sizeof range, "range %.17g %.17g", it->minimum, it->maximum);
      Line(out, depth + 1, range);
    }
    if (it->maxLength != 255) Line(out, depth + 1, std::string("max-length ") + std::to_string(it->maxLength));
    if (it->spare) Line(out, depth + 1, std::string("spare ") + std::to_string(it->spare) + " 0 0 0");
    if (it->scriptSpaceSize != kItemCodeSize) Line(out, depth + 1, std::string("code-size ") + std::to_string(it->scriptSpaceSize));
    if (it->userValue) Line(out, depth + 1, std::string("user-value ") + std::to_string(it->userValue));
    Texts(d, out, depth + 1, "caption", it->displayName);
    Texts(d, out, depth + 1, "help", it->helpText);
    if (GetItemText(it)[0]) Line(out, depth + 1, std::string("text ") + Quote(GetItemText(it)));
    // A script is found by its shortened name, so an unscripted item could pick up the script of
    // another template that shares its first eight characters; reading that back would fail.
    if (it->scripted) Script(d, out, depth + 1, t);
    if (!DumpChildren(d, out, depth + 1, t)) return false;
  } else {
    return d.Fail("a template the source cannot hold yet");
  }
  Line(out, depth, "end");
  --d.level;
  return true;
}

}  // namespace

// Takes the first eight characters, puts _ for anything but letters, digits and _, and keeps the
// case: "Tool-Palette" gives "Tool_Pal.YES". The builder stores scripts under this name and the
// dump looks them up by it, so both must go through here.
std::string ScriptFileNameOf(const std::string& interpName) {
  std::string file;
  for (size_t i = 0; i < interpName.size() && i < 8; ++i) {
    const char c = interpName[i];
    const bool nameChar = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    file += nameChar ? c : '_';
  }
  return file + ".YES";
}

namespace {

// On success the tree passes to the caller, who must delete it. On failure it is deleted here and
// *root is left untouched, though scripts may already hold the texts of templates that had ended.
UISourceResult Build(Builder& b, const std::string& appFileName, CObject** root) {
  const bool parsed = ParseFile(b, appFileName, "");
  if (!parsed || !b.problem.empty()) {
    if (b.root) static_cast<Link*>(b.root)->DeleteTree();
    return UISourceResult{false, b.problem};
  }
  *root = b.root;
  return UISourceResult{true, ""};
}

// Writes a whole file through the stream layer's safe save, so a failed write leaves
// what was there. Only plain names of the folder are written.
bool SaveText(const fs::path& folder, const std::string& name, const std::string& text) {
  if (!PlainFileName(name)) return false;
  const int32_t stream = NewStream(kStreamFile);
  if (stream < 0) return false;
  // The path names a file that need not exist yet.
  SetStreamPath(stream, (folder / name).string().c_str());
  bool saved = OpenStreamForSave(stream) == 0;
  if (saved) {
    const int32_t previous = SetOutputStream(stream);
    // An empty text skips the write and still leaves an empty file, since the stream is opened and
    // closed all the same.
    if (!text.empty() && WriteBytes(text.data(), static_cast<int32_t>(text.size())) != 0) {
      AbandonStreamSave(stream);
      saved = false;
    }
    // The output stream is a shared setting, so the previous one is put back after a failed write
    // as well as a good one.
    SetOutputStream(previous);
    // A write can still fail when the file is closed, so the result of the close counts too.
    if (CloseStreamFile(stream) != 0) saved = false;
  }
  ReleaseStream(stream);
  // The caller reports the failure through its result, so the error left by the stream calls is
  // cleared and does not stay pending.
  if (!saved) ClearErrors();
  return saved;
}

// Writes in the order of the names and stops at the first failure; files written before it stay.
UISourceResult SaveAll(const std::string& outFolder, const std::map<std::string, std::string>& files) {
  for (const auto& [name, text] : files)
    if (!SaveText(outFolder, name, text)) return UISourceResult{false, name + ": cannot be written"};
  return UISourceResult{true, ""};
}

}  // namespace

// Splits the path in two: the folder is where includes are looked up, and the bare name is what
// messages show.
UISourceResult BuildUITree(const std::string& appFile, CObject** root, std::map<std::string, std::string>* scripts) {
  Builder b;
  b.scripts = scripts;
  b.folder = fs::path(appFile).parent_path();
  return Build(b, fs::path(appFile).filename().string(), root);
}

// Only the address of files is kept, so the map must outlive the call, which it does as the
// caller's argument.
UISourceResult BuildUITreeFromTexts(const std::map<std::string, std::string>& files, const std::string& appFileName,
                                    CObject** root, std::map<std::string, std::string>* scripts) {
  Builder b;
  b.scripts = scripts;
  b.texts = &files;
  return Build(b, appFileName, root);
}

// Nothing is written until the whole source has been built, so a source with an error leaves the
// output folder as it was. The description goes first and the scripts follow.
UISourceResult CompileUISource(const std::string& appFile, const std::string& outFolder) {
  CObject* root = nullptr;
  std::map<std::string, std::string> scripts;
  UISourceResult result = BuildUITree(appFile, &root, &scripts);
  if (!result.ok) return result;
  std::error_code ec;
  fs::create_directories(outFolder, ec);
  const std::string target = (fs::path(outFolder) / kUIDescriptionFile).string();
  const bool written = WriteUIDescription(root, target.c_str()) == 0;
  // Deleted before the result is tested, so the tree is freed whether or not the write worked.
  static_cast<Link*>(root)->DeleteTree();
  if (!written) {
    ClearErrors();
    return UISourceResult{false, target + ": cannot be written"};
  }
  return SaveAll(outFolder, scripts);
}

// Fills files with the application's file and one for each window. The tree stays with the caller.
// On failure files may hold windows dumped before the error, so its content counts only when the
// result is ok.
UISourceResult DumpUITree(CObject* root, const std::map<std::string, std::string>& scripts,
                          std::map<std::string, std::string>* files, std::string* appFileName) {
  Dumper d;
  // The count of the description read last is used when there is one, otherwise that of the
  // current language list.
  d.languages = GetStreamLanguageCount() > 0 ? GetStreamLanguageCount() : GetLanguageCount();
  d.scripts = &scripts;
  d.files = files;
  *appFileName = "application.zui";
  // Entered before the windows are named, so none of them can take this name. It is already in
  // lower case, as the set requires.
  d.fileNames.insert(*appFileName);
  std::string app = "languages";
  for (int32_t i = 0; i < d.languages; ++i) app += std::string(" ") + Quote(GetLanguageNameAt(i));
  app += "\n";
  // The tree is appended behind the languages line, because ParseLines refuses an application
  // before it.
  if (!DumpNode(d, app, 0, static_cast<TNode*>(static_cast<Link*>(root)))) return UISourceResult{false, d.problem};
  (*files)[*appFileName] = app;
  return UISourceResult{true, ""};
}

// Reads a description, gathers the scripts beside it, dumps both into memory, compiles that result
// as a test and writes the files last.
UISourceResult DumpUIDescription(const std::string& description, const std::string& outFolder) {
  bool ok = false;
  const std::string bytes = ReadFile(description, &ok);
  if (!ok) return UISourceResult{false, description + ": cannot be read"};
  // Room for every language a description may list: the stream says how many it has.
  std::vector<std::string> names(kMaxLanguages);
  // Numbered names for all possible positions; the first ones appear in the languages line of the
  // dump.
  for (size_t i = 0; i < names.size(); ++i) names[i] = std::string("Language") + std::to_string(i + 1);
  SetLanguageNames(names);
  CObject* root = ReadUIDescriptionBytes(reinterpret_cast<const uint8_t*>(bytes.data()),
                                         static_cast<int32_t>(bytes.size()), description.c_str());
  if (!root) {
    ClearErrors();
    return UISourceResult{false, description + ": not a readable user-interface description"};
  }
  std::map<std::string, std::string> scripts;
  const fs::path folder = fs::path(description).parent_path();
  std::error_code ec;
  // A description given as a bare file name has an empty parent path, so "." takes its place. If
  // the folder cannot be listed, the dump goes on without scripts.
  for (const auto& entry : fs::directory_iterator(folder.empty() ? fs::path(".") : folder, ec)) {
    const std::string fileName = entry.path().filename().string();
    // The ending is compared with its case, and a file named just ".YES" is passed over.
    if (fileName.size() > 4 && fileName.substr(fileName.size() - 4) == ".YES") {
      bool read = false;
      scripts[fileName] = ReadFile(entry.path(), &read);
    }
  }
  std::map<std::string, std::string> files;
  std::string appFileName;
  UISourceResult result = DumpUITree(root, scripts, &files, &appFileName);
  // The dump now holds everything as text, so the tree can go before the result is looked at.
  static_cast<Link*>(root)->DeleteTree();
  if (!result.ok) return result;
  // What a dump writes compiles again: a description the source cannot say leaves
  // the folder untouched.
  CObject* again = nullptr;
  std::map<std::string, std::string> againScripts;
  UISourceResult check = BuildUITreeFromTexts(files, appFileName, &again, &againScripts);
  if (!check.ok) return UISourceResult{false, description + ": its source would not compile again (" + check.message + ")"};
  // The second tree served only as a test; its scripts are dropped with the local map.
  static_cast<Link*>(again)->DeleteTree();
  fs::create_directories(outFolder, ec);
  return SaveAll(outFolder, files);
}
