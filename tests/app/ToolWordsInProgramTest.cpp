// The small tool words in the started program: a script computes with them and puts
// a line from the origin to its answer, so the document shows what the words gave.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "curves/CLine.h"
#include "model/document/CGModel.h"
#include "model/objects/CGObj.h"
#include "tests/app/ScriptedProgramTest.h"

namespace {

using ToolWordsInProgramTest = ScriptedProgramTest;

struct ToolWordCase {
  const char* script;  // leaves its answer in r
  double want[3];
};

TEST_F(ToolWordsInProgramTest, AScriptsAnswerLandsInTheDocument) {
  const ToolWordCase cases[] = {
      {"a[0] = 1.0; b[1] = 2.0; VectCross(a, b, r);", {0, 0, 2}},
      {"a[0] = 1.0; a[1] = 2.0; a[2] = 3.0; b[0] = 4.0; b[1] = 5.0; b[2] = 6.0; VectAdd(3, a, b, r);", {5, 7, 9}},
      {"a[0] = 3.0; a[1] = 4.0; r[0] = VectMag(3, a); VectScale(3, a, 2.0, b); r[1] = b[1];", {5, 8, 0}},
      // The root of the absolute value; atan2 of two exact zeros is 0.
      {"r[0] = Sqrt(-16.0); r[1] = ATan2(1.0, 1.0) * 4.0; r[2] = ATan2(0.0, 0.0);", {4, M_PI, 0}},
      {"r[0] = BitAND(12, 10); r[1] = BitOR(12, 10);", {8, 14, 0}},
      {"real m[16]; MatIdent(4, m); r[0] = m[0] + m[5] + m[10] + m[15]; r[1] = m[1] + m[4];", {4, 0, 0}},
      // A horizontal line through a circle of radius 2 at the origin crosses it twice.
      {"real p[2]; real d[2]; real c[3]; real x[4]; p[0] = -5.0; d[0] = 1.0; c[2] = 2.0;"
       " r[0] = LineIntersectCircle(p, d, c, x); r[1] = Sqrt(x[0] * x[0]) + Sqrt(x[2] * x[2]);",
       {2, 4, 0}},
  };
  for (const ToolWordCase& c : cases) {
    SCOPED_TRACE(c.script);
    EXPECT_EQ(Run("",
                  [&c](Applicat* app) {
                    Settle(app);
                    CGModel* model = GetCurrentModel();
                    if (model == nullptr) return 1;
                    std::vector<TNode*> before;
                    for (TNode* n = model->objectRoot->firstChild; IsNodeLink(n); n = n->next) before.push_back(n);
                    const std::string script =
                        std::string("real o[3]; real a[3]; real b[3]; real r[3]; ") + c.script + " MakeLine(o, r);";
                    EXPECT_EQ(RunScript(script), 0);
                    CLine* line = nullptr;
                    for (TNode* n = model->objectRoot->firstChild; IsNodeLink(n); n = n->next)
                      if (std::find(before.begin(), before.end(), n) == before.end()) line = dynamic_cast<CLine*>(n);
                    if (line == nullptr) return 2;
                    double end[3];
                    line->PointAt(1.0, end);
                    for (int i = 0; i < 3; ++i) EXPECT_NEAR(end[i], c.want[i], 1e-9) << "coordinate " << i;
                    return 0;
                  }),
              0);
  }
}

}  // namespace
