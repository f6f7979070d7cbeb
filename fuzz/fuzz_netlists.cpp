// The render folder's lists (job.q, a job's task.q, slave.lst, taskq.lst) on any
// bytes, the first byte choosing the list: a list is read whole or refused whole, a
// refused list is left empty with its file as it was, and what a read list writes is
// read back into a list of as many live records that writes the same bytes (a record
// read past, such as a node whose mailbox name is no safe file name, is not written).

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "netrender/JobQueue.h"
#include "netrender/NodeList.h"
#include "netrender/TaskList.h"

namespace {

std::string gFolder;

void Setup() {
  char name[] = "/tmp/zentora-fuzz-netlists-XXXXXX";
  if (::mkdtemp(name) == nullptr) std::abort();
  gFolder = std::string(name) + "/";
  if (::mkdir((gFolder + "Job").c_str(), 0700) != 0) std::abort();
  std::atexit([] {
    for (const char* file : {"job.q", "slave.lst", "taskq.lst", "Job/task.q"}) std::remove((gFolder + file).c_str());
    ::rmdir((gFolder + "Job").c_str());
    ::rmdir(gFolder.c_str());
  });
}

std::unique_ptr<NetListFile> MakeList(uint8_t kind) {
  switch (kind % 4) {
    case 0:
      return std::make_unique<JobQueue>(gFolder);
    case 1:
      return std::make_unique<TaskList>(JobRecord("Job", "Job", 0, 1), gFolder);
    case 2:
      return std::make_unique<NodeListFile>(gFolder);
    default: {
      auto list = std::make_unique<TaskQList>();
      list->SetNetPath(gFolder);
      return list;
    }
  }
}

void Put(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out.flush()) std::abort();
}

std::string Get(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The list's bytes as it would write them; false when it is not open to write.
bool Written(NetListFile& list, std::string* bytes) {
  list.MarkModified();
  const bool ok = list.CommitBytes(bytes);
  list.EndCommit(false);
  return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (Setup(), true);
  (void)ready;
  if (size < 1 || size > 1 << 16) return 0;
  std::unique_ptr<NetListFile> list = MakeList(data[0]);
  const std::string path = list->GetListPath();
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  Put(path, bytes);
  list->LoadList(0);
  if (list->Refused()) {
    if (list->Count() != 0 || Get(path) != bytes) std::abort();
    return 0;
  }
  if (!list->IsOpened()) return 0;
  std::string first;
  if (!Written(*list, &first)) return 0;
  Put(path, first);
  std::unique_ptr<NetListFile> again = MakeList(data[0]);
  if (again->LoadList(0) != kNetOk || again->Refused() || again->CountLive() != list->CountLive()) std::abort();
  std::string second;
  if (!Written(*again, &second) || second != first) std::abort();
  return 0;
}
