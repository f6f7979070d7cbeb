// The interface words that fill menus, arrange views, key the score's rows, bind
// window templates to variables and check job names, run from scripts in the
// started program (headless) against its own menus, documents and windows.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "anim/Behaviour.h"
#include "anim/Track.h"
#include "app/AppHdr.h"
#include "app/EDocView.h"
#include "app/EDocumnt.h"
#include "app/Item.h"
#include "app/KeyFrameWords.h"
#include "app/MainFrame.h"
#include "app/UIHost.h"
#include "app/Menu.h"
#include "app/MenuWords.h"
#include "app/NetJobName.h"
#include "app/PModlApp.h"
#include "app/Preferences.h"
#include "app/UIWordSupport.h"
#include "app/WndTmplt.h"
#include "core/GlobVars.h"
#include "core/Notify.h"
#include "core/ObjectFactory.h"
#include "model/document/CGModel.h"
#include "model/objects/CGObj.h"
#include "model/editing/CGSelect.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/Text.h"
#include "platform/korvath/ObjectRegistry.h"
#include "platform/korvath/VarSet.h"
#include "platform/win/CommonDialogs.h"
#include "platform/win/Gdi.h"
#include "script/DDEntry.h"
#include "script/Intrprt.h"
#include "tests/app/AppTestSupport.h"
#include "tests/app/ScriptBodyRun.h"
#include "ui/CredChor.h"
#include "ui/EUser.h"

namespace {

using MenuAndKeyWordsTest = StartedProgramTest;

// Script text can only name an object by a number, so the object is registered and its number is
// written in decimal. The words under test look the object up again by that number.
std::string Id(const CObject* object) { return std::to_string(RegisterObject(object)); }

// Runs one piece of script in a space of its own, which is freed once the body has ended. Callers
// check the error code and the printed text of the outcome, where each Print adds its value
// followed by a carriage return and a line feed.
ScriptBodyOutcome RunScript(const std::string& text) {
  const int32_t space = IntrprtSpaceNew(4096);
  EXPECT_NE(space, 0);
  const ScriptBodyOutcome out = RunScriptBody(text, space);
  IntrprtSpaceFree(space);
  return out;
}

// Reads the live Windows menu by position, where Captions reads the templates; comparing both
// shows whether a word kept them in step. A separator has no text of its own, so it is given as a
// dash, which lets an expected list show where it stands.
std::vector<std::string> PopupTexts(HMENU popup) {
  std::vector<std::string> texts;
  for (int32_t i = 0; i < GetMenuItemCount(popup); ++i) {
    // Cleared for each entry, so an entry whose text cannot be read gives an empty string and not
    // the text of the one before.
    char text[256] = "";
    if ((GetMenuState(popup, static_cast<UINT>(i), MF_BYPOSITION) & MF_SEPARATOR) != 0)
      std::strcpy(text, "-");
    else
      GetMenuString(popup, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
    texts.emplace_back(text);
  }
  return texts;
}

// With a parent the menu becomes its last child and goes when the parent's tree is deleted.
// Without one it belongs to the test, which has to call DeleteTree itself.
Menu* NewMenuUnder(LnkTmplt* parent) {
  auto* menu = AsMenu(NewMenu());
  menu->Init();
  if (parent != nullptr) menu->Attach(parent, kAttachLast);
  return menu;
}

// The user data set here is a plain number. The entry owns a memory block only after
// SetMenuItemUserBlock, a difference on which the disposal test below relies.
MenuItem* NewEntry(Menu* menu, const char* caption, int32_t userData = 0) {
  auto* item = AsMenuItem(NewMenuItem());
  item->Init();
  item->SetCaption(caption);
  item->userData = userData;
  item->Attach(menu, kAttachLast);
  return item;
}

std::vector<std::string> Captions(Menu* menu) {
  std::vector<std::string> out;
  // The walk ends where IsNodeLink no longer accepts the pointer, not at a null check. Entries and
  // submenus are both read through Link, so a submenu's caption appears in its place among the
  // entries.
  for (TNode* c = menu->firstChild; IsNodeLink(c); c = c->next) {
    char text[256] = "";
    static_cast<Link*>(c)->GetCaption(text);
    out.emplace_back(text);
  }
  return out;
}

// ---- Plug-in commands and image formats ----

struct FakeCatalog {
  // The commands in each of the two submenus. The first submenu's commands start at 2000 and the
  // second's at 2300, so {2, 1} stands for 2000, 2001 and 2300.
  int32_t counts[2] = {2, 1};
  // Each format's name and whether it can hold an animation. Bmp cannot, so it is missing from the
  // animation entries but present among the plain ones.
  std::vector<std::pair<std::string, bool>> formats = {{"Alpha", true}, {"Bmp", false}, {"Clip", true}};
};
// The catalog's functions capture nothing and read this object, so a test changes their answers by
// assigning to it. Each test that uses it starts from a fresh FakeCatalog, because another may
// have left changed counts behind.
FakeCatalog gCatalog;

// Filled by position, so the order must stay that of the structure: commands of a submenu, number
// of formats, name of a format, attribute of a format. The last two index the list without a check
// and rely on being asked only for 0 up to the number of formats less one.
const VextMenuCatalog kFakeCatalog{
    [](int32_t submenu) { return submenu == 0 || submenu == 1 ? gCatalog.counts[submenu] : 0; },
    [] { return static_cast<int32_t>(gCatalog.formats.size()); },
    [](int32_t plugin, char* buffer) { std::strcpy(buffer, gCatalog.formats[static_cast<size_t>(plugin)].first.c_str()); },
    [](int32_t plugin, const char* attribute) {
      // Just this one attribute is known; a question for a different one is answered with 0, as
      // for a format without animation.
      return std::strcmp(attribute, "Agent_Animation") == 0 && gCatalog.formats[static_cast<size_t>(plugin)].second ? 1 : 0;
    },
};

TEST_F(MenuAndKeyWordsTest, PluginCommandsAreEnabledAsFarAsTheCatalogCounts) {
  EXPECT_EQ(Run("",
                [](Applicat*) {
                  // The commands must exist and be disabled before the word runs, so that an
                  // enabled one can only be the word's doing. 2002 and 2301 each lie one past the
                  // catalog's counts.
                  for (int32_t command : {2000, 2001, 2002, 2300, 2301}) {
                    AppendMenuCommand(kGroupImport, command, "plug-in");
                    DisableCommand(command);
                  }
                  // Without a catalog nothing is enabled.
                  EXPECT_EQ(RunScript("EnableVextMenu();").error, 0);
                  EXPECT_FALSE(IsCommandEnabled(2000));
                  gCatalog = FakeCatalog{};
                  // The catalog in use is a program-wide setting, so the previous one is kept and
                  // put back at the end of the test.
                  const VextMenuCatalog* old = SetVextMenuCatalog(&kFakeCatalog);
                  EXPECT_EQ(RunScript("EnableVextMenu();").error, 0);
                  EXPECT_TRUE(IsCommandEnabled(2000));
                  EXPECT_TRUE(IsCommandEnabled(2001));
                  EXPECT_FALSE(IsCommandEnabled(2002));
                  EXPECT_TRUE(IsCommandEnabled(2300));
                  EXPECT_FALSE(IsCommandEnabled(2301));
                  // Counts beyond the command ranges stay inside them.
                  gCatalog.counts[0] = 2000000000;
                  // A negative count means no commands, so 2301 stays disabled. The huge count of
                  // the first submenu is cut to its range, which still takes in 2002, the command
                  // that a count of 2 had left out.
                  gCatalog.counts[1] = -5;
                  EXPECT_EQ(RunScript("EnableVextMenu();").error, 0);
                  EXPECT_TRUE(IsCommandEnabled(2002));
                  EXPECT_FALSE(IsCommandEnabled(2301));
                  SetVextMenuCatalog(old);
                  return 0;
                }),
            0);
}

TEST_F(MenuAndKeyWordsTest, ImageFormatEntriesComeAndGoFromTheEnd) {
  EXPECT_EQ(Run("",
                [](Applicat*) {
                  gCatalog = FakeCatalog{};
                  const VextMenuCatalog* old = SetVextMenuCatalog(&kFakeCatalog);
                  // The word is given an item and fills the menu that is the item's first child.
                  // That is why the menu is made under an item here, and why passing the menu
                  // itself further down does nothing.
                  auto* item = AsItem(NewItem());
                  item->Init();
                  Menu* menu = NewMenuUnder(item);
                  NewEntry(menu, "Movie");
                  // The popup is built before the word runs. Its texts therefore show whether the
                  // word also changes a menu that already exists, and not only the templates from
                  // which a later one would be built.
                  const HMENU popup = BuildPopupMenu(menu);
                  if (popup == 0) return 1;
                  char prompt[256] = "";
                  // The animation entries use a prompt text with the format's name in place of %s.
                  // The expected captions are made from the same prompt, so the test does not
                  // depend on its wording.
                  GetPromptText(prompt, 101, 3, 0);
                  auto named = [&](const char* name) {
                    std::string text = prompt;
                    if (const size_t at = text.find("%s"); at != std::string::npos) text.replace(at, 2, name);
                    return text;
                  };
                  EXPECT_EQ(RunScript("AppendImageFormatMenu(" + Id(item) + ");").error, 0);
                  // The menu's own entry comes first, then the formats that can hold an animation,
                  // then all formats in the catalog's order: 2 + 3 = 5 added entries.
                  const std::vector<std::string> expected = {"Movie", named("Alpha"), named("Clip"), "Alpha", "Bmp", "Clip"};
                  EXPECT_EQ(Captions(menu), expected);
                  EXPECT_EQ(PopupTexts(popup), expected) << "the open popup shows them at once";
                  EXPECT_EQ(ImageFormatEntryCount(), 5);
                  if (ImageFormatEntryCount() != 5) return 1;
                  // One {plug-in, animation} pair per added entry, in menu order. Alpha appears as
                  // {0, 1} and again as {0, 0}, so the caption alone does not tell what an entry
                  // stands for; the table behind the entries does.
                  const int32_t plugins[5][2] = {{0, 1}, {2, 1}, {0, 0}, {1, 0}, {2, 0}};
                  for (int32_t i = 0; i < 5; ++i) {
                    int32_t plugin = -1, animation = -1;
                    GetImageFormatEntry(i, &plugin, &animation);
                    EXPECT_EQ(plugin, plugins[i][0]) << i;
                    EXPECT_EQ(animation, plugins[i][1]) << i;
                  }
                  // The walk starts at the second child, because Movie was there before and has a
                  // user data of 0.
                  for (TNode* c = menu->firstChild->next; IsNodeLink(c); c = c->next)
                    EXPECT_EQ(AsMenuItem(c)->userData, 5);
                  // An item without a menu as its first child and a foreign id: nothing.
                  EXPECT_EQ(RunScript("AppendImageFormatMenu(" + Id(menu) + "); AppendImageFormatMenu(987654);").error, 0);
                  EXPECT_EQ(ImageFormatEntryCount(), 5);
                  // Only the five added entries go, from the end of the menu. Movie stands before
                  // them and has to survive, in the template as well as in the popup.
                  EXPECT_EQ(RunScript("DisposeImageFormatMenu(" + Id(item) + ");").error, 0);
                  EXPECT_EQ(Captions(menu), std::vector<std::string>{"Movie"});
                  EXPECT_EQ(PopupTexts(popup), std::vector<std::string>{"Movie"});
                  EXPECT_EQ(ImageFormatEntryCount(), 0);
                  // Disposing again takes nothing more.
                  EXPECT_EQ(RunScript("DisposeImageFormatMenu(" + Id(item) + ");").error, 0);
                  EXPECT_EQ(Captions(menu), std::vector<std::string>{"Movie"});
                  // The popup is found through its menu template, so it is destroyed while the
                  // template still exists. Deleting the item's tree then takes the menu below it
                  // too.
                  DestroyPopupMenu(menu);
                  item->DeleteTree();
                  SetVextMenuCatalog(old);
                  return 0;
                }),
            0);
}

TEST_F(MenuAndKeyWordsTest, DisposeMenuItemsStopsAtTheFirstChildThatIsNoItem) {
  EXPECT_EQ(Run("",
                [](Applicat*) {
                  Menu* menu = NewMenuUnder(nullptr);
                  // Two blocks of the same size that differ only in how they are attached: the
                  // first is handed to its entry as the entry's own, the second merely has its
                  // handle stored as a number.
                  const MemHandle block = MemNewHandle(16);
                  const MemHandle other = MemNewHandle(16);
                  SetMenuItemUserBlock(NewEntry(menu, "one"), block);
                  NewEntry(menu, "two", static_cast<int32_t>(other));  // a number, not the entry's block
                  // The submenu stands third, between the entries. Disposal works from the front
                  // and stops here, so \"one\" and \"two\" go while \"three\" stays although it is
                  // an ordinary entry.
                  Menu* sub = NewMenuUnder(menu);
                  sub->SetCaption("sub");
                  NewEntry(sub, "inner");
                  NewEntry(menu, "three");
                  const HMENU popup = BuildPopupMenu(menu);
                  EXPECT_EQ(RunScript("DisposeMenuItems(" + Id(menu) + ");").error, 0);
                  EXPECT_EQ(Captions(menu), (std::vector<std::string>{"sub", "three"}));
                  EXPECT_EQ(PopupTexts(popup), (std::vector<std::string>{"sub", "three"}));
                  EXPECT_FALSE(MemHandleValid(block)) << "the entry's block is freed";
                  EXPECT_TRUE(MemHandleValid(other)) << "a number in the user data is no block of the entry";
                  // No entry owned this block, so the test that made it has to release it.
                  MemHandleRelease(other);
                  // A number that belongs to no object and zero must both pass without a script
                  // error.
                  EXPECT_EQ(RunScript("DisposeMenuItems(987654); DisposeMenuItems(0);").error, 0);
                  DestroyPopupMenu(menu);
                  menu->DeleteTree();
                  return 0;
                }),
            0);
}

// Every font of the system's upright families that 3D text can outline (no outline
// manager here: the TrueType ones), by its full name, one per logical-font record.
struct FontMenuSystemFonts {
  // Filled by a first enumeration; the second then runs once for each of these names and fills the
  // fonts.
  std::vector<std::string> families;
  std::vector<std::pair<std::string, LOGFONT>> fonts;
};
// The enumeration hands the last argument through unchanged, and here it carries the address of
// the collecting structure. Returning 1 asks for the next family. A leading @ marks a face for
// vertical writing, which the menus leave out as well.
int32_t FontMenuCollectFamily(const LOGFONT* font, const TEXTMETRIC*, DWORD, LPARAM data) {
  auto* all = reinterpret_cast<FontMenuSystemFonts*>(data);
  if (font->lfFaceName[0] != 0 && font->lfFaceName[0] != '@') all->families.emplace_back(font->lfFaceName);
  return 1;
}
// Skipped fonts also return 1, since 0 would end the enumeration and lose the fonts after them.
int32_t FontMenuCollectFont(const LOGFONT* font, const TEXTMETRIC*, DWORD type, LPARAM data) {
  auto* all = reinterpret_cast<FontMenuSystemFonts*>(data);
  if ((type & TRUETYPE_FONTTYPE) == 0) return 1;
  // Two records count as the same font only if all their bytes agree. Comparing names would drop a
  // second font that shares its full name with another one.
  for (const auto& f : all->fonts)
    if (std::memcmp(&f.second, font, sizeof(LOGFONT)) == 0) return 1;
  // For this enumeration GDI passes an ENUMLOGFONT whose first member is the LOGFONT, so the
  // pointer can be widened to reach the full name.
  const auto* full = reinterpret_cast<const ENUMLOGFONT*>(font);
  // The length is bounded by the field, in case the name fills it without a closing zero.
  all->fonts.emplace_back(std::string(full->elfFullName, strnlen(full->elfFullName, sizeof full->elfFullName)), *font);
  return 1;
}

TEST_F(MenuAndKeyWordsTest, FontMenusListEachOutlinableFontOnceWithItsRecord) {
  EXPECT_EQ(Run("",
                [](Applicat*) {
                  FontMenuSystemFonts system;
                  HDC dc = GetDC(0);
                  // Without a family name the enumeration gives one font for each family. The
                  // styles within a family come only when the family is asked for by name, hence
                  // the second round below.
                  EnumFontFamilies(dc, nullptr, &FontMenuCollectFamily, reinterpret_cast<LPARAM>(&system));
                  // Sorting comes first because std::unique removes only equal neighbours. A
                  // family left in twice would merely be enumerated twice.
                  std::sort(system.families.begin(), system.families.end());
                  system.families.erase(std::unique(system.families.begin(), system.families.end()),
                                        system.families.end());
                  for (const std::string& family : system.families)
                    EnumFontFamilies(dc, family.c_str(), &FontMenuCollectFont, reinterpret_cast<LPARAM>(&system));
                  ReleaseDC(0, dc);
                  EXPECT_FALSE(system.fonts.empty()) << "DejaVu's fonts are installed";
                  if (system.fonts.empty()) return 0;
                  Menu* menu = NewMenuUnder(nullptr);
                  // A plain entry of a font's name holds no font: the font is still listed.
                  NewEntry(menu, system.fonts.back().first.c_str());
                  // Three calls that must add nothing: an unknown type, the right type with a
                  // trailing space, and a number that belongs to no object. The count of one
                  // afterwards is the plain entry made above.
                  EXPECT_EQ(RunScript("AppendMenuRes(" + Id(menu) + ", \"PICT\"); AppendMenuRes(" + Id(menu) +
                                      ", \"sfnt \"); AppendMenuRes(987654, \"sfnt\");")
                                .error,
                            0);
                  EXPECT_EQ(Captions(menu).size(), 1u) << "only the exact names sfnt and FOND list fonts";
                  EXPECT_EQ(RunScript("AppendMenuRes(" + Id(menu) + ", \"sfnt\");").error, 0);
                  std::vector<std::string> expected;
                  for (const auto& f : system.fonts) expected.push_back(f.first);
                  std::vector<std::string> got = Captions(menu);
                  if (got.empty()) return 1;
                  // The plain entry is still first and is taken out before the comparison. Its
                  // font is expected once more among the listed ones, because an entry without a
                  // record does not count as that font.
                  EXPECT_EQ(got.front(), system.fonts.back().first);
                  got.erase(got.begin());
                  // The menu's order need not be the order of the enumeration, so both lists are
                  // sorted. Repeated names stay in, so the comparison also catches a font listed
                  // too often.
                  std::sort(got.begin(), got.end());
                  std::sort(expected.begin(), expected.end());
                  EXPECT_EQ(got, expected);
                  // Each listed font owns a copy of its record, the system's record of that name.
                  for (TNode* c = menu->firstChild->next; IsNodeLink(c); c = c->next) {
                    const MenuItem* item = AsMenuItem(static_cast<CObject*>(c));
                    // The ownership mark is checked before the user data is taken for a memory
                    // handle; in an entry without it the same field is just a number.
                    if (item == nullptr || item->ownsUserBlock != 1) return 1;
                    const auto block = static_cast<MemHandle>(item->userData);
                    if (MemHandleSize(block) != static_cast<int32_t>(sizeof(LOGFONT))) return 1;
                    char caption[256] = "";
                    static_cast<Link*>(c)->GetCaption(caption);
                    bool matches = false;
                    // Several records can share one full name, so it is enough that one of them
                    // has both the caption and the same bytes. The loop therefore gathers the
                    // result instead of stopping at the first equal name.
                    for (const auto& f : system.fonts)
                      matches = matches || (f.first == caption &&
                                            std::memcmp(&f.second, MemHandleDref(block), sizeof(LOGFONT)) == 0);
                    EXPECT_TRUE(matches) << caption;
                  }
                  const size_t listed = Captions(menu).size();
                  // FOND is the other accepted type name and lists the same fonts. They are
                  // recognised by the records that the entries already hold, so the number of
                  // entries does not change.
                  EXPECT_EQ(RunScript("AppendMenuRes(" + Id(menu) + ", \"FOND\");").error, 0);
                  EXPECT_EQ(Captions(menu).size(), listed) << "a second run adds nothing";
                  // A menu's enumeration callback without a menu stops the enumeration.
                  EXPECT_EQ(AddFontMenuItem(&system.fonts[0].second, nullptr, TRUETYPE_FONTTYPE, 0), 0);
                  // Every listed entry owns its copy of the record, so the entries are disposed of
                  // by the word, which frees such blocks, before the menu itself is deleted.
                  EXPECT_EQ(RunScript("DisposeMenuItems(" + Id(menu) + ");").error, 0);
                  menu->DeleteTree();
                  return 0;
                }),
            0);
}

// The callback alone: vertical faces and (without the outline manager, as here) fonts
// that are not TrueType are left out; two equal records give one item.
TEST_F(MenuAndKeyWordsTest, AFontMenuItemIsMadeOncePerAcceptableRecord) {
  EXPECT_EQ(Run("",
                [](Applicat*) {
                  Menu* menu = NewMenuUnder(nullptr);
                  ENUMLOGFONT plain{};
                  std::strcpy(plain.elfLogFont.lfFaceName, "Sample Face");
                  std::strcpy(plain.elfFullName, "Sample Face Regular");
                  // Differs from the accepted font only in the leading @ of its face name, so
                  // nothing else can be the reason for leaving it out.
                  ENUMLOGFONT vertical = plain;
                  std::strcpy(vertical.elfLogFont.lfFaceName, "@Sample Face");
                  // Made bold and italic so that its record differs from the first one. If it were
                  // equal, it would be left out as a duplicate and the test would say nothing
                  // about the font type.
                  ENUMLOGFONT device = plain;
                  device.elfLogFont.lfWeight = FW_BOLD;
                  device.elfLogFont.lfItalic = 1;
                  const LPARAM to = reinterpret_cast<LPARAM>(menu);
                  EXPECT_EQ(AddFontMenuItem(&plain.elfLogFont, nullptr, TRUETYPE_FONTTYPE, to), 1);
                  // The same record again adds no entry but still returns 1, as the rejected fonts
                  // below do: the callback must never cut the system's enumeration short over a
                  // single font.
                  EXPECT_EQ(AddFontMenuItem(&plain.elfLogFont, nullptr, TRUETYPE_FONTTYPE, to), 1);
                  EXPECT_EQ(AddFontMenuItem(&vertical.elfLogFont, nullptr, TRUETYPE_FONTTYPE, to), 1);
                  EXPECT_EQ(AddFontMenuItem(&device.elfLogFont, nullptr, DEVICE_FONTTYPE, to), 1);
                  EXPECT_EQ(AddFontMenuItem(&device.elfLogFont, nullptr, RASTER_FONTTYPE, to), 1);
                  EXPECT_EQ(Captions(menu), std::vector<std::string>{"Sample Face Regular"});
                  EXPECT_EQ(RunScript("DisposeMenuItems(" + Id(menu) + ");").error, 0);
                  menu->DeleteTree();
                  return 0;
                }),
            0);
}

// ---- The Window menu and view arrangement ----

Menu* WindowMenuTemplate() { return AsMenu(FindTemplateByName("WindowMenu")); }

TEST_F(MenuAndKeyWordsTest, TheWindowMenuListsTheDocumentAndItsViews) {
  EXPECT_EQ(Run("",
                [](Applicat* app) {
                  EDocumnt* document = GetActiveDocument();
                  Menu* menu = WindowMenuTemplate();
                  if (document == nullptr || menu == nullptr) return 1;
                  // A second view is opened so that one is active and another is left to choose
                  // from. The idle run that follows lets the window work settle before the menu is
                  // read.
                  DocOpenView(document, nullptr);
                  int32_t code = 0;
                  app->RunUntilIdle(&code);
                  HMENU popup = BuildPopupMenu(menu);
                  if (popup == 0) return 1;
                  // The menu's own entries, read before any document is listed. All later
                  // expectations build on this list, so the test does not depend on what the
                  // shipped menu contains.
                  const std::vector<std::string> own = PopupTexts(popup);
                  const std::string word = "UpdateWindowMenu(" + Id(FindTemplateByName("WindowMain")) + ");";
                  // Another menu's group last: nothing is entered.
                  RunUpdateMenuWord(AsAppHdr(GetTemplate()), 1);
                  // The word acts only if the group updated last was the Window menu's own. After
                  // group 1 it must leave the popup as it was.
                  EXPECT_EQ(RunScript(word).error, 0);
                  EXPECT_EQ(PopupTexts(popup), own);
                  // Now the menu's own id is the last group, so the same script has to fill the
                  // menu.
                  RunUpdateMenuWord(AsAppHdr(GetTemplate()), static_cast<int16_t>(menu->menuId));
                  char name[260] = "";
                  DocGetName(document, name, sizeof name);
                  std::vector<std::string> views;
                  int32_t n = 1;
                  // The views are numbered from 1 in the document's own order. The ampersand makes
                  // the digit the entry's access key, so the first view's text starts with \"&1
                  // \".
                  for (EDocView* v = FirstDocView(document); v != nullptr; v = NextDocView(document, v), ++n) {
                    char viewName[260] = "";
                    GetDocViewName(v, viewName, sizeof viewName);
                    views.push_back("&" + std::to_string(n) + " " + viewName);
                  }
                  EXPECT_EQ(views.size(), 2u);
                  if (views.size() != 2) return 1;
                  for (int32_t pass = 0; pass < 2; ++pass) {  // filled twice: the old entries go first
                    EXPECT_EQ(RunScript(word).error, 0);
                    std::vector<std::string> expected = own;
                    char title[256] = "";
                    UtlLoadString(118, title, sizeof title);
                    // The word adds five entries: a separator, the submenu of documents, another
                    // separator and the two views. A second pass that left the old ones in place
                    // would show ten.
                    expected.insert(expected.end(), {"-", title, "-", views[0], views[1]});
                    EXPECT_EQ(PopupTexts(popup), expected);
                  }
                  // The position of the documents submenu, one past the first separator. With 4
                  // entries of the menu's own, the separator is at 4, the submenu at 5, the next
                  // separator at 6 and the views at 7 and 8, which are at + 2 and at + 3.
                  const int32_t at = static_cast<int32_t>(own.size()) + 1;
                  HMENU documents = GetSubMenu(popup, at);
                  if (documents == 0) return 1;
                  EXPECT_EQ(PopupTexts(documents), std::vector<std::string>{"&1 " + std::string(name)});
                  EXPECT_NE(GetMenuState(documents, 0, MF_BYPOSITION) & MF_CHECKED, 0u);
                  // Document entries use command numbers from 0x4000 and view entries from 0x4100,
                  // each with the document's or view's number added. The command handler can tell
                  // from the number alone what was chosen.
                  EXPECT_EQ(GetMenuItemID(documents, 0), static_cast<UINT>(0x4000 + GetDocNumber(document)));
                  EDocView* active = DocGetActiveView(document);
                  const int32_t activeAt = active == FirstDocView(document) ? at + 2 : at + 3;
                  EXPECT_NE(GetMenuState(popup, static_cast<UINT>(activeAt), MF_BYPOSITION) & MF_CHECKED, 0u);
                  EXPECT_EQ(GetMenuItemID(popup, activeAt), static_cast<UINT>(0x4100 + GetViewNumber(active)));
                  // Choosing the other view's entry activates it.
                  EDocView* other = active == FirstDocView(document) ? NextDocView(document, active) : FirstDocView(document);
                  // The command is sent as the menu would send it, built from the same base and
                  // view number that were checked in the entry above.
                  GopherCommand(static_cast<int16_t>(0x4100 + GetViewNumber(other)));
                  EXPECT_EQ(DocGetActiveView(document), other);
                  // The entry of a menu item outside a menu, a foreign id: nothing.
                  EXPECT_EQ(RunScript("UpdateWindowMenu(987654); UpdateWindowMenu(" + Id(menu) + ");").error, 0);
                  return 0;
                }),
            0);
}

TEST_F(MenuAndKeyWordsTest, NumberedTextsOfTheWindowMenu) {
  // The numbers 1 to 9 are their own access key. Ten takes the key 0 by marking its second digit,
  // and numbers without a single key, such as 11 and 0, leave the bare text.
  const struct {
    int32_t number;
    const char* text;
  } rows[] = {{1, "&1 a"}, {9, "&9 a"}, {10, "1&0 a"}, {11, "a"}, {0, "a"}};
  for (const auto& row : rows) {
    char text[64] = "";
    FormatNumberedMenuText(row.number, "a", text, sizeof text);
    EXPECT_STREQ(text, row.text) << row.number;
  }
}

// Gives the view's frame in the client coordinates of its parent, the system in which the views
// are arranged. Only the corner is converted, because the shift leaves the size alone. A view at
// (110, 220) to (310, 320) on the screen, in a parent whose client area starts at (100, 200),
// gives (10, 20) to (210, 120).
RECT ViewRect(EDocView* view) {
  RECT r{};
  GetWindowRect(view->window, &r);
  POINT corner{r.left, r.top};
  ScreenToClient(GetParent(view->window), &corner);
  return RECT{corner.x, corner.y, corner.x + (r.right - r.left), corner.y + (r.bottom - r.top)};
}

TEST_F(MenuAndKeyWordsTest, ViewsTileInColumnsAndCascadeFromTheCorner) {
  EXPECT_EQ(Run("",
                [](Applicat* app) {
                  EDocumnt* document = GetActiveDocument();
                  if (document == nullptr) return 1;
                  while (DocViewCount(document) < 3) DocOpenView(document, nullptr);
                  int32_t code = 0;
                  app->RunUntilIdle(&code);
                  RECT area{};
                  GetClientRect(MainFrameWindow(), &area);
                  // The status bar takes its strip from the bottom of the frame's client area, so
                  // the views may use only what is above it, and only while it is shown.
                  const int32_t height = area.bottom - (IsStatusBarShown() ? StatusBarHeight() : 0);
                  // Three views: three columns of one row, each a third of the width.
                  EXPECT_EQ(RunScript("TileDocWindows(0);").error, 0);
                  // Whole pixels only: an area 800 wide gives columns of 266 at 0, 266 and 532,
                  // and the last 2 pixels stay uncovered.
                  const int32_t w = area.right / 3;
                  int32_t column = 0;
                  for (EDocView* v = FirstDocView(document); v != nullptr; v = NextDocView(document, v), ++column) {
                    const RECT r = ViewRect(v);
                    EXPECT_EQ(r.left, column * w) << column;
                    EXPECT_EQ(r.top, 0) << column;
                    EXPECT_EQ(r.right - r.left, w) << column;
                    // One view in the last column with an odd count: (bottom - top) high.
                    EXPECT_EQ(r.bottom - r.top, column < 2 ? height : height - 1) << column;
                  }
                  // Cascade: 80 by 60 per cent, each next view one caption button and
                  // frame further right and down.
                  EXPECT_EQ(RunScript("CascadeDocWindows(0);").error, 0);
                  // The cascade step comes from the system's metrics and not from fixed numbers,
                  // so the test holds for different caption sizes. The third view, with i = 2,
                  // stands at (2 * dx, 2 * dy).
                  const int32_t dx = GetSystemMetrics(SM_CXSIZE) + GetSystemMetrics(SM_CXFRAME);
                  const int32_t dy = GetSystemMetrics(SM_CYSIZE) + GetSystemMetrics(SM_CYFRAME);
                  int32_t i = 0;
                  for (EDocView* v = FirstDocView(document); v != nullptr; v = NextDocView(document, v), ++i) {
                    const RECT r = ViewRect(v);
                    EXPECT_EQ(r.left, i * dx) << i;
                    EXPECT_EQ(r.top, i * dy) << i;
                    // The share is cut to whole pixels, not rounded: a width of 801 gives 640.8
                    // and so 640.
                    EXPECT_EQ(r.right - r.left, static_cast<int32_t>(0.8 * area.right)) << i;
                    EXPECT_EQ(r.bottom - r.top, static_cast<int32_t>(0.6 * height)) << i;
                  }
                  return 0;
                }),
            0);
}

// File > Print Setup: the print dialog in setup mode over the application's record;
// a device context it gives back is not kept.
TEST_F(MenuAndKeyWordsTest, PrintSetupRunsThePrintDialogOverItsRecord) {
  EXPECT_EQ(Run("",
                [](Applicat*) {
                  EDocumnt* document = GetActiveDocument();
                  if (document == nullptr) return 1;
                  const size_t before = WinTestCommonDialogs().size();
                  // The number of device contexts before the dialog. It must be the same
                  // afterwards, which shows that a context returned by the dialog was released.
                  const int32_t contexts = GdiTestDCCount();
                  // The answer is queued first because the command runs the dialog to its end
                  // before it returns.
                  WinTestQueuePrintAnswer(true);
                  DocCommand(document, 11);
                  EXPECT_EQ(GdiTestDCCount(), contexts);
                  if (WinTestCommonDialogs().size() != before + 1) return 1;
                  EXPECT_EQ(WinTestCommonDialogs().back().kind, "print");
                  EXPECT_EQ(WinTestCommonDialogs().back().owner, static_cast<HWND>(GetModalParent()));
                  const uint8_t* record = AppPrintSetupRecord();
                  uint32_t size = 0, flags = 0;
                  // The record is handed out as plain bytes, so its fields are copied out and not
                  // read through a cast pointer: the size from offset 0, the flags from offset 20.
                  std::memcpy(&size, record, 4);
                  std::memcpy(&flags, record + 20, 4);
                  EXPECT_EQ(size, 66u);
                  EXPECT_EQ(flags, static_cast<uint32_t>(PD_PRINTSETUP));
                  // Cancelled: nothing changes.
                  WinTestQueuePrintAnswer(false);
                  DocCommand(document, 11);
                  // A cancelled dialog was still shown, so it counts in the list of dialogs.
                  EXPECT_EQ(WinTestCommonDialogs().size(), before + 2);
                  EXPECT_EQ(GdiTestDCCount(), contexts);
                  return 0;
                }),
            0);
}

// The Edit menu outside UI-edit mode: the object commands follow the selection and
// the edit mask, the model commands the model.
TEST_F(MenuAndKeyWordsTest, TheEditMenuFollowsTheSelection) {
  EXPECT_EQ(Run("",
                [](Applicat* app) {
                  CGModel* model = GetCurrentModel();
                  CGSelect* selection = ModelSelection(model);
                  if (model == nullptr || selection == nullptr) return 1;
                  // All commands from 45 to 55 are disabled before the update, so an enabled one
                  // was enabled by this update and is not left over from the one before.
                  auto refresh = [app] {
                    for (int32_t command = 45; command <= 55; ++command) DisableCommand(command);
                    app->UpdateMenuGroup(kGroupEdit);
                  };
                  selection->DeselectAll();
                  refresh();
                  for (int32_t command : {45, 46, 48, 49, 52}) EXPECT_FALSE(IsCommandEnabled(command)) << command;
                  // Find, Preferences and Model... run words the shipped description
                  // does not have: nothing for them to do.
                  for (int32_t command : {50, 54, 55}) EXPECT_FALSE(IsCommandEnabled(command)) << command;
                  auto* object = dynamic_cast<CGObj*>(CreateByTag(MakeTag("LINE")));
                  if (object == nullptr) return 1;
                  object->Attach(model->GetObjectRoot(), kAttachLast);
                  // Selecting the new object is what turns on the commands that were off after
                  // DeselectAll. The menu does not change by itself; the next refresh works it
                  // out.
                  selection->AddObj(object, 0);
                  refresh();
                  for (int32_t command : {45, 46, 48, 49, 52, 53}) EXPECT_TRUE(IsCommandEnabled(command)) << command;
                  RunScript("SetMenuEnable(EDIT_MENU, EDIT_MENU_CLEAR, 0); SetMenuEnable(EDIT_MENU, EDIT_MENU_SEL_ALL, 0);");
                  refresh();
                  // The two mask entries switch off 48 and 53 although the object is still
                  // selected. 45 stays on, so the mask works on single commands and not on the
                  // whole menu.
                  EXPECT_FALSE(IsCommandEnabled(48));
                  EXPECT_FALSE(IsCommandEnabled(53));
                  EXPECT_TRUE(IsCommandEnabled(45));
                  // The mask outlasts the script that set it, so both entries are switched on
                  // again before the test ends.
                  RunScript("SetMenuEnable(EDIT_MENU, EDIT_MENU_CLEAR, 1); SetMenuEnable(EDIT_MENU, EDIT_MENU_SEL_ALL, 1);");
                  selection->DeselectAll();
                  return 0;
                }),
            0);
}

// ---- Keys of the score's rows ----

struct FakeScore {
  // What the fake score answers and what it was asked to do. A null score means that there is
  // none, which is how a fresh object starts.
  CObject* score = nullptr;
  ScoreRowTarget row;
  bool hasRow = true;
  // The times of the markers that the insert word asked for, in the order of the calls and with
  // repeats kept.
  std::vector<double> added;
  int32_t initialised = 0;
};
FakeScore gScore;

// Filled by position like the menu catalog. A score exists only for the main window's template, so
// the words must ask with the template they were given. Both functions that deliver a row give the
// same one.
const ScoreAccess kFakeScore{
    [](WndTmplt* t) -> CObject* { return t == AsWndTmplt(FindTemplateByName("MainWindow")) ? gScore.score : nullptr; },
    [](CObject*) { ++gScore.initialised; },
    [](CObject*, ScoreRowTarget* row) {
      *row = gScore.row;
      // The row is filled in whatever the answer is, so the caller has to go by the returned
      // value.
      return gScore.hasRow;
    },
    [](CObject*, ScoreRowTarget* row) {
      *row = gScore.row;
      return gScore.hasRow;
    },
    [](CObject*, double time) { gScore.added.push_back(time); },
};

// Gives null both when the object has no behaviour and when the behaviour has no such track, so
// the test can use it before the first key exists. The numbers are those of the row set up in the
// test, so it finds the very track that the word is to key.
Track* PositionTrack(CObject* object) {
  auto* behaviour = dynamic_cast<Behaviour*>(static_cast<DDNode*>(object)->GetBehavior());
  return behaviour != nullptr ? behaviour->FindTrack(15, 2569, -1, nullptr) : nullptr;
}

TEST_F(MenuAndKeyWordsTest, KeysAreInsertedAndVisitedOnTheScoresRow) {
  EXPECT_EQ(Run("",
                [](Applicat*) {
                  CGModel* model = GetCurrentModel();
                  auto* object = dynamic_cast<CGObj*>(CreateByTag(MakeTag("LINE")));
                  if (model == nullptr || object == nullptr) return 1;
                  object->Attach(model->GetObjectRoot(), kAttachLast);
                  // Tracks are made for the attributes the data dictionary lists.
                  DDEntry* dictionary = nullptr;
                  // A dictionary is made only if the program has none. The pointer stays null
                  // otherwise, and the end of the test uses that to decide whether there is
                  // anything to take down.
                  if (GetAppDataDict() == nullptr) {
                    dictionary = dynamic_cast<DDEntry*>(CreateByTag(kTagDDEntry));
                    auto* entry = dynamic_cast<DDEntry*>(CreateByTag(kTagDDEntry));
                    entry->kind = kDictVector;
                    entry->key[0] = 15;
                    entry->key[1] = 2569;
                    InsertDictEntry(dictionary, entry);
                    SetAppDataDict(dictionary);
                  }
                  // The last row holds the position (3, 4, 5) and the rest is the identity. The
                  // first key is expected to hold these values.
                  double m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 4, 5, 1};
                  object->SetLocalMatrix(m);
                  const std::string win = Id(FindTemplateByName("MainWindow"));
                  // No score: every word does nothing.
                  SetDocCurrentTime(1.0);
                  EXPECT_EQ(RunScript("InsertKeyFrame(" + win + "); NextKeyFrame(" + win + "); Print(IsAnyTrackSelected(" +
                                      win + "));")
                                .printed,
                            "0\r\n");
                  // Without a score the insert word must not even create an empty track.
                  EXPECT_EQ(PositionTrack(object), nullptr);
                  gScore = FakeScore{};
                  // The fake needs only some object that is not null, so the model serves as the
                  // score.
                  gScore.score = model;
                  gScore.row = ScoreRowTarget{object, 15, 2569, -1};
                  const ScoreAccess* old = SetScoreAccess(&kFakeScore);
                  // The second call names no object and so does not reach the score: the count is
                  // 1, not 2.
                  EXPECT_EQ(RunScript("InitializeScore(" + win + "); InitializeScore(987654);").error, 0);
                  EXPECT_EQ(gScore.initialised, 1);
                  // Keys at 1, 2 and 1.5; 1.0005 is on the key at 1. Just under 0.001 from the key
                  // at 2 is off its marker (the marker's slack), and the track keys it at 2 itself
                  // (a full 0.001 away, as 2.001 is, the track keys a time of its own).
                  for (double t : {1.0, 2.0, 1.0005, 1.5, 2.0009999995}) {
                    SetDocCurrentTime(t);
                    EXPECT_EQ(RunScript("InsertKeyFrame(" + win + ");").error, 0);
                  }
                  // Four markers come from five inserts. 1.0005 finds the marker at 1 and adds
                  // none, while 2.0009999995 lies outside the markers' slack and adds one, at the
                  // key's time of 2 and not at the time that was set.
                  EXPECT_EQ(gScore.added, (std::vector<double>{1.0, 2.0, 1.5, 2.0}));
                  Track* track = PositionTrack(object);
                  if (track == nullptr) return 1;
                  // The markers number four but the keys three, at 1, 1.5 and 2, because the last
                  // insert keyed the existing key at 2 once more.
                  EXPECT_EQ(track->GetKeyCount(), 3);
                  if (track->GetKeyCount() != 3) return 1;
                  double value[3] = {};
                  track->ReadKeyValue(0, value);
                  EXPECT_DOUBLE_EQ(value[0], 3.0);
                  EXPECT_DOUBLE_EQ(value[2], 5.0);
                  // Walking the markers: the start marker at 0, then the keys.
                  const struct {
                    const char* word;
                    double from, to;
                  } steps[] = {{"NextKeyFrame", 0.5, 1.0},       {"NextKeyFrame", 1.0, 1.5},      {"NextKeyFrame", 2.0, 2.0},
                               {"PreviousKeyFrame", 2.0, 1.5}, {"PreviousKeyFrame", 1.0, 0.0}, {"PreviousKeyFrame", 0.0, 0.0}};
                  for (const auto& step : steps) {
                    SetDocCurrentTime(step.from);
                    EXPECT_EQ(RunScript(std::string(step.word) + "(" + win + ");").error, 0);
                    EXPECT_DOUBLE_EQ(GetDocCurrentTime(), step.to) << step.word << " from " << step.from;
                  }
                  // A key selection of the row's track.
                  EXPECT_EQ(RunScript("Print(IsAnyTrackSelected(" + win + "));").printed, "0\r\n");
                  // The word looks at the keys selected in the row's track, so before this
                  // selection it printed 0 although the track already had keys.
                  track->SetSelStartKey(1);
                  track->SetSelEndKey(2);
                  EXPECT_EQ(RunScript("Print(IsAnyTrackSelected(" + win + "));").printed, "1\r\n");
                  // A row whose object is gone: nothing.
                  gScore.row.object = reinterpret_cast<CObject*>(&gScore);
                  SetDocCurrentTime(3.0);
                  EXPECT_EQ(RunScript("InsertKeyFrame(" + win + "); NextKeyFrame(" + win + ");").error, 0);
                  EXPECT_EQ(gScore.added.size(), 4u);
                  SetScoreAccess(old);
                  SetDocCurrentTime(0.0);
                  if (dictionary != nullptr) {
                    // The dictionary is taken out of the program first, so that the program does
                    // not hold a pointer to it once it is deleted. The entry inserted into it goes
                    // with its tree.
                    SetAppDataDict(nullptr);
                    dictionary->DeleteTree();
                  }
                  return 0;
                }),
            0);
}

TEST_F(MenuAndKeyWordsTest, TheScoreActivationValueIsKeptUntilANewSelection) {
  EXPECT_EQ(Run("",
                [](Applicat*) {
                  EXPECT_EQ(RunScript("ScoreIsActivated(5);").error, 0);
                  EXPECT_EQ(GetScoreActivation(), 5);
                  CGSelect* selection = NewModelSelection();
                  if (selection == nullptr) return 1;
                  // Making a selection is enough to reset the value; nothing was selected through
                  // it yet.
                  EXPECT_EQ(GetScoreActivation(), 0);
                  selection->Delete();
                  return 0;
                }),
            0);
}

// ---- Window templates bound to variables ----

TEST_F(MenuAndKeyWordsTest, WindowTemplatesHookUpToLongVariables) {
  EXPECT_EQ(Run("",
                [](Applicat*) {
                  auto* window = AsWndTmplt(FindTemplateByName("MainWindow"));
                  if (window == nullptr) return 1;
                  const std::string win = Id(window);
                  EXPECT_EQ(RunScript("HookUpAny(" + win + ", \"ModalComplete\", \"NULL\");").error, 0);
                  // The type name NULL binds nothing, and -1 is the mark of a window without a
                  // binding.
                  EXPECT_EQ(window->subscription, -1);
                  EXPECT_EQ(RunScript("HookUp(" + win + ", 0, \"ModalComplete\");").error, 0);
                  const int32_t kept = window->subscription;
                  // Zero and above are valid bindings. The test stops on a negative one because
                  // the number is used to look up the note's type next.
                  if (kept < 0) return 1;
                  Notify* notify = CurrentNotify();
                  EXPECT_EQ(GetNoteType(notify, static_cast<int16_t>(kept)), MakeTag("LONG"));
                  EXPECT_EQ(RunScript("HookUp(" + win + ", 0, \"ModalComplete\");").error, 0);
                  // Hooking up again must not pile up bindings: the window holds one number, and a
                  // binding that it lost sight of could no longer be undone through the window.
                  EXPECT_EQ(window->subscription, kept) << "one kept binding";
                  // This word makes a further binding and returns its number without storing it in
                  // the window. The number is printed because the script's output is the test's
                  // only way to get hold of it.
                  const ScriptBodyOutcome extra = RunScript("Print(HookUpAnyAdditional(" + win + ", \"ModalComplete\", \"LONG\"));");
                  EXPECT_NE(extra.printed, std::to_string(kept) + "\r\n");
                  EXPECT_NE(extra.printed, "-1\r\n");
                  EXPECT_EQ(window->subscription, kept);
                  // The window does not know the extra binding, so UnHook below would not be told
                  // of it and the test releases it by its number. std::stoi stops at the line end
                  // that Print added.
                  UnhookNote(notify, static_cast<int16_t>(std::stoi(extra.printed)));
                  EXPECT_EQ(RunScript("UnHook(" + win + ");").error, 0);
                  EXPECT_EQ(window->subscription, -1);
                  return 0;
                }),
            0);
}

// ---- Job names, urgent help, credits ----

TEST_F(MenuAndKeyWordsTest, JobNamesNeedANameAndTheRenderFolder) {
  EXPECT_EQ(Run("",
                [this](Applicat*) {
                  // The function gives access to the variable itself, so it can be assigned. It
                  // starts at 0, and a 1 later on can only come from the accepted name.
                  ModalCompleteValue() = 0;
                  const struct {
                    const char* name;
                    const char* script;
                    // The third name is usable and fails only for want of a folder, so it posts
                    // nothing here; a refusal alone does not mean that this error was raised.
                    int32_t posted;  // the unusable-name error 17 {2, 4}
                  } refused[] = {{"empty", "Print(JobNameIsOk(\"\"));", 2},
                                 {"only unsafe characters", "Print(JobNameIsOk(\" .:*?\"));", 2},
                                 {"no render folder", "Print(JobNameIsOk(\"clip.avi\"));", 0}};
                  for (const auto& row : refused) {
                    // Cleared before the script, so that the error found belongs to this row, and
                    // again after the check, so that nothing is left pending for the program to
                    // report.
                    ResetErrorHandler(17);
                    const ScriptBodyOutcome out = RunScript(row.script);
                    EXPECT_EQ(out.printed, "0\r\n") << row.name;
                    ErrRecord record{};
                    EXPECT_EQ(ErrGet(17, &record), row.posted) << row.name;
                    ResetErrorHandler(17);
                  }
                  // After three refusals neither the job name nor the completion value may have
                  // changed.
                  EXPECT_STREQ(GetNetJobName(), "");
                  EXPECT_EQ(ModalCompleteValue(), 0);
                  const std::string folder = (root / "render").string();
                  std::filesystem::create_directories(folder);
                  char text[264] = "";
                  // The buffer starts out as zeros and its last byte is never written, so the text
                  // stays terminated even if the path is cut.
                  std::strncpy(text, folder.c_str(), sizeof text - 1);
                  SetVarValue(GetPrefs(), "NetPath", kVarTEXT, text);
                  EXPECT_EQ(RunScript("Print(JobNameIsOk(\"clip.avi\"));").printed, "1\r\n");
                  // The name is kept as typed, with its dot. Leaving out characters serves only to
                  // find out whether something usable remains, as the refused row of unsafe
                  // characters shows.
                  EXPECT_STREQ(GetNetJobName(), "clip.avi");
                  EXPECT_EQ(ModalCompleteValue(), 1);
                  // A number where the name is expected is a script error, unlike a refused name,
                  // which is an ordinary answer of 0.
                  EXPECT_EQ(RunScript("JobNameIsOk(40000000);").error, kScrErrTypeMismatch);
                  ModalCompleteValue() = 0;
                  return 0;
                }),
            0);
}

TEST(JobNameCharactersTest, UnsafeCharactersAreLeftOut) {
  // Spaces, the colon and the dot go, and nothing takes their place, so the extension runs into
  // the name.
  EXPECT_EQ(StripNameChars("My scene: take 2.avi"), "Myscenetake2avi");
  EXPECT_EQ(StripNameChars("a\"*+,./:;<=>?[\\]|b"), "ab");
  // A null name gives an empty string, the same result as a name made up only of unsafe
  // characters.
  EXPECT_EQ(StripNameChars(nullptr), "");
}

TEST_F(MenuAndKeyWordsTest, UrgentHelpStandsUntilCleared) {
  EXPECT_EQ(Run("",
                [](Applicat*) {
                  char text[256] = "";
                  EXPECT_EQ(RunScript("SetUrgentHelp(\"Pick a curve\");").error, 0);
                  GetUrgentHelpText(text);
                  EXPECT_STREQ(text, "Pick a curve");
                  // The status bar is read after a flush, so a text that is still waiting to be
                  // shown is already in place.
                  FlushStatusText();
                  char status[256] = "";
                  GetStatusText(status, sizeof status);
                  EXPECT_STREQ(status, "Pick a curve");
                  // The empty text is the way to clear the help; there is no separate word for it.
                  EXPECT_EQ(RunScript("SetUrgentHelp(\"\");").error, 0);
                  GetUrgentHelpText(text);
                  EXPECT_STREQ(text, "");
                  EXPECT_EQ(RunScript("SetUrgentHelp(40000000);").error, kScrErrTypeMismatch);
                  return 0;
                }),
            0);
}

// The about box runs the credits while it is open: the top shows first, one row more
// each step 100 steps later, and after the last row a pause before the top again.
TEST_F(MenuAndKeyWordsTest, CreditsShowTheTopThenScrollAndStartAgain) {
  EXPECT_EQ(Run("",
                [](Applicat* app) {
                  auto* about = AsWndTmplt(FindTemplateByName("AboutBox"));
                  if (about == nullptr) return 1;
                  EXPECT_EQ(RunScript("ScrollCredits(1);").error, 0);
                  // While the about box is closed there is no window to draw in, so the word
                  // starts nothing.
                  EXPECT_EQ(RunningCredits(), nullptr);
                  about->OpenAll();
                  int32_t code = 0;
                  // Opening the box is not enough; the credits chore is looked for only after the
                  // program has handled what the opening set off.
                  app->RunUntilIdle(&code);
                  EWindow* element = WintFirstInstance(about);
                  CredChor* chore = RunningCredits();
                  if (element == nullptr || chore == nullptr) return 1;
                  EXPECT_EQ(chore->window, element->window);
                  EXPECT_EQ(RunScript("ScrollCredits(0);").error, 0);
                  EXPECT_EQ(RunningCredits(), chore) << "one credits chore at most";
                  // Fourteen one-line strings: the last row ends fourteen lines down.
                  HDC probe = CreateCompatibleDC(0);
                  // The line height is measured with the same stock font in a context of the
                  // test's own, so the limit can be checked without a fixed pixel height.
                  SelectObject(probe, GetStockObject(DEFAULT_GUI_FONT));
                  TEXTMETRIC metrics{};
                  GetTextMetrics(probe, &metrics);
                  DeleteDC(probe);
                  EXPECT_EQ(chore->limit, 14 * (metrics.tmHeight + metrics.tmExternalLeading) - kCreditsBand);
                  // Steps come at most every 33 ms and always ask for 7.
                  chore->tick = 150;
                  // The state is set by hand to the end of the pause, with the clock of the last
                  // step at now, so that the counts below do not depend on how many steps ran
                  // while the box opened.
                  chore->offset = 0;
                  chore->lastStep = GetTickCount();
                  int32_t wait = 1000;
                  // One millisecond short of a step: the chore asks to be called again in 7 but
                  // leaves its tick alone.
                  WinTestAdvanceClock(32);
                  chore->DoChore(&wait);
                  EXPECT_EQ(wait, 7);
                  EXPECT_EQ(chore->tick, 150);
                  // Exactly the shortest time between steps, so each call moves the chore on by
                  // one tick.
                  auto step = [&] {
                    WinTestAdvanceClock(33);
                    chore->DoChore(&wait);
                  };
                  step();
                  EXPECT_EQ(chore->tick, 151);
                  EXPECT_EQ(chore->offset, 0);
                  // The step above brought the tick to 151, and 99 more bring it to 250. The
                  // offset moves for the first time with the step after that.
                  for (int32_t i = 0; i < 99; ++i) step();
                  EXPECT_EQ(chore->offset, 0) << "the top stands for 100 steps";
                  step();
                  EXPECT_EQ(chore->offset, 1);
                  step();
                  EXPECT_EQ(chore->offset, 2);
                  // The last row: back to the start, the top again 150 steps later.
                  chore->offset = static_cast<int16_t>(chore->limit - 1);
                  // From one row before the limit this step reaches it, so the offset starts again
                  // at 0 and the tick at 1.
                  step();
                  EXPECT_EQ(chore->offset, 0);
                  EXPECT_EQ(chore->tick, 1);
                  // The tick goes from 1 to 150 in 149 steps, back to the value from which the
                  // test started, and one more step begins the next round.
                  for (int32_t i = 0; i < 149; ++i) step();
                  EXPECT_EQ(chore->tick, 150);
                  step();
                  EXPECT_EQ(chore->tick, 151);
                  // The window shows the credits' top band: the picture's first rows.
                  HDC screen = GetDC(element->window);
                  int32_t differing = 0, ink = 0;
                  for (int32_t y = 0; y < kCreditsBand; ++y)
                    for (int32_t x = 0; x < kCreditsWidth; ++x) {
                      // The upper byte is masked off on both sides, so only the three colour parts
                      // are compared. Black pixels are counted as ink because an empty picture on
                      // an empty window would also agree everywhere.
                      const COLORREF picture = GetPixel(chore->dc, x, y) & 0xFFFFFF;
                      if (picture == 0) ++ink;
                      if (picture != (GetPixel(screen, kCreditsX + x, kCreditsY + y) & 0xFFFFFF)) ++differing;
                    }
                  ReleaseDC(element->window, screen);
                  EXPECT_GT(ink, 0) << "the first lines are written";
                  EXPECT_EQ(differing, 0) << "pixels that differ from the picture";
                  // Closing the box stops them.
                  EXPECT_TRUE(CloseWindowPanels(about));
                  // The chore is looked for only after the messages and idle work that follow the
                  // closing have run.
                  app->RunUntilIdle(&code);
                  EXPECT_EQ(RunningCredits(), nullptr);
                  return 0;
                }),
            0);
}

}  // namespace
