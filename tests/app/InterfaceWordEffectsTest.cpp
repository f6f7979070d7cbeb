// The interface words of the application, items, panels, menus, documents, time and
// shared variables that act outside the script, each run from a script against the
// started program (headless, the shipped interface with its main window and one
// document) and checked where it acts: windows, menus, documents, the variables.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/EDocView.h"
#include "app/EDocumnt.h"
#include "app/EWindow.h"
#include "app/ImageTemplate.h"
#include "app/Item.h"
#include "app/MainFrame.h"
#include "app/PModlApp.h"
#include "app/Menu.h"
#include "app/Prompt.h"
#include "app/UIWordSupport.h"
#include "app/WndTmplt.h"
#include "core/GlobVars.h"
#include "core/Notify.h"
#include "model/document/CGModel.h"
#include "model/document/LinkNote.h"
#include "model/document/ModelNotes.h"
#include "platform/korvath/ObjectRegistry.h"
#include "platform/tavo/ResourceLibrary.h"
#include "platform/win/Gdi.h"
#include "script/Compiler.h"
#include "script/Intrprt.h"
#include "tests/app/DocumentProgramTest.h"
#include "tests/app/ScriptBodyRun.h"

namespace {

using InterfaceWordEffectsTest = DocumentProgramTest;

std::string EffectsId(const CObject* object) { return std::to_string(RegisterObject(object)); }

// The script with @WIN, @ITEM, @MENUITEM and @PROMPT standing for the main window's
// template, its New button, the About entry of the Window menu and a prompt.
std::string EffectsScript(std::string text, const CObject* prompt) {
  // The ids are looked up on every call, so a script gets the numbers the templates have at that
  // moment. The order of the four does not matter: "@ITEM" does not occur inside "@MENUITEM",
  // since the sign stands before MENU there.
  const std::pair<const char*, const CObject*> names[] = {{"@WIN", FindTemplateByName("MainWindow")},
                                                         {"@ITEM", FindTemplateByName("NewButton")},
                                                         {"@MENUITEM", FindTemplateByName("WindowAbout")},
                                                         {"@PROMPT", prompt}};
  for (const auto& [from, object] : names) {
    const std::string to = EffectsId(object);
    // The search goes on behind the inserted number, so replaced text is not looked at again and
    // the loop ends. With a hit at 9 and the number "17", the next search starts at 11.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
      text.replace(at, std::strlen(from), to);
  }
  return text;
}

// A fresh space for each call keeps what one script declares apart from the next. The outcome is
// held by value, so callers can read it after the space is freed.
ScriptBodyOutcome RunEffects(const std::string& text, const CObject* prompt) {
  const int32_t space = IntrprtSpaceNew(4096);
  EXPECT_NE(space, 0);
  const ScriptBodyOutcome out = RunScriptBody(EffectsScript(text, prompt), space);
  IntrprtSpaceFree(space);
  return out;
}

// Compiles a word into a space of its own and runs it as the item's handler, as an
// element runs its event words; answers what it printed.
std::string RunAsHandler(CObject* item, const std::string& word) {
  const int32_t space = IntrprtSpaceNew(4096);
  EXPECT_NE(space, 0);
  std::string printed;
  // The sink writes into the local string through its context pointer, because only a lambda
  // without captures converts to a plain function pointer. It has to be taken out before
  // returning, or later prints would write into a dead string.
  IntrprtSetPrintSink([](const char* t, void* context) { static_cast<std::string*>(context)->append(t); }, &printed);
  IntrprtSpaceSelect(space);
  // The word becomes the body of a function so that it can be found by name. Running the text
  // defines the function; the body itself runs under RunItemHandler, with the item as the running
  // one.
  const std::string text = "void ProbeHandler() { " + word + " }";
  RunScriptText(text.c_str(), static_cast<int32_t>(text.size()));
  // The name is looked up while the new space is still selected. Space 1 is then selected again,
  // and from there on the handler is known by its number alone.
  const uint32_t found = IntrprtFindWord("ProbeHandler");
  IntrprtSpaceSelect(1);
  EXPECT_NE(found, 0u) << IntrprtMessage();
  RunItemHandler(item, found);
  EXPECT_EQ(IntrprtErrorCode(), 0) << IntrprtMessage();
  IntrprtClearError();
  IntrprtSetPrintSink(nullptr, nullptr);
  // Freed last, since the handler was compiled into this space; its number must not be used after
  // this line.
  IntrprtSpaceFree(space);
  return printed;
}

// Counts the notices it hears without looking at which variable sent them. One instance serves
// several rows, so a row that measures it sets heard to 0 first.
class EffectsListener : public Link {
 public:
  void NoteChanged(int16_t) override { ++heard; }
  int32_t heard = 0;
};

// One row of the table: before prepares, the script runs, then check looks at the result. Any of
// the three may be left empty. A row with an empty script runs its scripts from check, where it
// can use numbers known just then.
struct EffectRow {
  // Labels failures and also serves as a key: the loop compares it with "GetWindowBounds" and
  // "GetGeoLinkID" to find the rows whose expected output is worked out at run time. Renaming
  // those rows would silently drop their checks.
  const char* word;
  std::string script;
  // When this is empty the output is not compared at all, so an empty text does not assert that
  // nothing was printed.
  std::string printed;  // each Print ends its line
  std::function<void()> before;
  std::function<void()> check;
};

std::string EffectLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\r\n";
  return out;
}

// The rows run in table order against one program, so state carries over from row to row. That is
// why rows undo changes such as an extra view, a subscription, the time or a disabled command. A
// return value other than 0 tells which object could not be found; failed checks do not change it.
TEST_F(InterfaceWordEffectsTest, EachWordActsOnTheProgramsObjects) {
  EXPECT_EQ(Run("",
                [](Applicat* app) {
                  int32_t code = 0;
                  app->RunUntilIdle(&code);
                  auto* main = AsWndTmplt(FindTemplateByName("MainWindow"));
                  Item* button = AsItem(FindTemplateByName("NewButton"));
                  MenuItem* about = AsMenuItem(FindTemplateByName("WindowAbout"));
                  EDocumnt* document = GetActiveDocument();
                  if (main == nullptr || button == nullptr) return 1;
                  if (about == nullptr) return 3;
                  if (document == nullptr) return 4;
                  if (GetCurrentModel() == nullptr) SetCurrentModel(DocGetModel(document));
                  EWindow* element = CurrentElement(button);
                  if (element == nullptr || CurrentElement(main) == nullptr) return 2;
                  const HWND buttonWindow = element->window;
                  auto* prompt = CObject::New<Prompt>();
                  prompt->SetCaption("Pick the first corner");
                  auto* listener = CObject::New<EffectsListener>();
                  Notify* notify = CurrentNotify();
                  const auto settle = [&] { app->RunUntilIdle(&code); };
                  // Shared by the rows that subscribe: before stores the number, check uses it and
                  // ends the subscription. A row that left it hooked could add to heard in later
                  // rows.
                  int16_t subscription = -1;
                  int32_t totalBefore = 0;

                  const std::vector<EffectRow> rows = {
                      // Items.
                      {"DrawItem", "DrawItem(@ITEM);", "", [&] { ValidateRect(buttonWindow, nullptr); },
                       [&] {
                         RECT r{};
                         // The before step empties the window's update region with ValidateRect,
                         // so a rectangle found here comes from DrawItem. FALSE keeps the query
                         // from erasing the background.
                         EXPECT_TRUE(GetUpdateRect(buttonWindow, &r, FALSE));
                         EXPECT_EQ(r.right - r.left, 80) << "the whole element repaints";
                       }},
                      {"DrawItem of a window template", "DrawItem(@WIN); DrawItem(0);", "",
                       [&] { ValidateRect(buttonWindow, nullptr); },
                       [&] {
                         RECT r{};
                         EXPECT_FALSE(GetUpdateRect(buttonWindow, &r, FALSE));
                       }},
                      {"SetControlVisibility", "SetControlVisibility(@ITEM, 0);", "", nullptr,
                       [&] {
                         EXPECT_EQ(button->shown, 0);
                         EXPECT_TRUE(IsWindowVisible(buttonWindow)) << "the element already built stays";
                       }},
                      {"SetControlVisibility on", "SetControlVisibility(@ITEM, 7);", "", nullptr,
                       [&] { EXPECT_EQ(button->shown, 1); }},
                      // A subscription removed by its number; a variable's number is no subscription.
                      {"UnHookIndex", "", "",
                       [&] { subscription = HookNote(notify, listener, MakeTag("LONG"), kModalCompleteName); },
                       [&] {
                         // A failed ASSERT leaves just this lambda, which keeps a negative number
                         // from being used as an index below; the remaining rows still run.
                         ASSERT_GE(subscription, 0);
                         // Variables and subscriptions sit in the same table and are told apart by
                         // kind. A subscription's variable field holds the table number of what it
                         // listens to, which gives the test a valid number that names no
                         // subscription.
                         const int16_t modal = notify->entries[subscription].variable;
                         const std::string s = std::to_string(subscription);
                         EXPECT_EQ(RunEffects("UnHookIndex(987654, " + s + ");", nullptr).error, 0);
                         EXPECT_EQ(notify->entries[subscription].kind, kNoteSubscription) << "a foreign id";
                         EXPECT_EQ(RunEffects("UnHookIndex(@WIN, " + s + ");", nullptr).error, 0);
                         EXPECT_NE(notify->entries[subscription].kind, kNoteSubscription);
                         EXPECT_EQ(RunEffects("UnHookIndex(@WIN, " + std::to_string(modal) + ");", nullptr).error, 0);
                         EXPECT_EQ(notify->entries[modal].kind, kNoteVariable) << "a variable stays";
                         EXPECT_EQ(RunEffects("UnHookIndex(@WIN, 0 - 1); UnHookIndex(@WIN, 32000);", nullptr).error, 0);
                       }},
                      // Menus: a menu item's command is enabled.
                      {"EnableMenu", "EnableMenu(@MENUITEM);", "", [&] { DisableCommand(about->command); },
                       [&] { EXPECT_TRUE(IsCommandEnabled(about->command)); }},
                      {"EnableMenu of what is no menu", "EnableMenu(@ITEM); EnableMenu(0);", "",
                       [&] { DisableCommand(about->command); },
                       [&] {
                         EXPECT_FALSE(IsCommandEnabled(about->command));
                         EnableCommand(about->command);
                       }},
                      // The quit message with exit code 2.
                      {"Exit", "Exit();", "", nullptr,
                       [&] {
                         MSG msg{};
                         // PM_REMOVE matters: a quit message left in the queue would be met by the
                         // next settle(). The filter from WM_QUIT to WM_QUIT leaves other messages
                         // where they are.
                         ASSERT_TRUE(PeekMessage(&msg, 0, WM_QUIT, WM_QUIT, PM_REMOVE));
                         EXPECT_EQ(msg.wParam, 2u);
                       }},
                      // Panels: the live window's outer rectangle; a closed one's from its bounds.
                      {"GetWindowBounds", "long r[4]; GetWindowBounds(@WIN, r); Print(r[0]); Print(r[1]); Print(r[2]); Print(r[3]);",
                       "", nullptr, nullptr},
                      // Documents.
                      {"SetDirty", "SetDirty();", "", [&] { DocSetDirty(document, 0); },
                       [&] { EXPECT_NE(DocIsDirty(document), 0); }},
                      {"SetDefaultFileType", "SetDefaultFileType(\"MODL\");", "", [&] { DocSetDirty(document, 0); },
                       [&] { EXPECT_EQ(DocIsDirty(document), 0) << "it does nothing"; }},
                      {"MakeDocViewActive", "", "", [&] {
                         DocOpenView(document, nullptr);
                         settle();
                       },
                       [&] {
                         EXPECT_EQ(DocViewCount(document), 2);
                         // The word counts views from 1 in this order: 1 is the first view, 2 the
                         // one after it. With two views, 0, 3 and -1 lie outside the range and
                         // change nothing.
                         EDocView* first = FirstDocView(document);
                         EDocView* second = NextDocView(document, first);
                         EXPECT_EQ(DocGetActiveView(document), second) << "a new view comes to the front";
                         RunEffects("MakeDocViewActive(1);", nullptr);
                         settle();
                         EXPECT_EQ(DocGetActiveView(document), first);
                         RunEffects("MakeDocViewActive(0); MakeDocViewActive(3); MakeDocViewActive(0 - 1);", nullptr);
                         settle();
                         EXPECT_EQ(DocGetActiveView(document), first) << "numbers of no view";
                         RunEffects("MakeDocViewActive(2);", nullptr);
                         settle();
                         EXPECT_EQ(DocGetActiveView(document), second);
                         CloseDocView(second);
                         settle();
                       }},
                      // Time: "TimeNote" receives the current time and its subscribers hear it.
                      {"UpdateTimeControls", "UpdateTimeControls();", "",
                       [&] {
                         listener->heard = 0;
                         subscription = HookNote(notify, listener, MakeTag("REAL"), "TimeNote");
                         // Setting the time may itself write the variable and notify. So the
                         // variable is zeroed and heard reset afterwards, and the 1.5 and the
                         // single notice found in check can be put down to UpdateTimeControls.
                         SetDocCurrentTime(1.5);
                         *static_cast<double*>(GetNoteData(notify, GetModelNoteIndexes().timeNote)) = 0;
                         listener->heard = 0;
                       },
                       [&] {
                         EXPECT_EQ(*static_cast<double*>(GetNoteData(notify, GetModelNoteIndexes().timeNote)), 1.5);
                         EXPECT_EQ(listener->heard, 1);
                         UnhookNote(notify, subscription);
                         SetDocCurrentTime(0);
                       }},
                      {"DeleteKeyFrame", "DeleteKeyFrame(@WIN); DeleteKeyFrame(0);", "", nullptr, nullptr},
                      // Shared variables.
                      {"GetGeoLinkID", "Print(GetGeoLinkID());", "", nullptr, nullptr},
                      {"GetGeoLinkData", "", "", nullptr,
                       [&] {
                         CObject* model = DocGetModel(document);
                         ASSERT_NE(model, nullptr);
                         PublishLinkNote(GeoLinkNote(), model, 3);
                         EXPECT_EQ(RunEffects("Print(GetGeoLinkData());", nullptr).printed,
                                   std::to_string(RegisterObject(model)) + "\r\n");
                         PublishLinkNote(GeoLinkNote(), nullptr, 0);
                         EXPECT_EQ(RunEffects("Print(GetGeoLinkData());", nullptr).printed, "0\r\n");
                       }},
                      {"GetAnimVEXTID", "Print(GetAnimVEXTID());", EffectLines({"0"}), nullptr, nullptr},
                      // Batched link notes are held back while the filter is on.
                      {"FilterMajorNotes", "Print(FilterMajorNotes(1));", EffectLines({"1"}),
                       [&] {
                         listener->heard = 0;
                         subscription = HookNote(notify, listener, kTagLinkNote, "gObjLink");
                       },
                       [&] {
                         // Turning the filter on and turning it off both print 1, so the printed
                         // number does not tell the state. It is read from the variable instead: 2
                         // while notices are held back, 1 once they flow again.
                         EXPECT_EQ(notify->IsNoteActive(ObjLinkNote().index), 2);
                         EXPECT_EQ(RunEffects("Print(FilterMajorNotes(0));", nullptr).printed, "1\r\n");
                         EXPECT_EQ(notify->IsNoteActive(ObjLinkNote().index), 1);
                         UnhookNote(notify, subscription);
                       }},
                      // Off: the selection's notes are released; there is a table and a model, so 1.
                      {"FilterMatrixNotes", "Print(FilterMatrixNotes(0));", EffectLines({"1"}),
                       nullptr, nullptr},
                      // Texts: a prompt's caption; anything else leaves the text empty.
                      {"GetPromptMessage", "char t[256]; GetPromptMessage(t, @PROMPT, 0); Print(t);",
                       EffectLines({"Pick the first corner"}), nullptr, nullptr},
                      {"GetPromptMessage of no prompt",
                       "char t[256]; t[0] = 65; t[1] = 0; GetPromptMessage(t, @ITEM, 0); Print(GetChar(t)); "
                       "t[0] = 65; GetPromptMessage(t, 0, 0); Print(GetChar(t));",
                       EffectLines({"0", "0"}), nullptr, nullptr},
                      // Memory figures: now and at start-up, in bytes, as longs.
                      {"GetFreeMem", "Print(GetFreeMem() > 0);", EffectLines({"1"}), nullptr, nullptr},
                      {"GetTotalMem", "Print(GetTotalMem() > 0);", EffectLines({"1"}), nullptr,
                       [&] {
                         // std::stoi stops at the carriage return, so the printed line turns into
                         // its number; it throws if nothing was printed. The figure is compared
                         // with a second run, not with a fixed value.
                         totalBefore = std::stoi(RunEffects("Print(GetTotalMem());", nullptr).printed);
                         EXPECT_EQ(RunEffects("Print(GetTotalMem());", nullptr).printed,
                                   std::to_string(totalBefore) + "\r\n")
                             << "measured once, at start-up";
                       }},
                      // Last, as it changes the active document: a new document, then the
                      // Window menu's command of the start document (number 0) brings it back.
                      {"DoCommand", "DoCommand(3);", "", nullptr,
                       [&] {
                         settle();
                         EDocumnt* second = GetActiveDocument();
                         EXPECT_NE(second, nullptr);
                         EXPECT_NE(second, document);
                         // The document's number is the offset of its command: 16384 + 0 is sent
                         // below to bring it back, while 16384 + 77 and -1 match no open document.
                         EXPECT_EQ(GetDocNumber(document), 0);
                         // The gopher is a control of the new document's view: the command
                         // climbs from it to its view, and from there to the document.
                         EDocView* view = second != nullptr ? DocGetActiveView(second) : nullptr;
                         EWindow* control = nullptr;
                         // Walks the view's children until one is an EWindow; dynamic_cast gives
                         // null for nodes of other classes, so they are passed over. A missing
                         // view also leaves control null, which the ASSERT catches.
                         for (TNode* n = view != nullptr ? view->firstChild : nullptr; n != nullptr && control == nullptr;
                              n = n->next)
                           control = dynamic_cast<EWindow*>(n);
                         ASSERT_NE(control, nullptr) << "the view has no control";
                         SetGopher("test", control);
                         RunEffects("DoCommand(16384);", nullptr);
                         settle();
                         EXPECT_EQ(GetActiveDocument(), document);
                         RunEffects("DoCommand(16384 + 77); DoCommand(0 - 1);", nullptr);
                         settle();
                         EXPECT_EQ(GetActiveDocument(), document) << "no such document";
                       }},
                  };
                  for (const EffectRow& row : rows) {
                    SCOPED_TRACE(row.word);
                    if (row.before) row.before();
                    if (!row.script.empty()) {
                      const ScriptBodyOutcome out = RunEffects(row.script, prompt);
                      EXPECT_EQ(out.error, 0) << IntrprtMessage();
                      if (!row.printed.empty()) {
                        EXPECT_EQ(out.printed, row.printed);
                      }
                      // The window's place is not known when the table is built, so it is read
                      // from Windows after the script has run. The GetGeoLinkID row below gets its
                      // expected number in the same way.
                      if (std::strcmp(row.word, "GetWindowBounds") == 0) {
                        RECT r{};
                        GetWindowRect(CurrentElement(main)->window, &r);
                        EXPECT_EQ(out.printed, EffectLines({std::to_string(r.left), std::to_string(r.top),
                                                            std::to_string(r.right), std::to_string(r.bottom)}));
                      }
                      if (std::strcmp(row.word, "GetGeoLinkID") == 0) {
                        EXPECT_EQ(out.printed, std::to_string(GeoLinkNote().index) + "\r\n");
                      }
                    }
                    // Runs even after failed expectations above, which matters because several
                    // checks also undo what before set up.
                    if (row.check) row.check();
                  }
                  // A closed panel answers the outer rectangle of its stored bounds.
                  CloseWindowPanels(main);
                  settle();
                  if (CurrentElement(main) == nullptr) {
                    int32_t outer[4];
                    // The stored bounds are those of the client area while the word answers the
                    // frame around it, so they are converted first. Element 0 is the left edge,
                    // element 3 the bottom.
                    ClientToFrameRect(main, main->bounds, outer);
                    EXPECT_EQ(RunEffects("long r[4]; GetWindowBounds(@WIN, r); Print(r[0]); Print(r[3]);", nullptr).printed,
                              EffectLines({std::to_string(outer[0]), std::to_string(outer[3])}));
                  }
                  listener->Delete();
                  prompt->Delete();
                  return 0;
                }),
            0);
}

// The words that need the running item: ThisItem answers it, and the ruler words
// draw on its element (the ruler scale's ticks rise from the bottom, one per inch
// and every eighth inch; the user scale's hang from the top at its grid steps).
TEST_F(InterfaceWordEffectsTest, TheRunningItemAnswersAndTakesTheRulers) {
  // Words that need a running item go through RunAsHandler. Drawing is read back pixel by pixel
  // from the button's window, and the steps build on each other: a later drawing is checked
  // against what an earlier one left there.
  EXPECT_EQ(Run("",
                [](Applicat* app) {
                  int32_t code = 0;
                  app->RunUntilIdle(&code);
                  Item* button = AsItem(FindTemplateByName("NewButton"));
                  EWindow* element = button != nullptr ? CurrentElement(button) : nullptr;
                  if (element == nullptr) return 1;
                  if (GetCurrentModel() == nullptr) SetCurrentModel(DocGetModel(GetActiveDocument()));
                  if (GetCurrentRuler() == nullptr) return 2;
                  EXPECT_EQ(RunAsHandler(button, "Print(ThisItem());"), EffectsId(button) + "\r\n");
                  // The gopher is the New button's element: its item; the main window is no control.
                  SetGopher("test", element);
                  EXPECT_EQ(RunEffects("Print(GetCurrentItem());", nullptr).printed, EffectsId(button) + "\r\n");
                  SetGopher("test", CurrentElement(FindTemplateByName("MainWindow")));
                  EXPECT_EQ(RunEffects("Print(GetCurrentItem());", nullptr).printed, "0\r\n");

                  // Inches, one to one, four grid divisions: 72 pixels an inch.
                  const std::string units = "SetRulerScale(3, 3, 1.0, 1.0); SetRulerGrid(4); ";
                  // The script's rectangle includes its last column and row: 0 to 79 spans the
                  // button's 80 pixels of width, and the bottom row is y = 23.
                  const std::string rect = "long r[4]; r[0] = 0; r[1] = 0; r[2] = 79; r[3] = 23; ";
                  HDC dc = GetDC(element->window);
                  // Ink means pure black. GetPixel answers 0xFFFFFFFF for a point outside the
                  // clipping region; masked, that becomes 0xFFFFFF and counts as no ink.
                  const auto ink = [&](int32_t x, int32_t y) { return (GetPixel(dc, x, y) & 0xFFFFFF) == 0; };
                  RunAsHandler(button, units + rect + "DrawRulerScale(r);");
                  EXPECT_TRUE(ink(72, 20)) << "the inch tick from the bottom";
                  EXPECT_FALSE(ink(72, 3));
                  EXPECT_TRUE(ink(9, 21)) << "an eighth of an inch";
                  EXPECT_FALSE(ink(18, 3));
                  RunAsHandler(button, units + rect + "DrawUserScale(r);");
                  EXPECT_TRUE(ink(72, 3)) << "the inch tick from the top";
                  // The ruler scale had left ink at this point, so finding none shows that the
                  // second drawing replaced the first instead of adding to it.
                  EXPECT_FALSE(ink(72, 20));
                  EXPECT_TRUE(ink(18, 2)) << "a quarter inch, the grid step";
                  EXPECT_FALSE(ink(9, 2));
                  // DrawImage puts a template image into the element: a red 4 by 4
                  // picture in a 10 by 10 rectangle covers its middle, centred or stretched.
                  Image* image = AsImage(NewImage());
                  if (image == nullptr) return 3;
                  ImagePicture picture;
                  picture.width = picture.height = 4;
                  // The palette has one entry, and all 4 * 4 = 16 pixels refer to it by index 0.
                  // The entry 0xFF0000 has red in its high byte, whereas GetPixel gives red in the
                  // low byte, so the checks compare with RGB(255, 0, 0), which is 0x0000FF.
                  picture.coloursUsed = 1;
                  picture.colours = {0xFF0000};
                  picture.pixels.assign(16, 0);
                  SetImagePicture(image, &picture);
                  // The box takes columns 40 to 49 and rows 2 to 11. Centred, the picture starts
                  // (10 - 4) / 2 = 3 pixels in and covers columns 43 to 46 and rows 5 to 8, so the
                  // probes (45, 6) and (44, 5) lie inside it.
                  const std::string box = "long b[4]; b[0] = 40; b[1] = 2; b[2] = 49; b[3] = 11; ";
                  EXPECT_NE(GetPixel(dc, 45, 6) & 0xFFFFFF, RGB(255, 0, 0));
                  RunAsHandler(button, box + "DrawImage(0, b, 0);");
                  EXPECT_NE(GetPixel(dc, 45, 6) & 0xFFFFFF, RGB(255, 0, 0)) << "no image, nothing drawn";
                  RunAsHandler(button, box + "DrawImage(" + EffectsId(image) + ", b, 0);");
                  EXPECT_EQ(GetPixel(dc, 45, 6) & 0xFFFFFF, RGB(255, 0, 0));
                  EXPECT_EQ(GetPixel(dc, 44, 5) & 0xFFFFFF, RGB(255, 0, 0));
                  image->Delete();
                  ReleaseDC(element->window, dc);
                  // A rectangle no window can have is refused.
                  EXPECT_EQ(RunEffects("long r[4]; r[0] = 0; r[1] = 0; r[2] = 99999; r[3] = 9; DrawRulerScale(r);", nullptr)
                                .error,
                            kScrErrTypeMismatch);
                  return 0;
                }),
            0);
}

// UIDrawPicture draws a bitmap of the resource library into the running item's
// element: drawn at its own size, each pixel is the bitmap's; an id the library does
// not have draws nothing.
TEST_F(InterfaceWordEffectsTest, TheRunningItemTakesAResourceBitmap) {
  // The test loads the same bitmap itself and uses its bytes as the yardstick for the window's
  // pixels. The unknown id is tried first, while the area is still untouched.
  EXPECT_EQ(Run("",
                [](Applicat* app) {
                  int32_t code = 0;
                  app->RunUntilIdle(&code);
                  Item* button = AsItem(FindTemplateByName("NewButton"));
                  EWindow* element = button != nullptr ? CurrentElement(button) : nullptr;
                  if (element == nullptr) return 1;
                  constexpr int32_t kSplashId = 128;
                  const MemHandle dib = TavoLoadBitmap(kSplashId);
                  if (dib == 0) return 2;
                  // Points straight into the handle's memory, so the handle must not be released
                  // before the last call of expected below.
                  const auto* bytes = static_cast<const uint8_t*>(MemHandleDref(dib));
                  BITMAPINFOHEADER header;
                  std::memcpy(&header, bytes, sizeof header);
                  // A pixel takes three bytes, and rows are padded to a multiple of four: a width
                  // of 5 gives 15 bytes, and (15 + 3) & ~3 = 16.
                  const int32_t w = header.biWidth, h = header.biHeight, stride = (w * 3 + 3) & ~3;
                  // The bitmap's pixel (x, y) from the top, as the display shows it.
                  const auto expected = [&](int32_t x, int32_t y) {
                    // The pixels begin right behind the 40 bytes of the header, and rows are
                    // stored from the bottom up. For a height of 10, y = 0 reads stored row 9.
                    const uint8_t* p = bytes + 40 + static_cast<size_t>(h - 1 - y) * stride + x * 3;
                    // The bytes lie in the order blue, green, red, hence the reversed indexes.
                    return static_cast<COLORREF>(RGB(p[2], p[1], p[0]));
                  };
                  HDC dc = GetDC(element->window);
                  const std::string at = "long b[4]; b[0] = 3; b[1] = 2; b[2] = 3 + " + std::to_string(w) +
                                         "; b[3] = 2 + " + std::to_string(h) + "; ";
                  RunAsHandler(button, at + "UIDrawPicture(9999, b, 0);");
                  const COLORREF before = GetPixel(dc, 3 + w / 8, 2 + h / 8) & 0xFFFFFF;
                  EXPECT_NE(before, expected(w / 8, h / 8)) << "nothing drawn for an unknown id";
                  RunAsHandler(button, at + "UIDrawPicture(" + std::to_string(kSplashId) + ", b, 0);");
                  // The rectangle starts at (3, 2), so bitmap pixel (5, 9) is looked for at (8,
                  // 11). Points off the diagonal would show swapped axes or a picture drawn upside
                  // down.
                  for (const auto& [x, y] : {std::pair{0, 0}, {w / 8, h / 8}, {5, 9}, {11, 3}})
                    EXPECT_EQ(GetPixel(dc, 3 + x, 2 + y) & 0xFFFFFF, expected(x, y)) << x << "," << y;
                  ReleaseDC(element->window, dc);
                  MemHandleRelease(dib);
                  return 0;
                }),
            0);
}

}  // namespace
