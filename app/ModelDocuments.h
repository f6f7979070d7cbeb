#pragma once
// What the model's document words ask of the documents and their windows: the
// active document's views, its announcement in "gDocMessageNote", the window of a
// pane, fitting the active view's frame to its picture and the question before a
// very large image. Installed at start-up, removed at shut-down.

void InstallModelDocuments();
void RemoveModelDocuments();
// The active document's views for the words that lay them out.
void InstallDocViewLayout();
void RemoveDocViewLayout();
