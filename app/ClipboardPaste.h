#pragma once
// What the program takes from the clipboard and from data dragged onto a document
// view, tried in this order: its own objects (the private format, with their type in
// the first four characters of the text beside them), illustration objects, plain
// text (made 3D text), the formats of import plug-ins, and dropped files (imported
// by kind). Animation data (tracks, behaviours, operations) paste through the score
// and are refused here.

#include <cstdint>

#include "core/TypeTag.h"

class DataObject;
class Link;

// The clipboard formats of the illustration program, newest first.
inline constexpr const char kIllustrationClipFormat7[] = "Vectrona 7.0";
inline constexpr const char kIllustrationClipFormat4[] = "Vectrona 4.0";
// Message shown when illustration data cannot be pasted, and its caption.
inline constexpr int32_t kPasteIllustrationStringId = 2021;
inline constexpr int32_t kPasteCaptionStringId = 519;

// -1 when the tag is not "????" and is the type of the program's object on the
// clipboard, else 0.
int32_t ClipboardHasType(TypeTag tag);
// 1 when the clipboard holds something CanPasteDataObject accepts.
int32_t CanPasteClipboard();
// 1 when the data can be pasted or dropped here, else 0.
int32_t CanPasteDataObject(DataObject* data);
// Pastes the clipboard into the target (the active link when null); 1 when
// something was pasted.
int32_t PasteClipboard(Link* target);
// Pastes or imports the data under the target (the active link when null); `point`
// is the import point in the view's client coordinates (null: none). Answers the
// pasted object, null when none (text and files give none).
Link* PasteDataObject(Link* target, DataObject* data, const int32_t* point);

// What the plug-in host does with data in a plug-in's clipboard format: the host
// here takes it and imports nothing.
void ImportPlugInClipboardData(DataObject* data, int32_t list, int32_t index);
