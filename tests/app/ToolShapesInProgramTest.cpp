// The word sequences the tool box's tools run, each in the started program against
// its start document: the shape each makes joins the model, one object of its class,
// and becomes the selection (a new light's scene object as well, for the light tool to
// place it; a polyline whose band was taken back ends as the line it was clicked).
#include <string>

#include "app/EDocumnt.h"
#include "model/document/CGModel.h"
#include "model/objects/CGObj.h"
#include "tests/app/ScriptBodyRun.h"
#include "tests/app/ScriptedProgramTest.h"

namespace {

using ToolShapesInProgramTest = ScriptedProgramTest;

// The objects of a class under a node.
int32_t CountOfClass(const TNode* node, TypeTag tag) {
  int32_t n = 0;
  for (const TNode* c = node != nullptr ? node->firstChild : nullptr; IsNodeLink(c); c = c->next) {
    if (const auto* o = dynamic_cast<const CGObj*>(c); o != nullptr && o->GetTag() == tag) ++n;
    n += CountOfClass(c, tag);
  }
  return n;
}

struct ToolShapeCase {
  const char* tool;
  const char* words;  // after the shared declarations
  TypeTag tag;        // the newest object's class
  const char* printed;
};

// Points in the working plane of the start view: a centre, a point right of it and
// one above it.
constexpr char kToolShapeDeclarations[] =
    "real c[3]; real r[3]; real u[3]; real n[3]; real o[3]; real h[3]; real v[3]; real up[3]; long k;\n"
    "GetWPOrientation(o, h, v); GetWPNormal(n);\n"
    "VectCopy(3, o, c); VectAdd(3, o, h, r); VectAdd(3, o, v, u);\n";

TEST_F(ToolShapesInProgramTest, EachToolsWordsMakeItsShapeSelected) {
  const ToolShapeCase cases[] = {
      {"polygon", "k = MakeNgon(c, r, 6, 0); AttachObj(k, 0); ModelUpdate(); Print(SelectCount(-1));", MakeTag("NGON"),
       "1\r\n"},
      {"arc", "MakeCtrArc(c, r, u, n); Print(SelectCount(-1));", MakeTag("ARCS"), "1\r\n"},
      {"bezier", "ISplineTool(); AddSplinePt(c); AddSplinePt(u); AddSplinePt(r); EndSplineTool(); Print(SelectCount(-1));",
       MakeTag("BEZI"), "1\r\n"},
      {"camera",
       "VectAdd(3, c, v, up); k = MakeCamera(c, r, up, 0); AttachCamera(k, VectDist(3, c, r));"
       " SetObjVisibility(CAMERA_OBJECT, 1); Print(k > 0);",
       MakeTag("GEOV"), "1\r\n"},
      {"light", "MakeLocalLight(); Print(SelectCount(-1)); Print(SelectCount(LIGHT_OBJECT));", MakeTag("OLGT"), "1\r\n1\r\n"},
      // The band follows the pointer (one more point), then goes back onto the last
      // clicked point: two clicks end as a line.
      {"polyline", "IPLineTool(); AddPLinePt(c); AddPLinePt(r); AddPLinePt(u); ReplacePLinePt(o); ReplacePLinePt(r);"
                   " Print(PLinePtCount()); EndPLineTool(); Print(SelectCount(-1));",
       MakeTag("LINE"), "3\r\n1\r\n"},
  };
  EXPECT_EQ(Run("",
                [&](Applicat* app) {
                  Settle(app);
                  EDocumnt* document = GetActiveDocument();
                  CGModel* model = document != nullptr ? DocGetModel(document) : nullptr;
                  if (model == nullptr) return 1;
                  for (const ToolShapeCase& c : cases) {
                    SCOPED_TRACE(c.tool);
                    const int32_t before = CountOfClass(model->objectRoot, c.tag);
                    const ScriptBodyOutcome out =
                        RunScriptBody(std::string(kToolShapeDeclarations) + "ClearSelect();\n" + c.words, 3);
                    EXPECT_EQ(out.error, 0);
                    EXPECT_EQ(out.printed, c.printed);
                    EXPECT_EQ(CountOfClass(model->objectRoot, c.tag), before + 1);
                  }
                  return 0;
                }),
            0);
}

}  // namespace
