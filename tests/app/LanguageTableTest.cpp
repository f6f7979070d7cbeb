// The language file and the choice of the current language.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/LanguageTable.h"
#include "core/LanguageName.h"

namespace {

// The language list and the current language outlive a single test, so they are reset both before
// and after each one. The process id in the file name keeps test programs running at the same time
// from overwriting each other's file.
class LanguageTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetLanguages();
    file = std::filesystem::temp_directory_path() / ("zentora_lang_" + std::to_string(::getpid()) + ".txt");
  }
  void TearDown() override {
    ResetLanguages();
    // Removing a path that does not exist is no error, so the test that never writes the file can
    // share this clean-up.
    std::filesystem::remove(file);
  }
  std::filesystem::path file;
};

TEST_F(LanguageTableTest, FileListsTheLanguages) {
  struct Case {
    const char* text;
    std::vector<std::string> names;
  };
  const std::vector<Case> cases = {
      {"2\nEnglish\nDeutsch\n", {"English", "Deutsch"}},
      {"3\r\nEnglish\r\nDeutsch\r\nFrancais\r\n", {"English", "Deutsch", "Francais"}},
      // Fewer names than the count: the rest have none.
      {"3\nEnglish\n", {"English", "", ""}},
      // A count below 1 counts as 1.
      {"0\nEnglish\nDeutsch\n", {"English"}},
      {"-4\n", {""}},
      {"", {""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ResetLanguages();
    // Binary mode keeps "\r\n" exactly as spelled in the case, and the temporary stream is closed
    // at the end of the statement, so the text is in the file before it is read.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << c.text;
    EXPECT_TRUE(ReadLanguageFileAt(file.c_str()));
    // A wrong count stops the test here, before names are asked for by an index that may not
    // exist.
    ASSERT_EQ(GetLanguageCount(), static_cast<int32_t>(c.names.size()));
    for (size_t i = 0; i < c.names.size(); ++i) EXPECT_EQ(GetLanguageNameAt(static_cast<int32_t>(i)), c.names[i]);
  }
}

TEST_F(LanguageTableTest, MissingFileLeavesOneLanguage) {
  EXPECT_FALSE(ReadLanguageFileAt((file.string() + ".none").c_str()));
  EXPECT_EQ(GetLanguageCount(), 1);
  // The buffer starts as "x" so that the empty name proves it was written to. The result counts
  // the terminator: no characters plus one gives 1.
  char name[16] = "x";
  EXPECT_EQ(GetCurLanguageName(name, sizeof name), 1);
  EXPECT_STREQ(name, "");
}

TEST_F(LanguageTableTest, CurrentLanguageByExactName) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << "3\nEnglish\nDeutsch\nFrancais\n";
  ASSERT_TRUE(ReadLanguageFileAt(file.c_str()));
  SetCurLanguageByName("Francais");
  EXPECT_EQ(GetCurLanguage(), 2);
  EXPECT_TRUE(IsCurLanguageNotFirst());
  // Names are compared exactly; unknown names and null change nothing.
  SetCurLanguageByName("deutsch");
  SetCurLanguageByName("");
  SetCurLanguageByName(nullptr);
  EXPECT_EQ(GetCurLanguage(), 2);
  // "Francais" has 8 characters, so a buffer of 5 holds "Fran" and the terminator, and the result
  // is the 5 bytes written.
  char name[5] = {};
  EXPECT_EQ(GetCurLanguageName(name, sizeof name), 5);  // cut to the buffer
  EXPECT_STREQ(name, "Fran");
  SetCurLanguageByName("English");
  EXPECT_FALSE(IsCurLanguageNotFirst());
}

}  // namespace
