/*
 * Keeps the render queue's jobs as lines of text and numbers new jobs. The file starts with the
 * number generator's index and 32 words, followed by the records, four lines to a job. Saving the
 * generator with the jobs lets numbering continue where it stopped when the queue is next loaded.
 * Readers and writers here must therefore agree on line order.
 */
#include "netrender/JobQueue.h"

#include <cstdio>

#include "netrender/NodeList.h"

namespace {
// The generator's starting words; a queue file once written carries its own state.
constexpr std::array<uint32_t, 32> kJobIdSeed = {
    0x9e3779b9u, 0x7f4a7c15u, 0xf39cc060u, 0x5ced8c4bu, 0x2545f491u, 0x4f6cdd1du, 0x8ebc6af0u, 0x1b873593u,
    0xcc9e2d51u, 0xe6546b64u, 0x85ebca6bu, 0xc2b2ae35u, 0x27d4eb2fu, 0x165667b1u, 0xd3a2646cu, 0xfd7046c5u,
    0xb55a4f09u, 0x68e31da4u, 0x3c6ef372u, 0xa54ff53au, 0x510e527fu, 0x9b05688cu, 0x1f83d9abu, 0x5be0cd19u,
    0x6a09e667u, 0xbb67ae85u, 0x428a2f98u, 0x71374491u, 0xb5c0fbcfu, 0xe9b5dba5u, 0x3956c25bu, 0x59f111f1u};
}  // namespace

JobList::JobList() : generator(kJobIdSeed) {}

ResultCode JobList::ReadElement(TextFile& from, std::unique_ptr<OwnedObject>& out) {
  std::string name, idLine, folder, memoryLine;
  // The end of the file is passed on unchanged here, because between records it is the normal end
  // of the list.
  if (const ResultCode rc = from.ReadLine(name); rc != kNetOk) return rc;
  // The end of the file inside a record is a record cut short, not the list's end.
  if (const ResultCode rc = from.ReadLine(idLine); rc != kNetOk) return NetRecordCut(rc);
  if (const ResultCode rc = from.ReadLine(folder); rc != kNetOk) return NetRecordCut(rc);
  if (const ResultCode rc = from.ReadLine(memoryLine); rc != kNetOk) return NetRecordCut(rc);
  unsigned int id = 0;
  long minimum = 0;
  if (std::sscanf(idLine.c_str(), "%8x", &id) != 1 || std::sscanf(memoryLine.c_str(), "%ld", &minimum) != 1 ||
      minimum < 0)
    return kNetFailed;
  // The folder name becomes the paths of the job's files, which are written and
  // deleted: a job whose folder is not a file-safe name is read past and dropped.
  if (!IsFileSafeName(folder, 8)) {
    out.reset();
    return kNetOk;
  }
  out = std::make_unique<JobRecord>(name.c_str(), folder.c_str(), static_cast<uint32_t>(minimum), id);
  return kNetOk;
}

ResultCode JobList::WriteElement(TextFile& to, const OwnedObject& record) {
  const auto& job = static_cast<const JobRecord&>(record);
  char line[64];
  if (const ResultCode rc = to.WriteLine(job.name.Get()); rc != kNetOk) return rc;
  // The id is written as eight hexadecimal digits, the width ReadElement scans.
  std::snprintf(line, sizeof line, "%08x", job.id);
  if (const ResultCode rc = to.WriteLine(line); rc != kNetOk) return rc;
  if (const ResultCode rc = to.WriteLine(job.folder.Get()); rc != kNetOk) return rc;
  std::snprintf(line, sizeof line, "%ld", static_cast<long>(job.minMemory));
  return to.WriteLine(line);
}

ResultCode JobList::ReadBody(TextFile& from) {
  // The header must be consumed first, or its lines would be taken for job records.
  if (const ResultCode rc = ReadJobHeader(from); rc != kNetOk) return rc;
  return NetListFile::ReadBody(from);
}

ResultCode JobList::WriteBody(TextFile& to) {
  if (const ResultCode rc = WriteJobHeader(to); rc != kNetOk) return rc;
  return NetListFile::WriteBody(to);
}

// Writes 33 lines: the index, then the 32 words in table order.
ResultCode JobList::WriteJobHeader(TextFile& to) {
  char line[16];
  std::snprintf(line, sizeof line, "%08x", generatorIndex);
  if (const ResultCode rc = to.WriteLine(line); rc != kNetOk) return rc;
  for (uint32_t word : generator) {
    std::snprintf(line, sizeof line, "%08x", word);
    if (const ResultCode rc = to.WriteLine(line); rc != kNetOk) return rc;
  }
  return kNetOk;
}

ResultCode JobList::ReadJobHeader(TextFile& from) {
  std::string line;
  if (const ResultCode rc = from.ReadLine(line); rc != kNetOk) return rc;
  unsigned int index = 0;
  // The index picks a table entry: anything outside the table is a damaged file.
  if (std::sscanf(line.c_str(), "%08x", &index) != 1 || index >= generator.size()) return kNetFailed;
  // The words are collected aside and copied at the end, so a header cut short leaves the current
  // generator untouched.
  std::array<uint32_t, 32> words{};
  for (uint32_t& word : words) {
    if (const ResultCode rc = from.ReadLine(line); rc != kNetOk) return rc;
    unsigned int value = 0;
    std::sscanf(line.c_str(), "%08x", &value);
    word = value;
  }
  generatorIndex = index;
  generator = words;
  return kNetOk;
}

// Returns the word at the index and mixes it into two others. With index 20, word 20 is the id,
// words 5 and 11 change (37 and 43 modulo 32), and the index becomes 21. The offsets never lead
// back to word k itself.
uint32_t JobList::NextJobId() {
  const uint32_t k = generatorIndex % 32;
  const uint32_t r = generator[k];
  generator[(k + 17) % 32] ^= r;
  generator[(k + 23) % 32] ^= r;
  // Without this mark the advanced state might not be saved, and the same id could be given again
  // after a reload.
  MarkModified();
  generatorIndex = (k + 1) % 32;
  return r;
}

// Gives the first match, or -1, which callers must test before converting to size_t.
int32_t JobList::FindJobIndex(const char* jobName) const {
  for (size_t i = 0; i < Count(); ++i) {
    const JobRecord* job = Job(i);
    if (job != nullptr && NetNamesEqual(job->name.Get(), jobName)) return static_cast<int32_t>(i);
  }
  return -1;
}

void JobList::RaiseJobMinMemory(const char* jobName, uint32_t megabytes) {
  const int32_t i = FindJobIndex(jobName);
  if (i < 0) return;
  JobRecord* job = Job(static_cast<size_t>(i));
  // The minimum only rises: 512 after 256 is stored, while 256 after 512 changes nothing and does
  // not mark the list.
  if (job->minMemory < megabytes) {
    job->minMemory = megabytes;
    MarkModified();
  }
}
