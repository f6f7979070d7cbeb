#pragma once
// The render node's status window: while the program works as a render node a
// window says what it is doing, and the node ticks on a timer of that window's
// thread until the window is closed or the node is told to stop.

#include <memory>

class NetListener;
class RenderNode;

// The program's listener: the node's own progress goes into the open status window.
std::unique_ptr<NetListener> NewAppNetListener();
// Shows the status window modally and ticks the node on its timer until it closes.
void RunSlaveDialog(RenderNode& node);
