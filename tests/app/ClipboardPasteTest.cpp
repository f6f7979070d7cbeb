// Data pasted from the clipboard and dragged onto a document view: which data a view
// accepts, the effect a drag answers, what a drop makes of the program's own objects,
// of text and of dropped files, and the import plug-ins' file patterns.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/ClipboardPaste.h"
#include "app/DocImportExport.h"
#include "app/DocDropTarget.h"
#include "app/EDocView.h"
#include "app/EDocumnt.h"
#include "app/FileKinds.h"
#include "core/GlobVars.h"
#include "core/Link.h"
#include "model/document/CGModel.h"
#include "model/objects/CGObj.h"
#include "platform/korvath/Text.h"
#include "platform/win/DataObject.h"
#include "platform/win/Win.h"
#include "platform/win/WinTest.h"
#include "tests/app/DocumentProgramTest.h"

namespace {

namespace fs = std::filesystem;

// Two image importers and one scene importer; the second image importer also has
// a clipboard format.
const ImportPlugInLists kPasteTestPlugIns = {
    [](int32_t list) { return list == 0 ? 2 : list == 1 ? 1 : 0; },
    [](int32_t list, int32_t index, char* buffer, int32_t size) {
      // Each text is two strings in one array, the description and then its patterns, with a zero
      // between them. "Pictures\0*.PIX" takes 8 + 1 + 5 + 1 = 15 bytes, so the length must come
      // from sizeof; strlen would stop at 8 and lose the pattern.
      static const char kImages0[] = "Pictures\0*.PIX";
      static const char kImages1[] = "Other pictures\0*.A;*.B";
      static const char kScenes0[] = "Scenes\0*.scn;*.pix";
      const char* text = list == 0 ? (index == 0 ? kImages0 : kImages1) : kScenes0;
      const size_t length = list == 0 ? (index == 0 ? sizeof kImages0 : sizeof kImages1) : sizeof kScenes0;
      // A buffer too small for both strings and their zeros gets nothing written and the answer
      // false, so no half entry comes back.
      if (static_cast<size_t>(size) < length) return false;
      std::memcpy(buffer, text, length);
      return true;
    },
    [](int32_t list, int32_t index, char* buffer, int32_t size) {
      // Only the second image importer (list 0, index 1) names a clipboard format; every other
      // pair answers false and leaves the buffer alone.
      if (list != 0 || index != 1) return false;
      std::snprintf(buffer, static_cast<size_t>(size), "Other pictures data");
      return true;
    },
};

class ImportPlugInListsTest : public ::testing::Test {
 protected:
  // The table is set for the whole program and not per test, so TearDown must take it out again or
  // later tests would see these importers.
  void SetUp() override { SetImportPlugInLists(&kPasteTestPlugIns); }
  void TearDown() override { SetImportPlugInLists(nullptr); }
};

TEST_F(ImportPlugInListsTest, AnExtensionNoFixedKindHasGoesToTheFirstPlugInListingIt) {
  // Patterns are matched without regard to case: ".b" finds "*.B" here, and ".SCN" finds "*.scn"
  // below. The second argument picks the list, so ".scn" is unknown to the image list 0 but is
  // entry 0 of the scene list 1.
  EXPECT_EQ(FindImportPluginByExtension(".b", 0), 1);  // "*.A;*.B" lists ".b"
  EXPECT_EQ(FindImportPluginByExtension(".a", 0), 1);
  EXPECT_EQ(FindImportPluginByExtension(".pix", 0), 0);
  EXPECT_EQ(FindImportPluginByExtension(".scn", 0), -1);
  EXPECT_EQ(FindImportPluginByExtension(".SCN", 1), 0);
  EXPECT_EQ(FindImportPluginByExtension(".c", 0), -1);
  struct Case {
    const char* path;
    int16_t kind;
    int32_t plugIn;
  };
  // Both "*.PIX" of the first image importer and "*.pix" of the scene importer fit photo.pix,
  // which makes it the row that shows the search order. Rows without a plug-in still expect index
  // 0.
  const Case cases[] = {
      {"photo.pix", kFileKindImagePlugIn, 0},  // the image list is searched first
      {"photo.b", kFileKindImagePlugIn, 1},
      {"world.scn", kFileKindScenePlugIn, 0},
      {"plan.dxf", kFileKindDxf, 0},
      {"notes.txt", kFileKindNone, 0},
  };
  for (const Case& c : cases) {
    // Both results start at -1, a value no row expects, so a classifier that left one of them
    // unwritten would fail the row.
    int16_t kind = -1;
    int32_t plugIn = -1;
    ClassifyFileByExtension(c.path, &kind, &plugIn);
    EXPECT_EQ(kind, c.kind) << c.path;
    EXPECT_EQ(plugIn, c.plugIn) << c.path;
  }
  // Without lists the same name has no kind at all. This call also passes null for the plug-in
  // index, which a caller may do when only the kind matters.
  SetImportPlugInLists(nullptr);
  int16_t kind = -1;
  ClassifyFileByExtension("photo.pix", &kind, nullptr);
  EXPECT_EQ(kind, kFileKindNone);
}

TEST(HeldDataObjectTest, FormatsAndDroppedFilesComeBackAsCopies) {
  // The object counts its references and starts with one held by its creator: AddRef below answers
  // 2, Release 1, and the last Release gives up the creator's own.
  auto* data = new HeldDataObject;
  data->SetText("abc");
  data->SetFiles({"/tmp/a.dxf", "/tmp/b c.eps"});
  EXPECT_TRUE(data->QueryGetData(CF_TEXT));
  EXPECT_FALSE(data->QueryGetData(CF_DIB));
  EXPECT_EQ(data->GetData(CF_DIB), 0u);
  // Each GetData hands out a block that the caller must free, which is why both handles go to
  // MemGlobalFree while the object lives on. A format it doesn't hold gives 0.
  const MemHandle text = data->GetData(CF_TEXT);
  ASSERT_NE(text, 0u);
  EXPECT_STREQ(static_cast<const char*>(MemHandleDref(text)), "abc");
  MemGlobalFree(text);
  const MemHandle files = data->GetData(CF_HDROP);
  EXPECT_EQ(DroppedFileList(files), (std::vector<std::string>{"/tmp/a.dxf", "/tmp/b c.eps"}));
  MemGlobalFree(files);
  EXPECT_EQ(data->AddRef(), 2u);
  EXPECT_EQ(data->Release(), 1u);
  data->Release();
}

using ClipboardPasteTest = DocumentProgramTest;

// Counts direct children only, so an imported group is one object however much it contains. The
// sibling walk ends at the first node IsNodeLink refuses.
int32_t PasteTestCountChildren(const TNode* parent) {
  int32_t n = 0;
  for (TNode* c = parent->firstChild; IsNodeLink(c); c = c->next) ++n;
  return n;
}

// The program's own data: the private format and the type line beside it.
HeldDataObject* PasteTestPrivateData(const char* typeLine) {
  // The caller gets the only reference and must release it. The four bytes merely make the private
  // format present; they describe no object, and each use below expects the view to refuse the
  // data because of its type line.
  auto* data = new HeldDataObject;
  const char bytes[4] = {1, 2, 3, 4};
  data->Set(GetClipFormat(), bytes, sizeof bytes);
  data->SetText(typeLine);
  return data;
}

// The lambda returns a value, so the fatal ASSERT macros can't be used in it. Missing
// preconditions return 1 instead, which fails the outer comparison with 0.
TEST_F(ClipboardPasteTest, DataDraggedOntoAViewIsTakenByKind) {
  EXPECT_EQ(Run("", [&](Applicat* app) {
              int32_t code = 0;
              EXPECT_EQ(app->RunUntilIdle(&code), LoopPass::kIdle);
              const ActiveDocView active;
              if (!active.Ready() || active.view->dropTarget == nullptr) return 1;
              RECT client{};
              GetClientRect(active.view->window, &client);
              // The drag is aimed in screen coordinates, so the middle of the client area is
              // converted first. The window is then raised so that another one doesn't cover that
              // point.
              POINT at{client.right / 2, client.bottom / 2};
              ClientToScreen(active.view->window, &at);
              BringWindowToTop(active.view->window);
              {
                // A minimal drawing with one line from (0,0) to (1,1). The enclosing block closes
                // the stream, so the text is on disk before the import reads it.
                std::ofstream plan(root / "plan.dxf");
                plan << "0\nSECTION\n2\nENTITIES\n0\nLINE\n10\n0\n20\n0\n11\n1\n21\n1\n0\nENDSEC\n0\nEOF\n";
              }
              // The program's own object: a drawing imported, then copied.
              EXPECT_NE(DocImportDxf(active.document, (root / "plan.dxf").string().c_str(), nullptr), nullptr);
              auto* drawing = dynamic_cast<Link*>(active.model->objectRoot->firstChild);
              if (drawing == nullptr) return 1;
              EXPECT_EQ(drawing->Copy(), 0);
              // An object in sight leaves no type line; the test writes one.
              auto typeLine = [](const char* line) {
                // The size counts the closing zero, which CF_TEXT needs to mark its end. Once
                // SetClipboardData succeeds the clipboard owns the block, so it isn't freed here.
                const auto size = static_cast<int32_t>(std::strlen(line) + 1);
                const MemHandle block = MemGlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, size);
                std::memcpy(MemHandleDref(block), line, static_cast<size_t>(size));
                EXPECT_TRUE(OpenClipboard(0));
                EXPECT_NE(SetClipboardData(CF_TEXT, block), 0u);
                EXPECT_TRUE(CloseClipboard());
              };
              typeLine("TRAK:Track\r\n");
              // The type test answers -1 for yes and 0 for no. A track is recognised and still
              // can't be pasted here, so having a type and being pasteable are separate questions.
              EXPECT_EQ(ClipboardHasType(MakeTag("TRAK")), -1);
              EXPECT_EQ(CanPasteClipboard(), 0);
              char signature[5] = {};
              TagToSignature(drawing->GetTag(), signature);
              typeLine((std::string(signature) + ":Drawing\r\n").c_str());
              EXPECT_EQ(ClipboardHasType(drawing->GetTag()), -1);
              EXPECT_EQ(ClipboardHasType(kTagEnd), 0);
              EXPECT_EQ(CanPasteClipboard(), 1);
              SetActiveLink(active.model->objectRoot);

              struct Case {
                const char* name;
                // Each row owns one reference to its data, released at the end of its pass through
                // the loop.
                DataObject* data;
                DWORD keys;
                DWORD effect;
                int32_t objectsAdded;  // under the object root
              };
              auto text = [](const char* t) {
                auto* d = new HeldDataObject;
                d->SetText(t);
                return d;
              };
              auto files = [](const std::vector<std::string>& f) {
                auto* d = new HeldDataObject;
                d->SetFiles(f);
                return d;
              };
              // This data offers plain text as well as the "FileName" format. Text alone is
              // accepted, as the last drop of this test shows, so the refusal expected here comes
              // from the added format.
              HeldDataObject* named = text("plan.dxf");
              const char nameBytes[] = "plan.dxf";
              named->Set(RegisterClipboardFormat("FileName"), nameBytes, sizeof nameBytes);
              const Case cases[] = {
                  {"the program's object", OleGetClipboard(), 0, DROPEFFECT_MOVE, 1},
                  {"the program's object, Ctrl held", OleGetClipboard(), MK_CONTROL, DROPEFFECT_COPY, 1},
                  {"a track, which pastes through the score", PasteTestPrivateData("TRAK:Track:x\r\n"), 0, DROPEFFECT_NONE, 0},
                  {"no object", PasteTestPrivateData("????:\r\n"), 0, DROPEFFECT_NONE, 0},
                  {"a drawing file", files({(root / "plan.dxf").string()}), 0, DROPEFFECT_MOVE, 1},
                  {"a file of no known kind", files({(root / "notes.txt").string()}), 0, DROPEFFECT_NONE, 0},
                  {"a document file", files({(root / "other.ztx").string()}), 0, DROPEFFECT_NONE, 0},
                  {"file names come as dropped files", named, 0, DROPEFFECT_NONE, 0},
              };
              for (const Case& c : cases) {
                SCOPED_TRACE(c.name);
                const int32_t before = PasteTestCountChildren(active.model->objectRoot);
                // Earlier rows leave the document changed, so the mark is cleared first; otherwise
                // the check below could pass because of an older drop.
                DocSetDirty(active.document, 0);
                EXPECT_EQ(DragDataAtPoint(at, c.data, c.keys), c.effect);
                EXPECT_EQ(app->RunUntilIdle(&code), LoopPass::kIdle);
                EXPECT_EQ(PasteTestCountChildren(active.model->objectRoot), before + c.objectsAdded);
                if (c.objectsAdded > 0) {
                  EXPECT_NE(DocIsDirty(active.document), 0);
                }
                // Checked before the row's own reference goes: after a drop or a refusal the
                // target must have let go of the data.
                EXPECT_EQ(active.view->dropTarget->Held(), nullptr);
                c.data->Release();
              }
              // A window that refused the data answers no effect while it is dragged on.
              DataObject* track = PasteTestPrivateData("TRAK:Track\r\n");
              // The effect is preset to a move so that DROPEFFECT_NONE must have been written by
              // the target. DragEnter still answers S_OK; only the effect tells of the refusal,
              // and the Ctrl key in DragOver doesn't turn it into a copy.
              DWORD effect = DROPEFFECT_MOVE;
              EXPECT_EQ(active.view->dropTarget->DragEnter(track, 0, at, &effect), S_OK);
              EXPECT_EQ(effect, DROPEFFECT_NONE);
              effect = DROPEFFECT_MOVE;
              active.view->dropTarget->DragOver(MK_CONTROL, at, &effect);
              EXPECT_EQ(effect, DROPEFFECT_NONE);
              EXPECT_EQ(active.view->dropTarget->Drop(track, 0, at, &effect), E_FAIL);
              track->Release();
              // An illustration document is taken, and the missing reader is reported.
              {
                const size_t boxes = WinTestMessageBoxes().size();
                const int32_t before = PasteTestCountChildren(active.model->objectRoot);
                DataObject* art = files({(root / "art.vc5").string()});
                // The test never writes art.vc5, so the move is answered from the name alone. The
                // drop then adds no object and shows exactly one message.
                EXPECT_EQ(DragDataAtPoint(at, art, 0), DROPEFFECT_MOVE);
                art->Release();
                EXPECT_EQ(PasteTestCountChildren(active.model->objectRoot), before);
                const auto& shown = WinTestMessageBoxes();
                EXPECT_EQ(shown.size(), boxes + 1);
                char expected[512] = {};
                UtlLoadString(2002, expected, sizeof expected);
                // EXPECT_EQ doesn't stop the test, so the index is guarded in case no message was
                // added.
                if (shown.size() > boxes) {
                  EXPECT_EQ(shown[boxes].text, expected);
                }
              }
              // Pasted text becomes 3D text in the model.
              const int32_t before = PasteTestCountChildren(active.model->objectRoot);
              DataObject* words = text("Hi");
              EXPECT_EQ(DragDataAtPoint(at, words, 0), DROPEFFECT_MOVE);
              words->Release();
              EXPECT_GT(PasteTestCountChildren(active.model->objectRoot), before);
              return 0;
            }),
            0);
}

}  // namespace
