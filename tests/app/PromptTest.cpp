// Prompts of the interface description: found by their two numbers in a children-
// first walk of the template tree, their text given in the current language to
// GetPromptText, their stored record, and the prompt dialog's completion.

#include "UITestSupport.h"
#include "app/PanelStack.h"
#include "app/Prompt.h"
#include "platform/korvath/ObjectRegistry.h"
#include "platform/win/ControlDefs.h"
#include "tests/app/ScriptBodyRun.h"
#include "tests/platform/korvath/StreamBytes.h"

namespace uitest {
namespace {

class PromptTest : public UIFixture {
 protected:
  void SetUp() override {
    UIFixture::SetUp();
    if (HasFatalFailure()) return;
    root = static_cast<AppHdr*>(CreateByTag(kTagAppHdr));
    ASSERT_NE(root, nullptr);
    SetTemplate("test", root);
  }
  // A prompt with its numbers and text, the last child of `parent`.
  Prompt* Add(TNode* parent, int32_t group, int32_t number, const char* text) {
    auto* p = AsPrompt(CreateByTag(kTagPrompt));
    EXPECT_NE(p, nullptr);
    if (p == nullptr) return nullptr;
    p->SetPromptNumbers(static_cast<int16_t>(group), static_cast<int16_t>(number));
    SetLangNameText(p->displayName, text);
    p->Attach(parent, 0x7FFFFFFF);
    return p;
  }
  AppHdr* root = nullptr;
};

std::string PromptTextOf(int32_t group, int32_t number) {
  char text[256];
  std::strcpy(text, "left over");
  GetPromptText(text, static_cast<int16_t>(group), static_cast<int16_t>(number), 0);
  return text;
}

TEST_F(PromptTest, TheFirstPromptOfAChildrenFirstWalkAnswers) {
  LnkTmplt* header = static_cast<LnkTmplt*>(CreateByTag(kTagPrmptHdr));
  header->Attach(root, 0x7FFFFFFF);
  // Under the header: 19/11 twice; then an outer prompt 7/7 whose child is 7/7 too.
  Prompt* first = Add(header, 19, 11, "first");
  Add(header, 19, 11, "second");
  Prompt* outer = Add(root, 7, 7, "outer");
  Prompt* inner = Add(outer, 7, 7, "inner");
  Prompt* lone = Add(root, 101, 4, "Save a copy as");
  EXPECT_EQ(FindPromptByNumbers(19, 11), first);
  EXPECT_EQ(FindPromptByNumbers(7, 7), inner);
  EXPECT_EQ(FindPromptByNumbers(101, 4), lone);
  EXPECT_EQ(FindPromptByNumbers(101, 5), nullptr);
  // The numbers compare as 16-bit values.
  EXPECT_EQ(FindPromptByNumbers(101 + 65536, 4), lone);
  // GetPromptText goes through the hook that registering the words installed.
  EXPECT_EQ(PromptTextOf(19, 11), "first");
  EXPECT_EQ(PromptTextOf(101, 4), "Save a copy as");
  EXPECT_EQ(PromptTextOf(3, 3), "");
  SetTemplate("test", nullptr);
  EXPECT_EQ(FindPromptByNumbers(19, 11), nullptr);
  SetTemplate("test", root);
}

TEST_F(PromptTest, TheRecordTravelsAndTheNumbersReadBackAs16Bits) {
  Prompt* p = Add(root, -3, 250, "Pick a point");
  p->freezeCount = 2;
  const std::string bytes = BytesWrittenBy([p] { EXPECT_EQ(p->Write(0), 0); });
  // The record ends with the group and the number as longs.
  ASSERT_GE(bytes.size(), 8u);
  int32_t tail[2];
  std::memcpy(tail, bytes.data() + bytes.size() - 8, 8);
  EXPECT_EQ(tail[0], -3);
  EXPECT_EQ(tail[1], 250);

  auto* copy = AsPrompt(CreateByTag(kTagPrompt));
  ASSERT_EQ(ReadFromBytes(bytes, [copy] { return copy->Read(0); }), 0);
  int16_t group = 0, number = 0;
  copy->GetPromptNumbers(&group, &number);
  EXPECT_EQ(group, -3);
  EXPECT_EQ(number, 250);
  EXPECT_EQ(copy->freezeCount, 2);
  char name[kInterpNameSize], copied[kInterpNameSize];
  GetInterpName(p, name);
  GetInterpName(copy, copied);
  EXPECT_STREQ(copied, name);
  EXPECT_STREQ(GetLangNameTextPtr(copy->displayName), "Pick a point");

  // A group stored as 70000 reads back as 4464.
  std::string wide = bytes;
  const int32_t big = 70000;
  std::memcpy(wide.data() + wide.size() - 8, &big, 4);
  ASSERT_EQ(ReadFromBytes(wide, [copy] { return copy->Read(0); }), 0);
  copy->GetPromptNumbers(&group, &number);
  EXPECT_EQ(group, 4464);
  // A record cut short ends reading with the stream error.
  EXPECT_NE(ReadFromBytes(bytes.substr(0, bytes.size() - 6), [copy] { return copy->Read(0); }), 0);
  ResetErrorHandler(kErrStreamIO);
  copy->DeleteTree();
}

TEST_F(PromptTest, GetPromptMessageCopiesAPromptsTextAndEmptiesItForAnythingElse) {
  Prompt* p = Add(root, 19, 11, "Pick the first point");
  const auto message = [](uint32_t id) {
    const std::string body = "char t[256]; t[0] = 65; t[1] = 0; GetPromptMessage(t, " + std::to_string(id) +
                             ", 0); Print(t);";
    return RunScriptBody(body, 2);
  };
  ScriptBodyOutcome out = message(RegisterObject(p));
  EXPECT_EQ(out.error, 0);
  EXPECT_EQ(out.printed, "Pick the first point\r\n");
  // The application header is no prompt: the text is emptied.
  out = message(RegisterObject(root));
  EXPECT_EQ(out.error, 0);
  EXPECT_EQ(out.printed, "\r\n");
  EXPECT_EQ(message(0).printed, "\r\n");
}

TEST_F(PromptTest, NewPromptsTakeDistinctDefaultNamesAndDeletingTheSelectedOneClearsIt) {
  Prompt* a = Add(root, 1, 1, "a");
  Prompt* b = Add(root, 1, 2, "b");
  char na[kInterpNameSize], nb[kInterpNameSize];
  GetInterpName(a, na);
  GetInterpName(b, nb);
  EXPECT_EQ(std::string(na).rfind("Prompt", 0), 0u) << na;
  EXPECT_STRNE(na, nb);
  b->Activate();
  EXPECT_EQ(GetSelectedPrompt(), b);
  EXPECT_EQ(GetActiveTemplate(), b);
  b->Deactivate();
  b->DeleteTree();
  EXPECT_EQ(GetSelectedPrompt(), nullptr);
}

TEST_F(PromptTest, TheDialogStoresItsEditsOnOkAndNothingOnCancel) {
  setenv("ZENTORA_DATA", ZENTORA_SOURCE_DIR "/data", 0);
  PanelStackInit(4);
  Prompt* p = Add(root, 19, 11, "old text");
  SetInterpName(p, "OldName");
  SetTemplateDirty(root, 0);

  p->Edit();
  HWND dialog = GetPromptDialogWindow();
  ASSERT_NE(dialog, static_cast<HWND>(0));
  char field[256] = "";
  GetDlgItemText(dialog, kPromptTextItem, field, sizeof field);
  EXPECT_STREQ(field, "old text");
  EXPECT_EQ(GetDlgItemInt(dialog, kPromptGroupItem, nullptr, TRUE), 19u);
  // Cancel after an edit: nothing changes.
  SetDlgItemText(dialog, kPromptTextItem, "thrown away");
  SendMessage(dialog, WM_COMMAND, MAKEWPARAM(kPromptCancelItem, BN_CLICKED), 0);
  EXPECT_EQ(GetPromptDialogWindow(), static_cast<HWND>(0));
  EXPECT_STREQ(GetLangNameTextPtr(p->displayName), "old text");
  EXPECT_EQ(GetTemplateDirty(root), 0);

  p->Edit();
  dialog = GetPromptDialogWindow();
  ASSERT_NE(dialog, static_cast<HWND>(0));
  SetDlgItemText(dialog, kPromptTextItem, "Pick the centre");
  SetDlgItemText(dialog, kPromptNameItem, "CentrePrompt");
  SetDlgItemText(dialog, kPromptGroupItem, "-2");
  SetDlgItemText(dialog, kPromptNumberItem, "12");
  SendMessage(dialog, WM_COMMAND, MAKEWPARAM(kPromptOkItem, BN_CLICKED), 0);
  EXPECT_EQ(GetPromptDialogWindow(), static_cast<HWND>(0));
  EXPECT_STREQ(GetLangNameTextPtr(p->displayName), "Pick the centre");
  char name[kInterpNameSize];
  GetInterpName(p, name);
  EXPECT_STREQ(name, "CentrePrompt");
  EXPECT_EQ(FindPromptByNumbers(-2, 12), p);
  EXPECT_EQ(GetTemplateDirty(root), 1);
  PanelStackFree();
}

}  // namespace
}  // namespace uitest
