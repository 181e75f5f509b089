// The launcher's threads for a compact package's segments: Windows' own threads and a
// critical section, so that the stub links no thread library.
#pragma once

#include <memory>

#include "runner/package/PackageReader.h"

class TSystemThreads final : public TExpandThreads {
public:
  TSystemThreads();
  ~TSystemThreads() override;
  TSystemThreads(const TSystemThreads &) = delete;
  TSystemThreads &operator=(const TSystemThreads &) = delete;

  // The calling thread works too; a thread the system will not make leaves its share to
  // the others.
  void Run(size_t Count, unsigned Threads, const std::function<void(size_t)> &Task) override;
  void Lock() override;
  void Unlock() override;
  // The processors this process may run on.
  static unsigned Processors();

private:
  struct TSection;
  std::unique_ptr<TSection> Section;
};
