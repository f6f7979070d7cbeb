#pragma once
// The texture-placement words: the texture orientation, scale, offset and map type
// of the selected surfaces, and fitting a texture to a surface as the current view
// shows it. Each change of a surface is one undo step of a block.

void BindTextureWords();
void UnbindTextureWords();
