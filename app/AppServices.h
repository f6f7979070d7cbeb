#pragma once
// The connections that the lower folders leave for the application, filled in when
// the application starts and emptied when it stops: the clipboard of the window
// system for links, what the undo journal tells the program, what the document
// model asks of its host, the runner of the editor words, and the application's
// renderer record (made current once the renderer library is loaded, so that
// documents can be made).

#include <cstdint>

struct Renderer;

void InstallLinkClipboard();
void RemoveLinkClipboard();
void InstallUndoServices();
void RemoveUndoServices();
// The model's host, and the window system's copy of the renderer's picture onto
// device contexts.
void InstallModelHost();
void RemoveModelHost();
// The device context of the pane being drawn, which the model draws its picture
// onto (0: none); Set answers the one it replaces.
uint32_t SetDrawingPaneDC(uint32_t dc);
uint32_t GetDrawingPaneDC();
void InstallEditorWordsRunner();
// The interface templates' way up the chain of command (the gopher, then the
// application and its template words).
void InstallUIHost();
void RemoveUIHost();
// Escape (and F11) stop long drawing and running scripts.
void InstallEscapeCheck();
void RemoveEscapeCheck();
void RemoveEditorWordsRunner();

// Makes the application's renderer record (the library's interactive renderer,
// true colour, 512 by 342) and makes it current. Nothing without a loaded library.
// Answers true when a record is current afterwards.
bool OpenAppRenderer();
void CloseAppRenderer();
Renderer* AppRenderer();
