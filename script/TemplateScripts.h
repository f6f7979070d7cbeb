#pragma once
// The script operations of link templates (core/LnkTmplt.h), which sit below the
// script language: installed when the interpreter starts, removed when it ends.

// Installs the table (the interpreter's spaces, lookup, compiler, runner, script
// files and the external editor). Idempotent.
void InstallTemplateScriptOps();
void RemoveTemplateScriptOps();
