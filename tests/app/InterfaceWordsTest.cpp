// The interface words run from scripts in the started program (headless): each
// row runs a script against the shipped interface (its main window open, one
// document) and checks what it printed and the script error it ended in; the words
// do nothing for ids that name no object of their kind and refuse numbers and
// pointers they cannot use with script error 11.
#include <cstring>
#include <string>
#include <vector>

#include "app/EDocumnt.h"
#include "core/Journal.h"
#include "app/EWindow.h"
#include "app/Item.h"
#include "app/MainFrame.h"
#include "app/PModlApp.h"
#include "app/Preferences.h"
#include "app/UIWordSupport.h"
#include "app/UIWords.h"
#include "app/WndTmplt.h"
#include "core/Notify.h"
#include "model/document/CGModel.h"
#include "model/objects/CGObj.h"
#include "model/views/CGView.h"
#include "model/document/ModelNotes.h"
#include "model/document/LinkNote.h"
#include "platform/korvath/ObjectRegistry.h"
#include "platform/korvath/VarSet.h"
#include "script/Intrprt.h"
#include "tests/app/AppTestSupport.h"
#include "tests/app/ScriptBodyRun.h"

namespace {

using InterfaceWordsTest = StartedProgramTest;

// Replaces every occurrence and goes on behind the inserted text: in "f(@WIN, @WIN)" with "12"
// both become 12, and the new text is not searched again.
std::string InterfaceReplaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// Runs a script in a scratch space of its own, with @WIN, @ITEM and @APP standing
// for the main window's template, its New button and the interface root.
ScriptBodyOutcome RunScript(std::string text) {
  // Scripts name objects by their registry numbers. These are looked up anew for each run, so the
  // rows can hold plain text and need no object when the table is built.
  const auto id = [](const CObject* object) { return std::to_string(RegisterObject(object)); };
  text = InterfaceReplaced(text, "@WIN", id(FindTemplateByName("MainWindow")));
  text = InterfaceReplaced(text, "@ITEM", id(FindTemplateByName("NewButton")));
  text = InterfaceReplaced(text, "@APP", id(GetTemplate()));
  const int32_t space = IntrprtSpaceNew(4096);
  EXPECT_NE(space, 0);
  const ScriptBodyOutcome out = RunScriptBody(text, space);
  IntrprtSpaceFree(space);
  return out;
}

// A script and what it must end in. When error is not 0 the loop checks the error alone and leaves
// printed unread, so output made before a refusal is not covered.
struct Row {
  const char* name;
  std::string script;
  std::string printed;  // each Print ends its line
  int32_t error;
};

std::string Lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\r\n";
  return out;
}

// Some expected values need working out. Read as a number, a char is signed, so byte 233 prints as
// 233 - 256 = -23, while CompString takes it as 233, above "a" at 97, and answers 1. The rectangle
// entry packs four longs into one figure, 1 + 2 * 10 + 3 * 100 + 4 * 1000 = 4321, so swapped
// elements would show. The real entry gives 2.5 * 2 - 5 = 0, printed with six decimals.
const std::vector<Row>& Rows() {
  // Built on the first call and kept until the program ends, so the reference handed out stays
  // valid. The rows share one running program: those that set the modal value or the play state
  // put 0 back, and the play state row counts on finding 0. An offset of 40000000 puts a pointer
  // far outside the script's space.
  static const std::vector<Row> rows = {
      // The application and items.
      {"the root", "Print(GetApplication() - @APP);", Lines({"0"}), 0},
      {"a title read back", "char t[256]; SetItemTitle(@ITEM, \"Fresh\"); GetItemText(@ITEM, t); Print(t);",
       Lines({"Fresh"}), 0},
      {"text is title", "char t[256]; SetItemText(@ITEM, \"Again\"); GetItemText(@ITEM, t); Print(t);",
       Lines({"Again"}), 0},
      {"no element: the text is emptied", "char t[8]; t[0] = 65; t[1] = 0; GetItemText(@WIN, t); Print(GetChar(t));",
       Lines({"0"}), 0},
      {"element data", "SetItemData(@ITEM, 77); Print(GetItemData(@ITEM));", Lines({"77"}), 0},
      {"data of a foreign id", "SetItemData(@WIN, 5); Print(GetItemData(@WIN)); Print(GetItemData(987654));",
       Lines({"0", "0"}), 0},
      {"client bounds", "long r[4]; GetItemBounds(@ITEM, r); Print(r[0]); Print(r[1]); Print(r[2]); Print(r[3]);",
       Lines({"0", "0", "79", "23"}), 0},
      {"bounds without element", "long r[4]; r[2] = 9; GetItemBounds(@APP, r); Print(r[2]);", Lines({"0"}), 0},
      {"bounds to nowhere", "long r[4]; GetItemBounds(@ITEM, r + 40000000);", "", kScrErrTypeMismatch},
      {"panel data", "SetPanelData(@WIN, 5); Print(GetPanelData(@WIN)); Print(GetPanelData(@ITEM));",
       Lines({"5", "0"}), 0},
      {"font id", "Print(GetFontId(\"x\"));", Lines({"0"}), 0},
      // Texts and figures.
      {"a negative number", "char t[16]; IntToString(0 - 42, t); Print(t);", Lines({"-42"}), 0},
      {"the smallest long", "char t[16]; IntToString(0 - 2147483647 - 1, t); Print(t);", Lines({"-2147483648"}), 0},
      {"compare", "Print(CompString(\"abc\", \"abd\")); Print(CompString(\"b\", \"a\")); Print(CompString(\"a\", \"a\"));",
       Lines({"-1", "1", "0"}), 0},
      {"bytes compare unsigned", "char t[4]; t[0] = 233; t[1] = 0; Print(CompString(t, \"a\"));", Lines({"1"}), 0},
      {"a signed first byte", "char t[4]; t[0] = 233; t[1] = 0; Print(GetChar(t));", Lines({"-23"}), 0},
      {"concatenate", "char t[16]; t[0] = 0; ConcatString(t, \"ab\"); ConcatString(t, \"cd\"); Print(t);",
       Lines({"abcd"}), 0},
      {"a text from nowhere", "char t[16]; t[0] = 0; ConcatString(t, t + 40000000);", "", kScrErrTypeMismatch},
      {"a text too long for the space", "char t[16]; t[0] = 0; GetAppVersion(t + 40000000);", "", kScrErrTypeMismatch},
      // Value sets: the preferences.
      {"a long entry", "long p; p = GetPrefs(); SetMVarInt(p, 7, \"TestLong\"); Print(GetMVarInt(p, \"TestLong\"));",
       Lines({"7"}), 0},
      {"an absent entry", "Print(GetMVarInt(GetPrefs(), \"NoSuchEntry\"));", Lines({"0"}), 0},
      {"not a value set", "SetMVarInt(@WIN, 7, \"TestLong\"); Print(GetMVarInt(@WIN, \"dispPrec\"));", Lines({"0"}), 0},
      {"a real entry", "long p; p = GetPrefs(); SetMVarReal(p, 2.5, \"TestReal\"); Print(GetMVarReal(p, \"TestReal\") * 2 - 5);",
       Lines({"0.000000"}), 0},
      {"no real", "SetMVarReal(GetPrefs(), 1.0 / 0, \"TestReal\");", "", kScrErrTypeMismatch},
      {"a text entry",
       "char t[300]; long p; p = GetPrefs(); SetMVarText(p, \"hello\", \"TestText\"); GetMVarText(p, t, \"TestText\"); Print(t);",
       Lines({"hello"}), 0},
      {"a rectangle entry",
       "long r[4]; long s[4]; long p; p = GetPrefs(); r[0] = 1; r[1] = 2; r[2] = 3; r[3] = 4; SetMVarRect(p, \"TestRect\", r); "
       "GetMVarRect(p, \"TestRect\", s); Print(s[0] + s[1] * 10 + s[2] * 100 + s[3] * 1000);",
       Lines({"4321"}), 0},
      // Modal state and play state.
      {"modal value", "SetModalComplete(3); Print(GetModalComplete()); SetModalComplete(0);", Lines({"3"}), 0},
      {"play state", "Print(GetPlayButtonState()); SetPlayButtonState(1); Print(GetPlayButtonState()); SetPlayButtonState(0);",
       Lines({"0", "1"}), 0},
      // Panels and screens.
      {"screen", "long r[4]; GetScreenBounds(r); Print(r[0]); Print(r[2] > 0);", Lines({"0", "1"}), 0},
      {"template bounds refused", "long r[4]; r[0] = 10; r[1] = 10; r[2] = 40000; r[3] = 40; SetTemplateBounds(@WIN, r);",
       "", kScrErrTypeMismatch},
      {"a timer interval refused", "TimerOn(@WIN, 0 - 5);", "", kScrErrTypeMismatch},
      {"menu masks", "SetMenuEnable(5, 1, 0); SetMenuEnable(0 - 1, 1, 0);", "", 0},
  };
  return rows;
}

TEST_F(InterfaceWordsTest, WordsRunFromScriptsInTheStartedProgram) {
  EXPECT_EQ(Run("",
                [](Applicat*) {
                  // Rows on @ITEM that set titles, data or bounds work on the button's live
                  // element, so with the window closed they would fail for a reason of their own.
                  EXPECT_NE(CurrentElement(FindTemplateByName("NewButton")), nullptr) << "the main window is open";
                  for (const Row& row : Rows()) {
                    const ScriptBodyOutcome out = RunScript(row.script);
                    EXPECT_EQ(out.error, row.error) << row.name << ": " << IntrprtMessage();
                    if (row.error == 0) {
                      EXPECT_EQ(out.printed, row.printed) << row.name;
                    }
                  }
                  return 0;
                }),
            0);
}

// Words whose effect lies outside the script: menus, timers, templates, documents,
// shared variables.
TEST_F(InterfaceWordsTest, WordsReachTheProgramsObjects) {
  // Each group runs words from a script and then reads their effect through the program's own
  // functions. The steps share state and run in order, so several of them put back what they
  // changed or first set what they rely on.
  EXPECT_EQ(Run("",
                [](Applicat*) {
                  auto* window = AsWndTmplt(FindTemplateByName("MainWindow"));
                  EXPECT_NE(window, nullptr);
                  // The edit menu's mask and command greying.
                  EXPECT_EQ(RunScript("SetMenuEnable(1, 64, 0);").error, 0);
                  EXPECT_FALSE(IsMenuEnableBit(1, 64));
                  // Bit 32 shows that clearing bit 64 leaves its neighbour alone; the check on
                  // menu 5 below shows that setting a bit for menu 1 does not reach another menu's
                  // mask.
                  EXPECT_TRUE(IsMenuEnableBit(1, 32));
                  EXPECT_EQ(RunScript("SetMenuEnable(1, 64, 1);").error, 0);
                  EXPECT_TRUE(IsMenuEnableBit(1, 64));
                  EXPECT_FALSE(IsMenuEnableBit(5, 64));
                  // Enabled first to have a known start. Mask 32 leaves command 47 alone when
                  // given with menu 2, but turns it off and on with menu 1, so both numbers take
                  // part in choosing the command.
                  EnableCommand(47);
                  RunScript("EnableResMenu(2, 32, 0);");
                  EXPECT_TRUE(IsCommandEnabled(47));
                  RunScript("EnableResMenu(1, 32, 0);");
                  EXPECT_FALSE(IsCommandEnabled(47));
                  RunScript("EnableResMenu(1, 32, 1);");
                  EXPECT_TRUE(IsCommandEnabled(47));
                  // Two timers with their own ids; off stops both.
                  EXPECT_EQ(RunScript("TimerOn(@WIN, 100); TimerOn(@WIN, 200);").error, 0);
                  // A running timer holds one bit, so two bits set mean that the second TimerOn
                  // took an id of its own instead of replacing the first.
                  EXPECT_EQ(__builtin_popcount(window->heldIdBits), 2);
                  EXPECT_EQ(RunScript("TimerOff(@WIN);").error, 0);
                  EXPECT_EQ(window->heldIdBits, 0u);
                  // Bounds: set without undo, marked changed, read back as the outer rectangle.
                  EXPECT_EQ(RunScript("long r[4]; r[0] = 50; r[1] = 70; r[2] = 450; r[3] = 370; SetTemplateBounds(@WIN, r);").error,
                            0);
                  // The script gives the outer rectangle, whereas the template stores the client
                  // one. Converting the stored bounds back has to return the values given: 50 for
                  // the left, 370 for the bottom.
                  int32_t outer[4];
                  ClientToFrameRect(window, window->bounds, outer);
                  EXPECT_EQ(outer[0], 50);
                  EXPECT_EQ(outer[3], 370);
                  EXPECT_NE(GetTemplateDirty(window), 0);
                  // The active document's views.
                  EXPECT_EQ(RunScript("Print(CurDocViews());").printed,
                            std::to_string(DocViewCount(GetActiveDocument())) + "\r\n");
                  // The status bar toggles and toggles back.
                  const bool shown = IsStatusBarShown();
                  // The expected text depends on the state read beforehand: a bar that was shown
                  // prints 0, a hidden one 1. The second toggle brings the first state back.
                  EXPECT_EQ(RunScript("ToggleStatusBar(); Print(IsStatusBarVisible());").printed,
                            std::string(shown ? "0" : "1") + "\r\n");
                  RunScript("ToggleStatusBar();");
                  EXPECT_EQ(IsStatusBarShown(), shown);
                  // The modal variable's subscribers hear NotifyModalDone, not SetModalComplete.
                  RunScript("SetModalComplete(4);");
                  EXPECT_EQ(ModalCompleteValue(), 4);
                  // ModalCompleteValue() gives a reference to the variable itself, so this
                  // assignment writes it directly and tells no subscriber.
                  ModalCompleteValue() = 0;
                  // Link variables: the number and the link held.
                  EXPECT_EQ(RunScript("Print(GetLinkID());").printed, std::to_string(ObjLinkNote().index) + "\r\n");
                  // A link variable holds scene nodes only.
                  CObject* model = DocGetModel(GetActiveDocument());
                  if (model == nullptr) return 1;
                  const std::string node = std::to_string(RegisterObject(model));
                  // Subtracting the node's number prints 0 when the link holds exactly that
                  // object, so the expected text need not contain an id.
                  EXPECT_EQ(RunScript("SendLinkMessage(GetLinkID(), " + node + ", 3); Print(GetLinkData() - " + node + ");")
                                .printed,
                            "0\r\n");
                  EXPECT_EQ(ObjLinkNote().code, 3);
                  RunScript("SendLinkMessage(GetLinkID(), @WIN, 5);");
                  // The window template is no scene node, so the send is passed over and the model
                  // from the send before is still held.
                  EXPECT_EQ(ObjLinkNote().node, model);
                  EXPECT_EQ(RunScript("SendLinkMessage(0 - 1, @WIN, 3); SendLinkMessage(32000, @WIN, 3);").error, 0);
                  // A long variable takes the first long; a property-sheet variable no other object.
                  RunScript("SendPropSheetMessage(GetMatrPropID(), @WIN, 0);");
                  EXPECT_EQ(*static_cast<void**>(GetNoteData(CurrentNotify(), GetModelNoteIndexes().propSheetNote)), nullptr);
                  // It holds {object, code}, as the sheets read it, and forgets a node that goes.
                  struct SheetPair {
                    // The order and types of these two fields must match the variable's stored
                    // data, since the raw pointer from GetNoteData is cast to this struct.
                    CObject* object;
                    int32_t code;
                  };
                  // Points into the variable's own storage, so later sends show through it without
                  // fetching it again.
                  const auto* pair =
                      static_cast<const SheetPair*>(GetNoteData(CurrentNotify(), GetModelNoteIndexes().propSheetNote));
                  RunScript("SendPropSheetMessage(GetMatrPropID(), " + node + ", 3);");
                  EXPECT_EQ(pair->object, model);
                  EXPECT_EQ(pair->code, 3);
                  // An object made to be deleted: the variable has to drop it on Delete, or
                  // pair->object would be left pointing at an object that is gone.
                  auto* passing = CObject::New<CGObj>();
                  if (passing == nullptr) return 1;
                  RunScript("SendPropSheetMessage(GetMatrPropID(), " + std::to_string(RegisterObject(passing)) + ", 1);");
                  EXPECT_EQ(pair->object, passing);
                  EXPECT_EQ(pair->code, 1);
                  passing->Delete();
                  EXPECT_EQ(pair->object, nullptr);
                  // Sending 0 is not refused like an object of the wrong kind: the code still
                  // arrives, here 2.
                  RunScript("SendPropSheetMessage(GetMatrPropID(), 0, 2);");
                  EXPECT_EQ(pair->code, 2);
                  ModalCompleteValue() = 0;
                  int16_t modal = -1;
                  // The modal variable's number is found by comparing addresses, as its entry
                  // points at the same long that ModalCompleteValue() refers to. With that number
                  // SendLinkMessage can reach it, and being a long it takes the 9 given as object
                  // for its value.
                  for (int16_t i = 0; i < CurrentNotify()->entryCount; ++i)
                    if (CurrentNotify()->entries[i].kind == kNoteVariable &&
                        CurrentNotify()->entries[i].data == &ModalCompleteValue())
                      modal = i;
                  RunScript("SendLinkMessage(" + std::to_string(modal) + ", 9, 0);");
                  EXPECT_EQ(ModalCompleteValue(), 9);
                  ModalCompleteValue() = 0;
                  // Chores for nothing are not queued.
                  EXPECT_EQ(RunScript("CreateUrgentChore(0); CreateUrgentChore(987654);").error, 0);
                  PublishLinkNote(ObjLinkNote(), nullptr, 0);
                  return 0;
                }),
            0);
}

// Counts notices whatever their variable, so a test that hooks it to two variables has to move one
// at a time to know which was heard.
class Counter : public Link {
 public:
  void NoteChanged(int16_t) override { ++heard; }
  int32_t heard = 0;
};

// The program and the model's own start both enter the link variables; a subscriber
// of a name must hear what is published under it.
TEST_F(InterfaceWordsTest, SubscribersOfALinkVariableHearItsPublications) {
  EXPECT_EQ(Run("",
                [](Applicat*) {
                  Notify* notify = CurrentNotify();
                  // Counts the entries under the name before subscribing. With two of them, a
                  // subscriber could be joined to one while publications went through the other,
                  // and it would hear nothing.
                  int32_t entered = 0;
                  for (int16_t i = 0; i < notify->entryCount; ++i)
                    if (notify->entries[i].kind == kNoteVariable && std::strcmp(notify->entries[i].name, "gObjLink") == 0)
                      ++entered;
                  EXPECT_EQ(entered, 1);
                  auto* counter = CObject::New<Counter>();
                  const int16_t link = HookNote(notify, counter, kTagLinkNote, "gObjLink");
                  PublishLinkNote(ObjLinkNote(), nullptr, kNoteCurrent);
                  EXPECT_EQ(counter->heard, 1);
                  // Unhooked before the delete, so that no subscription of this test outlives its
                  // listener.
                  UnhookNote(notify, link);
                  counter->Delete();
                  return 0;
                }),
            0);
}

TEST_F(InterfaceWordsTest, VariablesAreToldOnlyOfChanges) {
  // One counter hears both the link variable and the modal one, and heard runs on without a reset:
  // 1 after the link is switched back on, 2 after NotifyModalDone. Checking it between the steps
  // shows which of them stay silent.
  EXPECT_EQ(Run("",
                [](Applicat*) {
                  Notify* notify = CurrentNotify();
                  auto* counter = CObject::New<Counter>();
                  const int16_t link = HookNote(notify, counter, kTagLinkNote, "gObjLink");
                  const int16_t modal = HookNote(notify, counter, MakeTag("LONG"), kModalCompleteName);
                  EXPECT_GE(link, 0);
                  EXPECT_GE(modal, 0);
                  // The state the variable has already: nobody hears.
                  const int32_t state = notify->IsNoteActive(ObjLinkNote().index);
                  // The variable's present state is sent back to it, whatever it is, so the call
                  // asks for no change.
                  RunScript("SetLinkNotifyEnabling(GetLinkID(), " + std::to_string(state) + ");");
                  EXPECT_EQ(counter->heard, 0);
                  // Off: code 6 and no one told (the subscriptions are off); on again: code 7 and told.
                  RunScript("SetLinkNotifyEnabling(GetLinkID(), 0);");
                  EXPECT_EQ(ObjLinkNote().code, 6);
                  EXPECT_EQ(counter->heard, 0);
                  RunScript("SetLinkNotifyEnabling(GetLinkID(), 1);");
                  EXPECT_EQ(ObjLinkNote().code, 7);
                  EXPECT_EQ(counter->heard, 1);
                  // Not a link variable: nothing.
                  RunScript("SetLinkNotifyEnabling(GetMatrPropID(), 0);");
                  EXPECT_EQ(counter->heard, 1);
                  EXPECT_EQ(ObjLinkNote().code, 7);
                  // The modal handshake: a stored value is heard only at NotifyModalDone.
                  RunScript("SetModalComplete(2);");
                  EXPECT_EQ(counter->heard, 1);
                  RunScript("NotifyModalDone();");
                  EXPECT_EQ(counter->heard, 2);
                  ModalCompleteValue() = 0;
                  UnhookNote(notify, modal);
                  UnhookNote(notify, link);
                  counter->Delete();
                  PublishLinkNote(ObjLinkNote(), nullptr, 0);
                  return 0;
                }),
            0);
}

TEST_F(InterfaceWordsTest, PanelsOpenBesideOthersAndToggle) {
  // One panel is placed beside another, then opened twice, closed and toggled. Where a script
  // opens or closes a window, RunUntilIdle follows before the window instances are looked at, so
  // that waiting messages have been handled.
  EXPECT_EQ(Run("",
                [](Applicat* app) {
                  auto* about = AsWndTmplt(FindTemplateByName("AboutBox"));
                  auto* main = AsWndTmplt(FindTemplateByName("MainWindow"));
                  if (about == nullptr || main == nullptr) return 1;
                  // The order matters: the first number is the panel to open, the second the one
                  // it is placed beside.
                  const std::string ids = std::to_string(RegisterObject(about)) + ", " + std::to_string(RegisterObject(main));
                  int32_t code = 0;
                  // Closed: the other panel's stored bounds are the reference. At the
                  // screen's left edge there is no room on its left, so it goes right.
                  RunScript("CloseEditor(@WIN);");
                  app->RunUntilIdle(&code);
                  EXPECT_EQ(WintFirstInstance(main), nullptr);
                  // Kept from before the move, so that the later check can tell that the panel was
                  // shifted and not resized.
                  const int32_t width = about->bounds[2] - about->bounds[0];
                  main->bounds[0] = 0;
                  EXPECT_EQ(RunScript("PerformEditorWConst(" + ids + ", 1);").error, 0);
                  app->RunUntilIdle(&code);
                  EXPECT_EQ(about->bounds[0], main->bounds[2]);
                  EXPECT_EQ(about->bounds[1], main->bounds[1]);
                  EXPECT_EQ(about->bounds[2] - about->bounds[0], width);
                  EXPECT_NE(IsWindowPlaced(about), 0);
                  EXPECT_NE(WintFirstInstance(about), nullptr);
                  // Open already: highlighted, no second window.
                  const std::string about1 = std::to_string(RegisterObject(about));
                  RunScript("PerformEditor(" + about1 + ");");
                  // The instances of a template form a chain; no next one after the first means
                  // that the second call opened nothing.
                  EXPECT_EQ(WintFirstInstance(about)->nextInstance, nullptr);
                  RunScript("CloseEditor(" + about1 + ");");
                  app->RunUntilIdle(&code);
                  EXPECT_EQ(WintFirstInstance(about), nullptr);
                  // Toggle: opens; then closes when it is the active window.
                  RunScript("ToggleEditor(" + about1 + ");");
                  app->RunUntilIdle(&code);
                  EWindow* opened = WintFirstInstance(about);
                  EXPECT_NE(opened, nullptr);
                  // The toggle closes a panel when it is the active window, so this half runs just
                  // where the new window did become active; otherwise it is passed over instead of
                  // failing.
                  if (opened != nullptr && GetActiveWindow() == opened->window) {
                    RunScript("ToggleEditor(" + about1 + ");");
                    app->RunUntilIdle(&code);
                    EXPECT_EQ(WintFirstInstance(about), nullptr);
                  }
                  return 0;
                }),
            0);
}

TEST_F(InterfaceWordsTest, FourViewsFromOneOrSix) {
  // OpenFourWindows is tried from both sides: from one view it has to add three, from six it has
  // to take away two. It answers 0 in both cases.
  EXPECT_EQ(Run("",
                [](Applicat* app) {
                  EDocumnt* document = GetActiveDocument();
                  if (document == nullptr) return 1;
                  int32_t code = 0;
                  EXPECT_EQ(DocViewCount(document), 1);
                  EXPECT_EQ(RunScript("Print(OpenFourWindows());").printed, "0\r\n");
                  app->RunUntilIdle(&code);
                  EXPECT_EQ(DocViewCount(document), 4);
                  DocOpenView(document, nullptr);
                  DocOpenView(document, nullptr);
                  EXPECT_EQ(DocViewCount(document), 6);
                  // CurDocViews() runs in the same script, so the count must be down to 4 as soon
                  // as the word returns; the check after RunUntilIdle makes sure it stays there.
                  EXPECT_EQ(RunScript("Print(OpenFourWindows()); Print(CurDocViews());").printed, "0\r\n4\r\n");
                  app->RunUntilIdle(&code);
                  EXPECT_EQ(DocViewCount(document), 4);
                  // Ends the frozen state of the views so that it does not last beyond this point.
                  SetViewsFrozen(0);
                  return 0;
                }),
            0);
}

// Serves as both functions of a journal step, so that a step can be recorded and undone without
// touching any object.
void NoChange(CObject*, uint32_t*, int32_t*) {}

// A script holds Undo, Redo and the undo-text command back through the edit menu's
// mask while the journal could undo.
TEST_F(InterfaceWordsTest, TheEditMaskHoldsBackUndoAndRedo) {
  EXPECT_EQ(Run("",
                [](Applicat* app) {
                  Journal* journal = CurrentJournal();
                  if (journal == nullptr) return 1;
                  RecordUndoStep(journal, nullptr, 0, &NoChange, &NoChange, nullptr, 0, 0, 0);
                  UndoStep(journal);
                  RecordUndoStep(journal, nullptr, 0, &NoChange, &NoChange, nullptr, 0, 0, 0);
                  int32_t canRedo = 0, canUndo = 0, lastWasUndo = 0;
                  GetUndoState(journal, &canRedo, &canUndo, &lastWasUndo);
                  // Without this the later result would prove nothing: the command could be off
                  // because the journal has nothing to undo, and not because of the mask.
                  EXPECT_NE(canUndo, 0);
                  const auto refresh = [app] {
                    // The commands are switched off first, so one found enabled afterwards was
                    // enabled by this UpdateMenuGroup call and is not left over from an earlier
                    // one.
                    for (int32_t command : {42, 43, 44}) DisableCommand(command);
                    app->UpdateMenuGroup(kGroupEdit);
                  };
                  RunScript("SetMenuEnable(EDIT_MENU, EDIT_MENU_UNDO_LAST, 0);");
                  refresh();
                  EXPECT_FALSE(IsCommandEnabled(44));
                  RunScript("SetMenuEnable(EDIT_MENU, EDIT_MENU_UNDO_LAST, 1);");
                  refresh();
                  EXPECT_TRUE(IsCommandEnabled(44));
                  // Drops the steps recorded above, so that the journal does not go on offering to
                  // undo them.
                  ClearJournal(journal);
                  return 0;
                }),
            0);
}

}  // namespace
