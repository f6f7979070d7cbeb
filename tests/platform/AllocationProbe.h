#pragma once
// Watches the program's own allocations (operator new) in this test program: the
// largest single request and the bytes live, and can refuse large requests, so a
// test can tell that a reader checked a size before it allocated, that a cache stays
// bounded, and that a failed allocation fails cleanly.

#include <cstddef>
#include <cstdint>

namespace testprobe {

struct AllocationProbe {
  bool armed = false;          // watch the largest request
  size_t largest = 0;
  size_t refuseFrom = 0;       // when non-zero, requests this large throw std::bad_alloc
  int64_t liveBytes = 0;       // always counted
};

AllocationProbe& Probe();

// Arms the probe for its lifetime.
class ProbeScope {
 public:
  explicit ProbeScope(size_t refuseFrom = 0) {
    Probe().armed = true;
    Probe().largest = 0;
    Probe().refuseFrom = refuseFrom;
  }
  ~ProbeScope() {
    Probe().armed = false;
    Probe().refuseFrom = 0;
  }
  ProbeScope(const ProbeScope&) = delete;
  ProbeScope& operator=(const ProbeScope&) = delete;
};

}  // namespace testprobe
