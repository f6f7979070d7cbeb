#pragma once
// Documents: one open model with its file. A document is a panel without a window
// of its own, made from the document window template (kind 3); it owns the stream
// that ties it to its file, keeps its views (at most 10) and sits in the chain of
// command between them and the application. The template's "Read" and "Write" words
// read and write the model; the document prepares the streams, judges the outcome
// by the pending errors and writes only through a safe save: the old file is
// replaced in one step once a complete new copy exists, and stays as it was when
// anything fails.

#include <cstdint>
#include <string>
#include <vector>

#include "app/EPanel.h"
#include "core/CObject.h"

class CCollection;
class CGModel;
class EDocView;
class WndTmplt;

inline constexpr TypeTag kTagEDocumnt = MakeTag("EDOC");
inline constexpr int32_t kDocumentLimit = 4;
inline constexpr int32_t kMaxDocViews = 10;
inline constexpr int32_t kUntitledStringId = 34;
inline constexpr int32_t kRevertTextStringId = 81;
inline constexpr int32_t kRevertCaptionStringId = 519;
// "Save changes to " (the document's name and "?" follow), asked with caption 519.
inline constexpr int32_t kSaveChangesStringId = 2018;
inline constexpr const char* kStartDocumentName = "default.ztx";
inline constexpr const char* kDocMessageNoteName = "gDocMessageNote";

// Codes of error class 19 this module raises.
inline constexpr int32_t kDocErrAlreadyOpen = 17;
inline constexpr int32_t kDocErrNotRead = 5;

// What the score window keeps of a document while the document is not active: its
// filter, its outline of rows and its zoom choice. The document owns the filter and
// the outline (with its rows) while they are here.
struct ScoreStateRecord {
  CObject* filter = nullptr;
  CCollection* outline = nullptr;
  int32_t zoomChoice = 0;
};

class EDocumnt : public EPanel {
 public:
  TypeTag GetTag() const override;
  void Delete() override;
  void HandleCommand(int32_t command) override;
  // Enables the File menu's document commands that can act now (group 1), then
  // passes the group on to the application.
  void UpdateMenuGroup(int32_t group);
  // A document with unsaved changes asks whether to save them (Yes, No, Cancel):
  // Yes saves (through Save As without a file) and closes only when the save
  // succeeded, No closes and drops the changes, Cancel keeps it open. An unattended
  // run, or a document whose close was already agreed, is not asked.
  int32_t ConfirmClose() override;

  int32_t stream = -1;
  KeptObject<CGModel> model;
  int32_t panelData = 0;
  std::string hostTitle;
  int32_t docNumber = 0;
  int32_t dirty = 0;
  int32_t hasFile = 0;
  std::vector<EDocView*> views;  // not owned; in the order they were added
  EDocView* activeView = nullptr;
  int16_t viewCount = 0;
  uint32_t viewNumbers = 0;
  ScoreStateRecord scoreState;
  int32_t disposing = 0;
  int32_t autoDispose = 1;
  // The person agreed to close it without saving its changes; a new change forgets it.
  int32_t closeConsented = 0;
};

// What gDocMessageNote carries.
struct DocMessage {
  EDocumnt* document;
  int32_t code;  // 1 deactivated or about to be reverted, 2 activated or reverted
};

// Creation and the list.
void DocInit(EDocumnt* document, WndTmplt* tmplt, EDocumnt* previous, int32_t reserved, int32_t embedding);
EDocumnt* GetActiveDocument();
int16_t DocCount();
int32_t TooManyDocuments();
EDocumnt* FirstDocument();
EDocumnt* NextDocument(const EDocumnt* document);
EDocView* FirstDocView(const EDocumnt* document);
EDocView* NextDocView(const EDocumnt* document, const EDocView* view);
// The document the gopher belongs to: the gopher itself, or the document of the view
// that holds it; null when it is no document's.
EDocumnt* GopherDocument();

// Accessors.
int32_t DocGetStream(const EDocumnt* document);
void DocSetStream(EDocumnt* document, int32_t stream);
EDocView* DocGetFirstView(const EDocumnt* document);
EDocView* DocGetActiveView(const EDocumnt* document);
void DocSetActiveView(EDocumnt* document, EDocView* view);
CGModel* DocGetModel(const EDocumnt* document);
int16_t DocViewCount(const EDocumnt* document);
void DocSetDirty(EDocumnt* document, int32_t flag);
int32_t DocIsDirty(const EDocumnt* document);
void DocSetHasFile(EDocumnt* document, int32_t flag);
int32_t DocHasFile(const EDocumnt* document);
void DocSetTitle(EDocumnt* document, const char* text);
void DocGetTitle(const EDocumnt* document, char* buffer, int32_t size);
// The stream's name, or string 34 without a stream; at most 256 characters.
void DocGetName(const EDocumnt* document, char* buffer, int32_t size);
int32_t GetDocNumber(const EDocumnt* document);
// The score state kept for the document; null without a document.
ScoreStateRecord* DocGetScoreState(EDocumnt* document);
// The score's state goes into the document's file after the model and comes back
// when the file is read: the score installs these (null: files carry none of it).
// `write` writes to the output stream; `read` reads from the stream where the model
// ended and takes nothing that is not its own.
struct DocScoreStateFiling {
  void (*write)(EDocumnt* document);
  void (*read)(EDocumnt* document, int32_t stream);
};
void SetDocScoreStateFiling(const DocScoreStateFiling* filing);

// Views.
EDocView* DocOpenView(EDocumnt* document, const int32_t* bounds);
void DocAddView(EDocumnt* document, EDocView* view);
void DocRemoveView(EDocumnt* document, EDocView* view);
void DocActivateFirstView(int32_t flag);

void DocActivate(EDocumnt* document, int32_t on);
// While the windows are rebuilt (UI-edit mode switching), documents outlive their
// views: DocHoldDocuments makes every document stay when its last view goes and
// answers the active one; DocReopenViews gives each document without a view a new
// one, the given document last so that it ends active with its view the gopher,
// and lets the documents go with their last view again.
EDocumnt* DocHoldDocuments();
void DocReopenViews(EDocumnt* active);
void BroadcastDocMessage(EDocumnt* document, int32_t code);

// Files: 1 on success.
int32_t DocReadStream(EDocumnt* document, int32_t stream);
int32_t DocWriteStream(EDocumnt* document, int32_t stream);
int32_t DocSafeSave(EDocumnt* document, int32_t stream);
int32_t DocSave(EDocumnt* document);
int32_t DocSaveAs(EDocumnt* document);
int32_t DocRevert(EDocumnt* document);
int32_t DocSaveToPath(EDocumnt* document, const char* folder, const char* name);
// Save a Copy: asks for a path (the dialog titled with prompt 101/4) and safe-saves
// the document there; its own stream, name, changed and has-file flags stay.
// DocSafeSave, then the texture maps of the document's materials copied from the
// texture-map folder into the target's folder (a map that fails to copy is skipped).
int32_t DocSafeSaveWithMaps(EDocumnt* document, int32_t stream);
// The file names of the texture maps the document's materials use (no name twice,
// letters compared without case).
std::vector<std::string> DocTextureFileNames(EDocumnt* document);
void DocSaveCopy(EDocumnt* document);
inline constexpr int16_t kSaveCopyPromptGroup = 101;
inline constexpr int16_t kSaveCopyPromptNumber = 4;
int32_t DocClose(EDocumnt* document);
// Asks each changed document whether to save it before the program ends (Yes saves,
// No lets it go); 0 when one was cancelled or could not be saved.
int32_t DocConfirmCloseAll();
void DocRenameNamesakes(EDocumnt* document);
void DocCommand(EDocumnt* document, int32_t command);
// Print Setup: the system's print dialog in setup mode over the application's
// print-setup record, made on first use.
void DocPrintSetup();

// The application's opening of a document (the start document without a file):
// 1 done or refused by a pending error, 0 when the file could not be read (error 19
// {2, 5} queued, no document left). OpenDocumentFile uses the current template root.
int32_t AppOpenDocument(CObject* root, const char* file);
int32_t OpenDocumentFile(const char* file);

// Start and stop of the module: the shared variable, the view builder of the window
// templates, the journal's changed mark. Stop closes every document.
void StartDocuments();
void StopDocuments();
// Forgets the module state (tests).
void ResetDocumentState();
// Binds the natives of "CreateDocView" and "SetWindowBounds" by name.
void BindDocumentWords();
void UnbindDocumentWords();
