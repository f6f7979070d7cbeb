// The mouse and keys of document views in the started program: they reach the active
// tool's words with the point in the view's own coordinates, and a second view of a
// document opens in the workspace beside the first.
#include <cstring>
#include <string>
#include <vector>

#include "app/EDocView.h"
#include "app/EDocumnt.h"
#include "app/Item.h"
#include "app/Preferences.h"
#include "app/UIDescription.h"
#include "core/ObjectFactory.h"
#include "platform/win/WinHooks.h"
#include "script/Compiler.h"
#include "script/Intrprt.h"
#include "tests/app/AppTestSupport.h"
#include "ui/EControl.h"
#include "ui/ETool.h"

namespace {

// Drives document views of the started program through simulated window input and checks what
// comes out at the other end. One test opens a second view and compares the two window rectangles
// in their workspace's coordinates. The other binds small printing scripts to a tool's events,
// makes that tool active and plays mouse and key steps on both views. After each step it compares
// the text the scripts printed and the last mouse point recorded. The fixture resets interface
// templates after the base set-up, and preferences and document state before the base tear-down.
class DocViewMouseTest : public StartedProgramTest {
 protected:
  void SetUp() override {
    StartedProgramTest::SetUp();
    ResetUITemplateState();
  }
  void TearDown() override {
    ResetPreferences();
    ResetDocumentState();
    StartedProgramTest::TearDown();
  }
};

// The context must be the std::string given to IntrprtSetPrintSink together with this function.
// Text is appended, so several prints within one step add up instead of replacing each other.
void Capture(const char* text, void* context) { *static_cast<std::string*>(context) += text; }

// The view's outer rectangle in the coordinates of its workspace.
RECT InWorkspace(const EDocView* view) {
  RECT r{};
  GetWindowRect(view->window, &r);
  // A RECT is laid out as two POINTs, so a count of 2 converts both corners from the screen
  // (window 0) to the parent's client area.
  MapWindowPoints(0, GetParent(view->window), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

TEST_F(DocViewMouseTest, ASecondViewOpensInTheWorkspaceCascadedFromTheActiveView) {
  EXPECT_EQ(Run("", [](Applicat*) {
              EDocumnt* document = GetActiveDocument();
              // Each missing precondition returns its own nonzero code, while the test expects 0
              // from Run.
              if (document == nullptr) return 1;
              EDocView* first = DocGetActiveView(document);
              if (first == nullptr || first->window == 0) return 2;
              const RECT a = InWorkspace(first);
              RECT onScreen{};
              GetWindowRect(GetParent(first->window), &onScreen);
              // The workspace does not start at the screen's corner, or the test shows nothing.
              EXPECT_NE(onScreen.top, 0);
              EDocView* second = DocOpenView(document, nullptr);
              if (second == nullptr) return 3;
              const RECT b = InWorkspace(second);
              // The same step serves both axes: with a caption of 19 and a frame of 4, a first
              // view at 10,0 puts the second at 33,23.
              const int32_t step = GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYFRAME);
              EXPECT_EQ(b.left, a.left + step);
              EXPECT_EQ(b.top, a.top + step);
              // Grown by the size box and the frame.
              EXPECT_EQ(b.right - b.left,
                        a.right - a.left + GetSystemMetrics(SM_CXSIZE) + GetSystemMetrics(SM_CXFRAME));
              return 0;
            }),
            0);
}

TEST_F(DocViewMouseTest, TheMouseAndKeysOfAViewReachTheActiveToolWithTheViewsOwnPoints) {
  std::string output;
  EXPECT_EQ(Run("", [&output](Applicat* app) -> int32_t {
              int32_t code = 0;
              app->RunUntilIdle(&code);
              EDocumnt* document = GetActiveDocument();
              if (document == nullptr) return 1;
              EDocView* first = DocGetActiveView(document);
              EDocView* second = DocOpenView(document, nullptr);
              if (first == nullptr || second == nullptr) return 2;
              const char* script =
                  "void TClickPen() { Print(1); }\n"
                  "void TDragPen() { Print(2); }\n"
                  "void TUnClickPen() { Print(3); }\n"
                  "void TDoublePen() { Print(4); }\n"
                  "void EnterPen() { Print(5); }\n";
              // The handlers are compiled while space 2 is selected; space 1 is selected before
              // their words are looked up by name.
              EXPECT_EQ(IntrprtSpaceSelect(2), 2);
              RunScriptText(script, static_cast<int32_t>(std::strlen(script)));
              IntrprtSpaceSelect(1);
              Item* item = AsItem(CreateByTag(kTagItem));
              if (item == nullptr) return 3;
              item->kind = kItemKindTool;
              // TDoublePen is bound although no step expects a 4: a press taken for a double click
              // would then show in the output.
              const std::pair<ItemEvent, const char*> words[] = {{kItemTClick, "TClickPen"},
                                                                 {kItemTDrag, "TDragPen"},
                                                                 {kItemTUnClick, "TUnClickPen"},
                                                                 {kItemTDouble, "TDoublePen"},
                                                                 {kItemEnter, "EnterPen"}};
              for (const auto& [event, name] : words) item->eventWords[event] = IntrprtFindWord(name);
              auto* tool = CObject::New<ETool>();
              InitUIElement(tool, item);
              // The tool hangs under the second view, yet the last three steps go to the first:
              // input must follow the active tool, not the view that holds it.
              tool->Attach(second, kAttachLast);
              tool->SetModelToolFlag(1);
              tool->Activate();
              EXPECT_EQ(GetActiveToolElement(), tool);
              IntrprtSetPrintSink(&Capture, &output);

              enum Act { kMove, kDown, kUp, kEnter };
              struct Step {
                EDocView* view;
                Act act;
                POINT at;  // in the view's client area
                const char* printed;
                POINT last;
              };
              // A plain move with no button down prints nothing and leaves the recorded point at
              // 0,0. After the press at 40,50, the move to 42,51 updates the point but prints
              // nothing, and 90,120 is far enough to print 2.
              const Step steps[] = {
                  {second, kMove, {40, 50}, "", {0, 0}},
                  {second, kDown, {40, 50}, "1\r\n", {40, 50}},
                  {second, kMove, {42, 51}, "", {42, 51}},  // within the drag threshold
                  {second, kMove, {90, 120}, "2\r\n", {90, 120}},
                  {second, kUp, {90, 120}, "3\r\n", {90, 120}},
                  {first, kDown, {15, 25}, "1\r\n", {15, 25}},
                  {first, kUp, {15, 25}, "3\r\n", {15, 25}},
                  {first, kEnter, {15, 25}, "5\r\n", {15, 25}},
              };
              SetLastMousePoint(0, 0);
              for (const Step& s : steps) {
                POINT p = s.at;
                ClientToScreen(s.view->window, &p);
                // The button calls carry no position, so a press first moves the pointer. A
                // release or key does not, so its step must repeat the point of the step before.
                if (s.act == kMove || s.act == kDown) WinInputMouseMove(p.x, p.y);
                if (s.act == kDown) WinInputMouseButton(0, true);
                if (s.act == kUp) WinInputMouseButton(0, false);
                if (s.act == kEnter) WinTestKeyStroke(VK_RETURN);
                WinTestPump();
                EXPECT_EQ(output, s.printed) << s.at.x << "," << s.at.y;
                // Emptied so that each step is compared with its own output: the drag expects 2
                // alone, not 1 followed by 2.
                output.clear();
                int32_t x = -1, y = -1;
                GetLastMousePoint(&x, &y);
                EXPECT_EQ(x, s.last.x) << s.at.x << "," << s.at.y;
                EXPECT_EQ(y, s.last.y) << s.at.x << "," << s.at.y;
              }
              // The sink holds a bare pointer to the local output string, so it is removed before
              // that string goes away.
              IntrprtSetPrintSink(nullptr, nullptr);
              tool->Delete();
              item->Delete();
              return 0;
            }),
            0);
}

}  // namespace
