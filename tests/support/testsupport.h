// Shared helpers of the test programs.
#pragma once

#include <QByteArray>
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

// Metres between two positions in degrees by the haversine exactly as the
// surveys' software writes it: pi as 3.14159265, the squares as the power 2
// of the sines, the terms multiplied in their written order. Only the clamp
// of the haversine term to 0..1 is ours. The oracle for every distance.
double WrittenDistance(double lat1, double lon1, double lat2, double lon2);

// Positions a damaged fix may carry (latitudes past a pole, longitudes past
// the date line, as far as a 32-bit milliarcsecond angle reaches) and the
// globe's own edges.
struct FixPosition {
  double lat, lon;
  bool offTheGlobe;
};
std::vector<FixPosition> FixesAroundTheGlobe();

// Runs work in a forked child and returns how far the child's peak
// resident memory rose above what it had at the fork, in bytes; -1 when the
// child did not report (it failed, or work ran past a minute). Measures whole-process memory (the sanitizer's own
// bookkeeping included), so bounds checked with it need a generous margin.
// work must not touch widgets: only the forking thread lives on.
int64_t PeakMemoryGrowth(const std::function<void()>& work);

// Serves the event loop until done() holds or timeoutMs have passed, and
// returns whether it held: for ASSERT_TRUE or EXPECT_TRUE. (The toolkit's
// own waiting checks report to its test runner, which these programs do not
// use, so a failed one would pass unseen and end the test early.)
bool WaitFor(const std::function<bool()>& done, int timeoutMs = 5000);

// While it exists, the desktop's opener (xdg-open) found in PATH is a
// script of its own that notes each argument it is given and ends with the
// exit status given (-1: no opener at all in PATH).
class StandInOpener {
 public:
  explicit StandInOpener(int exitStatus);
  ~StandInOpener();
  StandInOpener(const StandInOpener&) = delete;
  StandInOpener& operator=(const StandInOpener&) = delete;
  // The arguments it was started with so far, one per run.
  std::vector<std::string> Opened() const;

 private:
  TempDir m_dir;
  QByteArray m_oldPath;
};

// A file of `size` zero bytes (holes, read at once) that another process
// grows by one zero byte after another, from before the constructor returns
// until the object goes: a file changed while it is read.
class GrowingFile {
 public:
  GrowingFile(const std::string& path, int64_t size);
  GrowingFile(const GrowingFile&) = delete;
  GrowingFile& operator=(const GrowingFile&) = delete;
  ~GrowingFile();

 private:
  int m_writer = -1;
};

}  // namespace testsupport
