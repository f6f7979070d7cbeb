#pragma once
// Tracks on the system clipboard: one track record in the program's private format
// beside a text line that names it ("TRKC:<display name>:<name>"), so the paste side
// knows the kind without reading the data.

#include <string>

#include "anim/Track.h"

// The text line of an object of the tag with the display name and object name: the
// tag's four letters, ":", the display name (at most 251 characters) and, while the
// whole stays below 253 characters, ":" and the name; then CR LF.
std::string MakeClipText(TypeTag tag, const char* displayName, const char* name);

// The type of the program's data on the clipboard (the first four letters of the
// text line, when the private format is there too); 0 when there is none.
TypeTag ClipboardProgramType();
// True when the clipboard holds a track of one of the six kinds.
bool ClipboardHasTrack();

// Writes with `write` into a memory stream and puts the bytes on the clipboard in
// the private format with the text line. 1, or 0 with error 16/4 posted.
int32_t PutRecordOnClipboard(int32_t (*write)(void* context), void* context, const std::string& text);
// Runs `read` with the clipboard's private data as the input stream; 0 when the
// clipboard has none, else what `read` answers plus one.
int32_t ReadClipboardRecord(int32_t (*read)(void* context), void* context);
// A track of the clipboard's kind read from its data, for no attribute; null with
// error 16/28 when the clipboard holds no track (or it cannot be read).
Track* ReadClipboardTrack();
