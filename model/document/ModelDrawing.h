#pragma once
// Program-wide state of model drawing and the matrix a view hands the renderer.

#include <cstdint>

class CGLink;

// Set while a final render draws the scene (selection highlights are not drawn).
int32_t FinalRenderRunning();
// The heads-up axis switch (SetHeadsUpAxis).
void SetHeadsUpAxis(int32_t on);
int32_t GetHeadsUpAxis();
// The view's world-to-view matrix followed by the point scaling (72 per inch, y and
// z turned to point down and away): what the renderer transforms world points by.
// The identity scaled so without a view.
void ViewToRendererMatrix(const CGLink* view, double* out);
// Back to the start-up state (tests).
void ResetModelDrawingState();
