/*
 * Turns a plug-in's definition text into dictionary entries. ParseVextDefText strips the comments,
 * chooses a language selector and hands both to Parser, whose Run walks the blocks while ReadKeys
 * consumes the key words of one entry and returns the word that stopped it. That returned word
 * drives the control loop in Run. The key and hide fields carry what ReadKeys found back to Run
 * and are cleared when a block starts. Reading may switch the current language, so the entry
 * function saves it first and restores it at the end.
 */
#include "render/plugin/VextDefText.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/GlobVars.h"
#include "core/LanguageName.h"
#include "core/ObjectFactory.h"
#include "platform/korvath/Text.h"
#include "script/DDBitmap.h"
#include "script/DDColor.h"
#include "script/DDEntry.h"
#include "script/DDEnum.h"
#include "script/DDLong.h"
#include "script/DDReal.h"
#include "script/DDTabSheet.h"

namespace {

// Lies outside the -1 to 3 that LanguageSelector gives for a single language, so the two cases
// cannot be confused.
constexpr int32_t kAllLanguages = 999;
constexpr size_t kKeyTokenMax = 254;
constexpr size_t kWordTokenMax = 1023;
constexpr size_t kLineMax = 255;

// The tag chooses the class to create, and with it which of the casts in ReadKeys succeed; kind
// and code are stored on the entry. "ZTXRuvLongText", for example, makes a kTagDDLong entry of
// kind 1 and control type 19.
struct ControlType {
  const char* name;
  TypeTag tag;
  int32_t kind;
  int32_t code;
};
const ControlType kControlTypes[] = {
    {"ZTXRuvCheckbox", kTagDDLong, 1, 1},        {"ZTXRuvRadioButton", kTagDDLong, 1, 2},
    {"ZTXRuvEStaticText", kTagDDEntry, 4, 3},    {"ZTXRuvFStaticText", kTagDDEntry, 4, 3},
    {"ZTXRuvGStaticText", kTagDDEntry, 4, 3},    {"ZTXRuvJStaticText", kTagDDEntry, 4, 3},
    {"ZTXRuvEditText", kTagDDEntry, 4, 4},       {"ZTXRuvDoubleText", kTagDDReal, 0, 11},
    {"ZTXRuvLongList", kTagDDEnum, 15, 13},      {"ZTXRuvColor", kTagDDColor, 3, 15},
    {"ZTXRuvDoubleSlider", kTagDDReal, 0, 16},   {"ZTXRuvDoubleMeasure", kTagDDReal, 0, 18},
    {"ZTXRuvLongText", kTagDDLong, 1, 19},       {"ZTXRuvBitmap", kTagDDBitmap, 6, 27},
    {"ZTXRuvOLDBitmap", kTagDDBitmap, 6, 27},    {"ZTXTabSheet", kTagDDTabSheet, 11, 22},
};

bool IsSpace(char c) { return (c >= '\t' && c <= '\r') || c == ' '; }
// strchr also finds the terminating zero of its list, so a zero byte in the text counts as a
// separator too.
bool IsSeparator(char c, bool signs) {
  return std::strchr("*^=()[];,&<>|!\"", c) != nullptr || (signs && (c == '+' || c == '-'));
}

// Comments from "/*" to "*/" go before parsing; one left open runs to the end.
std::string WithoutComments(const char* text, int32_t length) {
  std::string out;
  out.reserve(static_cast<size_t>(length));
  for (int32_t i = 0; i < length;) {
    if (text[i] == '/' && i + 1 < length && text[i + 1] == '*') {
      // The search starts behind the opening mark, so its star cannot also serve as the closing
      // one. Nothing replaces the comment: words touching it on both sides become one word.
      int32_t j = i + 2;
      while (j < length && !(text[j] == '*' && j + 1 < length && text[j + 1] == '/')) ++j;
      i = j < length ? j + 2 : length;
      continue;
    }
    out.push_back(text[i++]);
  }
  return out;
}

class Parser {
 public:
  Parser(std::string text, void* definition, int32_t selector)
      : text_(std::move(text)), definition_(definition), selector_(selector) {}

  DDEntry* Run(int32_t* parentKey);

 private:
  // A separator comes back as a token of its own. An empty token means the end of the text, which
  // the loops in ReadKeys and Run rely on to stop. A word longer than limit is cut there and its
  // remainder becomes the next token.
  std::string Token(size_t limit, bool signs = true) {
    while (pos_ < text_.size() && IsSpace(text_[pos_])) ++pos_;
    std::string token;
    if (pos_ >= text_.size()) return token;
    if (IsSeparator(text_[pos_], signs)) {
      token.push_back(text_[pos_++]);
    } else {
      while (pos_ < text_.size() && token.size() < limit && !IsSpace(text_[pos_]) &&
             !IsSeparator(text_[pos_], signs))
        token.push_back(text_[pos_++]);
    }
    TextMacToWin(token.data(), static_cast<int32_t>(token.size()));
    return token;
  }
  // Stops at the line end or after kLineMax characters; what is left of a longer line is then read
  // as ordinary tokens.
  std::string RestOfLine() {
    while (pos_ < text_.size() && IsSpace(text_[pos_])) ++pos_;
    std::string line;
    while (pos_ < text_.size() && line.size() < kLineMax && text_[pos_] != '\r' && text_[pos_] != '\n')
      line.push_back(text_[pos_++]);
    TextMacToWin(line.data(), static_cast<int32_t>(line.size()));
    return line;
  }
  // The value passes through an unsigned type so that ids with the top bit set keep their bits:
  // "FFFFFFFF" becomes -1.
  int32_t Hex() { return static_cast<int32_t>(std::strtoul(Token(kKeyTokenMax).c_str(), nullptr, 16)); }
  bool IsTrue() { return Token(kKeyTokenMax) == "TRUE"; }
  void Flag(DDEntry* entry, int32_t bit, bool on) {
    entry->SetEntryFlags(on ? entry->GetEntryFlags() | bit : entry->GetEntryFlags() & ~bit);
  }
  // Switches to the language when every language is being read.
  void For(int32_t language) {
    if (selector_ == kAllLanguages) SetCurLanguage(language);
  }
  // Uses the developer id known at this moment, so a later DeveloperID has to set the key again.
  void SetKey(DDEntry* entry, int32_t element) {
    const int32_t key[2] = {developer_, element};
    entry->SetEntryKey(key);
  }
  // Looks the entry up by its key, so the key must be final before the call. Both values start at
  // 0 and stay so if the interface writes nothing. With both false the offset is left alone and
  // just the size is stored.
  void Place(DDEntry* entry, bool both) {
    if (definition_ == nullptr) return;
    int32_t key[2];
    entry->GetEntryKey(key);
    int32_t first = 0, second = 0;
    (*static_cast<const VextDefinitionOps* const*>(definition_))
        ->MapEntryKey(definition_, key, &first, &second);
    if (both) entry->SetFieldOffset(first);
    entry->SetFieldSize(second);
  }
  std::string ReadKeys(DDEntry* entry);

  std::string text_;
  size_t pos_ = 0;
  void* definition_;
  int32_t selector_;
  // Set by the header's keys and kept for the controls after it, which start from the same
  // developer and base element.
  int32_t developer_ = 0, element_ = 0, parentDeveloper_ = 0, parentElement_ = 0;
  bool hide_ = false;
};

// Applies keys to the entry until a word that ends it, and returns that word: "ControlType" means
// another control follows, an empty string that the text ran out. Values for a type the entry does
// not have are still consumed, so they are not mistaken for keys.
std::string Parser::ReadKeys(DDEntry* entry) {
  auto* real = dynamic_cast<DDReal*>(entry);
  auto* integer = dynamic_cast<DDLong*>(entry);
  auto* list = dynamic_cast<DDEnum*>(entry);
  for (;;) {
    const std::string key = Token(kKeyTokenMax);
    if (key.empty() || key == "ControlType" || key == "End_VextDef" || key == "End_AppAttributes")
      return key;
    if (key == "DeveloperID") {
      developer_ = Hex();
      SetKey(entry, element_);
    } else if (key == "BaseElement") {
      element_ = Hex();
      SetKey(entry, element_);
    } else if (key == "RelativeElement") {
      // element_ itself stays unchanged, so offsets do not add up: with base 100 hex, offsets 1
      // and 2 give 101 and 102. A DeveloperID or BaseElement read afterwards sets the key back to
      // the plain base.
      SetKey(entry, static_cast<int32_t>(static_cast<uint32_t>(element_) + static_cast<uint32_t>(Hex())));
    } else if (key == "ParentID") {
      parentDeveloper_ = Hex();
    } else if (key == "ParentElement") {
      parentElement_ = Hex();
    } else if (key == "Name") {
      entry->SetEntryName(RestOfLine().c_str());
    } else if (key == "ETitle" || (key == "FTitle" && selector_ == 2) ||
               (key == "GTitle" && selector_ == 3) || (key == "JTitle" && selector_ == 1)) {
      // With a single language selected, the English title and the matching one both land here,
      // and the later in the text wins.
      if (key == "ETitle") For(0);
      const std::string title = RestOfLine();
      entry->SetCaption(title.c_str());
      entry->SetEntryName(title.c_str());
    } else if (key == "EHelp" || (key == "FHelp" && (selector_ == 2 || selector_ == kAllLanguages)) ||
               (key == "GHelp" && (selector_ == 3 || selector_ == kAllLanguages)) ||
               (key == "JHelp" && (selector_ == 1 || selector_ == kAllLanguages))) {
      For(key[0] == 'E' ? 0 : key[0] == 'F' ? 2 : key[0] == 'G' ? 3 : 1);
      entry->SetHelpText(RestOfLine().c_str());
    } else if (key == "Animatable") {
      Flag(entry, kDictFlagAnimatable, IsTrue());
    } else if (key == "Editable") {
      Flag(entry, kDictFlagDisplay, IsTrue());
    } else if (key == "Array") {
      Flag(entry, kDictFlagArray, IsTrue());
    } else if (key == "Max" || key == "Min") {
      // Signs are kept inside the word here; otherwise "-10" would split into "-" and "10" and the
      // limit would become 0.
      const std::string number = Token(kKeyTokenMax, false);
      const bool max = key == "Max";
      if (real != nullptr) {
        const double v = std::strtod(number.c_str(), nullptr);
        max ? real->SetMaximum(v) : real->SetMinimum(v);
      } else if (integer != nullptr) {
        const auto v = static_cast<int32_t>(std::strtol(number.c_str(), nullptr, 10));
        max ? integer->SetMaximum(v) : integer->SetMinimum(v);
      }
    } else if (key == "ListDefault") {
      const std::string number = Token(kKeyTokenMax);
      if (list != nullptr) list->SetValue(static_cast<int32_t>(std::strtol(number.c_str(), nullptr, 10)));
    } else if (key == "ListEntry" || key == "EListEntry") {
      For(0);
      // Read even when the list is full or absent, so that the item's words are not taken for
      // keys. Item numbers start at 1.
      const std::string item = RestOfLine();
      if (list != nullptr && list->GetItemCount() < kDictEnumItemMax) {
        const int32_t n = list->GetItemCount() + 1;
        list->SetItemCount(n);
        list->SetItemText(n, item.c_str());
      }
    } else if ((key == "FListEntry" && selector_ == 2) || (key == "GListEntry" && selector_ == 3) ||
               (key == "JListEntry" && selector_ == 1)) {
      // Replaces the text of the newest item without adding one, so a translation must come after
      // its own ListEntry.
      const std::string item = RestOfLine();
      if (list != nullptr && list->GetItemCount() > 0 && list->GetItemCount() < kDictEnumItemMax)
        list->SetItemText(list->GetItemCount(), item.c_str());
    } else if (key == "HideEntry") {
      if (IsTrue()) hide_ = true;
    }
    // Any other token, a language key that does not apply included, is skipped alone.
  }
}

DDEntry* Parser::Run(int32_t* parentKey) {
  DDEntry* result = nullptr;
  std::string keyword = Token(kWordTokenMax);
  while ((keyword == "Begin_VextDef" || keyword == "Begin_AppAttributes") && pos_ < text_.size()) {
    developer_ = element_ = parentDeveloper_ = parentElement_ = 0;
    hide_ = false;
    // Both words are read in this order, the second if the first matched. A malformed block
    // discards the definition built so far and ends the parse.
    if (Token(kWordTokenMax) != "ControlType" || Token(kWordTokenMax) != "Header") {
      if (result != nullptr) result->DeleteTree();
      result = nullptr;
      break;
    }
    auto* header = dynamic_cast<DDEntry*>(CreateByTag(kTagDDEntry));
    if (header == nullptr) {
      if (result != nullptr) result->DeleteTree();
      return nullptr;
    }
    header->SetEntryKind(kDictRecord);
    header->SetEntryFlags(kDictNewEntryFlags);
    std::string next = ReadKeys(header);
    while (next == "ControlType") {
      const std::string name = Token(kWordTokenMax);
      const ControlType* type = nullptr;
      for (const ControlType& t : kControlTypes)
        if (name == t.name) type = &t;
      // An unknown control ends the block early, but the controls already inserted stay and the
      // block is still filed below.
      if (type == nullptr) break;
      auto* entry = dynamic_cast<DDEntry*>(CreateByTag(type->tag));
      if (entry == nullptr) break;
      entry->SetEntryKind(type->kind);
      entry->SetEntryFlags(kDictNewEntryFlags);
      entry->SetControlType(type->code);
      // Gives the control the base key, in case its own keys set none.
      SetKey(entry, element_);
      next = ReadKeys(entry);
      Place(entry, true);
      InsertDictEntry(header, entry);
    }
    if (keyword == "Begin_VextDef") {
      // A later definition block replaces an earlier one, whose whole tree is freed.
      if (result != nullptr) result->DeleteTree();
      result = header;
      Place(header, false);
    } else if (hide_) {
      if (auto* dynamics = dynamic_cast<DDEntry*>(GetDynamicsDict())) {
        InsertDictEntry(dynamics, header);
        Place(header, false);
      } else {
        header->DeleteTree();
      }
    } else {
      // A visible attribute block lends its controls to the entry named by the parent key; the
      // emptied header is then deleted. Without such an entry the controls go with it.
      const int32_t parent[2] = {parentDeveloper_, parentElement_};
      auto* app = dynamic_cast<DDEntry*>(GetAppDataDict());
      DDEntry* target = app != nullptr ? app->FindEntryByKey(parent) : nullptr;
      if (target != nullptr) {
        // Deepest first, so each moves with nothing below it left behind.
        while (IsNodeLink(header->firstChild)) {
          auto* control = static_cast<DDEntry*>(FirstPostorderNode(header->firstChild));
          TNode* oldParent = nullptr;
          int32_t index = 0;
          control->Detach(&oldParent, &index);
          control->SetPluginMark(1);
          InsertDictEntry(target, control);
        }
      }
      header->DeleteTree();
    }
    keyword = Token(kWordTokenMax);
  }
  if (parentKey != nullptr) {
    parentKey[0] = parentDeveloper_;
    parentKey[1] = parentElement_;
  }
  return result;
}

int32_t LanguageSelector() {
  // Answers the index in kNames, which is the number the F, G and J keys are compared with: French
  // is 2. An unlisted or null name gives -1, leaving just the E keys and plain ListEntry.
  if (GetLanguageCount() != 1) return kAllLanguages;
  const char* name = GetLanguageNameAt(GetCurLanguage());
  static const char* const kNames[4] = {"English", "Japanese", "French", "German"};
  for (int32_t i = 0; i < 4; ++i)
    if (name != nullptr && std::strcmp(name, kNames[i]) == 0) return i;
  return -1;
}

}  // namespace

DDEntry* ParseVextDefText(const char* text, int32_t length, void* definition, int32_t* parentKey) {
  if (text == nullptr || length < 0) return nullptr;
  // For may leave another language current, so the caller's choice is put back after the parse.
  const int32_t saved = GetCurLanguage();
  Parser parser(WithoutComments(text, length), definition, LanguageSelector());
  DDEntry* result = parser.Run(parentKey);
  SetCurLanguage(saved);
  return result;
}
