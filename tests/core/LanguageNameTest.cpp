/*
 * Checks names that hold a text for each language, together with a flag saying that a translation
 * is due, and the code that reads and writes them. The fixture builds input streams byte by byte
 * and captures what a writer produces. Mode settings and the current language choose which texts
 * travel; with all languages on, the count from the last table read decides how many pairs of text
 * and flag a name takes, so the table comes before the names. Many reads are followed by a 7 that
 * shows whether the name took exactly its own bytes.
 */
#include <string>

#include <gtest/gtest.h>

#include "core/LanguageName.h"
#include "LinkTestSupport.h"
#include "tests/platform/korvath/StreamBytes.h"

namespace {

class LanguageNameTest : public LinkFixture {
 protected:
  // Writes with the writer, answers the bytes.
  template <class Write>
  static std::string Bytes(Write write) {
    return BytesWrittenBy(write);
  }
  // Makes the bytes the current input stream; the caller releases it.
  static int32_t Input(const std::string& bytes) {
    // The bytes are copied into a handle that becomes the stream's buffer, so the string passed in
    // may be a temporary.
    int32_t stream = NewStream(kStreamMemory);
    MemHandle h = MemNewHandle(static_cast<int32_t>(bytes.size()));
    if (!bytes.empty()) std::memcpy(MemHandleDref(h), bytes.data(), bytes.size());
    SetStreamBuffer(stream, h);
    SetInputStream(stream);
    return stream;
  }
  // A text in a stream is its length in four bytes, lowest first, then the characters without a
  // closing zero: "File" gives 4, 0, 0, 0 and four letters, eight bytes in all.
  static std::string Str(const char* text) {
    std::string s(4, '\0');
    auto n = static_cast<uint32_t>(std::strlen(text));
    for (int i = 0; i < 4; ++i) s[static_cast<size_t>(i)] = static_cast<char>((n >> (8 * i)) & 0xFF);
    return s + text;
  }
  // Shifting the unsigned value makes negative numbers work too: 7 gives 7, 0, 0, 0 and -1 gives
  // four bytes of 0xFF.
  static std::string Long(int32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[static_cast<size_t>(i)] = static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
    return s;
  }
};

TEST_F(LanguageNameTest, ChangingTheFirstLanguageAsksForTranslations) {
  SetLanguageNames({"English", "Deutsch", "Francais"});
  LanguageName name;
  EXPECT_EQ(name.NeedsTranslation(0), 0);
  EXPECT_EQ(name.NeedsTranslation(1), 1) << "a new name needs every translation";
  EXPECT_EQ(name.NeedsTranslation(2), 1);
  EXPECT_EQ(name.NeedsTranslation(3), 0) << "outside the languages";
  SetLangNameText(name, "Open");
  EXPECT_EQ(name.NeedsTranslation(1), 1);
  SetCurLanguage(1);
  SetLangNameText(name, "Oeffnen");
  EXPECT_EQ(name.NeedsTranslation(1), 1) << "a first text in a language is no change";
  // Replacing a text that was already there counts as translating it and clears the flag; filling
  // an empty one, as above, does not.
  SetLangNameText(name, "Oeffnen...");
  EXPECT_EQ(name.NeedsTranslation(1), 0);
  SetCurLanguage(0);
  SetLangNameText(name, "Open");
  EXPECT_EQ(name.NeedsTranslation(1), 0) << "the same text is no change";
  // A new first text puts the other languages out of date, so the flag of language 1 returns
  // although it was cleared before.
  SetLangNameText(name, "Open...");
  EXPECT_EQ(name.NeedsTranslation(1), 1);
  EXPECT_EQ(name.NeedsTranslation(2), 1);
  SetCurLanguage(2);
  SetLangNameText(name, "Ouvrir");
  EXPECT_EQ(name.NeedsTranslation(2), 1) << "a first text in a language is no change either";
  SetLangNameText(name, "Ouvrir...");
  EXPECT_EQ(name.NeedsTranslation(2), 0);
  EXPECT_EQ(name.NeedsTranslation(1), 1);
  char buffer[8];
  // Eight bytes hold seven characters and the zero, so two of the three dots are lost.
  GetLangNameText(name, buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "Ouvrir.") << "cut to the buffer";
  EXPECT_STREQ(name.Text(7), "");
}

// Copies carry every language's text and flag, and stay apart from their source.
TEST_F(LanguageNameTest, CopiesHoldEveryLanguageOfTheirOwn) {
  LanguageName many;
  many.SetText(0, "Open");
  many.SetText(2, "Ouvrir");
  many.SetNeedsTranslation(2, 1);
  LanguageName one;
  one.SetText(0, "Close");
  // Language 1 is expected to have no flag: this test sets no language names, unlike those with
  // three languages, where a new name starts with the flags of the others set.
  const auto expectMany = [](const LanguageName& name) {
    EXPECT_STREQ(name.Text(0), "Open");
    EXPECT_STREQ(name.Text(1), "");
    EXPECT_STREQ(name.Text(2), "Ouvrir");
    EXPECT_EQ(name.NeedsTranslation(1), 0);
    EXPECT_EQ(name.NeedsTranslation(2), 1);
  };
  LanguageName copied(many);
  expectMany(copied);
  LanguageName assigned = one;
  assigned = many;
  expectMany(assigned);
  const LanguageName& self = assigned;
  // Assigning a name to itself must leave it whole; releasing the old texts before copying would
  // lose them.
  assigned = self;
  expectMany(assigned);
  // A one-language name over a many-language one leaves none of the others behind.
  assigned = one;
  EXPECT_STREQ(assigned.Text(0), "Close");
  EXPECT_STREQ(assigned.Text(2), "");
  EXPECT_EQ(assigned.NeedsTranslation(2), 0);
  // Changes to the copy must not show in the source, which they would if both shared their
  // storage.
  copied.SetText(2, "Fermer");
  copied.SetNeedsTranslation(2, 0);
  expectMany(many);
}

// Texts of every length keep what was set, through copies and across the length at
// which a name moves its text out of itself, and a name set from its own text.
TEST_F(LanguageNameTest, TextsOfEveryLengthKeepWhatWasSet) {
  // Every length is followed by every other and by itself, 36 pairs, so a text grows, shrinks and
  // stays equal across the point where the storage changes.
  const std::string lengths[] = {"", "L", std::string(13, 'a'), std::string(14, 'b'), std::string(15, 'c'),
                                 std::string(255, 'd')};
  for (const std::string& first : lengths) {
    for (const std::string& then : lengths) {
      LanguageName name;
      name.SetText(0, first);
      name.SetText(0, then);
      EXPECT_EQ(name.Text(0), then) << first.size() << " then " << then.size();
      // The view points into the text being replaced, so the setter must not release or overwrite
      // the characters before it has taken them.
      name.SetText(0, std::string_view(name.Text(0)));
      EXPECT_EQ(name.Text(0), then) << "set from itself";
      // Adding a second language may change how the name stores its texts while the view still
      // points at the first one.
      name.SetText(1, std::string_view(name.Text(0)));
      EXPECT_EQ(name.Text(1), then) << "another language set from the first";
      EXPECT_EQ(name.Text(0), then);
      const LanguageName copy(name);
      LanguageName assigned;
      assigned.SetText(0, first);
      assigned = copy;
      EXPECT_EQ(assigned.Text(0), then);
      EXPECT_EQ(assigned.Text(1), then);
    }
  }
  // A name that only ever held a first text answers nothing for the others.
  LanguageName plain;
  plain.SetText(0, "Leaf");
  plain.SetNeedsTranslation(3, 0);
  EXPECT_STREQ(plain.Text(1), "");
  EXPECT_EQ(plain.NeedsTranslation(3), 0);
  EXPECT_STREQ(plain.Text(-1), "");
}

// The current language is 1 in all rows, yet the plain mode writes the first text. Both rows with
// all set put a flag behind each text; the other two write a bare text. The third row comes to 8 +
// 4 bytes for File and 9 + 4 for Datei, 25 in all.
TEST_F(LanguageNameTest, TheModesDecideWhatANameWrites) {
  SetLanguageNames({"English", "Deutsch"});
  LanguageName name;
  name.SetText(0, "File");
  name.SetText(1, "Datei");
  name.SetNeedsTranslation(1, 1);
  SetCurLanguage(1);
  const struct {
    const char* mode;
    int32_t all, only, names;
    std::string bytes;
  } cases[] = {
      {"first language", 0, 0, 0, Str("File")},
      {"current names", 0, 0, 1, Str("Datei")},
      {"all languages", 1, 0, 0, Str("File") + Long(0) + Str("Datei") + Long(1)},
      {"current only", 1, 1, 0, Str("Datei") + Long(1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    SetAllLanguagesIO(c.all);
    SetCurLanguageOnlyIO(c.only);
    SetCurLanguageNamesIO(c.names);
    EXPECT_EQ(Bytes([&] { WriteLanguageName(name); }), c.bytes);
  }
}

TEST_F(LanguageNameTest, AllLanguagesReadBackWithTheirFlags) {
  SetLanguageNames({"English", "Deutsch"});
  SetAllLanguagesIO(1);
  LanguageName name;
  name.SetText(0, "Edit");
  name.SetText(1, "Bearbeiten");
  name.SetNeedsTranslation(1, 1);
  // The table goes out first, because its count tells ReadLanguageName how many pairs follow.
  const std::string bytes = Bytes([&] {
    WriteLanguageTable();
    WriteLanguageName(name);
  });
  int32_t stream = Input(bytes);
  LanguageName read;
  ASSERT_EQ(ReadLanguageTable(), 0);
  ASSERT_EQ(ReadLanguageName(read), 0);
  EXPECT_STREQ(read.Text(1), "Bearbeiten");
  EXPECT_EQ(read.NeedsTranslation(1), 1);
  ReleaseStream(stream);
}

// What a read sets in each mode, over a name that holds every language and over a
// new one: the first language's text only, the current one's, or every text with
// its flag (the first language's flag is never kept).
TEST_F(LanguageNameTest, EachModeReadsIntoItsLanguages) {
  SetLanguageNames({"English", "Deutsch", "Francais"});
  const std::string longText(300, 'x');
  // Without flags in the stream, the change of text decides: Neu replaces Datei and clears flag 1
  // alone, while Nouveau fills an empty text and leaves its flag set. With all languages, the
  // stream's flags win: A replaces File, which by itself would flag both others, yet the row ends
  // with 0, 0, 1. The 5 behind A is read and dropped.
  const struct {
    const char* mode;
    int32_t all, names, current;
    bool fresh;
    std::string bytes;
    const char* texts[3];
    int32_t flags[3];
  } cases[] = {
      {"first language", 0, 0, 1, false, Str("New"), {"New", "Datei", "Fichier"}, {0, 1, 1}},
      {"first language, new name", 0, 0, 1, true, Str("New"), {"New", "", ""}, {0, 1, 1}},
      {"current names", 0, 1, 1, false, Str("Neu"), {"File", "Neu", "Fichier"}, {0, 0, 1}},
      {"current names, new name", 0, 1, 2, true, Str("Nouveau"), {"", "", "Nouveau"}, {0, 1, 1}},
      {"current names, first current", 0, 1, 0, false, Str("New"), {"New", "Datei", "Fichier"}, {0, 1, 1}},
      {"all languages", 1, 0, 1, false, Str("A") + Long(5) + Str("B") + Long(0) + Str("C") + Long(1),
       {"A", "B", "C"}, {0, 0, 1}},
      {"all languages, new name", 1, 0, 0, true, Str("A") + Long(1) + Str("") + Long(1) + Str("C") + Long(0),
       {"A", "", "C"}, {0, 1, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    SetAllLanguagesIO(c.all);
    SetCurLanguageNamesIO(c.names);
    SetCurLanguage(c.current);
    // Needed only in this mode, where the name is read by the table's count. The table has a
    // stream of its own, released before the name's stream becomes the input.
    if (c.all != 0) {
      // The stream's table lists the three languages.
      const int32_t table = Input(Long(3) + Str("English") + Str("Deutsch") + Str("Francais"));
      ASSERT_EQ(ReadLanguageTable(), 0);
      ReleaseStream(table);
    }
    LanguageName name;
    if (!c.fresh) {
      name.SetText(0, "File");
      name.SetText(1, "Datei");
      name.SetText(2, "Fichier");
      name.SetNeedsTranslation(1, 1);
      name.SetNeedsTranslation(2, 1);
    }
    // Reading one item too many or too few would make the next number something other than 7.
    const int32_t stream = Input(c.bytes + Long(7));
    ASSERT_EQ(ReadLanguageName(name), 0);
    int32_t next = 0;
    EXPECT_EQ(ReadLongs(&next, 1), 0);
    EXPECT_EQ(next, 7) << "the name was read in step";
    ReleaseStream(stream);
    for (int32_t i = 0; i < 3; ++i) {
      EXPECT_STREQ(name.Text(i), c.texts[i]) << i;
      EXPECT_EQ(name.NeedsTranslation(i), c.flags[i]) << i;
    }
  }
  // A text longer than a name holds is cut, and the stream stays in step.
  SetAllLanguagesIO(0);
  SetCurLanguageNamesIO(0);
  LanguageName name;
  // All 300 characters must be consumed although only kLanguageTextSize - 1 are kept; stopping at
  // the cut would leave the rest to be read as the next number.
  const int32_t stream = Input(Str(longText.c_str()) + Long(7));
  ASSERT_EQ(ReadLanguageName(name), 0);
  EXPECT_EQ(std::string(name.Text(0)), longText.substr(0, kLanguageTextSize - 1));
  int32_t next = 0;
  EXPECT_EQ(ReadLongs(&next, 1), 0);
  EXPECT_EQ(next, 7);
  ReleaseStream(stream);
}

// The indexed setter: only a text that replaces a different one changes flags; the
// first language's flags every other, another language's clears its own.
TEST_F(LanguageNameTest, SettingATextFollowsTheTranslationRules) {
  SetLanguageNames({"English", "Deutsch", "Francais"});
  // A new first text flags language 2 even though that has no text yet, and emptying the first
  // text is a change like any other. Setting a text to what it already is changes no flag. The
  // last two rows use indexes just outside the three languages and must leave the name as it was.
  const struct {
    const char* what;
    bool fresh;
    int32_t language;
    const char* text;
    const char* texts[3];
    int32_t flags[3];
  } cases[] = {
      {"new name, first text", true, 0, "Open", {"Open", "", ""}, {0, 1, 1}},
      {"new name, other text", true, 2, "Ouvrir", {"", "", "Ouvrir"}, {0, 1, 1}},
      {"first, same text", false, 0, "Open", {"Open", "Offen", ""}, {0, 0, 0}},
      {"first, new text", false, 0, "Close", {"Close", "Offen", ""}, {0, 1, 1}},
      {"first, emptied", false, 0, "", {"", "Offen", ""}, {0, 1, 1}},
      {"other, same text", false, 1, "Offen", {"Open", "Offen", ""}, {0, 0, 0}},
      {"other, new text", false, 1, "Auf", {"Open", "Auf", ""}, {0, 0, 0}},
      {"other, first text", false, 2, "Ouvrir", {"Open", "Offen", "Ouvrir"}, {0, 0, 0}},
      {"outside the languages", false, 3, "Abrir", {"Open", "Offen", ""}, {0, 0, 0}},
      {"before the first", false, -1, "Abrir", {"Open", "Offen", ""}, {0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LanguageName name;
    if (!c.fresh) {
      name.SetText(0, "Open");
      name.SetText(1, "Offen");
      // A new name starts with these flags set; clearing them makes each flag found later the
      // result of the call under test.
      name.SetNeedsTranslation(1, 0);
      name.SetNeedsTranslation(2, 0);
    }
    SetLangNameTextAt(name, c.text, c.language);
    for (int32_t i = 0; i < 3; ++i) {
      EXPECT_STREQ(name.Text(i), c.texts[i]) << i;
      EXPECT_EQ(name.NeedsTranslation(i), c.flags[i]) << i;
    }
    EXPECT_STREQ(name.Text(3), "");
  }
  // A copy carries the flags of a new name as well.
  const LanguageName fresh{};
  const LanguageName copy(fresh);
  EXPECT_EQ(copy.NeedsTranslation(1), 1);
  EXPECT_EQ(copy.NeedsTranslation(2), 1);
}

// A read sets each text as the indexed setter does, then the flag the stream holds.
TEST_F(LanguageNameTest, ReadingANameFollowsTheTranslationRules) {
  SetLanguageNames({"English", "Deutsch", "Francais"});
  // startFlags holds the flags of languages 1 and 2, and tableCount 0 means that no table is read.
  // In the first row with a table of two, New flags both others, then the stream's 0 clears
  // Deutsch; Francais is not in the stream and keeps its 1. In the last row File is no change, so
  // Francais stays 0, and the stream's 1 overrides the clearing that Neu causes.
  const struct {
    const char* what;
    int32_t all, names, current, tableCount;
    int32_t startFlags[2];
    std::string bytes;
    const char* texts[3];
    int32_t flags[3];
  } cases[] = {
      {"first language, same text", 0, 0, 0, 0, {0, 0}, Str("File"), {"File", "Datei", "Fichier"}, {0, 0, 0}},
      {"first language, new text", 0, 0, 0, 0, {0, 0}, Str("New"), {"New", "Datei", "Fichier"}, {0, 1, 1}},
      {"current names, same text", 0, 1, 1, 0, {1, 1}, Str("Datei"), {"File", "Datei", "Fichier"}, {0, 1, 1}},
      {"current names, new text", 0, 1, 1, 0, {1, 1}, Str("Neu"), {"File", "Neu", "Fichier"}, {0, 0, 1}},
      {"a table of two, new first text", 1, 0, 0, 2, {0, 0}, Str("New") + Long(0) + Str("Neu") + Long(0),
       {"New", "Neu", "Fichier"}, {0, 0, 1}},
      {"a table of two, same first text", 1, 0, 0, 2, {0, 0}, Str("File") + Long(0) + Str("Neu") + Long(1),
       {"File", "Neu", "Fichier"}, {0, 1, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetAllLanguagesIO(c.all);
    SetCurLanguageNamesIO(c.names);
    SetCurLanguage(c.current);
    if (c.tableCount > 0) {
      std::string table = Long(c.tableCount);
      // The table repeats the program's own names, so reading it sets the stream's count and
      // leaves the names the same.
      for (int32_t i = 0; i < c.tableCount; ++i) table += Str(GetLanguageNameAt(i));
      const int32_t stream = Input(table);
      ASSERT_EQ(ReadLanguageTable(), 0);
      ReleaseStream(stream);
    }
    LanguageName name;
    name.SetText(0, "File");
    name.SetText(1, "Datei");
    name.SetText(2, "Fichier");
    name.SetNeedsTranslation(1, c.startFlags[0]);
    name.SetNeedsTranslation(2, c.startFlags[1]);
    const int32_t stream = Input(c.bytes + Long(7));
    ASSERT_EQ(ReadLanguageName(name), 0);
    int32_t next = 0;
    EXPECT_EQ(ReadLongs(&next, 1), 0);
    EXPECT_EQ(next, 7) << "the name was read in step";
    ReleaseStream(stream);
    for (int32_t i = 0; i < 3; ++i) {
      EXPECT_STREQ(name.Text(i), c.texts[i]) << i;
      EXPECT_EQ(name.NeedsTranslation(i), c.flags[i]) << i;
    }
  }
}

// Before any language table is read the stream lists one language: names in every
// language are read one text and flag each.
TEST_F(LanguageNameTest, TheStreamListsOneLanguageUntilATableIsRead) {
  EXPECT_EQ(GetStreamLanguageCount(), 1);
  SetLanguageNames({"English", "Deutsch", "Francais"});
  SetAllLanguagesIO(1);
  LanguageName name;
  // If the program's three languages were counted instead, the 7 would be taken for the length of
  // a second text.
  const int32_t stream = Input(Str("Open") + Long(0) + Long(7));
  ASSERT_EQ(ReadLanguageName(name), 0);
  int32_t next = 0;
  EXPECT_EQ(ReadLongs(&next, 1), 0);
  EXPECT_EQ(next, 7) << "one text and its flag";
  ReleaseStream(stream);
  EXPECT_STREQ(name.Text(0), "Open");
  EXPECT_EQ(name.NeedsTranslation(1), 1);
  ResetLanguages();
  EXPECT_EQ(GetStreamLanguageCount(), 1);
}

// A stream made for more languages than the program has cannot be read in step:
// its table is left unread and nothing of the program's languages changes.
TEST_F(LanguageNameTest, ATableOfMoreLanguagesThanTheProgramKnowsIsLeftUnread) {
  SetLanguageNames({"English", "Deutsch"});
  SetAllLanguagesIO(1);
  int32_t stream = Input(Long(2) + Str("Anglais") + Str("Allemand"));
  ASSERT_EQ(ReadLanguageTable(), 0);
  ReleaseStream(stream);
  SetLanguageNames({"English"});
  // Taken after the names were replaced, so that the comparison below shows the effect of the
  // refused read alone.
  const int32_t streamCount = GetStreamLanguageCount();
  stream = Input(Long(2) + Str("Anglais") + Str("Allemand"));
  EXPECT_EQ(ReadLanguageTable(), kLanguageTableTooLong);
  EXPECT_EQ(GetLanguageCount(), 1);
  EXPECT_EQ(GetStreamLanguageCount(), streamCount);
  EXPECT_STREQ(GetLanguageNameAt(0), "English");
  int32_t next = 0;
  // The 7 here is the length in front of "Anglais", not an added marker: the count was consumed
  // and the stream stands at the first name.
  ASSERT_EQ(ReadLongs(&next, 1), 0);
  EXPECT_EQ(next, 7) << "the names were not consumed";
  ReleaseStream(stream);
}

TEST_F(LanguageNameTest, ImpossibleTableCountsAreRefused) {
  // A negative count, and one that the five bytes behind it cannot possibly fill.
  for (int32_t n : {-1, 1000000}) {
    SCOPED_TRACE(n);
    int32_t stream = Input(Long(n) + Str("x"));
    EXPECT_NE(ReadLanguageTable(), 0);
    EXPECT_NE(ErrGet(kErrStreamIO), 0);
    // Cleared so that the next count is judged by its own error.
    ResetErrorHandler(kErrStreamIO);
    ReleaseStream(stream);
  }
}

}  // namespace
