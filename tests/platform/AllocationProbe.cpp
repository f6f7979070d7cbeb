/*
 * Replaces the global operator new and delete so that allocations update one shared probe, which
 * records the largest request and refuses big ones while armed.
 */
#include "tests/platform/AllocationProbe.h"

#include <malloc.h>

#include <cstdlib>
#include <new>

namespace testprobe {

AllocationProbe& Probe() {
  static AllocationProbe probe;
  return probe;
}

}  // namespace testprobe

// The replaceable global allocation functions of this test program.
void* operator new(size_t size) {
  testprobe::AllocationProbe& probe = testprobe::Probe();
  if (probe.armed) {
    if (size > probe.largest) probe.largest = size;
    if (probe.refuseFrom != 0 && size >= probe.refuseFrom) throw std::bad_alloc();
  }
  void* p = std::malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  // Counts the usable size malloc gave, not the size asked for, because the unsized delete can
  // only look up that figure again.
  probe.liveBytes += static_cast<int64_t>(::malloc_usable_size(p));
  return p;
}

void operator delete(void* p) noexcept {
  if (!p) return;
  testprobe::Probe().liveBytes -= static_cast<int64_t>(::malloc_usable_size(p));
  std::free(p);
}

void operator delete(void* p, size_t) noexcept { operator delete(p); }
