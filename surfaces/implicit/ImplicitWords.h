#pragma once
// The script words that make implicit surfaces from the selected curves, at once or
// through a pending profile list, and add profiles to a selected surface; each
// records its undo step.

void InstallImplicitWords();
void RemoveImplicitWords();
