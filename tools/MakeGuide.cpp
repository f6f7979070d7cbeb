// zentora_mkguide README GUIDE: writes the user guide the program's Help opens, the
// README's section "Using Zentora" as an HTML page. Its pictures ("docs/guide/...")
// are found beside the page, in the folder "guide" of the run-time data.

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Turns one section of a Markdown text into an HTML page. main finds the section's heading and
// walks its lines up to the next heading of that level, gathering each paragraph or list item in
// one string; flush hands that string to Inline, which turns the inline marks into tags and passes
// all other text through Escape. The page is built in memory and written under a temporary name
// before it is renamed, so a failed write does not touch the guide.
std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '"') out += "&quot;";
    else out += c;
  }
  return out;
}

// The inline marks the guide uses: pictures, links, **strong** and `code`.
std::string Inline(const std::string& text) {
  std::string out;
  size_t i = 0;
  bool strong = false, code = false;
  while (i < text.size()) {
    if (!code && text.compare(i, 2, "![") == 0) {
      const size_t close = text.find("](", i);
      // For "[a](b)" close is 2 and end is 5, so the label is one character from 1 and the target
      // one character from 4. If either part is missing, end is npos and the bracket is printed as
      // plain text.
      const size_t end = close == std::string::npos ? close : text.find(')', close);
      if (end != std::string::npos) {
        std::string source = text.substr(close + 2, end - close - 2);
        // The page lies beside the folder "guide", so "docs/guide/a.png" has to become
        // "guide/a.png".
        if (source.rfind("docs/", 0) == 0) source = source.substr(5);
        out += "<img src=\"" + Escape(source) + "\" alt=\"" + Escape(text.substr(i + 2, close - i - 2)) + "\">";
        i = end + 1;
        continue;
      }
    }
    if (!code && text[i] == '[') {
      const size_t close = text.find("](", i);
      const size_t end = close == std::string::npos ? close : text.find(')', close);
      if (end != std::string::npos) {
        out += "<a href=\"" + Escape(text.substr(close + 2, end - close - 2)) + "\">" +
               Escape(text.substr(i + 1, close - i - 1)) + "</a>";
        i = end + 1;
        continue;
      }
    }
    if (text[i] == '`') {
      out += code ? "</code>" : "<code>";
      code = !code;
      ++i;
      continue;
    }
    // Inside code the other marks are off, so two stars there are printed as typed.
    if (!code && text.compare(i, 2, "**") == 0) {
      out += strong ? "</strong>" : "<strong>";
      strong = !strong;
      i += 2;
      continue;
    }
    out += Escape(std::string(1, text[i]));
    ++i;
  }
  // Closes marks the text left open. Code goes first because it can be opened inside strong, as in
  // "**a `b".
  if (code) out += "</code>";
  if (strong) out += "</strong>";
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: zentora_mkguide README GUIDE\n");
    return 2;
  }
  std::ifstream in(argv[1]);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  size_t first = 0;
  while (first < lines.size() && lines[first] != "## Using Zentora") ++first;
  if (first == lines.size()) {
    std::fprintf(stderr, "zentora_mkguide: no section \"Using Zentora\" in %s\n", argv[1]);
    return 1;
  }
  std::ostringstream page;
  page << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
       << "<title>Zentora: user guide</title>\n</head>\n<body>\n<h1>Using Zentora</h1>\n";
  // Paragraphs and list items gather their lines; a blank line or a new item ends one.
  std::string open;  // "p", "li" or ""
  std::string text;
  bool inList = false;
  // Writes the gathered block and resets both strings; with nothing open it writes nothing, so it
  // can be called before each new block.
  const auto flush = [&] {
    if (!open.empty()) page << "<" << open << ">" << Inline(text) << "</" << open << ">\n";
    open.clear();
    text.clear();
  };
  const auto endList = [&] {
    if (inList) page << "</ul>\n";
    inList = false;
  };
  // A "### " line does not start with "## ", so subheadings stay inside the section.
  for (size_t i = first + 1; i < lines.size() && lines[i].rfind("## ", 0) != 0; ++i) {
    const std::string& line = lines[i];
    if (line.empty()) {
      flush();
      endList();
    } else if (line.rfind("### ", 0) == 0) {
      flush();
      endList();
      page << "<h2>" << Inline(line.substr(4)) << "</h2>\n";
    } else if (line.rfind("- ", 0) == 0) {
      flush();
      if (!inList) page << "<ul>\n";
      inList = true;
      open = "li";
      text = line.substr(2);
    } else {
      // A plain line continues what is open: after "- a" the line "  b" makes the item "a b".
      if (open.empty()) open = "p";
      const size_t start = line.find_first_not_of(' ');
      text += (text.empty() ? "" : " ") + line.substr(start);
    }
  }
  flush();
  endList();
  page << "</body>\n</html>\n";
  const std::string temporary = std::string(argv[2]) + ".new";
  {
    std::ofstream out(temporary, std::ios::binary);
    out << page.str();
    // Closing before the test lets an error of the last buffered write show up in the stream's
    // state.
    out.close();
    if (!out) {
      std::fprintf(stderr, "zentora_mkguide: %s was not written\n", argv[2]);
      std::remove(temporary.c_str());
      return 1;
    }
  }
  return std::rename(temporary.c_str(), argv[2]) == 0 ? 0 : 1;
}
