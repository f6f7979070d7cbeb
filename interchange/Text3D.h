#pragma once
// 3D text: a string in a font becomes curve objects of the current model, one
// closed curve per glyph contour (straight contours as polylines, the others as
// cubic Bezier curves), placed in the working plane at a point and grouped per
// glyph under the string's first contour. Outlines are the window system's TrueType
// glyph outlines (FreeType); the outside outline-font manager is absent here.
// The glyphs are placed by their advances and by the font's kerning of each pair.

#include <cstdint>

#include "platform/win/GdiDefs.h"

inline constexpr int32_t kTextFaceNameMax = 255;
// Text reported failed: error class 13, code 48.
inline constexpr int32_t kTextErrorClass = 13;
inline constexpr int32_t kTextErrorFailed = 48;
// The logical font's height in font units; the text size scales it (0.4 when the
// size is 0 or less).
inline constexpr int32_t kTextFontHeight = 1000;
inline constexpr double kTextDefaultSize = 0.4;

// The font face name buffer (kTextFaceNameMax characters and a terminator), the
// text size and the caller's logical-font record (null when none was set).
char* TextFontFaceBuffer();
double TextFontSize();
const LOGFONT* TextFontRecord();
// Sets the text font settings (the name cut to kTextFaceNameMax characters); the
// record stays the caller's.
void SetFontAttrib(const char* faceName, const LOGFONT* record, double size);

// Start-up: opens the outline manager (absent: state 0) and the text input.
void InitTextOutlines();
int32_t GetATMState();
void SetATMPreferred(int32_t flag);
// A failed text is reported once until this is called.
void ClearTextErrorReported();
// The geometry builder switches the selection of new text off while it imports.
void SetSelectNewText(bool on);

// Makes the text at `point` (three reals, in and out: the pen position after the
// text). Answers 0, or non-zero on failure (reported as error {13, 48} once).
int32_t AddText(double* point, const char* text);

// The words "AddText", "SetFontAttrib", "GetFontName", "GetFontCount",
// "SetFontItem", "GetATMState", "SetATMPreferred".
void InstallTextWords();
void RemoveTextWords();
