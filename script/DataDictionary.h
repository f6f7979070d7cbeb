#pragma once
// Start and stop of the data dictionary: the entry classes join the model-object
// factory, and property lists learn to read a dictionary field's key, kind, size and
// flags.

// Registers the constructors of the entry tags and installs the field operations of
// property lists. Safe to call more than once.
void StartDataDictionary();
// Removes both again and forgets the running entry number and the record memo.
void QuitDataDictionary();
