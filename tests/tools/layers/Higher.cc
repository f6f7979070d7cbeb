// The higher of the two fixture libraries: it may call the lower one.
int LowerAnswer();
int HigherAnswer() { return LowerAnswer() + 1; }
