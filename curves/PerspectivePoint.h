#pragma once
// The perspective mapping of view-space points lives with the model's projection
// helpers, which the view code and the curve objects share.

#include "model/GeometryHelpers.h"
