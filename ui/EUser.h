#pragma once
// The user pane: a painted element whose item's Draw word draws its content (the
// model's views, as scripts draw them). The content may be larger than the window;
// it scrolls through the item's "Vert" and "Horiz" scroll variables, and mouse
// points reach the words in content coordinates.
#include "ui/EControl.h"

inline constexpr TypeTag kTagEUser = MakeTag("EUSR");
// The scroll record of a SCRL variable.
struct ScrollRecord {
  int32_t position = 0;
  int32_t minimum = 0;
  int32_t maximum = 0;
  int32_t lineStep = 0;
  int32_t pageStep = 0;
  int32_t enabled = 0;
};
// The scroll record of the SCRL variable that the subscription names, locked while
// held: the variable's data is a memory handle of the 24-byte record, as a scroll
// bar keeps it. Null when the subscription names no such variable.
class ScrollVariableLock {
 public:
  explicit ScrollVariableLock(int16_t subscription);
  ~ScrollVariableLock();
  ScrollVariableLock(const ScrollVariableLock&) = delete;
  ScrollVariableLock& operator=(const ScrollVariableLock&) = delete;
  ScrollRecord* get() const { return record; }

 private:
  uint32_t handle = 0;
  ScrollRecord* record = nullptr;
};

// The status-line text when neither the urgent text nor a tool says anything.
inline constexpr int32_t kUserPaneHelpString = 512;

class EUser : public EEnclos {
 public:
  TypeTag GetTag() const override;
  void BuildFromTemplate(LnkTmplt* item, EWindow* parentInstance, EWindow* container, EWindow* previous) override;
  void Delete() override;
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  void ShowVariable() override;
  void ShowItemHelp() override;
  // Window to content coordinates.
  void AdjustMousePoint(int32_t* point) override;

  void SetUserPaneExtent(const int32_t* rect);
  // Clamps the scroll offsets to the content and tells the scroll variables.
  void SyncUserPaneScroll();
  // In a document view whose picture fills the pane the bars move the view: they are
  // told where its picture lies (false when the pane shows no view).
  bool SyncPicturePlace();

  int32_t extent[4] = {};  // left, top, right, bottom
  int16_t scrollX = 0;
  int16_t scrollY = 0;
  int16_t vertHook = -1;   // the item's subscriptions to its scroll variables
  int16_t horizHook = -1;
  // The scroll variables the pane entered because its item had none, and their records.
  int16_t ownNotes[2] = {-1, -1};
  uint32_t ownHandles[2] = {0, 0};
  // The bars move the view's picture; the positions they were last told (across, down).
  bool movesPicture = false;
  int32_t toldPlace[2] = {0, 0};
};

// The document views' access to their panes.
void InstallUserPaneViewOps();
void RemoveUserPaneViewOps();

EUser* GetCurrentUserPane();
void SetCurrentUserPane(EUser* pane);
// At most 255 characters; a null text leaves it unchanged.
void SetUrgentHelpText(const char* text);
void GetUrgentHelpText(char* buffer);
