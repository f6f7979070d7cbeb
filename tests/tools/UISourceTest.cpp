// The interface source compiler: bad sources refused with file and line, dumps that
// stay in their folder, and compile, dump and compile again giving the same bytes.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "UISource.h"
#include "app/AppHdr.h"
#include "app/Menu.h"
#include "app/UIDescription.h"
#include "app/WndTmplt.h"
#include "core/LanguageName.h"
#include "core/LnkTmplt.h"
#include "core/ObjectFactory.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/Stream.h"
#include "platform/korvath/Text.h"
#include "script/DataDictionary.h"
#include "script/DDClass.h"
#include "script/DDEntry.h"
#include "core/GlobVars.h"
#include "core/TNode.h"

namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

// Binary mode passes every byte through unchanged, which the byte comparisons below rely on. A
// file that cannot be opened gives an empty string and no failure, so a missing file looks like an
// empty one; callers that care have to check first that the file exists.
std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every file below a folder, as paths relative to it.
std::vector<std::string> FilesBelow(const fs::path& folder) {
  // Directories are left out, so an empty folder leaves no trace in the result. A folder that does
  // not exist makes the iterator throw, which fails the test.
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (!e.is_directory()) out.push_back(fs::relative(e.path(), folder).string());
  // The order of directory iteration is unspecified, so two equal folders could list differently.
  // Sorting lets the callers compare lists directly.
  std::sort(out.begin(), out.end());
  return out;
}

// Fixture that gives each test freshly started runtime state and a temporary folder of its own.
// The state is global to the process, so whatever SetUp starts has to be stopped again in TearDown
// before the next test runs.
class UISource : public ::testing::Test {
 protected:
  void SetUp() override {
    // Error handling comes first, then memory, strings and streams, and the template and
    // dictionary layers after them. TearDown stops them from the other end, with the dictionary
    // first and error handling last.
    ErrInit(1);
    MemInit();
    StrTblInit(0);
    InitStream();
    ResetLanguages();
    ResetTemplateState();
    ResetUITemplateState();
    ResetMenuState();
    StartUITemplates();
    StartDataDictionary();
    // mkdtemp writes the folder's final name over the six X characters, so this has to be a
    // writable array and not a pointer to a literal.
    char pattern[] = "/tmp/zentora-uisource-XXXXXX";
    // A failure returns from SetUp with the folder path still empty. The test body is then
    // skipped, but TearDown still runs.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
  }

  void TearDown() override {
    QuitDataDictionary();
    StopUITemplates();
    ResetUITemplateState();
    ResetTemplateState();
    ResetLanguages();
    QuitStream();
    StrTblQuit();
    MemQuit();
    ErrQuit();
    // With an error code remove_all reports a problem instead of throwing, so a failed cleanup, or
    // a folder that is already gone, does not fail the test.
    std::error_code ec;
    fs::remove_all(folder, ec);
  }

  // Puts the files into a folder below the temporary one and returns that folder. Only the folder
  // itself is created, so the names in the map must be plain file names without subfolders.
  fs::path Write(const std::string& sub, const Files& files) {
    const fs::path src = folder / sub;
    fs::create_directories(src);
    // Each stream is a temporary that closes at the end of its statement, so the contents are on
    // disk before a compile reads them. Binary mode keeps NUL bytes and line ends as the case
    // gives them.
    for (const auto& [name, text] : files) std::ofstream(src / name, std::ios::binary) << text;
    return src;
  }

  // Compiles, dumps and compiles the dump: both compiles must give the same files.
  void ExpectRoundTrip(const fs::path& appFile) {
    // The menu state is reset before both compiles, so that the second starts from the same point
    // as the first and a difference in the output comes from the dump. The ASSERT lines leave this
    // helper alone: after a failure the calling test goes on with its next statement.
    ResetMenuState();
    UISourceResult r = CompileUISource(appFile.string(), (folder / "first").string());
    ASSERT_TRUE(r.ok) << r.message;
    r = DumpUIDescription((folder / "first" / kUIDescriptionFile).string(), (folder / "dump").string());
    ASSERT_TRUE(r.ok) << r.message;
    ResetMenuState();
    r = CompileUISource((folder / "dump" / "application.zui").string(), (folder / "second").string());
    ASSERT_TRUE(r.ok) << r.message;
    // The lists are compared before the contents, because ReadText would give an empty string for
    // a file missing from the second folder. It also catches files that exist only there, which
    // the loop below does not visit.
    ASSERT_EQ(FilesBelow(folder / "first"), FilesBelow(folder / "second"));
    // The contents are compared inside EXPECT_TRUE, so a mismatch prints the file's name and not
    // two long binary strings.
    for (const std::string& name : FilesBelow(folder / "first"))
      EXPECT_TRUE(ReadText(folder / "first" / name) == ReadText(folder / "second" / name)) << name;
  }

  fs::path folder;
};

// A small good application around the lines of a case: its window file holds them.
Files WithWindow(const std::string& windowLines) {
  return {{"application.zui", "languages \"English\"\napplication App\n  windows\n    include \"W.zui\"\n  end\nend\n"},
          {"W.zui", "window W\n" + windowLines + "end\n"}};
}

Files Chain(int32_t files) {
  Files out{{"application.zui", "languages \"English\"\ninclude \"f1.zui\"\napplication App\nend\n"}};
  for (int32_t i = 1; i < files; ++i) out["f" + std::to_string(i) + ".zui"] = "include \"f" + std::to_string(i + 1) + ".zui\"\n";
  out["f" + std::to_string(files) + ".zui"] = "# the end of the chain\n";
  return out;
}

std::string Nested(int32_t depth) {
  std::string lines;
  for (int32_t i = 0; i < depth; ++i) lines += "item I" + std::to_string(i) + "\n";
  for (int32_t i = 0; i < depth; ++i) lines += "end\n";
  return lines;
}

// One source that must be refused. The files must include application.zui, since that is the one
// the test compiles.
struct BadSource {
  // Label printed when a check of this case fails, as all cases share the same lines of test code.
  const char* what;
  Files files;
  const char* message;  // "file:line: " and the start of the message
};

TEST_F(UISource, BadSourcesAreRefusedWithFileAndLine) {
  // The length is given because a string built from the bare literal would stop at the NUL. The 13
  // bytes are "item A", the NUL, "B" and a line end, then "end" and its line end.
  const std::string nulName("item A\0B\nend\n", 13);
  const std::vector<BadSource> cases = {
      {"include cycle",
       {{"application.zui", "languages \"English\"\ninclude \"a.zui\"\n"}, {"a.zui", "\ninclude \"application.zui\"\n"}},
       "a.zui:2: application.zui includes itself"},
      {"file including itself", {{"application.zui", "include \"application.zui\"\n"}},
       "application.zui:1: application.zui includes itself"},
      {"include chain too deep", Chain(16), "f15.zui:1: includes nested deeper than 16"},
      {"bounds of the application",
       {{"application.zui", "languages \"English\"\napplication App\n  bounds 1 2 3 4\nend\n"}},
       "application.zui:3: \"bounds\" does not belong here"},
      {"application without a name",
       {{"application.zui", "languages \"English\"\napplication \"\"\n  script\nvoid F() { }\n  end-script\nend\n"}},
       "application.zui:2: a template needs one name"},
      {"application with two names", {{"application.zui", "languages \"English\"\napplication A B\nend\n"}},
       "application.zui:2: a template needs one name"},
      {"name with NUL bytes", WithWindow(nulName), "W.zui:2: the template name \"A\\x00B\" holds"},
      {"name with path separators", WithWindow("item ../../escaped\nend\n"),
       "W.zui:2: the template name \"../../escaped\" holds"},
      {"name too long", WithWindow("item A23456789012345678901234567890123\nend\n"), "W.zui:2: the template name"},
      {"second template of a name", WithWindow("item A\nend\nitem A\nend\n"), "W.zui:4: a second template named A"},
      {"template without its end", WithWindow("item A\n"), "W.zui:1: a template without its end"},
      {"end of the including file's template",
       {{"application.zui", "languages \"English\"\napplication App\n  include \"x.zui\"\n"}, {"x.zui", "end\n"}},
       "x.zui:1: an end without its template"},
      {"script of an item that stops being a tool", WithWindow("item T\nkind tool\nscript\nx\nend-script\nkind button\nend\n"),
       "W.zui:4: only scripted templates have a script"},
      {"two scripted templates with one script file",
       {{"application.zui",
         "languages \"English\"\napplication App\n  windows\n    window LongName1\n    end\n    window LongName2\n    end\n  end\nend\n"}},
       "application.zui:6: two scripted templates share the script file LongName.YES"},
      {"bad \\x escape", WithWindow("caption \"\\x4\"\n"), "W.zui:2: \\x needs two hexadecimal digits"},
      {"text with a NUL byte", WithWindow("caption \"a\\x00b\"\n"), "W.zui:2: a text cannot hold \\x00"},
      {"text too long", WithWindow("caption \"" + std::string(300, 'a') + "\"\n"), "W.zui:2: a text longer than 255 bytes"},
      {"number wider than its field", {{"application.zui", "languages \"English\"\napplication App\n  screen 70000 1\nend\n"}},
       "application.zui:3: not a number of its field: 70000"},
      {"caption of the application", {{"application.zui", "languages \"English\"\napplication App\n  caption \"x\"\n"}},
       "application.zui:3: \"caption\" does not belong here"},
      {"caption of a header", {{"application.zui", "languages \"English\"\napplication App\n  menubar\n    caption \"x\"\n"}},
       "application.zui:4: \"caption\" does not belong here"},
      {"code size of a menu",
       {{"application.zui", "languages \"English\"\napplication App\n  menubar\n    menu M\n      code-size 4\n"}},
       "application.zui:5: \"code-size\" does not belong here"},
      {"code size below an item's least", WithWindow("item A\ncode-size 100\n"), "W.zui:3: code-size needs one number"},
      {"missing include", WithWindow("include \"nope.zui\"\n"), "W.zui:2: nope.zui cannot be read"},
      {"include outside the folder", WithWindow("include \"../W.zui\"\n"), "W.zui:2: included files stay in the folder"},
      {"templates nested too deep", WithWindow(Nested(70)), "W.zui:63: templates nested deeper than 64"},
      {"no application", {{"application.zui", "languages \"English\"\n"}}, "application.zui:1: no application"},
      {"dictionary field outside a dictionary", {{"application.zui", "languages \"English\"\napplication App\n  field X real 15 1\nend\n"}},
       "application.zui:3: \"field\" does not belong here"},
      {"dictionary in a window", WithWindow("dictionary\nend\n"), "W.zui:2: \"dictionary\" does not belong here"},
      {"prompt without its name",
       {{"application.zui", "languages \"English\"\napplication App\n  prompts\n    prompt\n"}},
       "application.zui:4: a template needs one name"},
      {"prompt numbers wider than 16 bits",
       {{"application.zui", "languages \"English\"\napplication App\n  prompts\n    prompt P\n      numbers 1 40000\n"}},
       "application.zui:5: not a number of its field: 40000"},
      {"prompt with one number",
       {{"application.zui", "languages \"English\"\napplication App\n  prompts\n    prompt P\n      numbers 1\n"}},
       "application.zui:5: numbers needs a group and a number"},
      {"numbers of an item", WithWindow("item A\nnumbers 1 2\n"), "W.zui:3: unknown line \"numbers\""},
      {"second dictionary inside the first",
       {{"application.zui", "languages \"English\"\napplication App\n  dictionary\n    dictionary\n"}},
       "application.zui:4: \"dictionary\" does not belong here"},
      {"dictionary field of a folder kind",
       {{"application.zui", "languages \"English\"\napplication App\n  dictionary\n    field X folder 15 1\n"}},
       "application.zui:4: a field needs a name, a field kind and two key numbers"},
      {"dictionary field without its key",
       {{"application.zui", "languages \"English\"\napplication App\n  dictionary\n    field X real 15\n"}},
       "application.zui:4: a field needs a name, a field kind and two key numbers"},
      {"dictionary key wider than a long",
       {{"application.zui", "languages \"English\"\napplication App\n  dictionary\n    field X real 15 5000000000\n"}},
       "application.zui:4: a field needs a name, a field kind and two key numbers"},
      {"dictionary field with an unknown control",
       {{"application.zui", "languages \"English\"\napplication App\n  dictionary\n    field X real 15 1 control dial\n"}},
       "application.zui:4: unknown control kind dial"},
      {"dictionary field with a control but no kind",
       {{"application.zui", "languages \"English\"\napplication App\n  dictionary\n    field X real 15 1 control\n"}},
       "application.zui:4: a field needs a name, a field kind and two key numbers"},
      {"dictionary name too long",
       {{"application.zui", "languages \"English\"\napplication App\n  dictionary\n    entry " + std::string(32, 'a') + "\n"}},
       "application.zui:4: a dictionary name of at most 31 printable characters"},
      {"dictionary without its end",
       {{"application.zui", "languages \"English\"\napplication App\n  dictionary\n    entry E\nend\n"}},
       "application.zui:5: a dictionary entry without its end"},
      {"class without a tag",
       {{"application.zui", "languages \"English\"\napplication App\n  dictionary\n    class C\n"}},
       "application.zui:4: a class needs a name and a type tag of four printable characters"},
      {"class tag of five characters",
       {{"application.zui", "languages \"English\"\napplication App\n  dictionary\n    class C MATRX\n"}},
       "application.zui:4: a class needs a name and a type tag of four printable characters"},
      {"class after another entry of its parent",
       {{"application.zui",
         "languages \"English\"\napplication App\n  dictionary\n    entry E\n    end\n    class C MATR\n"}},
       "application.zui:6: a class comes before the other entries of its parent"},
  };
  int32_t n = 0;
  for (const BadSource& c : cases) {
    // Each case gets its own numbered source and output folders, so files left by one cannot
    // change the result of another.
    const fs::path src = Write("case" + std::to_string(++n), c.files);
    ResetMenuState();
    const fs::path out = folder / ("out" + std::to_string(n));
    // The checks below are EXPECT and not ASSERT, so one wrong case does not hide the ones after
    // it.
    UISourceResult r = CompileUISource((src / "application.zui").string(), out.string());
    EXPECT_FALSE(r.ok) << c.what;
    // Only the start is compared, so a case can leave out the end of a long message. A message
    // shorter than expected fails the comparison without an error from substr. The file name comes
    // first, so no folder path may stand before it.
    EXPECT_EQ(r.message.substr(0, std::strlen(c.message)), c.message) << c.what;
    // A refused source must not leave even an empty output folder behind.
    EXPECT_FALSE(fs::exists(out)) << c.what;
  }
}

// A description made by another writer, with a window of the given name.
std::string DescriptionWithWindow(const fs::path& folder, const char* windowName) {
  SetLanguageNames({"English"});
  // The tree is built directly from objects, application, then window header, then window, and so
  // goes around the compiler's name checks. That is how a name such as "../../escaped" can get
  // into a description.
  auto* root = dynamic_cast<Link*>(CreateByTag(kTagAppHdr));
  SetInterpName(root, "App");
  auto* header = dynamic_cast<Link*>(CreateByTag(kTagWndHdr));
  header->Attach(root, kAttachLast);
  auto* window = dynamic_cast<Link*>(CreateByTag(kTagWndTmplt));
  window->Attach(header, kAttachLast);
  SetInterpName(window, windowName);
  fs::create_directories(folder);
  const std::string path = (folder / kUIDescriptionFile).string();
  // ASSERT needs a function returning void, so a failed write is recorded here and the path is
  // still returned.
  EXPECT_EQ(WriteUIDescription(root, path.c_str()), 0);
  // The file is all the caller needs, so the whole tree is freed from its root.
  root->DeleteTree();
  return path;
}

TEST_F(UISource, DumpOfAHostileWindowNameStaysInItsFolder) {
  for (const char* name : {"../../escaped", "a\\b", "x y"}) {
    std::error_code ec;
    // Removes the whole temporary folder, so that each name starts with nothing on disk.
    // DescriptionWithWindow creates the path again.
    fs::remove_all(folder, ec);
    const std::string description = DescriptionWithWindow(folder / "desc", name);
    // The dump folder lies three levels down, so that an escape would still land where the test
    // can see it: "../../escaped" from a/b/dump leads to a/escaped, which FilesBelow would list.
    UISourceResult r = DumpUIDescription(description, (folder / "a" / "b" / "dump").string());
    EXPECT_FALSE(r.ok) << name;
    // The description must be the one file left, so the dump may not write part of its output
    // before it refuses the name. Empty folders would not show here.
    EXPECT_EQ(FilesBelow(folder), std::vector<std::string>{"desc/default.ui"}) << name;
  }
}

// Application.zui and application.zui differ in case alone and are one file on a file system that
// ignores case. The window's file therefore gets a number, even where both could exist.
TEST_F(UISource, WindowNamedLikeTheApplicationFileDumpsBesideIt) {
  const std::string description = DescriptionWithWindow(folder / "desc", "Application");
  UISourceResult r = DumpUIDescription(description, (folder / "dump").string());
  ASSERT_TRUE(r.ok) << r.message;
  // The sort compares bytes, so the capital A comes before the small one.
  EXPECT_EQ(FilesBelow(folder / "dump"), (std::vector<std::string>{"Application-2.zui", "application.zui"}));
  // The include line has to use the changed file name, or the dump could not be compiled again.
  EXPECT_NE(ReadText(folder / "dump" / "application.zui").find("include \"Application-2.zui\""), std::string::npos);
  ResetMenuState();
  r = CompileUISource((folder / "dump" / "application.zui").string(), (folder / "again").string());
  ASSERT_TRUE(r.ok) << r.message;
  // The first description was written from a tree built by hand, so this also checks that the
  // compiler produces the same bytes as that other route.
  EXPECT_TRUE(ReadText(description) == ReadText(folder / "again" / kUIDescriptionFile));
}

TEST_F(UISource, ProgramSourceRoundTripsByteForByte) {
  // Reads the interface source in place from the source tree, so the test follows its changes.
  // Both compiles and the dump go to the temporary folder.
  ExpectRoundTrip(fs::path(ZENTORA_SOURCE_DIR) / "data" / "ui" / "application.zui");
}

TEST_F(UISource, EveryWordRoundTripsByteForByte) {
  // The raw string hands escapes such as \t, \" and \x7F to the compiler as typed, so its own
  // decoding is tested. The values include edge cases: negative numbers, a prompt without a
  // caption, 1e300, and a window named application beside an include called application2.zui, both
  // close to file names a dump may pick. A word added to the language is covered only once it
  // appears here.
  const fs::path src = Write("src", {{"application.zui", R"(languages "English" "Deutsch"
application App
  code-size 4000
  reserve-size 3000
  screen 800 600
  script
void InitApp() { }
  end-script
  menubar
    menu FileMenu
      caption "&File" "&Datei"
      item FileNew
        caption "&New\tCtrl+N" *"&Neu"
        key Ctrl+Shift+N
        alt-modifiers Alt+none
        user-value 7
        status "Makes a document"
      end
      item Sep
        separator
      end
      item FileF5
        key F5
      end
    end
  end
  prompts
    prompt Sides
      numbers 20 -1
      caption "Sides:" "Seiten:"
    end
    prompt Empty
      numbers 0 0
    end
  end
  windows
    include "application2.zui"
    window application
      kind modal
      bounds -1 2 300 200
      anchors left bottom
      spare 1 2 3 4
      flags floating sizable
      user-value -3
      caption "The \"About\"" *"\\Info\x7F\n"
      item Tool
        kind tool
        bounds 0 0 10 10
        flags none
        dict-key 5 6
        range -2.5 1e300
        max-length 80
        spare 9 0 0 0
        code-size 5000
        help "Helps"
        text "Text"
        script
void Go() { }
        end-script
        item Inner
          kind button
          bounds 1 1 2 2
        end
      end
    end
  end
end
)"},
                                     {"application2.zui", "window Other\n  kind child\n  bounds 0 0 1 1\nend\n"}});
  ExpectRoundTrip(src / "application.zui");
}

// Class descriptions: a class carries its class's type tag, an enclosed class inherits
// the enclosing one's fields, and the dump says them back as they were written.
TEST_F(UISource, ClassDescriptionsCompileWithTheirTagsAndRoundTrip) {
  // Materials stands before the fields of Links because a class must come before the other entries
  // of its parent. Loose is a plain entry without a tag, there to show that it is not taken for a
  // class.
  const fs::path src = Write("classes", {{"application.zui", R"(languages "English"
application App
  dictionary
    entry DDDynamics
    end
    entry DDBuiltins
      class Links CGLK
        class Materials MATR
          field Colour color 21 1879113735
        end
        field Tag long 15 1 control check
        field Size real 15 2
      end
      entry Loose
        field Other real 15 3
      end
    end
  end
end
)"}});
  ExpectRoundTrip(src / "application.zui");
  // Restarting the dictionary drops what the two compiles of the round trip put there, so the
  // counts below start clean. The new start is matched by the stop in TearDown.
  QuitDataDictionary();
  StartDataDictionary();
  ResetMenuState();
  ASSERT_TRUE(CompileUISource((src / "application.zui").string(), (folder / "read").string()).ok);
  const std::string bytes = ReadText(folder / "read" / kUIDescriptionFile);
  // The size is passed along because the description is binary and may hold NUL bytes.
  auto* root = dynamic_cast<TNode*>(ReadUIDescriptionBytes(reinterpret_cast<const uint8_t*>(bytes.data()),
                                                           static_cast<int32_t>(bytes.size()), "default.ui"));
  ASSERT_NE(root, nullptr);
  auto* builtins = dynamic_cast<DDEntry*>(GetBuiltinsDict());
  ASSERT_NE(builtins, nullptr);
  // Materials is enclosed in Links, so the search by tag has to go below the direct children of
  // the builtins.
  auto* materials = dynamic_cast<DDClass*>(FindDictClassForTag(builtins, MakeTag("MATR")));
  auto* links = dynamic_cast<DDClass*>(FindDictClassForTag(builtins, MakeTag("CGLK")));
  ASSERT_NE(materials, nullptr);
  ASSERT_NE(links, nullptr);
  EXPECT_EQ(materials->GetEntryKind(), kDictClass);
  // Tag and Size. The enclosed class is not counted as a field, nor is the field of Loose.
  EXPECT_EQ(links->CountDictFields(), 2);
  // The material's own field after the two it inherits.
  EXPECT_EQ(materials->CountDictFields(), 3);
  int32_t key[2] = {};
  // Fields count from 1 with the inherited ones first: Tag is 1, Size is 2 and Colour is 3.
  static_cast<DDEntry*>(materials->GetDictField(3))->GetEntryKey(key);
  EXPECT_EQ(key[0], 21);
  // The same number as 1879113735 in the source, so a large key comes through with all its bits.
  EXPECT_EQ(key[1], 0x70010007);
  EXPECT_EQ(static_cast<DDEntry*>(materials->GetDictField(3))->GetEntryKind(), kDictColor);
  // Field 1 is Tag, inherited from Links, and its key in the source is 15 1.
  static_cast<DDEntry*>(materials->GetDictField(1))->GetEntryKey(key);
  EXPECT_EQ(key[1], 1);
  // A field that names its control keeps it; the others leave it to the sheet.
  EXPECT_EQ(static_cast<DDEntry*>(materials->GetDictField(1))->GetControlType(), 1);
  EXPECT_EQ(static_cast<DDEntry*>(materials->GetDictField(2))->GetControlType(), 0);
  // The lookup must go by a class's written tag and not by the letters of an entry's name, so
  // Loose is not found.
  EXPECT_EQ(FindDictClassForTag(builtins, MakeTag("LOOS")), nullptr);
  // Frees the tree that was read while the dictionary and template layers still run; TearDown
  // stops them afterwards.
  root->DeleteTree();
}

}  // namespace
