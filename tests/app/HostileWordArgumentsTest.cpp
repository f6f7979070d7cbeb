// Script words that turn numbers into coordinates, pixels or commands, run by the
// real interpreter in the started program with numbers no such word can use: each
// refuses them with script error 11 (the error of a bad argument) and goes no
// further; usable numbers still run.
#include <cstring>
#include <string>
#include <vector>

#include "app/Item.h"
#include "app/WndTmplt.h"
#include "platform/korvath/ObjectRegistry.h"
#include "script/Compiler.h"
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

}  // namespace
