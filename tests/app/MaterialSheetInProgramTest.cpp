// The controls panel of the shipped interface shows the current material in a
// property sheet: the class description of materials gives it a colour swatch that
// shows the material's colour, and the colour chosen in the colour dialog opened by a
// click on the swatch becomes the material's colour.
#include <string>

#include "app/Item.h"
#include "model/views/CGMaterial.h"
#include "model/document/CGModel.h"
#include "model/views/ShaderEntry.h"
#include "platform/win/CommonDialogs.h"
#include "platform/win/Gdi.h"
#include "platform/win/WinTest.h"
#include "tests/app/ScriptedProgramTest.h"
#include "ui/EColor.h"

namespace {

using MaterialSheetInProgramTest = ScriptedProgramTest;

// The first element of a colour item below `node`, children before siblings.
EColor* FindSwatch(TNode* node) {
  for (TNode* c = node->firstChild; IsNodeLink(c); c = c->next) {
    if (Item* item = AsItem(c); item != nullptr && item->kind == 15)
      if (auto* swatch = dynamic_cast<EColor*>(item->GetFirstInstance())) return swatch;
    if (EColor* found = FindSwatch(c)) return found;
  }
  return nullptr;
}

// The chosen colour, typed into the dialog's three fields, taken with Enter.
void TypeSheetColour(HWND dialog, void*) {
  for (int32_t channel = 0; channel < 3; ++channel) {
    RECT r{};
    GetWindowRect(GetDlgItem(dialog, 711 + channel), &r);
    WinTestClick((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    WinTestKeyStroke(VK_HOME);
    WinTestKeyStroke(VK_END, 1);
    WinTestType(channel == 0 ? "255" : channel == 1 ? "128" : "0");
  }
  WinTestKeyStroke(VK_RETURN);
}

TEST_F(MaterialSheetInProgramTest, TheSwatchShowsAndSetsTheMaterialsColour) {
  EXPECT_EQ(Run("",
                [](Applicat* app) {
                  Settle(app);
                  CGModel* model = GetCurrentModel();
                  if (model == nullptr || model->currentMaterial == nullptr) return 1;
                  auto* material = dynamic_cast<CGMaterial*>(model->currentMaterial);
                  if (material == nullptr) return 2;
                  const int32_t key[2] = {kShaderAttributeKind, kSurfaceColourKey};
                  const double blue[4] = {0.0, 0.0, 1.0, 0.0};
                  material->SetAttribute(key, blue, -1);
                  // Window > Controls...
                  EXPECT_EQ(RunScript("DoCommand(5003);"), 0);
                  Settle(app);
                  Item* sheet = AsItem(FindTemplateByName("PanelMaterial"));
                  if (sheet == nullptr || sheet->GetFirstInstance() == nullptr) return 3;
                  EColor* swatch = FindSwatch(sheet);
                  if (swatch == nullptr || swatch->window == 0) return 4;
                  EXPECT_EQ(swatch->colour[0], 0);
                  EXPECT_EQ(swatch->colour[1], 0);
                  EXPECT_EQ(swatch->colour[2], 255);
                  UpdateWindow(swatch->window);
                  RECT client{};
                  GetClientRect(swatch->window, &client);
                  HDC dc = GetDC(swatch->window);
                  EXPECT_EQ(GetPixel(dc, client.right / 2, client.bottom / 2), RGB(0, 0, 255));
                  ReleaseDC(swatch->window, dc);

                  // A click opens the dialog; the typed colour becomes the material's.
                  WinTestQueueDialogAction(TypeSheetColour);
                  POINT centre{client.right / 2, client.bottom / 2};
                  ClientToScreen(swatch->window, &centre);
                  WinTestClick(centre.x, centre.y);
                  Settle(app);
                  const size_t shown = WinTestCommonDialogs().size();
                  EXPECT_EQ(shown, 1u) << "one click opens the dialog once";
                  if (shown >= 1) {
                    EXPECT_TRUE(WinTestCommonDialogs().back().ok);
                  }
                  double now[4] = {};
                  EXPECT_NE(material->GetAttribute(key, now, -1), 0);
                  EXPECT_NEAR(now[0], 1.0, 1e-6);
                  EXPECT_NEAR(now[1], 128.0 / 255.0, 1e-6);
                  EXPECT_NEAR(now[2], 0.0, 1e-6);
                  UpdateWindow(swatch->window);
                  dc = GetDC(swatch->window);
                  EXPECT_EQ(GetPixel(dc, client.right / 2, client.bottom / 2), RGB(255, 128, 0));
                  ReleaseDC(swatch->window, dc);

                  // A cancelled dialog changes nothing.
                  WinTestQueueDialogAction([](HWND, void*) { WinTestKeyStroke(VK_ESCAPE); });
                  WinTestClick(centre.x, centre.y);
                  Settle(app);
                  EXPECT_EQ(WinTestCommonDialogs().size(), 2u);
                  material->GetAttribute(key, now, -1);
                  EXPECT_NEAR(now[1], 128.0 / 255.0, 1e-6);

                  // Opened again, the sheet shows the material at once, in one swatch.
                  EXPECT_EQ(RunScript("CloseEditor(ControlsPanel);"), 0);
                  Settle(app);
                  EXPECT_EQ(sheet->GetFirstInstance(), nullptr);
                  EXPECT_EQ(RunScript("DoCommand(5003);"), 0);
                  Settle(app);
                  swatch = FindSwatch(sheet);
                  if (swatch == nullptr) return 5;
                  EXPECT_EQ(swatch->nextInstance, nullptr) << "a generated item was built twice";
                  EXPECT_EQ(swatch->colour[0], 255);
                  EXPECT_EQ(swatch->colour[1], 128);
                  EXPECT_EQ(swatch->colour[2], 0);
                  PostQuitMessage(0);
                  return app->RunLoop();
                }),
            0);
}

}  // namespace
