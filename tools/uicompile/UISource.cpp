// Compiling the readable interface source into a description and dumping any
// description back into that source.

#include "UISource.h"

#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "app/AppHdr.h"
#include "app/Item.h"
#include "app/Menu.h"
#include "app/UIDescription.h"
#include "app/WndTmplt.h"
#include "core/ContainmentTable.h"
#include "core/LanguageName.h"
#include "core/ObjectFactory.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"

namespace fs = std::filesystem;

namespace {

void ClearErrors() {
  for (int32_t c = 1; c < kErrClassCount; ++c) ResetErrorHandler(c);
}

const char* const kKindNames[kItemKindCount] = {
    "button", "check",   "radio",    "static",    "edit",    "scroll",   "group",      "tool",    "user",
    "linklist", "toolbar", "real",   "matrix",    "combo",   "dynamic",  "color",      "fraction", "toolspace",
    "measure", "integer", "gauge",   "hotkey",    "propsheet", "texmap", "none",       "hpropsheet", "listbox",
    "texmapvar", "score", "time",    "flatlist",  "dualfraction", "label"};
const char* const kWindowKindNames[4] = {"modal", "modeless", "child", "docview"};
const char* const kAnchorNames[4] = {"left", "top", "right", "bottom"};

std::string ReadFile(const fs::path& path, bool* ok) {
  std::ifstream in(path, std::ios::binary);
  *ok = static_cast<bool>(in);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// ---- Texts ------------------------------------------------------------------------------

std::string Quote(const std::string& text) {
  std::string out = "\"";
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
        if (i >= line.size()) break;
        char e = line[i++];
        if (e == 'n') t.text += '\n';
        else if (e == 't') t.text += '\t';
        else if (e == 'x' && i + 1 < line.size()) {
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

struct Builder {
  std::vector<std::string> languages;
  CObject* root = nullptr;
  std::vector<LnkTmplt*> stack;
  std::map<std::string, std::string>* scripts = nullptr;
  std::map<std::string, std::string> scriptOwners;  // file name -> interpreter name
  std::string problem;

  bool Fail(const std::string& where, const std::string& what) {
    if (problem.empty()) problem = where + ": " + what;
    return false;
  }
};

bool ParseInt(const Token& t, int32_t* out) {
  char* end = nullptr;
  long v = std::strtol(t.text.c_str(), &end, 0);
  if (t.quoted || t.text.empty() || *end) return false;
  *out = static_cast<int32_t>(v);
  return true;
}

bool SetTexts(Builder& b, LanguageName& name, const std::vector<Token>& tokens, const std::string& where) {
  if (tokens.size() - 1 > b.languages.size()) return b.Fail(where, "more texts than languages");
  for (size_t i = 1; i < tokens.size(); ++i) {
    if (!tokens[i].quoted) return b.Fail(where, "a text must be in double quotes");
    name.SetText(static_cast<int32_t>(i - 1), tokens[i].text.c_str());
    name.SetNeedsTranslation(static_cast<int32_t>(i - 1), tokens[i].starred ? 1 : 0);
  }
  return true;
}

bool ParseKey(const std::string& text, uint8_t* key, uint8_t* mods) {
  *key = 0;
  *mods = 0;
  std::string rest = text;
  for (;;) {
    size_t plus = rest.find('+');
    if (plus == std::string::npos || plus == 0) break;
    std::string mod = rest.substr(0, plus);
    if (mod == "Shift") *mods |= kMenuShiftBit;
    else if (mod == "Ctrl") *mods |= kMenuCtrlBit;
    else if (mod == "Alt") *mods |= kMenuAltBit;
    else return false;
    rest = rest.substr(plus + 1);
  }
  if (rest == "none") return true;
  if (rest.size() == 1) {
    *key = static_cast<uint8_t>(rest[0]);
    return true;
  }
  if (rest[0] == 'F' && rest.size() <= 3) {
    int n = std::atoi(rest.c_str() + 1);
    if (n < 1 || n > 24) return false;
    *key = static_cast<uint8_t>(0x6F + n);
    return true;
  }
  if (rest[0] == '#') {
    int n = std::atoi(rest.c_str() + 1);
    if (n < 0 || n > 255) return false;
    *key = static_cast<uint8_t>(n);
    return true;
  }
  return false;
}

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

LnkTmplt* NewTemplate(Builder& b, TypeTag tag, const std::vector<Token>& tokens, const std::string& where,
                      bool named) {
  LnkTmplt* parent = b.stack.empty() ? nullptr : b.stack.back();
  if (!parent) {
    b.Fail(where, "a template outside the application");
    return nullptr;
  }
  if (!CanContainType(parent, tag)) {
    b.Fail(where, "this template cannot be placed here");
    return nullptr;
  }
  auto* t = dynamic_cast<LnkTmplt*>(CreateByTag(tag));
  if (!t) {
    b.Fail(where, "the template could not be made");
    return nullptr;
  }
  t->Attach(parent, kAttachLast);
  if (named) {
    if (tokens.size() != 2 || tokens[1].quoted) {
      b.Fail(where, "a template needs one name");
      return nullptr;
    }
    SetInterpName(t, tokens[1].text.c_str());
    // Menus and items start named after themselves; the source says their caption.
    t->displayName = LanguageName();
  }
  b.stack.push_back(t);
  return t;
}

bool ParseFile(Builder& b, const fs::path& file);

bool ParseLines(Builder& b, const fs::path& file, const std::string& content) {
  std::istringstream in(content);
  std::string line;
  int32_t number = 0;
  const std::string name = file.filename().string();
  while (std::getline(in, line)) {
    ++number;
    const std::string where = name + std::string(":") + std::to_string(number);
    std::vector<Token> tk;
    std::string problem;
    if (!Tokenize(line, tk, problem)) return b.Fail(where, problem);
    if (tk.empty() || (!tk[0].quoted && tk[0].text[0] == '#')) continue;
    const std::string& word = tk[0].text;
    LnkTmplt* top = b.stack.empty() ? nullptr : b.stack.back();
    auto* item = top ? AsItem(top) : nullptr;
    auto* window = top ? AsWndTmplt(top) : nullptr;
    auto* app = top ? AsAppHdr(top) : nullptr;
    auto* menuItem = top ? AsMenuItem(top) : nullptr;
    auto need = [&](size_t n) { return tk.size() == n; };

    if (word == "languages") {
      if (b.root) return b.Fail(where, "the languages come before the application");
      b.languages.clear();
      for (size_t i = 1; i < tk.size(); ++i) b.languages.push_back(tk[i].text);
      if (b.languages.empty()) return b.Fail(where, "at least one language");
      SetLanguageNames(b.languages);
    } else if (word == "application") {
      if (b.root) return b.Fail(where, "a second application");
      if (b.languages.empty()) return b.Fail(where, "the languages line is missing");
      auto* header = dynamic_cast<LnkTmplt*>(CreateByTag(kTagAppHdr));
      if (!header || !need(2)) return b.Fail(where, "an application needs one name");
      SetInterpName(header, tk[1].text.c_str());
      b.root = header;
      b.stack.push_back(header);
    } else if (word == "menubar") {
      if (!NewTemplate(b, kTagMenuBar, tk, where, false)) return false;
    } else if (word == "prompts") {
      if (!NewTemplate(b, kTagPrmptHdr, tk, where, false)) return false;
    } else if (word == "images") {
      if (!NewTemplate(b, kTagImageHdr, tk, where, false)) return false;
    } else if (word == "windows") {
      if (!NewTemplate(b, kTagWndHdr, tk, where, false)) return false;
    } else if (word == "menu") {
      if (!NewTemplate(b, kTagMenu, tk, where, true)) return false;
    } else if (word == "window") {
      if (!NewTemplate(b, kTagWndTmplt, tk, where, true)) return false;
    } else if (word == "item") {
      const bool inMenu = top && (AsMenu(top) != nullptr);
      if (!NewTemplate(b, inMenu ? kTagMenuItem : kTagItem, tk, where, true)) return false;
    } else if (word == "include") {
      if (!need(2) || !tk[1].quoted) return b.Fail(where, "include needs a file name in quotes");
      const fs::path included = file.parent_path() / tk[1].text;
      if (tk[1].text.find('/') != std::string::npos) return b.Fail(where, "included files stay in the folder");
      if (!ParseFile(b, included)) return false;
    } else if (word == "end") {
      if (b.stack.empty()) return b.Fail(where, "an end without its template");
      b.stack.pop_back();
    } else if (word == "script") {
      if (!top || !top->scripted) return b.Fail(where, "only scripted templates have a script");
      std::string text;
      bool closed = false;
      while (std::getline(in, line)) {
        ++number;
        std::string trimmed = line;
        trimmed.erase(0, trimmed.find_first_not_of(" \t"));
        if (trimmed == "end-script") {
          closed = true;
          break;
        }
        text += line + "\n";
      }
      if (!closed) return b.Fail(where, "a script without end-script");
      const std::string fileName = ScriptFileNameOf(top->interpName ? top->interpName : "");
      auto owner = b.scriptOwners.find(fileName);
      if (owner != b.scriptOwners.end() && owner->second != top->interpName)
        return b.Fail(where, "two scripted templates share the script file " + fileName);
      b.scriptOwners[fileName] = top->interpName;
      (*b.scripts)[fileName] = text;
    } else if (!top) {
      return b.Fail(where, "\"" + word + "\" outside a template");
    } else if (word == "caption") {
      if (!SetTexts(b, top->displayName, tk, where)) return false;
    } else if (word == "help" && item) {
      if (!SetTexts(b, item->helpText, tk, where)) return false;
    } else if (word == "status" && menuItem) {
      if (!SetTexts(b, menuItem->statusText, tk, where)) return false;
    } else if (word == "text" && item) {
      if (!need(2) || !tk[1].quoted) return b.Fail(where, "text needs one text");
      SetItemText(item, tk[1].text.c_str());
    } else if (word == "kind" && (item || window) && need(2)) {
      int32_t k = -1;
      const auto* names = item ? kKindNames : kWindowKindNames;
      const int32_t count = item ? kItemKindCount : 4;
      for (int32_t i = 0; i < count; ++i)
        if (tk[1].text == names[i]) k = i;
      if (k < 0) return b.Fail(where, "unknown kind " + tk[1].text);
      if (item) SetItemKind(item, k);
      else window->kind = k;
    } else if ((word == "bounds" || word == "spare" || word == "dict-key" || word == "screen") &&
               (item || window || app)) {
      int32_t v[4] = {};
      const size_t n = word == "dict-key" || word == "screen" ? 2 : 4;
      if (!need(n + 1)) return b.Fail(where, word + std::string(" needs ") + std::to_string(n) + " numbers");
      for (size_t i = 0; i < n; ++i)
        if (!ParseInt(tk[i + 1], &v[i])) return b.Fail(where, "not a number: " + tk[i + 1].text);
      if (word == "bounds") std::memcpy(item ? item->bounds : window->bounds, v, 16);
      else if (word == "spare" && window) std::memcpy(window->spare, v, 16);
      else if (word == "spare" && item) item->spare = static_cast<int16_t>(v[0]);
      else if (word == "dict-key" && item) std::memcpy(item->dictKey, v, 8);
      else if (word == "screen" && app) {
        app->screenWidth = static_cast<int16_t>(v[0]);
        app->screenHeight = static_cast<int16_t>(v[1]);
      } else return b.Fail(where, "\"" + word + "\" does not belong here");
    } else if (word == "anchors" && (item || window)) {
      int32_t* a = item ? item->anchors : window->anchors;
      std::memset(a, 0, 16);
      for (size_t i = 1; i < tk.size(); ++i) {
        int32_t found = -1;
        for (int32_t j = 0; j < 4; ++j)
          if (tk[i].text == kAnchorNames[j]) found = j;
        if (found < 0) return b.Fail(where, "unknown anchor " + tk[i].text);
        a[found] = 1;
      }
    } else if (word == "flags" && (item || window)) {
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
    } else if ((word == "code-size" || word == "reserve-size" || word == "user-value" || word == "max-length") &&
               need(2)) {
      int32_t v = 0;
      if (!ParseInt(tk[1], &v)) return b.Fail(where, "not a number: " + tk[1].text);
      if (word == "code-size") top->scriptSpaceSize = v;
      else if (word == "reserve-size" && app) app->reserveSize = v;
      else if (word == "user-value") top->SetUserValue(v);
      else if (word == "max-length" && item) item->maxLength = static_cast<int16_t>(v);
      else return b.Fail(where, "\"" + word + "\" does not belong here");
    } else if (word == "range" && item && need(3)) {
      item->minimum = std::strtod(tk[1].text.c_str(), nullptr);
      item->maximum = std::strtod(tk[2].text.c_str(), nullptr);
    } else if ((word == "key" || word == "alt-modifiers") && menuItem && need(2)) {
      uint8_t key = 0, mods = 0;
      if (!ParseKey(tk[1].text, &key, &mods)) return b.Fail(where, "unknown key " + tk[1].text);
      if (word == "key") {
        menuItem->key = key;
        menuItem->keySet[1] = static_cast<uint8_t>((menuItem->keySet[1] & kMenuSeparatorBit) | mods);
        menuItem->keySet[0] = static_cast<uint8_t>((menuItem->keySet[0] & kMenuSeparatorBit) | mods);
      } else {
        menuItem->keySet[0] = static_cast<uint8_t>((menuItem->keySet[0] & kMenuSeparatorBit) | mods);
      }
    } else if (word == "separator" && menuItem && need(1)) {
      menuItem->keySet[1] |= kMenuSeparatorBit;
    } else {
      return b.Fail(where, "unknown line \"" + word + "\"");
    }
  }
  return true;
}

bool ParseFile(Builder& b, const fs::path& file) {
  bool ok = false;
  std::string content = ReadFile(file, &ok);
  if (!ok) return b.Fail(file.filename().string(), "cannot be read");
  return ParseLines(b, file, content);
}

// ---- Dumping ----------------------------------------------------------------------------

struct Dumper {
  int32_t languages = 1;
  const std::map<std::string, std::string>* scripts = nullptr;
  std::map<std::string, std::string>* files = nullptr;
  std::string problem;
};

void Line(std::string& out, int32_t depth, const std::string& text) {
  out.append(static_cast<size_t>(depth) * 2, ' ');
  out += text;
  out += '\n';
}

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

bool AnyAnchor(const int32_t* a) { return a[0] || a[1] || a[2] || a[3]; }

bool DumpNode(Dumper& d, std::string& out, int32_t depth, TNode* node);

bool DumpChildren(Dumper& d, std::string& out, int32_t depth, TNode* node) {
  for (TNode* c = node->firstChild; IsNodeLink(c); c = c->next)
    if (!DumpNode(d, out, depth, c)) return false;
  return true;
}

bool DumpNode(Dumper& d, std::string& out, int32_t depth, TNode* node) {
  auto* t = dynamic_cast<LnkTmplt*>(node);
  if (!t) {
    d.problem = "a node the source cannot hold (not a template)";
    return false;
  }
  if (t->freezeCount != 0) {
    d.problem = std::string("the frozen template ") + (t->interpName ? t->interpName : "") + " carries compiled code";
    return false;
  }
  const std::string name = t->interpName ? t->interpName : "";
  if (AppHdr* app = AsAppHdr(t)) {
    Line(out, depth, "application " + name);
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
      for (TNode* c = t->firstChild; IsNodeLink(c); c = c->next) {
        auto* w = AsWndTmplt(c);
        if (!w || !w->interpName) {
          d.problem = "a window header child that is not a named window template";
          return false;
        }
        const std::string fileName = std::string(w->interpName) + ".zui";
        std::string windowText;
        if (!DumpNode(d, windowText, 0, w)) return false;
        (*d.files)[fileName] = windowText;
        Line(out, depth + 1, std::string("include ") + Quote(fileName));
      }
    } else if (!DumpChildren(d, out, depth + 1, t)) {
      return false;
    }
  } else if (Menu* menu = AsMenu(t)) {
    Line(out, depth, "menu " + name);
    Texts(d, out, depth + 1, "caption", menu->displayName);
    if (!DumpChildren(d, out, depth + 1, t)) return false;
  } else if (MenuItem* mi = AsMenuItem(t)) {
    Line(out, depth, "item " + name);
    if (IsMenuSeparator(mi)) Line(out, depth + 1, "separator");
    Texts(d, out, depth + 1, "caption", mi->displayName);
    const uint8_t mods = mi->keySet[1] & ~kMenuSeparatorBit, altMods = mi->keySet[0] & ~kMenuSeparatorBit;
    if (mi->key || mods) Line(out, depth + 1, "key " + KeyText(mi->key, mods));
    if (altMods != mods) Line(out, depth + 1, "alt-modifiers " + KeyText(0, altMods));
    if (mi->userValue) Line(out, depth + 1, std::string("user-value ") + std::to_string(mi->userValue));
    Texts(d, out, depth + 1, "status", mi->statusText);
  } else if (WndTmplt* w = AsWndTmplt(t)) {
    Line(out, depth, "window " + name);
    Line(out, depth + 1, std::string("kind ") + kWindowKindNames[w->kind]);
    Line(out, depth + 1, Numbers("bounds", w->bounds, 4));
    if (AnyAnchor(w->anchors)) Line(out, depth + 1, Anchors(w->anchors));
    if (AnyAnchor(w->spare)) Line(out, depth + 1, Numbers("spare", w->spare, 4));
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
    if (it->minimum != -DBL_MAX || it->maximum != DBL_MAX) {
      char range[96];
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
    if (it->scripted) Script(d, out, depth + 1, t);
    if (!DumpChildren(d, out, depth + 1, t)) return false;
  } else {
    d.problem = "a template the source cannot hold yet";
    return false;
  }
  Line(out, depth, "end");
  return true;
}

}  // namespace

std::string ScriptFileNameOf(const std::string& interpName) {
  std::string file;
  for (size_t i = 0; i < interpName.size() && i < 8; ++i) {
    const char c = interpName[i];
    const bool nameChar = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    file += nameChar ? c : '_';
  }
  return file + ".YES";
}

UISourceResult BuildUITree(const std::string& appFile, CObject** root, std::map<std::string, std::string>* scripts) {
  UISourceResult result;
  Builder b;
  b.scripts = scripts;
  const bool parsed = ParseFile(b, appFile);
  if (parsed && !b.stack.empty()) b.Fail(fs::path(appFile).filename().string(), "a template without its end");
  if (parsed && !b.root) b.Fail(fs::path(appFile).filename().string(), "no application");
  if (!b.problem.empty()) {
    if (b.root) static_cast<Link*>(b.root)->DeleteTree();
    result.message = b.problem;
    return result;
  }
  *root = b.root;
  result.ok = true;
  return result;
}

UISourceResult CompileUISource(const std::string& appFile, const std::string& outFolder) {
  CObject* root = nullptr;
  std::map<std::string, std::string> scripts;
  UISourceResult result = BuildUITree(appFile, &root, &scripts);
  if (!result.ok) return result;
  std::error_code ec;
  fs::create_directories(outFolder, ec);
  const std::string target = (fs::path(outFolder) / kUIDescriptionFile).string();
  const bool written = WriteUIDescription(root, target.c_str()) == 0;
  static_cast<Link*>(root)->DeleteTree();
  if (!written) {
    ClearErrors();
    return UISourceResult{false, target + ": cannot be written"};
  }
  for (const auto& [name, text] : scripts) {
    std::ofstream out(fs::path(outFolder) / name, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) return UISourceResult{false, name + ": cannot be written"};
  }
  return result;
}

UISourceResult DumpUITree(CObject* root, const std::map<std::string, std::string>& scripts,
                          std::map<std::string, std::string>* files, std::string* appFileName) {
  Dumper d;
  d.languages = GetStreamLanguageCount() > 0 ? GetStreamLanguageCount() : GetLanguageCount();
  d.scripts = &scripts;
  d.files = files;
  std::string app = "languages";
  for (int32_t i = 0; i < d.languages; ++i) app += std::string(" ") + Quote(GetLanguageNameAt(i));
  app += "\n";
  if (!DumpNode(d, app, 0, static_cast<TNode*>(static_cast<Link*>(root)))) return UISourceResult{false, d.problem};
  *appFileName = "application.zui";
  (*files)[*appFileName] = app;
  return UISourceResult{true, ""};
}

UISourceResult DumpUIDescription(const std::string& description, const std::string& outFolder) {
  bool ok = false;
  const std::string bytes = ReadFile(description, &ok);
  if (!ok) return UISourceResult{false, description + ": cannot be read"};
  // Room for every language a description may list: the stream says how many it has.
  std::vector<std::string> names(64);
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
  for (const auto& entry : fs::directory_iterator(folder.empty() ? fs::path(".") : folder, ec)) {
    const std::string fileName = entry.path().filename().string();
    if (fileName.size() > 4 && fileName.substr(fileName.size() - 4) == ".YES") {
      bool read = false;
      scripts[fileName] = ReadFile(entry.path(), &read);
    }
  }
  std::map<std::string, std::string> files;
  std::string appFileName;
  UISourceResult result = DumpUITree(root, scripts, &files, &appFileName);
  static_cast<Link*>(root)->DeleteTree();
  if (!result.ok) return result;
  fs::create_directories(outFolder, ec);
  for (const auto& [name, text] : files) {
    std::ofstream out(fs::path(outFolder) / name, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) return UISourceResult{false, name + ": cannot be written"};
  }
  return result;
}
