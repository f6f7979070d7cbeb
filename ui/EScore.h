#pragma once
// The score: the window in which animation is edited. It lays out and owns the
// hierarchy list of the model's objects, attributes and operations, one track bar
// per row that fits on the screen, the time bar above them and three scroll bars;
// it keeps them consistent through one refresh driven by a table of change codes,
// and turns their notifications into changes of the visible time range, the model's
// selected track and the key times of tracks.
#include <cstdint>
#include <vector>

#include "ui/EControl.h"
#include "ui/EFloatng.h"

class CHierFilter;
class COutlineList;
class ECombo;
class EDocumnt;
class EEntry;
struct ScoreStateRecord;
class ETime;
class EHierList;
class EScroll;
class ETimeBar;
class ETrack;
class Item;
class Link;
class TrackRow;

inline constexpr TypeTag kTagEScore = MakeTag("ESCO");
inline constexpr int32_t kScoreResized = 301;
// The zoom choice after a build without saved state: 50 frames.
inline constexpr int32_t kScoreDefaultZoom = 3;
// The Edit menu's commands on the selected track, and the menu group they are in.
inline constexpr int32_t kScoreCutCommand = 45;
inline constexpr int32_t kScoreCopyCommand = 46;
inline constexpr int32_t kScorePasteCommand = 47;
inline constexpr int32_t kScoreClearCommand = 48;
inline constexpr int32_t kScoreEditMenuGroup = 41;
// The smallest the score itself may be made.
inline constexpr int32_t kScoreMinimumWidth = 200;
inline constexpr int32_t kScoreMinimumHeight = 80;

class EScore : public EEnclos, public SizeMessageFilter {
 public:
  TypeTag GetTag() const override;
  void Delete() override;
  void BuildFromTemplate(LnkTmplt* item, EWindow* parentInstance, EWindow* container, EWindow* previous) override;
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  void ChildChanged(EWindow* child) override;
  // Cut, copy, paste and clear of the model's selected track (commands 45 to 48).
  void HandleCommand(int32_t command) override;
  void UpdateMenuGroup(int32_t group) override;

  // Moves the visible time range (kinds as the scroll bars: 0 line back, 1 page
  // back, 2 line forward, 3 page forward, 4 thumb at the fraction); true when the
  // start changed.
  bool ScrollTimeRange(int32_t kind, double fraction);
  void FindHeaderControls();
  void RefreshScore(int32_t code);
  void RebuildScore(int32_t keepExpansion);
  void RebuildRows(int32_t keepExpansion);
  void ApplyRowFilter();
  void UpdateRowTexts();
  void AssignTrackRows(int32_t redraw);
  // The entry shows the current row's attribute when that row is a shown attribute
  // row; otherwise it shows nothing.
  void ShowRowEntry();
  // Moves the filter, the outline and the zoom choice into the record of the
  // document they were taken from (else the active one's); RestoreScoreState takes
  // the active document's and answers whether an outline was kept there.
  void SaveScoreState();
  bool RestoreScoreState();
  ScoreStateRecord* GetScoreStateRecord() const;
  // The enclosing floating panel's size limits and position changes: the rows are
  // whole and at least four, the width at least the minimum width.
  void FilterSizeMessage(UINT message, LPARAM lParam) override;
  TrackRow* GetScoreTrackRow() const { return currentTrackRow; }
  COutlineList* GetScoreOutline() const { return outline; }
  // A change of one of the subscribed shared variables.
  void NoteFrom(int16_t subscription);

  // The children in layout order, for the program and tests.
  EHierList* hierList = nullptr;
  ETimeBar* timeBar = nullptr;
  EEntry* entry = nullptr;
  EScroll* listScroll = nullptr;
  EScroll* timeScroll = nullptr;
  EScroll* rowScroll = nullptr;
  std::vector<ETrack*> trackBars;
  // The header controls of the score's window: items of the window, found by kind.
  KeptObject<ECombo> categoryCombo;
  KeptObject<ECombo> attributeCombo;
  KeptObject<ECombo> zoomCombo;
  KeptObject<ETime> timeField;

  COutlineList* outline = nullptr;  // owned
  CHierFilter* filter = nullptr;    // owned
  // The document whose state the score shows: the state goes back to it, whichever
  // document is active when the score lets go of it.
  KeptObject<EDocumnt> stateOwner;
  TrackRow* currentTrackRow = nullptr;
  int32_t ready = 0;
  int32_t built = 0;
  int32_t rowHeight = 1;
  int32_t minimumWidth = kScoreMinimumWidth;
  int32_t rowAreaTop = 0;
  int32_t zoomChoice = kScoreDefaultZoom;
  int32_t header[7] = {};  // w1, h1, w2, h2, w3, time field height, left column width

 private:
  void BuildScoreChildren();
  // Once, at the build: the score's height becomes the header and scroll bar plus
  // a whole number of rows, and the enclosing window's bottom moves with it.
  void SnapToWholeRows();
  void Layout();
  EWindow* MakeChild(EWindow* element, int32_t kind, const char* name, const int32_t* rect);
  void Unhook();
  void MakeMissingState();
  bool IsEntryControl(const EWindow* child) const;
  void RowChosen();
  void RowMadeCurrent(ETrack* bar);
  void KeysDragged(ETrack* bar);
  void FilterChosen(int32_t mode);
  int32_t TimeFieldChanged();
  int32_t ScrollFor(EScroll* bar);
  std::vector<Item*> ownedItems;
  std::vector<int16_t> hooks;
  Link* noteHook = nullptr;  // owned
  KeptObject<EFloatng> sizePanel;
};

// Non-zero: the score ignores object changes (the script word DisableScoreNotes).
void SetScoreSuspended(int32_t flag);
int32_t GetScoreSuspended();
// The visible length of a zoom choice (1..10) at the frame rate; 0 for any other.
double ScoreZoomLength(int32_t choice, int32_t fps);
// The refresh bits of a change code; 0 for a code not in the table.
int32_t ScoreRefreshBits(int32_t code);
// The new visible range of a time-range scroll (S, E the range, latest the time
// base's latest time); answers whether the start changed.
bool ScrollScoreRange(int32_t kind, double fraction, double latest, double* start, double* end);
// The score's script words and the access of the key-frame words.
void InstallScoreWords();
void RemoveScoreWords();
