#include "app/ClipboardPaste.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "app/EDocView.h"
#include "app/EDocumnt.h"
#include "app/FileKinds.h"
#include "core/ContainmentTable.h"
#include "core/GlobVars.h"
#include "core/Link.h"
#include "interchange/Text3D.h"
#include "model/objects/CGLink.h"
#include "model/document/CGModel.h"
#include "model/objects/CGObj.h"
#include "model/document/ModelServices.h"
#include "model/editing/Snapping.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/Text.h"
#include "platform/win/DataObject.h"
#include "platform/win/Win.h"

namespace {

// Types whose objects paste through the animation score, never here.
constexpr TypeTag kRefusedPasteTypes[] = {kTagEnd,           MakeTag("BEHV"), MakeTag("OPOB"), MakeTag("TBOL"),
                                          MakeTag("TCLR"),   MakeTag("TCON"), MakeTag("TRAK"), MakeTag("TRKC"),
                                          MakeTag("TRKO")};

// The object type named by the first four characters of the data's text; 0 when
// the text cannot be had or is shorter.
TypeTag DataObjectType(DataObject* data) {
  const MemHandle text = data->GetData(CF_TEXT);
  if (text == 0) return 0;
  TypeTag tag = 0;
  if (MemHandleSize(text) >= 4) {
    const char* p = static_cast<const char*>(MemHandleLock(text));
    if (p != nullptr && strnlen(p, 4) == 4) tag = SignatureToTag(p);
    MemHandleUnlock(text);
  }
  MemGlobalFree(text);
  return tag;
}

bool IsRefusedType(TypeTag tag) {
  for (TypeTag refused : kRefusedPasteTypes)
    if (tag == refused) return true;
  return false;
}

bool OffersPrivateFormat(DataObject* data) { return GetClipFormat() != 0 && data->QueryGetData(GetClipFormat()); }

// The first plug-in of the list whose clipboard format the data offers; -1 when none.
int32_t OfferedPlugInFormat(DataObject* data, int32_t list) {
  const ImportPlugInLists* lists = GetImportPlugInLists();
  if (lists == nullptr || lists->count == nullptr || lists->clipFormatName == nullptr) return -1;
  const int32_t count = lists->count(list);
  for (int32_t i = 0; i < count; ++i) {
    char name[256] = {};
    if (!lists->clipFormatName(list, i, name, sizeof name) || name[0] == 0) continue;
    const UINT format = RegisterClipboardFormat(name);
    if (format != 0 && data->QueryGetData(format)) return i;
  }
  return -1;
}

// The first of the dropped files in the data; empty when it offers none.
std::string FirstDroppedFile(DataObject* data) {
  const MemHandle block = data->GetData(CF_HDROP);
  if (block == 0) return {};
  const std::vector<std::string> files = DroppedFileList(block);
  MemGlobalFree(block);
  return files.empty() ? std::string() : files.front();
}

Link* PasteNodeStream(Link* target, DataObject* data) {
  const MemHandle block = data->GetData(GetClipFormat());
  if (block == 0) return nullptr;
  // The stream reads a block of its own.
  const MemHandle copy = MemHandleClone(block);
  MemGlobalFree(block);
  Link* pasted = PasteLinkBlock(target, copy, 0);
  if (auto* object = dynamic_cast<CGObj*>(pasted)) {
    // A model object is drawn afresh in its new place.
    object->viewRootId = 0;
    object->SetObjFlagsTree(kObjChanged, 1);
  }
  if (auto* graph = dynamic_cast<CGLink*>(pasted)) pasted = AdoptPastedGraph(graph);
  return pasted;
}

// The text becomes 3D text in the current model's font at the snapped import point,
// or at the origin.
void PasteClipText(DataObject* data, const int32_t* point) {
  const MemHandle block = data->GetData(CF_TEXT);
  if (block == 0) return;
  const auto size = static_cast<size_t>(MemHandleSize(block) > 0 ? MemHandleSize(block) : 0);
  const char* p = static_cast<const char*>(MemHandleLock(block));
  // The text ends at its terminator or at the end of the block.
  const std::string text = p != nullptr ? std::string(p, strnlen(p, size)) : std::string();
  MemHandleUnlock(block);
  MemGlobalFree(block);
  double at[3] = {0, 0, 0};
  if (point != nullptr) {
    const int16_t pixel[2] = {static_cast<int16_t>(point[0]), static_cast<int16_t>(point[1])};
    Snap(pixel, at);
  }
  CGModel* model = GetCurrentModel();
  if (model == nullptr || text.empty()) return;
  char face[65] = {};
  const ModelFontRecord* font = nullptr;
  double textSize = 0;
  model->GetFontSetting(face, &font, &textSize);
  LOGFONT record{};
  if (font != nullptr) {
    record.lfHeight = font->height;
    record.lfWidth = font->width;
    record.lfEscapement = font->escapement;
    record.lfOrientation = font->orientation;
    record.lfWeight = font->weight;
    record.lfItalic = font->italic;
    record.lfUnderline = font->underline;
    record.lfStrikeOut = font->strikeOut;
    record.lfCharSet = font->charSet;
    record.lfOutPrecision = font->outPrecision;
    record.lfClipPrecision = font->clipPrecision;
    record.lfQuality = font->quality;
    record.lfPitchAndFamily = font->pitchAndFamily;
    std::memcpy(record.lfFaceName, font->faceName, std::min(sizeof record.lfFaceName, sizeof font->faceName));
    record.lfFaceName[sizeof record.lfFaceName - 1] = 0;
  }
  // The text settings are lent for this text and then put back.
  const std::string beforeFace = TextFontFaceBuffer();
  const LOGFONT* beforeRecord = TextFontRecord();
  const double beforeSize = TextFontSize();
  SetFontAttrib(face, font != nullptr ? &record : nullptr, textSize);
  AddText(at, text.c_str());
  SetFontAttrib(beforeFace.c_str(), beforeRecord, beforeSize);
  model->Refresh();
}

// Illustration objects need the illustration program's reader library, which this
// system does not have.
void PasteIllustrationObject() {
  char text[256] = {};
  char caption[256] = {};
  UtlLoadString(kPasteIllustrationStringId, text, sizeof text);
  UtlLoadString(kPasteCaptionStringId, caption, sizeof caption);
  MessageBox(GetModalParent(), text, caption, MB_OK);
}

bool OffersIllustration(DataObject* data) {
  for (const char* name : {kIllustrationClipFormat7, kIllustrationClipFormat4})
    if (const UINT format = RegisterClipboardFormat(name); format != 0 && data->QueryGetData(format)) return true;
  return false;
}

}  // namespace

int32_t ClipboardHasType(TypeTag tag) { return tag != kTagEnd && tag == ClipboardContentTag() ? -1 : 0; }

int32_t CanPasteDataObject(DataObject* data) {
  if (data == nullptr) return 0;
  if (OffersPrivateFormat(data)) {
    const TypeTag type = DataObjectType(data);
    // An object copied in sight of the view leaves no type line beside its stream:
    // the stream is still ours, and its read refuses what the target cannot hold.
    if (type == 0) return 1;
    return !IsRefusedType(type) ? 1 : 0;
  }
  if (data->QueryGetData(CF_TEXT) || OffersIllustration(data)) return 1;
  if (OfferedPlugInFormat(data, 0) >= 0 || OfferedPlugInFormat(data, 1) >= 0) return 1;
  if (data->QueryGetData(CF_HDROP)) {
    int16_t kind = kFileKindNone;
    ClassifyFileByExtension(FirstDroppedFile(data).c_str(), &kind, nullptr);
    return kind == kFileKindMetafile || kind == kFileKindDxf || kind == kFileKindVectrona || kind == kFileKindEps ||
                   kind == kFileKindScenePlugIn
               ? 1
               : 0;
  }
  return 0;
}

int32_t CanPasteClipboard() {
  DataObject* data = OleGetClipboard();
  if (data == nullptr) return 0;
  const int32_t can = CanPasteDataObject(data);
  data->Release();
  return can;
}

Link* PasteDataObject(Link* target, DataObject* data, const int32_t* point) {
  if (data == nullptr) return nullptr;
  Link* pasted = nullptr;
  bool handedToSceneImporter = false;
  if (OffersPrivateFormat(data)) {
    if (target == nullptr) target = GetActiveLink();
    const TypeTag type = DataObjectType(data);
    if (target != nullptr && type != 0 && type != kTagEnd && CanContainType(target, type))
      pasted = PasteNodeStream(target, data);
  } else if (OffersIllustration(data)) {
    PasteIllustrationObject();
  } else if (!data->QueryGetData(CF_HDROP)) {
    if (data->QueryGetData(CF_TEXT)) {
      PasteClipText(data, point);
    } else if (const int32_t image = OfferedPlugInFormat(data, 0); image >= 0) {
      ImportPlugInClipboardData(data, 0, image);
    } else if (const int32_t scene = OfferedPlugInFormat(data, 1); scene >= 0) {
      ImportPlugInClipboardData(data, 1, scene);
      handedToSceneImporter = true;
    }
  } else if (EDocumnt* document = GetActiveDocument(); document != nullptr && document->activeView != nullptr) {
    const std::string file = FirstDroppedFile(data);
    if (!file.empty()) DropFileOnView(document->activeView, file.c_str(), POINT{0, 0});
  }
  if (!handedToSceneImporter) {
    if (EDocumnt* document = GetActiveDocument()) DocSetDirty(document, 1);
    ModelInvalidateWindow();
  }
  return pasted;
}

int32_t PasteClipboard(Link* target) {
  if (target == nullptr) target = GetActiveLink();
  if (target == nullptr) return 0;
  DataObject* data = OleGetClipboard();
  if (data == nullptr) return 0;
  const Link* pasted = PasteDataObject(target, data, nullptr);
  data->Release();
  return pasted != nullptr ? 1 : 0;
}

void ImportPlugInClipboardData(DataObject*, int32_t, int32_t) {}
