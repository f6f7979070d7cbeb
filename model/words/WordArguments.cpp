/*
 * Checks script arguments and hands them over as plain numbers, pixels or object pointers. A
 * helper reads through ScriptCall, tests the range or the place in script memory, and returns
 * false after a refusal so that the word can return at once. The write checks belong before the
 * word's operation, while nothing has changed yet.
 */
#include "model/words/WordArguments.h"

#include <cstdio>

#include "model/document/CGModel.h"
#include "model/objects/CGObj.h"
#include "model/services/ModelHost.h"

bool WordRefuse() {
  IntrprtError(kScrErrTypeMismatch);
  return false;
}

// The range test comes before the cast to 16 bits. On false, pixel may already hold x, so a caller
// must not use it.
bool WordPixel(const ScriptCall& call, int32_t i, int16_t* pixel) {
  int32_t v[2];
  if (!call.GetLongs(i, v, 2)) return false;
  if (IntrprtAddressToHostForWrite(call.Address(i), 8u) == nullptr) return WordRefuse();
  for (int32_t k = 0; k < 2; ++k) {
    if (v[k] < -kScriptPixelLimit || v[k] > kScriptPixelLimit) return WordRefuse();
    pixel[k] = static_cast<int16_t>(v[k]);
  }
  return true;
}

bool WordCanWrite(const ScriptCall& call, int32_t i, int32_t n) {
  double keep[16];
  if (n < 1 || n > 16) return WordRefuse();
  // Writing back what is there checks the place without changing it.
  return call.GetReals(i, keep, n) && call.SetReals(i, keep, n);
}

bool WordCanWriteLongs(const ScriptCall& call, int32_t i, int32_t n) {
  int32_t keep[16];
  // The limit of 16 is the size of keep.
  if (n < 1 || n > 16) return WordRefuse();
  return call.GetLongs(i, keep, n) && call.SetLongs(i, keep, n);
}

bool WordCoordinates(const ScriptCall& call, int32_t i, double* out, int32_t n) {
  if (!call.GetCoordinates(i, out, n)) return false;
  if (IntrprtAddressToHostForWrite(call.Address(i), static_cast<uint32_t>(n) * 8u) == nullptr) return WordRefuse();
  return true;
}

bool WordLong(const ScriptCall& call, int32_t i, int32_t low, int32_t high, int32_t* out) {
  return call.LongIn(i, low, high, out);
}

bool WordObject(const ScriptCall& call, int32_t i, bool zeroAllowed, CGObj** out) {
  *out = nullptr;
  // Zero is tested first, because table lookup would otherwise treat it as an ordinary number.
  const int32_t number = call.Long(i);
  if (number == 0 && zeroAllowed) return true;
  int32_t checked = 0;
  if (!call.LongIn(i, 0, kObjectTableSize - 1, &checked)) return false;
  CGModel* model = GetCurrentModel();
  CGObj* object = model != nullptr ? model->LookupObject(number) : nullptr;
  if (object == nullptr) return WordRefuse();
  *out = object;
  return true;
}

void WordWritePreference(const char* name, int32_t value) {
  const ModelHostOps* host = GetModelHostOps();
  if (host == nullptr || host->setPreferenceText == nullptr) return;
  // The longest value, -2147483648, takes 11 characters and the end mark.
  char text[16];
  std::snprintf(text, sizeof text, "%d", value);
  host->setPreferenceText(name, text);
}
