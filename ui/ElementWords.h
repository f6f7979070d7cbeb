#pragma once
// The natives of the interface words that act on particular element kinds (values,
// ranges, lists, colours, text fields) and bind items to shared variables, bound by
// name; the program binds them when it installs the interface elements.
void BindElementWords();
void UnbindElementWords();
