// The started program publishes the matrices of the selection, the active object,
// the view and the light with their parts: a position typed into "objxPos" moves
// the selected object.
#include <string>

#include "core/Notify.h"
#include "core/ObjectFactory.h"
#include "curves/CLine.h"
#include "model/document/CGModel.h"
#include "model/editing/CGSelect.h"
#include "model/document/CMatNote.h"
#include "tests/app/DocumentProgramTest.h"

namespace {

using ModelMatrixNotesTest = DocumentProgramTest;

TEST_F(ModelMatrixNotesTest, ThePartsOfTheSelectionsMatrixMoveTheSelection) {
  EXPECT_EQ(Run("", [](Applicat* app) {
              int32_t code = 0;
              EXPECT_EQ(app->RunUntilIdle(&code), LoopPass::kIdle);
              Notify* notify = CurrentNotify();
              CGModel* model = GetCurrentModel();
              EXPECT_NE(notify, nullptr);
              EXPECT_NE(model, nullptr);
              if (notify == nullptr || model == nullptr || model->selection == nullptr) return 1;
              for (const char* name : {"obj", "aobj", "view", "light"}) EXPECT_NE(FindModelMatNote(name), nullptr) << name;
              auto* line = dynamic_cast<CGObj*>(CreateByTag(kTagLine));
              EXPECT_NE(line, nullptr);
              if (line == nullptr) return 1;
              line->Attach(model->objectRoot, kAttachLast);
              model->selection->AddObj(line, 0);
              model->selection->PublishSelectionMatrix();
              CMatNote* obj = FindModelMatNote("obj");
              const double before = line->localMatrix[12];
              // A panel's edit field writes the part and tells every subscriber.
              obj->xPos += 2.0;
              NotifyNote(notify, obj->subscriptions[kMatNoteXPos]);
              EXPECT_NE(line->localMatrix[12], before);
              return 0;
            }),
            0);
}

}  // namespace
