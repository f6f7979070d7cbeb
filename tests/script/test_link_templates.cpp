// Link templates with the script language under them: script files compiled into
// spaces of their own, handler words, frozen spaces carried through a link stream,
// unique names on paste, undoable removal.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "../core/LinkTestSupport.h"
#include "core/Journal.h"
#include "core/LnkTmplt.h"
#include "core/Notify.h"
#include "platform/korvath/Folders.h"
#include "platform/korvath/Profile.h"
#include "platform/korvath/Text.h"
#include "script/Intrprt.h"
#include "script/ScriptFile.h"
#include "script/ScriptSpaceRecord.h"
#include "script/TemplateScripts.h"
#include "ScriptRunner.h"
#include "tests/platform/korvath/StreamBytes.h"

namespace {

// A template whose record carries its script identity and, while frozen, its code
// space, as the application's templates do.
class TestTemplate : public LnkTmplt {
 public:
  explicit TestTemplate(TypeTag t) : tag(t) {}
  TypeTag GetTag() const override { return tag; }
  void Init() override { InitTemplateLink(this, nullptr); }
  CObject* Clone() const override { return CloneLinkAs(*this); }
  // The record is three longs, the two name parts and then, only for a template both frozen and
  // scripted, the code space. Read takes them in exactly this order, so a change here needs the
  // same change there. Any failed step returns 1.
  int32_t Write(int32_t) override {
    int32_t v[3] = {scripted, scriptSpaceSize, freezeCount};
    if (WriteLongs(v, 3) || WriteInterpName() || WriteNames()) return 1;
    if (freezeCount && scripted) return IntrprtSpaceWrite(codeSpace, 0);
    return 0;
  }
  // Mirrors Write. The fields must be set before the test below, because the scripted and
  // freezeCount values just read decide whether a code space follows in the stream.
  int32_t Read(int32_t) override {
    int32_t v[3] = {};
    if (ReadLongs(v, 3) || ReadInterpName() || ReadNames()) return 1;
    scripted = v[0];
    scriptSpaceSize = v[1];
    freezeCount = static_cast<int16_t>(v[2]);
    if (freezeCount && scripted) {
      codeSpace = static_cast<int16_t>(IntrprtSpaceRead());
      // Space 1 is selected again before the result is checked, so a failed read (space 0) also
      // leaves the usual space current.
      IntrprtSpaceSelect(1);
      if (!codeSpace) return 1;
    }
    return 0;
  }
  // Open and Close only count their calls, which lets RemoveIsUndoable see that removal closes a
  // template and undo opens it again.
  void Open() override { ++opens; }
  void Close() override { ++closes; }
  TypeTag tag;
  int32_t opens = 0;
  int32_t closes = 0;
};

// Makes a TestTemplate for the four tags the tests use and returns null for every other tag.
CObject* TemplateFactory(TypeTag tag) {
  if (tag == MakeTag("APPL") || tag == MakeTag("WINH") || tag == MakeTag("WINT") || tag == MakeTag("ITMT"))
    return CObject::New<TestTemplate>(tag);
  return nullptr;
}

// Two ids have a text here, any other gives an empty one. "Zentora" is the profile section the
// editor test writes its EditorCmd under, and "Template" is the stem of the names given on paste,
// such as "Template0".
int32_t Strings(int32_t id, char* buffer, int32_t size, void*) {
  const char* text = id == kEditorSectionStringId ? "Zentora" : id == kDefaultNameStringId ? "Template" : "";
  return CopyOut(text, buffer, size);
}

// The context is the fixture's output string. Text is appended, so several Print calls in one
// handler add up until Handle clears it.
void Capture(const char* text, void* context) { static_cast<std::string*>(context)->append(text); }

class LinkTemplates : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(runner.Started());
    ASSERT_EQ(runner.ScriptSpace(), 2);  // the shared space of scripts
    ASSERT_NE(GetTemplateScriptOps(), nullptr) << "the interpreter's start installs them";
    // Taken once the runner has started but before the test makes anything, so the interpreter's
    // own memory is in both this count and the one in TearDown, and only what the test leaves
    // behind shows as a difference.
    before = MemGetStats();
    IntrprtSetPrintSink(Capture, &output);
    InitStream();
    ResetLanguages();
    ResetTemplateState();
    SetActiveLink(nullptr);
    // The factory in place before is kept so that TearDown can put it back.
    previousFactory = SetUIElementFactory(TemplateFactory);
    SetStringLoader(Strings, nullptr);
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/zentora-templates-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
    SetDataDirectory(folder.c_str());
    SetConfigDirectory(folder.c_str());
    SetIniFileName((folder + "/zentora.ini").c_str());
    notify = NewNotify();
    ASSERT_NE(notify, nullptr);
    SetNotify("test", notify);
    AddLinkMessageNote();
  }
  void TearDown() override {
    // The tree goes first, while the notify object, the journal and the script ops it was used
    // with are still installed. Tests that delete the tree themselves set root to null, which
    // keeps it from being deleted twice.
    if (root) root->DeleteTree();
    RemoveLinkMessageNote();
    SetNotify("test", nullptr);
    notify->Delete();
    if (journal) {
      SetJournal("test", nullptr);
      journal->Delete();
    }
    SetLinkClipboardOps(nullptr);
    clipboard.Clear();
    RemoveTemplateScriptOps();
    SetUIElementFactory(previousFactory);
    SetStringLoader(nullptr, nullptr);
    SetDataDirectory(nullptr);
    SetConfigDirectory(nullptr);
    SetIniFileName(nullptr);
    SetActiveLink(nullptr);
    ResetTemplateState();
    ResetLanguages();
    QuitStream();
    IntrprtSetPrintSink(nullptr, nullptr);
    // Everything the test made is gone again, code spaces included.
    MemStats after = MemGetStats();
    EXPECT_EQ(after.liveHandles, before.liveHandles);
    EXPECT_EQ(after.livePtrs, before.livePtrs);
    // The overload taking an error code does not throw, so a failed cleanup of the folder cannot
    // fail the test.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }

  // Replaces a file that already exists. The stream is a temporary, so the file is closed when the
  // statement ends and a compile right after it reads the whole text.
  void WriteFile(const std::string& name, const std::string& text) {
    std::ofstream(folder + "/" + name, std::ios::binary) << text;
  }

  // The tag parameter accepts only a four-character literal with its terminator. Attaching last
  // makes the order of the Make calls the order of the siblings, which BuildTree and the tests
  // that walk firstChild and next depend on.
  TestTemplate* Make(const char (&tag)[5], const char* name, bool scripted = false, Link* parent = nullptr) {
    auto* t = static_cast<TestTemplate*>(CreateByTag(MakeTag(tag)));
    EXPECT_NE(t, nullptr);
    t->SetName(name);
    t->scripted = scripted ? 1 : 0;
    if (parent) t->Attach(parent, kAttachLast);
    return t;
  }

  // APPL "App" with two scripted window headers, "Main" (with a window below it)
  // and "Tools".
  void BuildTree() {
    root = Make("APPL", "App");
    main = Make("WINH", "Main", true, root);
    window = Make("WINT", "MainWindow", false, main);
    tools = Make("WINH", "Tools", true, root);
    WriteFile("main.yes",  // found without regard to case
              "long clicks;\n"
              "void ClickMain() { clicks = clicks + 1; Print(clicks); Print(Main == MainWindow); }\n"
              "void OpenMain() { Print(Tools); }\n");
    WriteFile("Tools.YES",
              "long clicks;\n"
              "void ClickTools() { clicks = clicks + 10; Print(clicks); }\n");
  }

  // Runs the handler for one event and returns just what it printed. The script word is the event
  // followed by the template's name: "Click" on "Main" runs ClickMain. The error is cleared after
  // it is reported, so one failing handler does not spoil the next call.
  std::string Handle(LnkTmplt* t, const char* event) {
    output.clear();
    uint32_t word = FindHandlerWord(t, event);
    EXPECT_NE(word, 0u) << event;
    RunItemHandler(t, word);
    EXPECT_FALSE(IntrprtErrorPending()) << IntrprtErrorCode() << " " << IntrprtMessage();
    IntrprtClearError();
    return output;
  }

  // An empty string stands for a failed write, so callers must check for it before reading the
  // bytes back.
  static std::string WriteTreeBytes(Link* tree, int32_t order) {
    int32_t failed = 0;
    std::string bytes = BytesWrittenBy([&] { failed = tree->WriteTree(0); }, order);
    return failed ? std::string() : bytes;
  }
  static Link* ReadTreeBytes(const std::string& bytes) {
    return ReadFromBytes(bytes, [] { return ReadLinkStream(0); });
  }

  // The text Print gives for a template's name: its registry id in decimal, then CR and LF.
  static std::string Id(const CObject* object) { return std::to_string(object->GetObjectId()) + "\r\n"; }

  // Declared first, so it is built before the other members and destroyed after them. The
  // interpreter is therefore still running throughout TearDown.
  ScriptRunner runner;
  MemStats before{};
  std::string output;
  std::string folder;
  ElementFactory previousFactory = nullptr;
  Notify* notify = nullptr;
  Journal* journal = nullptr;
  MemoryClipboard clipboard;
  Link* root = nullptr;
  TestTemplate* main = nullptr;
  TestTemplate* window = nullptr;
  TestTemplate* tools = nullptr;
};

TEST_F(LinkTemplates, ScriptedTemplatesCompileIntoSpacesOfTheirOwn) {
  BuildTree();
  CompileTemplateTree(root);
  ASSERT_FALSE(IntrprtErrorPending()) << IntrprtErrorCode() << " " << IntrprtMessage();
  EXPECT_EQ(IntrprtCurrentSpace(), 1);
  // The root without a parent uses the shared space, a window its header's.
  EXPECT_EQ(GetCodeSpace(root), 2);
  // 1 is the space left current after compiling and 2 is the shared one, so a template's own space
  // starts at 3.
  EXPECT_GE(main->codeSpace, 3);
  EXPECT_GE(tools->codeSpace, 3);
  EXPECT_NE(main->codeSpace, tools->codeSpace);
  EXPECT_EQ(window->codeSpace, main->codeSpace);
  EXPECT_EQ(IntrprtSpaceLimit(main->codeSpace), kTemplateSpaceBase);

  // Each space has its own "clicks"; names reach templates by registry id.
  EXPECT_EQ(Handle(main, "Click"), "1\r\n0\r\n");
  // The variable lives on between calls, so the second click prints 2. The 0 after it is Main ==
  // MainWindow, two different ids.
  EXPECT_EQ(Handle(main, "Click"), "2\r\n0\r\n");
  // Tools counts from its own 0, so 0 + 10 gives 10. A variable shared with Main would have given
  // 12.
  EXPECT_EQ(Handle(tools, "Click"), "10\r\n");
  EXPECT_EQ(Handle(main, "Open"), Id(tools));
  EXPECT_EQ(GetThisItem(), main);
  // stoul stops at the CR, so the printed line can be turned back into an id as it is.
  EXPECT_EQ(ObjectFromId(static_cast<ObjectId>(std::stoul(Handle(main, "Open")))), tools);

  // Handlers are found in the template's own space only.
  EXPECT_EQ(FindHandlerWord(tools, "ClickMain"), 0u);
  EXPECT_EQ(FindHandlerWord(main, "Close"), 0u);
  EXPECT_EQ(FindHandlerWord(window, "Click"), 0u);
  RunItemHandler(main, 0);  // no word: nothing happens
  EXPECT_FALSE(IntrprtErrorPending());

  // Deleting the templates frees their spaces.
  int32_t mainSpace = main->codeSpace, toolsSpace = tools->codeSpace;
  root->DeleteTree();
  root = nullptr;
  EXPECT_EQ(IntrprtSpaceLimit(mainSpace), 0);
  EXPECT_EQ(IntrprtSpaceLimit(toolsSpace), 0);
  EXPECT_NE(IntrprtSpaceLimit(2), 0);
}

// Recompiling drops what the scripted spaces compiled and reads the files again, in
// the same spaces.
TEST_F(LinkTemplates, RecompileReadsTheScriptFilesAgain) {
  BuildTree();
  CompileTemplateTree(root);
  EXPECT_EQ(Handle(main, "Click"), "1\r\n0\r\n");
  int32_t mainSpace = main->codeSpace;
  WriteFile("main.yes", "void ClickMain() { Print(MainWindow == 0); Print(42); }\n");
  RecompileTemplateTree(root);
  ASSERT_FALSE(IntrprtErrorPending()) << IntrprtErrorCode() << " " << IntrprtMessage();
  EXPECT_EQ(main->codeSpace, mainSpace);
  // MainWindow is a nonzero id, so comparing it with 0 prints 0. The 42 can only come from the new
  // file.
  EXPECT_EQ(Handle(main, "Click"), "0\r\n42\r\n");
  // The new file has no OpenMain, and the old one must not be found any more.
  EXPECT_EQ(FindHandlerWord(main, "Open"), 0u);
  EXPECT_EQ(Handle(tools, "Click"), "10\r\n");
}

// A scripted template without a file still gets a space; it just has no handlers, and neither the
// interpreter nor the stream code is left with an error.
TEST_F(LinkTemplates, MissingScriptFileIsSilent) {
  root = Make("APPL", "App");
  main = Make("WINH", "Lonely", true, root);
  CompileTemplateTree(root);
  EXPECT_FALSE(IntrprtErrorPending());
  EXPECT_EQ(ErrGet(kErrStreamIO), 0);
  EXPECT_NE(main->codeSpace, 0);
  EXPECT_EQ(FindHandlerWord(main, "Click"), 0u);
}

TEST_F(LinkTemplates, FrozenTemplateKeepsItsSpaceAndScript) {
  BuildTree();
  CompileTemplateTree(root);
  EXPECT_EQ(Handle(main, "Click"), "1\r\n0\r\n");
  main->FreezeScript(1);
  // After freezing, the fence stands at the end of what the space holds.
  EXPECT_EQ(IntrprtSpaceFenceOf(main->codeSpace), IntrprtSpaceHereOf(main->codeSpace));
  int32_t frozenSpace = main->codeSpace, toolsSpace = tools->codeSpace;
  // The file on disk now prints 99. If the compile below read it for the frozen template, the last
  // check would see 99 and not the old handler counting from 1 to 2.
  WriteFile("main.yes", "void ClickMain() { Print(99); }\n");
  CompileTemplateTree(root);
  EXPECT_EQ(main->codeSpace, frozenSpace);
  // A plain compile gives the unfrozen Tools a new space, whereas RecompileTemplateTree above kept
  // Main in its old one.
  EXPECT_NE(tools->codeSpace, toolsSpace);
  EXPECT_EQ(Handle(main, "Click"), "2\r\n0\r\n");
}

// A frozen template written into a link stream carries its compiled space; read
// back, its handler runs from the read space and its name names the new template.
TEST_F(LinkTemplates, FrozenSpaceTravelsThroughALinkStream) {
  BuildTree();
  CompileTemplateTree(root);
  EXPECT_EQ(Handle(main, "Click"), "1\r\n0\r\n");
  // The whole tree is frozen, but the root is not scripted, so its record carries no code space.
  FreezeTemplateTree(root, 1);
  std::string bytes = WriteTreeBytes(root, kStreamMSBFirst);
  ASSERT_FALSE(bytes.empty());
  // The originals are deleted before reading, so the names in the compiled code can only be
  // answered by the templates read back.
  root->DeleteTree();
  root = nullptr;

  root = ReadTreeBytes(bytes);
  ASSERT_NE(root, nullptr) << ErrGet(kErrStreamFormat) << " " << IntrprtErrorCode();
  auto* readMain = static_cast<TestTemplate*>(root->firstChild);
  auto* readTools = static_cast<TestTemplate*>(readMain->next);
  char name[kInterpNameSize];
  GetInterpName(readMain, name);
  EXPECT_STREQ(name, "Main");
  EXPECT_GE(readMain->codeSpace, 3);
  // The script files are still in the folder. A compile from them would start clicks at 0 and
  // print 1, so the 2 expected below shows that the carried space was used.
  CompileTemplateTree(root);
  ASSERT_FALSE(IntrprtErrorPending()) << IntrprtErrorCode();
  // The variable counts on from where it was frozen; the names point at the copies.
  EXPECT_EQ(Handle(readMain, "Click"), "2\r\n0\r\n");
  EXPECT_EQ(Handle(readMain, "Open"), Id(readTools));
  EXPECT_EQ(Handle(readTools, "Click"), "10\r\n");
}

// Each pasted root is renamed to the default name plus a number, while the copied template keeps
// "Main".
TEST_F(LinkTemplates, PastingTwiceGivesUniqueNames) {
  BuildTree();
  CompileTemplateTree(root);
  SetClipFormat("test", kTestClipFormat);
  LinkClipboardOps ops = clipboard.Ops();
  SetLinkClipboardOps(&ops);
  ASSERT_EQ(main->Copy(), 0);

  Link* first = root->Paste();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(GetLinkMessage(), first);
  Link* second = root->Paste();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(GetLinkMessage(), second);
  char a[kInterpNameSize], b[kInterpNameSize], original[kInterpNameSize];
  GetInterpName(first, a);
  GetInterpName(second, b);
  GetInterpName(main, original);
  EXPECT_STREQ(original, "Main");
  EXPECT_STREQ(a, "Template0");
  EXPECT_STREQ(b, "Template1");
  EXPECT_EQ(GetTemplateDirty(root), 1);
  // Each copy is a template of its own: a space of its own, a name scripts know.
  EXPECT_NE(GetCodeSpace(first), main->codeSpace);
  EXPECT_NE(GetCodeSpace(second), GetCodeSpace(first));
  // Script names are looked up in the current space, so the shared one is selected for the search
  // and space 1 is restored after it.
  IntrprtSpaceSelect(2);
  EXPECT_NE(IntrprtFindWord("Template1"), 0u);
  IntrprtSpaceSelect(1);
  // Templates below the pasted root keep their names.
  char child[kInterpNameSize];
  // This name now occurs more than once in the tree, since only the root of a paste is renamed.
  GetInterpName(static_cast<Link*>(second->firstChild), child);
  EXPECT_STREQ(child, "MainWindow");
}

TEST_F(LinkTemplates, RemoveIsUndoable) {
  BuildTree();
  CompileTemplateTree(root);
  journal = NewJournal(kJournalCapacity);
  ASSERT_NE(journal, nullptr);
  // The journal has to be installed before Remove, or there would be no step for UndoStep to take
  // back.
  SetJournal("test", journal);
  tools->Remove();
  // Remove detaches the template without destroying it: the same object is read here and is back
  // under the root after the undo.
  EXPECT_EQ(tools->parent, nullptr);
  EXPECT_GE(tools->closes, 1);
  // The name is no script word any more; what held it reads 0.
  IntrprtSpaceSelect(tools->codeSpace);
  EXPECT_EQ(IntrprtFindWord("Tools"), 0u);
  IntrprtSpaceSelect(1);
  // OpenMain was compiled while Tools existed. It still runs, and prints 0 instead of an id that
  // is no longer in use.
  EXPECT_EQ(Handle(main, "Open"), "0\r\n");
  UndoStep(journal);
  EXPECT_EQ(tools->parent, root);
  EXPECT_GE(tools->opens, 1);
  EXPECT_EQ(GetActiveTemplate(), tools);
}

// The editor is started with an argument vector: a name or a folder with blanks and
// shell characters stays one argument, the program is the profile's.
TEST_F(LinkTemplates, EditorStartsWithTheScriptFileAsOneArgument) {
  std::string editor = folder + "/editor.sh";
  WriteFile("editor.sh", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.out\"\n");
  // A file written through ofstream is not executable, and the editor could not be started without
  // this.
  chmod(editor.c_str(), 0755);
  ASSERT_EQ(AppWriteProfileString("Zentora", "EditorCmd", (editor + " --line $ end").c_str()), 0);
  // The ";" becomes "_" in the file name, hence Main_rm.YES in the expected arguments.
  ASSERT_TRUE(EditScriptFile("Main;rm"));
  int status = 0;
  // Waiting for the child to end makes sure its output file is complete before it is read, and
  // collects its exit status.
  ASSERT_EQ(waitpid(LastEditorProcess(), &status, 0), LastEditorProcess());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::ifstream out(editor + ".out");
  std::stringstream got;
  got << out.rdbuf();
  EXPECT_EQ(got.str(), "--line\n" + folder + "/Main_rm.YES\nend\n");

  ASSERT_EQ(AppWriteProfileString("Zentora", "EditorCmd", (folder + "/no-such-editor $").c_str()), 0);
  // A program that cannot be started is reported to the caller as false.
  EXPECT_FALSE(EditScriptFile("Main"));
}

TEST(ScriptFiles, PathAndEditorCommandLine) {
  SetDataDirectory("/tmp/no such folder");
  // The name is cut to eight characters, and the folder need not exist for a path to be built.
  EXPECT_EQ(ScriptFilePathOf("ABCDEFGHIJKLMNOPQR"), "/tmp/no such folder/ABCDEFGH.YES");
  // Each dot and slash becomes "_": the six in "../../" fill six places, leaving room for "et" out
  // of "etc".
  EXPECT_EQ(ScriptFilePathOf("../../etc"), "/tmp/no such folder/______et.YES");
  char small[8];
  // The path does not fit into eight bytes, and the answer is 0.
  EXPECT_EQ(ScriptFilePath("Main", small, sizeof small), 0);
  SetDataDirectory(nullptr);

  struct Case {
    const char* command;
    std::vector<std::string> arguments;  // empty: refused
  } cases[] = {
      {"NOTEPAD.EXE $", {"NOTEPAD.EXE", "/s/My File.YES"}},
      {"ed -x $ --wait", {"ed", "-x", "/s/My File.YES", "--wait"}},
      {"ed --file=$.bak", {"ed", "--file=/s/My File.YES.bak"}},
      {"ed $ $", {"ed", "/s/My File.YES", "$"}},
      {"ed", {"ed/s/My File.YES"}},
      {"\"/opt/my editor/ed\" $", {"/opt/my editor/ed", "/s/My File.YES"}},
      {"", {}},
      {"   ", {}},
  };
  // Only the first $ is replaced, quotes hold a program path with blanks together, and the blank
  // in the script path never splits it. An empty or all-blank command is refused, and then the
  // argument list must stay empty too.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    std::vector<std::string> arguments;
    EXPECT_EQ(BuildEditorArguments(c.command, "/s/My File.YES", arguments), !c.arguments.empty());
    EXPECT_EQ(arguments, c.arguments);
  }
}

}  // namespace
