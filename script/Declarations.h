#pragma once
// Declarations, frames and control flow: the immediate words the compiler runs
// while it reads (declarations, strings, comments, blocks, if, else, while, code
// spaces), the control words run when the operator stack is reduced, and the
// natives that compiled code calls at run time.

#include "script/Intrprt.h"

// Immediate and control words.
ScriptResult DeclLong(ScriptCall&);
ScriptResult DeclReal(ScriptCall&);
ScriptResult DeclChar(ScriptCall&);
ScriptResult DeclLongPtr(ScriptCall&);
ScriptResult DeclRealPtr(ScriptCall&);
ScriptResult DeclCharPtr(ScriptCall&);
ScriptResult DeclVoid(ScriptCall&);
ScriptResult DeclConst(ScriptCall&);
ScriptResult DeclString(ScriptCall&);
ScriptResult DeclComment(ScriptCall&);
ScriptResult DeclCloseParen(ScriptCall&);
ScriptResult DeclCloseIndex(ScriptCall&);
ScriptResult DeclCloseBlock(ScriptCall&);
ScriptResult DeclNewSpace(ScriptCall&);
ScriptResult DeclIf(ScriptCall&);
ScriptResult DeclIf2(ScriptCall&);
ScriptResult DeclElse(ScriptCall&);
ScriptResult DeclEndBranch(ScriptCall&);
ScriptResult DeclWhile(ScriptCall&);
ScriptResult DeclWhile2(ScriptCall&);
ScriptResult DeclEndWhile(ScriptCall&);
ScriptResult DeclDoLocal(ScriptCall&);
ScriptResult DeclDoLArray(ScriptCall&);

// Run-time natives.
ScriptResult RunConst(ScriptCall&);
ScriptResult RunPtr(ScriptCall&);
ScriptResult RunDoSpace(ScriptCall&);
ScriptResult RunLocal(ScriptCall&);
ScriptResult RunSetFrame(ScriptCall&);
ScriptResult RunMakeSpace(ScriptCall&);
ScriptResult RunSetRest(ScriptCall&);
ScriptResult RunPushNull(ScriptCall&);
ScriptResult RunCharCon(ScriptCall&);
ScriptResult RunBranchNE(ScriptCall&);
ScriptResult RunBranchAll(ScriptCall&);
ScriptResult RunBranchElse(ScriptCall&);
ScriptResult RunClearElse(ScriptCall&);
ScriptResult RunReturn(ScriptCall&);
