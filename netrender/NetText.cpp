/*
 * Compares names, turns class ids into text and back, and measures the machine's memory. The
 * parser and the formatter share one layout of eleven hexadecimal fields, so what one writes the
 * other reads back; node records depend on this when they are saved and loaded.
 */
#include "netrender/NetText.h"

#include <sys/sysinfo.h>

#include <cctype>
#include <cstdio>
#include <cstring>

bool NetNamesEqual(const char* a, const char* b) {
  const bool aNull = a == nullptr || *a == 0;
  const bool bNull = b == nullptr || *b == 0;
  if (aNull || bNull) return aNull == bNull;
  for (;; ++a, ++b) {
    const int ca = std::toupper(static_cast<unsigned char>(*a));
    const int cb = std::toupper(static_cast<unsigned char>(*b));
    if (ca != cb) return false;
    if (ca == 0) return true;
  }
}

int32_t ParseClassIdText(const char* text, ClassId* out) {
  if (text == nullptr || out == nullptr) return -1;
  unsigned long d1 = 0;
  unsigned short d2 = 0, d3 = 0;
  unsigned short b[8] = {};
  const int got = std::sscanf(text, "%08lx-%04hx-%04hx-%02hx-%02hx-%02hx-%02hx-%02hx-%02hx-%02hx-%02hx", &d1, &d2,
                              &d3, &b[0], &b[1], &b[2], &b[3], &b[4], &b[5], &b[6], &b[7]);
  // The output is written only past this check, so a failed parse leaves it as it was.
  if (got != 11) return -1;
  out->data1 = static_cast<uint32_t>(d1);
  out->data2 = d2;
  out->data3 = d3;
  for (int i = 0; i < 8; ++i) out->data4[i] = static_cast<uint8_t>(b[i] & 0xFF);
  return 0;
}

void FormatClassIdText(const ClassId& id, char* buffer) {
  if (buffer == nullptr) return;
  // The text takes 8+1+4+1+4 characters and then eight times 3, 42 in all and 43 with the closing
  // zero, which fits the 48 bytes.
  std::snprintf(buffer, 48, "%08lx-%04hx-%04hx-%02hx-%02hx-%02hx-%02hx-%02hx-%02hx-%02hx-%02hx",
                static_cast<unsigned long>(id.data1), id.data2, id.data3, static_cast<unsigned short>(id.data4[0]),
                static_cast<unsigned short>(id.data4[1]), static_cast<unsigned short>(id.data4[2]),
                static_cast<unsigned short>(id.data4[3]), static_cast<unsigned short>(id.data4[4]),
                static_cast<unsigned short>(id.data4[5]), static_cast<unsigned short>(id.data4[6]),
                static_cast<unsigned short>(id.data4[7]));
}

std::string ClassIdText(const ClassId& id) {
  char text[48];
  FormatClassIdText(id, text);
  return text;
}

uint32_t MemoryFigure() {
  struct sysinfo info {};
  // A node whose figure is 0 is never picked for a task, since PickNode wants more than the
  // minimum.
  if (::sysinfo(&info) != 0) return 0;
  const uint64_t unit = info.mem_unit != 0 ? info.mem_unit : 1;
  const uint64_t bytes = (uint64_t{info.freeswap} + uint64_t{info.totalram}) * unit;
  // Bytes become megabytes: 18 GiB gives 18432.
  const uint64_t figure = bytes >> 20;
  return figure > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(figure);
}
