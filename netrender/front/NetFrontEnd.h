#pragma once
// The started program's render node: made at start-up through the module table,
// set up from the preferences "NetPath" and "ServerName", and entered as a render
// node by the word NetEnterSlaveMode or the command-line switch "slave".

struct ModuleSeams;
class RenderNode;

// Fills the render-node entries of the module table.
void FillNetRenderEntries(ModuleSeams& seams);
// The node takes "NetPath" and "ServerName" from the preferences (run once they
// are loaded).
void ReadNetRenderPrefs();
void BindNetRenderWords();
void UnbindNetRenderWords();
// The program's node, null before start-up made it.
RenderNode* AppRenderNode();
