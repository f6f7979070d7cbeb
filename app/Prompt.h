#pragma once
// Prompts: texts of the user-interface description in every interface language,
// found by two numbers, a group and a number within it. Other parts ask for a prompt's
// text in the current language (GetPromptText, through the hook installed here);
// tools keep the prompts of their states as children.

#include <cstdint>
#include <string>

#include "core/LnkTmplt.h"
#include "platform/win/WinDefs.h"

inline constexpr TypeTag kTagPrompt = MakeTag("PRMT");
// Resource string: the stem of a new prompt's name.
inline constexpr int32_t kPromptNameStringId = 40;
// The prompt dialog's items.
enum PromptDialogItem : int32_t {
  kPromptTextItem = 514, kPromptNameItem = 515, kPromptOkItem = 516, kPromptCancelItem = 517,
  kPromptGroupItem = 518, kPromptNumberItem = 519
};

class Prompt : public LnkTmplt {
 public:
  TypeTag GetTag() const override;
  void Init() override;
  // No longer the selected prompt, then the template's own deletion.
  void Delete() override;
  CObject* Clone() const override;
  int32_t Write(int32_t mode) override;
  int32_t Read(int32_t mode) override;
  // The prompt dialog ("DLGPMT") of UI-edit mode; a beep when it cannot open.
  void Edit() override;
  // The selected prompt and the active template.
  void Activate() override;
  void MakeDefaultInterpName(char* buffer) override;
  // Every script may name a prompt: its name lives in the shared space of the
  // scripts, not in the application's own.
  void DeclareInterpName() override;
  void AssignInterpName() override;
  virtual void GetPromptNumbers(int16_t* group, int16_t* number) const;
  virtual void SetPromptNumbers(int16_t group, int16_t number);

  int16_t group = 0;
  int16_t number = 0;
};

CObject* NewPrompt();
Prompt* AsPrompt(CObject* object);
// The first prompt of the whole template tree (children before their parents) with
// these numbers, compared as 16-bit values; null when there is none.
Prompt* FindPromptByNumbers(int32_t group, int32_t number);
// The hook behind GetPromptText: the found prompt's text in the current language,
// the buffer emptied first (256 bytes); nothing more when no prompt matches.
void PromptHookText(char* buffer, int16_t group, int16_t number, int32_t unused);
Prompt* GetSelectedPrompt();
// The prompt dialog's completion: result non-zero stores the dialog's values.
void PromptDialogDone(int32_t userData, int32_t result);
// The values the open prompt dialog holds (for its completion).
struct PromptDialogValues {
  std::string name;
  std::string text;
  int32_t group = 0;
  int32_t number = 0;
  int32_t changed = 0;
};
PromptDialogValues* OpenPromptDialogValues();
// The prompt dialog's window while it is open, else 0.
HWND GetPromptDialogWindow();
