#include "surfaces/GridWords.h"

#include <iterator>

#include "model/document/CGModel.h"
#include "model/words/WordArguments.h"
#include "script/Registration.h"
#include "surfaces/CGrid.h"

namespace {

// MakeGrid(pr origin, pr x axis, pr y axis).
ScriptResult MakeGridWord(ScriptCall& call) {
  double origin[3], x[3], y[3];
  if (!WordCoordinates(call, 0, origin, 3) || !WordCoordinates(call, 1, x, 3) || !WordCoordinates(call, 2, y, 3))
    return {};
  MakeGrid(origin, x, y);
  return {};
}

// MakeGrid2(pr first, pr second, i centre mode, i grid number): the object number.
ScriptResult MakeGrid2Word(ScriptCall& call) {
  double p[3], q[3];
  if (!WordCoordinates(call, 0, p, 3) || !WordCoordinates(call, 1, q, 3)) return ScriptLong(-1);
  return ScriptLong(MakeGrid2(p, q, call.Long(2), call.Long(3)));
}

// GridDimen(i grid number, pr out): width and height, zeros for no grid.
ScriptResult GridDimenWord(ScriptCall& call) {
  if (!WordCanWrite(call, 1, 2)) return {};
  double size[2] = {0.0, 0.0};
  const int32_t number = call.Long(0);
  CGModel* model = GetCurrentModel();
  if (number > 0 && model != nullptr)
    if (const auto* grid = dynamic_cast<CGrid*>(model->LookupObject(number))) {
      size[0] = grid->GetWidth();
      size[1] = grid->GetHeight();
    }
  call.SetReals(1, size, 2);
  return {};
}

const ScriptNativeBinding kGridWords[] = {
    {"MakeGrid", MakeGridWord},
    {"MakeGrid2", MakeGrid2Word},
    {"GridDimen", GridDimenWord},
};

}  // namespace

void InstallGridWords() { BindScriptNatives(kGridWords, static_cast<int32_t>(std::size(kGridWords))); }
void RemoveGridWords() { UnbindScriptNatives(kGridWords, static_cast<int32_t>(std::size(kGridWords))); }
