// The importers' buffered reader file against a plain model of the same file: the
// input gives the buffer size, the file's bytes and a run of reads, character gets,
// put-backs and seeks; every answer must match the model and nothing may be read
// outside the buffer.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "interchange/ReaderFile.h"
#include "platform/korvath/Memory.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

// The input is laid out as one byte for the buffer size, two for the content length (low byte
// first), the content, then pairs of operation and argument.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  static const bool started = (MemInit(), true);
  (void)started;
  // Gives 1 to 64: a first byte of 63 makes 64 and one of 64 makes 1. Buffers this small make the
  // operations cross buffer edges often.
  const int32_t bufferSize = 1 + data[0] % 64;
  // The length is cut to what is there. With 10 input bytes, a stored 5 leaves 5 content bytes and
  // 2 operation bytes, while a stored 300 takes all 7 and leaves no operations.
  const size_t length = std::min<size_t>(size - 3, static_cast<size_t>(data[1] | (data[2] << 8)));
  const std::string content(reinterpret_cast<const char*>(data + 3), length);
  const uint8_t* ops = data + 3 + length;
  const size_t opCount = size - 3 - length;

  const int fd = memfd_create("reader", 0);
  if (fd < 0) return 0;
  Check(write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size()));
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);

  Check(ReaderBufferInit(bufferSize) == 1);
  FILE* file = ReaderFileOpen(path, " \trb");
  Check(file != nullptr);
  size_t pos = 0;  // the model's logical position
  // Operations come in pairs, so an odd last byte is ignored.
  for (size_t i = 0; i + 1 < opCount; i += 2) {
    const uint8_t arg = ops[i + 1];
    switch (ops[i] % 6) {
      case 0: {
        char c = 0;
        const int32_t got = ReaderFileGetChar(file, &c);
        if (pos < content.size()) {
          Check(got == 1 && c == content[pos]);
          ++pos;
        } else {
          // At or past the end the get must return 0 and still set the character, to a space.
          Check(got == 0 && c == ' ');
        }
        break;
      }
      case 1: {
        const size_t element = 1 + arg % 4;
        const size_t count = arg / 4;
        // The one extra byte is a guard: it must still hold 0x7f after the read.
        std::vector<char> out(element * count + 1, '\x7f');
        const size_t got = ReaderFileRead(out.data(), element, count, file);
        // For an argument of 14, element is 3 and count is 3, so 9 bytes are asked for. With 7
        // left, the answer must be 2 whole elements, yet all 7 bytes are copied and the position
        // moves by 7.
        const size_t bytes = pos < content.size() ? std::min(element * count, content.size() - pos) : 0;
        Check(got == (element <= 1 ? bytes : bytes / element));
        Check(std::memcmp(out.data(), content.data() + pos, bytes) == 0);
        Check(out[element * count] == '\x7f');
        pos += bytes;
        break;
      }
      case 2:
        if (pos > 0) {
          ReaderFileSeek(file, -1, SEEK_CUR);
          --pos;
        }
        break;
      case 3: {
        const size_t back = std::min<size_t>(pos, arg);
        ReaderFileSeek(file, -static_cast<long>(back), SEEK_CUR);
        pos -= back;
        break;
      }
      case 4:
        // May land past the end, since the argument goes up to 255. The model keeps that position
        // as it is, so later reads expect nothing until a seek comes back.
        ReaderFileSeek(file, arg, SEEK_SET);
        pos = arg;
        break;
      default:
        ReaderFileSeek(file, arg % 16, SEEK_CUR);
        pos += arg % 16;
        break;
    }
  }
  Check(ReaderFileClose(nullptr) == -1);
  Check(ReaderFileClose(file) == 0);
  // The file is closed by now, and a read through its old pointer must give 0 elements; path only
  // serves as a destination.
  Check(ReaderFileRead(path, 1, 1, file) == 0);
  ReaderBufferFree();
  close(fd);
  return 0;
}
