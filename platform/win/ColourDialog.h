#pragma once
// The colour dialog the person answers: red, green and blue on sliders and in number
// fields, a preview of the colour, the custom colours to pick from and add to, OK and
// Cancel, drawn with the standard controls. Not for clients: ChooseColor shows it.

#include "platform/win/CommonDialogs.h"

namespace win {

// Runs the dialog modally: IDOK when the chosen colour went into the record's
// rgbResult, IDCANCEL, -1 when the dialog cannot be made.
LRESULT RunColourDialog(CHOOSECOLOR* cc);

}  // namespace win
