// The interface words keep their native indices: code spaces saved in documents
// call natives by index, so every word sits at its place in the interface tables
// with its signature, and every interface constant has its value.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "script/Intrprt.h"
#include "script/Registration.h"
#include "script/ScriptLanguage.h"
#include "tests/app/ScriptBodyRun.h"
#include "tests/app/UITestSupport.h"

namespace {

using UIWordIndexTest = uitest::UIFixture;

// One expected table entry. The first test looks the word up by name, then checks its native
// index, its argument count and bits, and its result type against the other three fields.
struct WordRow {
  // Zero-based, and added to kLangWordCount for the comparison, so SetItemValue with 3 is expected
  // to call native kLangWordCount + 3.
  int32_t index;  // after the language's own natives
  const char* name;
  // Goes through ParseArgSignature before the comparison, so what is checked is the parsed count
  // and bits, not the spelling of this text.
  const char* arguments;
  // Besides being compared itself, it selects the rule for the argument count: kTypeNone marks a
  // word that returns nothing, and any other type marks a function.
  int32_t result;
};

// Short names keep a table row on one line. N is also the value the signature test checks to tell
// a procedure from a function.
constexpr int32_t N = kTypeNone;
constexpr int32_t L = kTypeLong;
constexpr int32_t R = kTypeReal;

// Rows run from 0 to 196 without a gap. Since saved code holds the index and not the name, a word
// put in the middle or taken out would make old code call its neighbour. A new word therefore
// takes the next number at the end, and the size checked in the test below grows with it.
const WordRow kWordRows[] = {
    {0, "GetApplication", "", L},
    {1, "ThisItem", "", L},
    {2, "GetCurrentItem", "", L},
    {3, "SetItemValue", "i,i", N},
    {4, "GetItemValue", "i", L},
    {5, "GetItemBounds", "i,pi", N},
    {6, "SetItemTitle", "i,pc", N},
    {7, "SetItemText", "i, pc", N},
    {8, "GetItemText", "i, pc", N},
    {9, "SetItemPrompt", "i,i", N},
    {10, "DrawItem", "i", N},
    {11, "SetItemData", "i,i", N},
    {12, "GetItemData", "i", L},
    {13, "EnableControl", "i", N},
    {14, "DisableControl", "i", N},
    {15, "SetControlVisibility", "i, i", N},
    {16, "GetFontId", "pc", L},
    {17, "SetPanelData", "i,i", N},
    {18, "GetPanelData", "i", L},
    {19, "DoDialogReturn", "i", N},
    {20, "SetListLink", "i,i", N},
    {21, "SetTopListType", "i,pc", N},
    {22, "SetListOmitLabels", "i, i", N},
    {23, "SetListItem", "i,i", N},
    {24, "SetListItemName", "i,pc", N},
    {25, "SetListItemDimming", "i, i, i", N},
    {26, "SetAllListItemsDimming", "i, i, i", N},
    {27, "SetMatrixCube", "i,i", N},
    {28, "SetReal", "i,r", N},
    {29, "GetReal", "i", R},
    {30, "GetRealPair", "i, pr, pr", N},
    {31, "SetRealPair", "i, r, r", N},
    {32, "GetSliderMin", "i", R},
    {33, "SetSliderMin", "i, r", N},
    {34, "GetSliderMax", "i", R},
    {35, "SetSliderMax", "i, r", N},
    {36, "GetRealItemMin", "i", R},
    {37, "SetRealItemMin", "i, r", N},
    {38, "GetRealItemMax", "i", R},
    {39, "SetRealItemMax", "i, r", N},
    {40, "GetLongItemMin", "i", L},
    {41, "SetLongItemMin", "i, i", N},
    {42, "GetLongItemMax", "i", L},
    {43, "SetLongItemMax", "i, i", N},
    {44, "GetTextItemWidth", "i", L},
    {45, "SetTextItemWidth", "i,i", N},
    {46, "SetRomanOnly", "i,i", N},
    {47, "SetScrollBounds", "i, pi", N},
    {48, "SetEditColor", "i, pr", N},
    {49, "GetEditColor", "i, pr", N},
    {50, "SetTexturePreviewName", "i, pc, i", N},
    {51, "SetBrowserFilter", "i,i", N},
    {52, "UpdateObjPropsDimming", "i", N},
    {53, "HookUp", "i,i,pc", N},
    {54, "HookUpAdditional", "i,i,pc", N},
    {55, "HookUpAny", "i, pc, pc", N},
    {56, "HookUpAnyAdditional", "i, pc, pc", L},
    {57, "UnHook", "i", N},
    {58, "UnHookIndex", "i, i", N},
    {59, "GetCurrentTool", "i", L},
    {60, "SetCurrentTool", "i", N},
    {61, "SetRevertTool", "i", N},
    {62, "RevertTool", "", N},
    {63, "SetToolState", "i", N},
    {64, "SetOtherTool", "pi", N},
    {65, "ClearOtherTool", "pi", N},
    {66, "ClearGlobalToolAcceptance", "pi", N},
    {67, "ToolAcceptsEnter", "i", N},
    {68, "DrawToolBar", "", N},
    {69, "ClearToolEntries", "", N},
    {70, "GetLastChanged", "", L},
    {71, "NewToolEntry", "i,i", L},
    {72, "GetToolEntryType", "i", L},
    {73, "GetToolEntryText", "i,pc", N},
    {74, "SetToolEntryPrompt", "i,i", N},
    {75, "GetToolEntryValue", "i", R},
    {76, "SetToolEntryValue", "i,r", N},
    {77, "SelectToolEntry", "i", N},
    {78, "GetHotKey", "", L},
    {79, "RealToToolEntryText", "pr, i", N},
    {80, "GetMouse", "pi", N},
    {81, "GetLastMouse", "pi", N},
    {82, "GetButton", "", L},
    {83, "GetShiftKey", "", L},
    {84, "GetControlKey", "", L},
    {85, "GetOptionKey", "", L},
    {86, "GetCmdKey", "", L},
    {87, "TickCount", "", L},
    {88, "SetCursorId", "i", N},
    {89, "SetArrowCursor", "", N},
    {90, "SetNullCursor", "", N},
    {91, "GetDC", "", N},
    {92, "ReleaseDC", "", N},
    {93, "UIPenMode", "i", N},
    {94, "UIPenPat", "i", N},
    {95, "UIMoveTo", "pi", N},
    {96, "UILineTo", "pi", N},
    {97, "UIFrameRect", "pi", N},
    {98, "DrawImage", "i,pi,i", N},
    {99, "UIDrawPicture", "i,pi,i", N},
    {100, "LoadPicture", "pc", L},
    {101, "DeletePicture", "i", N},
    {102, "SetRulerScale", "i,i,r,r", N},
    {103, "GetRulerScale", "pi,pi,pr,pr", N},
    {104, "SetRulerGrid", "i", N},
    {105, "GetRulerGrid", "", L},
    {106, "DrawRulerScale", "pi", N},
    {107, "DrawUserScale", "pi", N},
    {108, "RealToRuler", "pr, pc", N},
    {109, "EnableMenu", "i", N},
    {110, "EnableVextMenu", "", N},
    {111, "EnableResMenu", "i,i, i", N},
    {112, "SetMenuEnable", "i,i,i", N},
    {113, "CheckMenuItem", "i, i", N},
    {114, "UpdateWindowMenu", "i", N},
    {115, "AppendMenuRes", "i, pc", N},
    {116, "AppendImageFormatMenu", "i", N},
    {117, "DisposeImageFormatMenu", "i", N},
    {118, "DisposeMenuItems", "i", N},
    {119, "GetLastMenuItem", "", L},
    {120, "GetLastItemAttrib", "", L},
    {121, "GetLastMenuName", "pc", N},
    {122, "DoCommand", "i", N},
    {123, "Exit", "", N},
    {124, "Select", "i", N},
    {125, "PerformEditor", "i", N},
    {126, "PerformEditorWConst", "i, i, i", N},
    {127, "CloseEditor", "i", N},
    {128, "ToggleEditor", "i", N},
    {129, "GetWindowBounds", "i, pi", N},
    {130, "SetWindowBounds", "i, pi", N},
    {131, "SetTemplateBounds", "i, pi", N},
    {132, "GetScreenBounds", "pi", N},
    {133, "InitializeScore", "i", N},
    {134, "CreateDocView", "pi", N},
    {135, "CurDocViews", "", L},
    {136, "OpenFourWindows", "", L},
    {137, "MakeDocViewActive", "i", N},
    {138, "TileDocWindows", "i", N},
    {139, "CascadeDocWindows", "i", N},
    {140, "SetDirty", "", N},
    {141, "SetDefaultFileType", "pc", N},
    {142, "ToggleToolspace", "", N},
    {143, "IsToolspaceVisible", "", L},
    {144, "ToggleStatusBar", "", N},
    {145, "IsStatusBarVisible", "", L},
    {146, "InsertKeyFrame", "i", N},
    {147, "DeleteKeyFrame", "i", N},
    {148, "NextKeyFrame", "i", N},
    {149, "PreviousKeyFrame", "i", N},
    {150, "IsAnyTrackSelected", "i", L},
    {151, "ScoreIsActivated", "i", N},
    {152, "SetPlayButtonState", "i", N},
    {153, "GetPlayButtonState", "", L},
    {154, "SetAutoKeyFraming", "i", N},
    {155, "UpdateTimeControls", "", N},
    {156, "SetLinkNotifyEnabling", "i, i", N},
    {157, "SendPropSheetMessage", "i, i, i", N},
    {158, "SendLinkMessage", "i, i, i", N},
    {159, "FilterMajorNotes", "i", L},
    {160, "FilterMatrixNotes", "i", L},
    {161, "GetLinkID", "", L},
    {162, "GetLinkData", "", L},
    {163, "GetGeoLinkID", "", L},
    {164, "GetGeoLinkData", "", L},
    {165, "GetMatrPropID", "", L},
    {166, "GetAnimVEXTID", "", L},
    {167, "GetMVarInt", "i, pc", L},
    {168, "SetMVarInt", "i, i, pc", N},
    {169, "GetMVarReal", "i, pc", R},
    {170, "SetMVarReal", "i, r, pc", N},
    {171, "GetMVarText", "i, pc, pc", N},
    {172, "SetMVarText", "i, pc, pc", N},
    {173, "GetMVarRect", "i, pc, pi", N},
    {174, "SetMVarRect", "i, pc, pi", N},
    {175, "GetPrefs", "", L},
    {176, "WritePrefs", "", N},
    {177, "PrefsChanged", "", N},
    {178, "IntToString", "i, pc", N},
    {179, "ConcatString", "pc, pc", N},
    {180, "CompString", "pc, pc", L},
    {181, "GetChar", "pc", L},
    {182, "GetPromptMessage", "pc,i,i", N},
    {183, "GetAppVersion", "pc", N},
    {184, "GetUserId", "pc", N},
    {185, "SetUserId", "pc", N},
    {186, "SetUrgentHelp", "pc", N},
    {187, "GetFreeMem", "", L},
    {188, "GetTotalMem", "", L},
    {189, "ScrollCredits", "i", N},
    {190, "TimerOn", "i, i", N},
    {191, "TimerOff", "i", N},
    {192, "CreateUrgentChore", "i", N},
    {193, "GetModalComplete", "", L},
    {194, "SetModalComplete", "i", N},
    {195, "NotifyModalDone", "", N},
    {196, "JobNameIsOk", "pc", L},
};

// Goes from the name to the word, then over its header to the first code cell. The ASSERT checks
// guard what later lines depend on. The EXPECT checks let the loop go on, so one run reports every
// row that differs.
TEST_F(UIWordIndexTest, EveryWordHoldsItsNativeIndexAndSignature) {
  // A literal count, so a row dropped from or added to the table is noticed even when the
  // remaining rows all match.
  ASSERT_EQ(std::size(kWordRows), 197u);
  for (const WordRow& row : kWordRows) {
    // The result is a position in the interpreter's code and not a pointer. Zero means the name
    // was not found, which is why the test stops before using it as a base.
    const uint32_t word = IntrprtFindWord(row.name);
    ASSERT_NE(word, 0u) << row.name;
    // The header's length is asked for word by word, so the code's start has to be computed from
    // this word and cannot be taken as a fixed offset.
    const uint32_t* code = IntrprtCodePtr(word + static_cast<uint32_t>(IntrprtWordHeaderLength(word)));
    ASSERT_NE(code, nullptr) << row.name;
    // The first cell after the header holds the native's number. DoCommand, row 122, must have
    // kLangWordCount + 122 here. A change in the number of language natives moves both sides
    // together.
    EXPECT_EQ(code[0], static_cast<uint32_t>(kLangWordCount + row.index)) << row.name;
    uint32_t bits = 0;
    // Returns the number of arguments and fills bits by reference. With a count of 2, a row whose
    // result is L or R expects 1 in the header, while an N row expects 2. A function without
    // arguments expects -1, so the comparison has to stay signed.
    const int32_t count = ParseArgSignature(row.arguments, bits);
    // A function's header keeps its count less one, as the language stores it.
    EXPECT_EQ(IntrprtWordArgCount(word), row.result == N ? count : count - 1) << row.name;
    EXPECT_EQ(IntrprtWordSignature(word), bits) << row.name;
    EXPECT_EQ(IntrprtWordResult(word), row.result) << row.name;
  }
}

// Checks the constants through the interpreter and not in its tables: each name is compiled and
// run inside a small script, and the printed text is compared with the expected number.
TEST_F(UIWordIndexTest, ConstantsHaveTheirValues) {
  // The names go into the script text as they stand, so they must be spelled as a script would
  // spell them. Two names may share a value, as EDIT_MENU and EDIT_MENU_UNDO do with 1, because
  // the lookup is by name.
  const struct {
    const char* name;
    int32_t value;
  } rows[] = {
      {"EDIT_MENU", 1},          {"EDIT_MENU_UNDO", 1},     {"EDIT_MENU_UNDO_LAST", 2}, {"EDIT_MENU_REDO_NEXT", 4},
      {"EDIT_MENU_SEL_ALL", 256}, {"EDIT_MENU_CUT", 8},      {"EDIT_MENU_COPY", 16},     {"EDIT_MENU_CLEAR", 64},
      {"EDIT_MENU_PASTE", 32},   {"EDIT_MENU_DUPLICATE", 128}, {"ARROW_UP", 38},         {"ARROW_DOWN", 40},
      {"ARROW_RIGHT", 39},       {"ARROW_LEFT", 37},        {"BUILD_MESSAGE", 1},       {"DESTROY_MESSAGE", 2},
      {"SELECT_MESSAGE", 3},     {"NO_MESSAGE", 0},         {"OBJECT_BROWSER_FILTER", 1000},
  };
  // One code space serves all the rows. Zero means that none could be made, and the test stops
  // there because the script runs need it.
  const int32_t space = IntrprtSpaceNew(2000);
  ASSERT_NE(space, 0);
  for (const auto& row : rows) {
    // For ARROW_UP the body is "Print(ARROW_UP);" and the expected output is "38" followed by the
    // line end that Print adds.
    const ScriptBodyOutcome out = RunScriptBody(std::string("Print(") + row.name + ");", space);
    EXPECT_EQ(out.error, 0) << row.name;
    EXPECT_EQ(out.printed, std::to_string(row.value) + "\r\n") << row.name;
  }
  // The loop above uses EXPECT and not ASSERT, so a wrong value does not leave the test early and
  // the space is still given back.
  IntrprtSpaceFree(space);
}

// A word whose module is not built keeps its index and answers "not available".
TEST_F(UIWordIndexTest, AWordWithoutItsModuleAnswersNotAvailable) {
  // The word stays in the interface tables; just its function is null. That is the state of a word
  // whose module has not bound it.
  const ScriptNativeBinding missing[] = {{"DoCommand", nullptr}};
  // The null binding is put in place before the interpreter is released and started again, so the
  // fresh start already finds DoCommand without a function.
  BindScriptNatives(missing, 1);
  IntrprtRelease();
  ASSERT_TRUE(StartInterpreter());
  // The restart discards the earlier interpreter state, so a space is selected again before a new
  // one is made for the script.
  IntrprtSpaceSelect(1);
  const int32_t space = IntrprtSpaceNew(2000);
  ASSERT_NE(space, 0);
  // The error must be the one for a missing native. The script still compiles because the name is
  // known, and the call fails when it is reached.
  EXPECT_EQ(RunScriptBody("DoCommand(0);", space).error, kScrErrNotAvailable);
}

}  // namespace
