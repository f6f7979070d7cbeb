#pragma once
// The texture-placement words: the texture orientation, scale, offset and map type
// of the selected surfaces, and fitting a texture to a surface as the current view
// shows it. Each change of a surface is one undo step of a block.

void BindTextureWords();
void UnbindTextureWords();

#include <cstdint>

class CGObj;

// Carries a surface's intrinsic parameters (0..1 over the whole surface) onto the
// parameters of its grid; the surfaces install it. Without it pairs stay as given.
using IntrinsicToGridOp = void (*)(CGObj* surface, double* u, double* v);
// Answers the one it replaces.
IntrinsicToGridOp SetIntrinsicToGridOp(IntrinsicToGridOp op);
