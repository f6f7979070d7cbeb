#pragma once
// The script space record (SBSP): a code space saved into the current output stream
// and read back from the current input stream into a new space, its calls into
// itself relocated to the new index. A frozen template keeps its compiled code so.
//
// A record comes from a file, so nothing in it is trusted: before a read space can
// run, every word is checked against what the compiler itself builds. Words of a
// saved space may be compiled procedures and functions, global variables, arrays,
// texts and constants; calls must land on the first word of a word in the space
// itself or in spaces 1 and 2, never on a word the compiler runs (immediate or
// control words); branches must land on an instruction of their own word. A record
// that fails any check is refused with script error 7 and no space is left behind.
//
// The shared words of space 2 (the templates' names) are declared only after the
// whole description is read, so a call past space 2's present end is kept until the
// space first runs: then it must land on a word of space 2, or the space never runs.

#include <cstdint>

#include "core/TypeTag.h"

inline constexpr TypeTag kTagScriptSpace = MakeTag("SBSP");
// Free words a shrunk record leaves to its reader.
inline constexpr int32_t kSpaceShrinkSlack = 16;

// Writes the record of a space (shrink non-zero: the capacity written is the used
// words + 16). 0, or non-zero when nothing usable was written (script error 7 for a
// space that is not there or not well formed, class 18 for the stream).
int32_t IntrprtSpaceWrite(int32_t space, int32_t shrink);
// Reads a record into a new space, which becomes current; answers its index, or 0
// when no space was made (script error 7 for a bad record, class 18 for the stream;
// the current space is then the one current before).
int32_t IntrprtSpaceRead();
// True when every call the space's record made past space 2's end now lands on a
// word of space 2 (or there were none); a space that fails stays unable to run.
bool IntrprtSettleSpace(int32_t index);
