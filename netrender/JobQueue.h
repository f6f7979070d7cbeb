#pragma once
// The job queue "job.q": the queued jobs in scheduling order and the state of the
// generator that gives every job its id.

#include <array>
#include <cstdint>
#include <string>

#include "netrender/NetFiles.h"

class JobRecord : public OwnedObject {
 public:
  JobRecord() = default;
  JobRecord(const char* jobName, const char* jobFolder, uint32_t minimum, uint32_t jobId)
      : id(jobId), name(jobName), folder(jobFolder), minMemory(minimum) {}

  uint32_t id = 0;
  OwnedString name;
  OwnedString folder;
  uint32_t minMemory = 0;
};

class JobList : public NetListFile {
 public:
  JobList();
  explicit JobList(std::string renderFolder) : JobList() { netPath = std::move(renderFolder); }

  void SetNetPath(const std::string& path) { netPath = path; }
  const std::string& NetPath() const { return netPath; }
  JobRecord* Job(size_t i) const { return static_cast<JobRecord*>(At(i)); }

  std::string GetListPath() const override { return netPath + "job.q"; }
  ResultCode ReadElement(TextFile& file, std::unique_ptr<OwnedObject>& out) override;
  ResultCode WriteElement(TextFile& file, const OwnedObject& record) override;
  ResultCode ReadBody(TextFile& file) override;
  ResultCode WriteBody(TextFile& file) override;
  ResultCode WriteJobHeader(TextFile& file);
  ResultCode ReadJobHeader(TextFile& file);

  uint32_t NextJobId();
  // -1 when no job has that name (letter case ignored).
  int32_t FindJobIndex(const char* jobName) const;
  void RaiseJobMinMemory(const char* jobName, uint32_t megabytes);

  uint32_t generatorIndex = 0;
  std::array<uint32_t, 32> generator{};

 protected:
  std::string netPath;
};

class JobQueue : public JobList {
 public:
  using JobList::JobList;
  std::string fileName = "job.q";
};
