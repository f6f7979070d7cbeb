#pragma once
// The natives of the interface words for shared variables, value sets, texts,
// timers, chores and the modal handshake, bound by name. The first binding also
// measures the memory figure GetTotalMem answers.
void BindVariableWords();
void UnbindVariableWords();
