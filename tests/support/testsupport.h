// Shared helpers of the test programs.
#pragma once

#include <QTemporaryDir>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace testsupport {

// A folder that is removed when the test ends.
class TempDir {
 public:
  TempDir();
  std::string Path(const std::string& name) const;

 private:
  QTemporaryDir m_dir;
};

// Path of a file of the source tree, e.g. SourcePath("samples/x.MRX").
std::string SourcePath(const std::string& relative);

// Runs a program and returns its standard output; fails the test when the
// program cannot be started or exits with an error.
std::string RunTool(const std::string& program, const std::vector<std::string>& args,
                    const std::string& input = {});

// Runs work in a forked child and returns how far the child's peak
// resident memory rose above what it had at the fork, in bytes; -1 when the
// child did not report (it failed, or work ran past a minute). Measures whole-process memory (the sanitizer's own
// bookkeeping included), so bounds checked with it need a generous margin.
// work must not touch widgets: only the forking thread lives on.
int64_t PeakMemoryGrowth(const std::function<void()>& work);

}  // namespace testsupport
