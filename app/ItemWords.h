#pragma once
// The natives of the interface words that reach the application, the current item,
// items' elements and panels, bound by name.
void BindItemWords();
void UnbindItemWords();
