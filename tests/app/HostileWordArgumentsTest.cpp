// Script words that turn numbers into coordinates, pixels or commands, run by the
// real interpreter in the started program with numbers no such word can use: each
// refuses them with script error 11 (the error of a bad argument) and goes no
// further; usable numbers still run.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "app/EDocView.h"
#include "app/EDocumnt.h"
#include "app/Item.h"
#include "app/UIWordList.h"
#include "model/words/GeometryWordList.h"
#include "model/words/ToolWordList.h"
#include "app/WndTmplt.h"
#include "core/TNode.h"
#include "model/document/CGModel.h"
#include "model/objects/CGObj.h"
#include "platform/korvath/ObjectRegistry.h"
#include "script/Compiler.h"
#include "script/Registration.h"
#include "script/Intrprt.h"
#include "tests/app/AppTestSupport.h"

namespace {

using HostileWordArgumentsTest = StartedProgramTest;

// Reals no coordinate can be: huge either way, infinite either way, not a number.
const std::vector<std::string> kBadReals = {"1.0e300", "0 - 1.0e300", "1.0 / 0", "0 - 1.0 / 0", "0.0 / 0"};
// Longs no pixel can be.
const std::vector<std::string> kBadPixels = {"2147483647", "0 - 2147483647 - 1", "40000", "0 - 40000"};

struct WordCase {
  const char* word;
  // The script: @V stands for the value under test, @ID for a window template's id.
  std::string script;
  std::vector<std::string> bad;
  std::vector<std::string> good;
};

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// A point p and a point q with @V in place of one coordinate of p.
const std::string kPoints = "real p[3]; real q[3]; p[0] = 0.0; p[1] = @V; p[2] = 0.0; q[0] = 1.0; q[1] = 1.0; q[2] = 0.0; ";
// A rectangle r with @V as its right and bottom sides.
const std::string kRect = "long r[4]; r[0] = 10; r[1] = 10; r[2] = @V; r[3] = @V; ";

const std::vector<WordCase>& Cases() {
  static const std::vector<WordCase> cases = {
      {"MarkPoint", kPoints + "MarkPoint(p);", kBadReals, {"2.0"}},
      {"DrawLine", kPoints + "DrawLine(q, p);", kBadReals, {"2.0"}},
      {"MirrorSelected", "real m[4]; m[0] = 1.0; m[1] = 0.0; m[2] = 0.0; m[3] = @V; MirrorSelected(m);", kBadReals,
       {"0.0"}},
      {"MatRotateAxis",
       kPoints + "real m[16]; MatRotateAxis(m, p, q, 1.0);",
       kBadReals, {"2.0"}},
      {"MatRotateAxis angle",
       kPoints + "real m[16]; MatRotateAxis(m, q, q, @V);",
       kBadReals, {"0.5"}},
      {"MakePoint", kPoints + "MakePoint(p);", kBadReals, {"2.0"}},
      {"MakeLine", kPoints + "MakeLine(q, p);", kBadReals, {"2.0"}},
      {"MakeConstrLine", kPoints + "MakeConstrLine(p, q);", kBadReals, {"2.0"}},
      {"AddPLinePt", kPoints + "AddPLinePt(p);", kBadReals, {}},
      {"ReplacePLinePt", kPoints + "ReplacePLinePt(p);", kBadReals, {}},
      {"MakeOffsetObj", kPoints + "real d[1]; long r; r = MakeOffsetObj(p, d);", kBadReals, {"2.0"}},
      {"MakeDistOffsetObj", "long r; r = MakeDistOffsetObj(@V);", kBadReals, {"2.0", "0 - 2.0"}},
      {"MakeAxis", kPoints + "MakeAxis(p, q, q);", kBadReals, {}},
      {"MakeCamera", kPoints + "long c; c = MakeCamera(q, p, q, 0);", kBadReals, {}},
      {"AttachCamera", "AttachCamera(1, @V);", kBadReals, {"10.0"}},
      {"SetEaseVelocity", "SetEaseVelocity(@V);", {"1.0 / 0", "0 - 1.0 / 0", "0.0 / 0"}, {"0.5", "1.0e300"}},
      {"SetEaseBias", "SetEaseBias(@V);", {"1.0 / 0", "0.0 / 0"}, {"0.25"}},
      {"ZoomToRect factor", "long r[4]; r[0] = 10; r[1] = 10; r[2] = 20; r[3] = 20; ZoomToRect(r, @V);",
       {"1.0e300", "0 - 1.0", "1.0 / 0", "0.0 / 0"}, {"2.0"}},
      // A zoom rectangle may be dragged either way.
      {"ZoomToRect", kRect + "ZoomToRect(r, 2.0);", kBadPixels, {"100", "0"}},
      {"CreateDocView", kRect + "CreateDocView(r);", kBadPixels, {}},
      {"SetWindowBounds", kRect + "SetWindowBounds(@ID, r);", kBadPixels, {"300"}},
      // Sides that run backwards.
      {"SetWindowBounds size", "long r[4]; r[0] = 300; r[1] = 300; r[2] = @V; r[3] = 400; SetWindowBounds(@ID, r);",
       {"299", "0", "0 - 300"}, {"300"}},
      {"CreateDocView size", "long r[4]; r[0] = 300; r[1] = 300; r[2] = 400; r[3] = @V; CreateDocView(r);",
       {"299", "0"}, {}},
      {"DoCommand", "DoCommand(@V);", {"65536", "32768", "0 - 1", "2147483647"}, {"0"}},
      // Times: finite and within the keys' reach; the base time never before 0.
      {"SetGlobalTime", "SetGlobalTime(@V, 0);", kBadReals, {"0.5", "0 - 1.0"}},
      {"SetBaseAnimTime", "SetBaseAnimTime(@V);", {"1.0e300", "0 - 1.0", "1.0 / 0", "0.0 / 0"}, {"1.0", "0.0"}},
      {"SetStartTime", "SetStartTime(@V);", kBadReals, {"0.0"}},
      {"SetEndTime", "SetEndTime(@V);", kBadReals, {"10.0"}},
      {"SetPlaybackMode", "SetPlaybackMode(@V);", {"3", "0 - 1", "65536", "2147483647"}, {"0", "2"}},
      // Reals that are not numbers, or infinite, are refused for every word.
      {"MakeFillet", "MakeFillet(@V);", {"0.0 / 0", "1.0 / 0"}, {}},
      {"StoreEaseData", "StoreEaseData(@V, 0.5, 0);", {"0.0 / 0", "0 - 1.0 / 0"}, {}},
      {"SetFPS", "SetFPS(@V);", {"0.0 / 0", "1.0 / 0"}, {}},
      {"Cos", "real c; c = Cos(@V);", {"0.0 / 0", "1.0 / 0"}, {"0.5"}},
  };
  return cases;
}

TEST_F(HostileWordArgumentsTest, NumbersNoWordCanUseAreRefused) {
  EXPECT_EQ(Run("",
                [](Applicat*) {
                  WndTmplt* window = AsWndTmplt(FindTemplateByName("MainWindow"));
                  EXPECT_NE(window, nullptr);
                  const std::string id = std::to_string(RegisterObject(window));
                  const int32_t space = IntrprtSpaceNew(4096);
                  EXPECT_NE(space, 0);
                  for (const WordCase& c : Cases()) {
                    EXPECT_NE(IntrprtFindWord(std::string(c.word).substr(0, std::string(c.word).find(' ')).c_str()),
                              0u)
                        << c.word;
                    for (const bool bad : {true, false}) {
                      for (const std::string& value : bad ? c.bad : c.good) {
                        const std::string text = Replaced(Replaced(c.script, "@ID", id), "@V", value);
                        IntrprtSpaceSelect(space);
                        IntrprtSpaceForget();
                        RunScriptText(text.c_str(), static_cast<int32_t>(text.size()));
                        IntrprtSpaceSelect(1);
                        EXPECT_EQ(IntrprtErrorCode(), bad ? kScrErrTypeMismatch : 0)
                            << c.word << " with " << value << ": " << IntrprtMessage();
                        IntrprtClearError();
                      }
                    }
                  }
                  IntrprtSpaceFree(space);
                  return 0;
                }),
            0);
}

// Hostile arguments, one kind a run: every long, real, array and text argument of
// the word gets the run's value.
struct Hostile {
  std::string longValue;
  const char* realValue;
  int textLength;  // the text argument: this many letters
};
// The reals that are not numbers come first, while no earlier call of the word has
// started anything (a tool that waits for the next script, say).
const Hostile kHostile[] = {
    {"0 - 2147483647 - 1", "0.0 / 0", 0},
    {"12345", "1.0 / 0", 13},  // 12345: no object has the number
    {"0", "0.0", 0},
    {"0 - 1", "0 - 1.0e308", 1},
    {"2147483647", "1.0e308", 4000},
};

// Objects that are gone, as a script may still hold them by their ids or their
// numbers in the object table: one the user deleted (Undo may still bring it back, so
// it lives on outside the tree), one freed, and an id never given.
struct GoneObjects {
  ObjectId deleted = 0;
  ObjectId freed = 0;
  ObjectId unknown = 0;
  int32_t deletedNumber = 0;
  int32_t freedNumber = 0;
};

// The script that calls the word once with the run's value in every argument.
std::string WordCall(const ScriptWordSlot& slot, const Hostile& h) {
  std::string head = "long k; real a0[64]; long l0[64]; char t0[4096]; k = 0; "
                     "while (k < 64) { a0[k] = " + std::string(h.realValue) + "; l0[k] = " + h.longValue +
                     "; k = k + 1; } ";
  head += "k = 0; while (k < " + std::to_string(h.textLength) + ") { t0[k] = 65; k = k + 1; } t0[k] = 0; ";
  std::vector<std::string> args;
  static const std::regex kArgument("p?[icr]");
  const std::string given = slot.arguments != nullptr ? slot.arguments : "";
  for (auto it = std::sregex_iterator(given.begin(), given.end(), kArgument); it != std::sregex_iterator(); ++it) {
    const std::string a = it->str();
    if (a == "i" || a == "c") args.push_back(h.longValue);
    if (a == "r") args.push_back(h.realValue);
    if (a == "pr") args.push_back("a0");
    if (a == "pi") args.push_back("l0");
    if (a == "pc") args.push_back("t0");
  }
  std::string call = std::string(slot.name) + "(";
  for (size_t i = 0; i < args.size(); ++i) call += (i > 0 ? ", " : "") + args[i];
  call += ")";
  std::string body;
  if (slot.result == nullptr) body = call + ";";
  else if (std::string(slot.result) == "r") body = "got = " + call + ";";
  else body = "n = " + call + ";";
  return "void walk() { real got; long n; " + head + body + " } walk();";
}

// Every word of the three word tables, each in a child process of the started
// program with a time limit, called once with each run's arguments: a script error
// or a result, never a crash, a hang or a sanitizer's report.
void WalkEveryWord(const std::vector<Hostile>& runs) {
  // The walk asks for survival, not pictures: a small view keeps the many redraws
  // the words ask for cheap.
  if (EDocumnt* document = GetActiveDocument())
    if (EDocView* view = DocGetActiveView(document); view != nullptr && view->window != 0) {
      SetWindowPos(view->window, 0, 0, 0, 160, 120, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      view->ResizeChildren();
    }
  std::vector<const ScriptWordSlot*> slots;
  for (auto table : {&ToolWordSlots, &GeometryWordSlots, &UIWordSlots}) {
    int32_t count = 0;
    const ScriptWordSlot* words = table(&count);
    for (int32_t i = 0; i < count; ++i) slots.push_back(&words[i]);
  }
  EXPECT_GT(slots.size(), 800u);
  for (const ScriptWordSlot* slot : slots) {
    std::string name = slot->name;
    if (IntrprtFindWord(name.c_str()) == 0) continue;  // a slot no word fills
    const pid_t child = ::fork();
    if (child == 0) {
      ::alarm(20);
      const int32_t space = IntrprtSpaceNew(65536);
      // A real argument that is not a number, or infinite, is refused.
      const bool takesReal =
          std::regex_search(std::string(slot->arguments != nullptr ? slot->arguments : ""), std::regex("(^|[^p])r"));
      for (const Hostile& h : runs) {
        const std::string text = WordCall(*slot, h);
        IntrprtSpaceSelect(space);
        IntrprtSpaceForget();
        RunScriptText(text.c_str(), static_cast<int32_t>(text.size()));
        const bool notNumber = std::strchr(h.realValue, '/') != nullptr;
        if (takesReal && notNumber && IntrprtErrorCode() != kScrErrTypeMismatch) ::_exit(7);
        IntrprtSpaceSelect(1);
        IntrprtClearError();
      }
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << name << (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM ? ": hangs"
                    : WIFSIGNALED(status)                                ? ": signal " + std::to_string(WTERMSIG(status))
                    : WEXITSTATUS(status) == 7                           ? ": takes a real that is not a number"
                                                                         : ": exit " + std::to_string(WEXITSTATUS(status)));
  }
}

// A script run in a space of its own; its error code.
int32_t RunInSpace(const std::string& text) {
  const int32_t space = IntrprtSpaceNew(4096);
  IntrprtSpaceSelect(space);
  IntrprtSpaceForget();
  RunScriptText(text.c_str(), static_cast<int32_t>(text.size()));
  IntrprtSpaceSelect(1);
  const int32_t code = IntrprtErrorCode();
  IntrprtClearError();
  IntrprtSpaceFree(space);
  return code;
}

// Two lines made in the current model, then one deleted as the user deletes (the
// journal keeps it for Undo) and one freed.
GoneObjects MakeGoneObjects() {
  GoneObjects gone;
  CGModel* model = GetCurrentModel();
  if (model == nullptr) return gone;
  std::vector<CGObj*> before;
  for (TNode* o = model->objectRoot->firstChild; IsNodeLink(o); o = o->next) before.push_back(dynamic_cast<CGObj*>(o));
  EXPECT_EQ(RunInSpace("real a[3]; real b[3]; a[0] = 0.0; a[1] = 0.0; a[2] = 0.0; b[0] = 3.0; b[1] = 2.0; "
                       "b[2] = 0.0; MakeLine(a, b); b[1] = 5.0; MakeLine(a, b);"),
            0);
  std::vector<CGObj*> made;
  for (TNode* o = model->objectRoot->firstChild; IsNodeLink(o); o = o->next)
    if (auto* obj = dynamic_cast<CGObj*>(o); obj != nullptr && std::find(before.begin(), before.end(), obj) == before.end())
      made.push_back(obj);
  EXPECT_EQ(made.size(), 2u);
  if (made.size() != 2) return gone;
  gone.deleted = RegisterObject(made[0]);
  gone.freed = RegisterObject(made[1]);
  gone.deletedNumber = made[0]->objNumber;
  gone.freedNumber = made[1]->objNumber;
  // DisposeObject takes an id and keeps the object for Undo; DisposeObj takes a number
  // and frees it.
  EXPECT_EQ(RunInSpace("DisposeObject(" + std::to_string(gone.deleted) + "); DisposeObj(" +
                       std::to_string(gone.freedNumber) + ");"),
            0);
  made.clear();
  // Ids are given in order and never twice: this one is given to nothing in a child.
  gone.unknown = std::max(gone.deleted, gone.freed) + 1000000;
  auto* deleted = static_cast<CGObj*>(static_cast<CObject*>(ObjectFromId(gone.deleted)));
  EXPECT_TRUE(deleted != nullptr && deleted->parent == nullptr);
  EXPECT_EQ(ObjectFromId(gone.freed), nullptr);
  return gone;
}

// Zeros, minus one, the extreme longs, reals not a number, infinite or huge, empty
// and long texts and a number no object has.
TEST_F(HostileWordArgumentsTest, EveryWordSurvivesHostileArguments) {
  EXPECT_EQ(Run("",
                [](Applicat*) {
                  WalkEveryWord(std::vector<Hostile>(std::begin(kHostile), std::end(kHostile)));
                  return 0;
                }),
            0);
}

// Every object argument naming an object that is gone: deleted (and kept for Undo),
// freed, or never made.
TEST_F(HostileWordArgumentsTest, EveryWordSurvivesObjectsThatAreGone) {
  EXPECT_EQ(Run("",
                [](Applicat*) {
                  const GoneObjects gone = MakeGoneObjects();
                  if (gone.deleted == 0) return 1;
                  WalkEveryWord({{std::to_string(gone.deleted), "0.5", 1},
                                 {std::to_string(gone.deletedNumber), "0.5", 1},
                                 {std::to_string(gone.freed), "0.5", 1},
                                 {std::to_string(gone.freedNumber), "0.5", 1},
                                 {std::to_string(gone.unknown), "0.5", 1}});
                  return 0;
                }),
            0);
}

}  // namespace
