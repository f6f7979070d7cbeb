// A template script of the interface description that does not compile at start-up:
// the report names the template, its file, the line and the script error's text,
// where before it said no more than the token.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/StartupUIDescription.h"
#include "platform/win/WinTest.h"
#include "tests/app/AppTestSupport.h"

namespace {

// A compiling message as the interpreter leaves it: token, "line\r" and the line,
// NUL-separated, in a buffer of 256 characters.
std::string ScriptFailureMessage(const std::string& token, const std::string& line, const std::string& source) {
  std::string m = token + '\0' + line + "\r" + '\0' + source;
  m.resize(256, '\0');
  return m;
}

TEST(ScriptFailureReportTest, NamesTemplateFileLineTokenErrorAndSource) {
  struct Case {
    const char* name;
    std::string message;
    const char* path;
    const char* errorText;
    const char* expected;
  };
  std::string runTime = std::string("\rStack0: DrawTool");
  runTime.resize(256, '\0');
  const Case cases[] = {
      {"compiling", ScriptFailureMessage(";", "40", "    AddText(w, \"Text\");\r\n"), "/data/TextTool.YES",
       "A result is not used.",
       "The script of \"TextTool\" (TextTool.YES) did not compile, line 40, at \";\": A result is not used.\n"
       "    AddText(w, \"Text\");"},
      // Without an error text of its own the class's text stands in.
      {"no error text", ScriptFailureMessage("Foo", "3", "Foo(1);\n"), "TextTool.YES", "",
       "The script of \"TextTool\" (TextTool.YES) did not compile, line 3, at \"Foo\": Script error.\n    Foo(1);"},
      // A word that failed as it ran has no line to show: it names the word.
      {"run time", runTime, "/a/b/TextTool.YES", "Type mismatch.",
       "The script of \"TextTool\" (TextTool.YES) did not compile, in \"DrawTool\": Type mismatch."},
      {"empty message", std::string(256, '\0'), nullptr, "Syntax error.",
       "The script of \"TextTool\" did not compile: Syntax error."},
      // A line number that is not one is no line.
      {"not a number", ScriptFailureMessage("x", "4x", "x;"), "T.YES", "E.",
       "The script of \"TextTool\" (T.YES) did not compile, at \"x\": E."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DescribeScriptFailure("TextTool", c.path, c.errorText, c.message.data(),
                                    static_cast<int32_t>(c.message.size())),
              c.expected);
  }
}

// A message whose last string runs to the buffer's end without its NUL is cut there,
// never read past.
TEST(ScriptFailureReportTest, AnUnendedLineIsNotReadPastTheBuffer) {
  const std::string full = ScriptFailureMessage("tok", "7", "");
  std::vector<char> buffer(full.begin(), full.begin() + 10);  // "tok\07\r\0" and three more
  for (size_t k = 7; k < buffer.size(); ++k) buffer[k] = 'z';
  EXPECT_EQ(DescribeScriptFailure("T", nullptr, "E.", buffer.data(), static_cast<int32_t>(buffer.size())),
            "The script of \"T\" did not compile, line 7, at \"tok\": E.");
}

using StartupScriptFailureTest = StartedProgramTest;

// The shipped text tool's script with its AddText's result no longer taken: the
// start-up's report says where and why.
TEST_F(StartupScriptFailureTest, ADescriptionScriptThatDoesNotCompileIsReportedWhereItFails) {
  const std::filesystem::path file = data / "TextTool.YES";
  std::ifstream in(file);
  ASSERT_TRUE(in.good());
  std::stringstream edited;
  std::string line;
  int32_t number = 0, broken = 0;
  const std::string taken = "unused = AddText(w, \"Text\");";
  while (std::getline(in, line)) {
    ++number;
    if (broken == 0 && line.find(taken) != std::string::npos) {
      line.replace(line.find(taken), taken.size(), "AddText(w, \"Text\");");
      broken = number;
    }
    edited << line << "\n";
  }
  in.close();
  ASSERT_GT(broken, 0) << "the text tool no longer sets its text that way";
  std::ofstream(file) << edited.str();

  EXPECT_EQ(Run(""), 0);
  const std::string expected = "The script of \"TextTool\" (TextTool.YES) did not compile, line " +
                               std::to_string(broken) + ", at \";\": ";
  bool found = false;
  for (const std::string& text : BoxTexts()) {
    if (text.rfind(expected, 0) != 0) continue;
    found = true;
    EXPECT_NE(text.find("not used"), std::string::npos) << text;
    EXPECT_NE(text.find("\n    AddText(w, \"Text\");"), std::string::npos) << text;
  }
  EXPECT_TRUE(found) << "no report; the boxes said:\n" << ::testing::PrintToString(BoxTexts());
}

}  // namespace
