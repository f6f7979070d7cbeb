// The scene-model and tool words in the started program: after the interface words,
// in one run in their tables' order, inside the native table, and every word whose
// module the program has bound to its native.
#include <cstdint>
#include <iterator>

#include "script/Intrprt.h"
#include "script/Registration.h"
#include "tests/app/AppTestSupport.h"

namespace {

using ScriptWordsInProgramTest = StartedProgramTest;

// Looks the word up, steps over its header and reads the first cell of its code, which for a
// native word is taken as its index in the native table. The cell is not checked to belong to a
// native word, so pass only names registered as natives. A missing word and a word without code
// both give -1.
int32_t NativeIndexOf(const char* name) {
  const uint32_t word = IntrprtFindWord(name);
  if (word == 0) return -1;
  // The header length is asked for each word, so the code's position has to be worked out from the
  // word itself and not from a fixed offset.
  const uint32_t* code = IntrprtCodePtr(word + static_cast<uint32_t>(IntrprtWordHeaderLength(word)));
  return code != nullptr ? static_cast<int32_t>(code[0]) : -1;
}

// The words of the program's modules today.
const char* const kBoundWords[] = {
    "ReadCurrentModel", "WriteCurrentModel", "GetCurrentModel", "ZoomToRect", "AddCamera",
    "GeoCopy", "GeoPaste", "GeoDuplicate", "InitGeometryModel", "QuitGeometryModel", "PrepareModel",
    "UpdateModel", "DrawObjID", "MirrorSelected", "SetMirrorCopy", "GetMirrorCopy",
    "GetViewRotationCenter", "DrawLine", "MarkPoint", "MatRotateAxis", "MakeLine", "MakeConstrLine",
    "DrawDLineObj", "MakePoint", "DrawPointObj", "MakeCamera", "AttachCamera", "DrawCameraObj",
    "AlignCameraToView", "AlignCameraToObj", "MakeAxis", "SelectWatched", "CameraWatchObj",
    "WatchLinkCount", "CreateLayer", "BuildLayerList", "DisposeLayerList", "DeleteLayer",
    "SetCurrentLayer", "SetLayerVis", "SetLayerName", "MoveLayerObjs", "SelectLayerObjs",
    "BuildWatchList", "DisposeWatchList", "DetachWatchLink", "GetStartTime", "SetStartTime",
    "GetEndTime", "SetEndTime", "GetLatestTime", "GetStepSize", "SetStepSize", "GetFPS", "SetFPS",
    "GetPreviewFPS", "SetPreviewFPS", "GetPlaybackMode", "SetPlaybackMode", "GetTimeMode",
    "SetTimeMode", "GetBaseAnimTime", "SetBaseAnimTime", "GetGlobalTime", "SetGlobalTime",
    "BeginAnimPlayback", "DisplayAnimation", "EndAnimPlayback", "GetEaseVelocity", "SetEaseVelocity",
    "GetEaseBias", "SetEaseBias", "IPLineTool", "EndPLineTool",
    "AddPLinePt", "ReplacePLinePt", "LastPLinePt", "PLinePtCount", "DrawPLineObj", "Smooth",
    "MakeOffsetObj", "MakeDistOffsetObj", "FitSelected", "Glue",
    "CreateModel", "SetCurrentModel", "DrawModel", "AddView", "UpdateActiveViewOnly", "DisposeView",
    "SetCurrentView", "SetRenderStyle", "GetRenderStyle", "ClearDisplay", "SelectPoint",
    "ClearSelect", "SelectWorldObj", "ApplyDeltaSelect", "DrawSelect", "ApplyViewDelta",
    "ApplyBegin", "ApplyEnd", "ApplyViewBegin", "ApplyViewEnd", "GetFocalLength", "ApplyXRotation",
    "ApplyYRotation", "ApplyZRotation", "ApplyRotation", "ApplyTranslation", "ApplyIdent",
    "ApplyScale", "GetViewRect", "GeoClear", "GeoReplicateArray", "GeoDuplicateLink", "GeoEdit",
    "GeoNew", "ToggleEdit", "ViewProject", "GetViewProject", "GetViewOffset", "SetViewOffset",
    "GetViewCenter", "GetViewScale", "ObjectStyle", "GetObjectStyle", "ModelUpdate",
    "SetSelectEdit", "SetViewEdit", "MaterialGroup", "LightGroup", "ViewGroup", "ObjectGroup",
    "MultObjectSelect", "DoFinalRender", "RenderSelect", "ViewStyle", "HideConstrs", "MatMul",
    "MatInvert", "RemoveConstrs", "SelectAttrBegin", "SelectAttrEnd",
    "MakeLathe", "CreateSphere", "CreateCone", "MakeExtrude", "ExtrudeDepth", "CreateCube", "MakeSweep",
    "SelectSweepPath", "InitCurveSelect", "SelectCurve", "GetSelectCurveCount", "CurveSelectRepeat",
};

// The offsets are counted from CreateModel, so words added ahead of it change nothing here. A word
// added inside a run moves everything behind it: one more before NetEditJobQueue turns 212 into
// 213, and each later number grows by one too.
TEST_F(ScriptWordsInProgramTest, TheWordsFollowTheInterfaceWordsInOrderAndAreBound) {
  EXPECT_EQ(Run("",
                [](Applicat*) {
                  const int32_t base = NativeIndexOf("CreateModel");
                  // This also catches a missing CreateModel: base would then be -1, which is not
                  // greater than any index or than another -1.
                  EXPECT_GT(base, NativeIndexOf("DoCommand")) << "after the interface words";
                  // CreateModel is at offset 0, so this run holds 213 words, offsets 0 to 212.
                  EXPECT_EQ(NativeIndexOf("NetEditJobQueue"), base + 212);
                  // The next run starts on the very next index, with no gap between the two.
                  EXPECT_EQ(NativeIndexOf("IPLineTool"), base + 213);
                  // From 213 to 624 makes 412 words in this run.
                  EXPECT_EQ(NativeIndexOf("AddParticleCollision"), base + 624);
                  // The program's own words follow the tool words.
                  EXPECT_EQ(NativeIndexOf("GetCurrentLight"), base + 625);
                  EXPECT_EQ(NativeIndexOf("SetCurrentLight"), base + 626);
                  // The count is one more than the last index: SetCurrentLight at base + 626 gives
                  // base + 627. A native registered after it would raise the count and fail here.
                  EXPECT_EQ(IntrprtNativeCount(), base + 627) << "the tool words come last";
                  // The limit comes from default-constructed settings; a table filled exactly to
                  // it still passes.
                  EXPECT_LE(IntrprtNativeCount(), IntrprtSettings{}.nativeCount);
                  // An index shows only that a word is registered, so the binding is looked up
                  // separately. EXPECT lets the loop go on after a failure, and each unbound word
                  // is reported by name.
                  for (const char* name : kBoundWords) EXPECT_NE(BoundScriptNative(name), nullptr) << name;
                  return 0;
                }),
            0);
}

}  // namespace
