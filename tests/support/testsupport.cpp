#include "tests/support/testsupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

TempDir::TempDir() { EXPECT_TRUE(m_dir.isValid()); }

std::string TempDir::Path(const std::string& name) const {
  return m_dir.filePath(QString::fromStdString(name)).toStdString();
}

std::string SourcePath(const std::string& relative) {
  return std::string(LARKMOOR_SOURCE_DIR) + "/" + relative;
}

std::string RunTool(const std::string& program, const std::vector<std::string>& args,
                    const std::string& input) {
  QProcess process;
  QStringList list;
  for (const std::string& a : args) list << QString::fromStdString(a);
  process.start(QString::fromStdString(program), list);
  // Failing to start adds a test failure and returns an empty string without waiting further.
  if (!process.waitForStarted(30000)) {
    ADD_FAILURE() << "cannot start " << program;
    return {};
  }
  if (!input.empty()) process.write(input.data(), static_cast<qint64>(input.size()));
  // Closing stdin even when no input is given lets tools that read to end of input finish instead
  // of waiting.
  process.closeWriteChannel();
  process.waitForFinished(120000);
  if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
    ADD_FAILURE() << program << " failed: " << process.readAllStandardError().toStdString();
  // Output is returned even after a failed exit, so the caller can still look at what was printed.
  return process.readAllStandardOutput().toStdString();
}

double WrittenDistance(double lat1, double lon1, double lat2, double lon2) {
  const double a1 = lat1 * 3.14159265 / 180, a2 = lat2 * 3.14159265 / 180;
  const double o1 = lon1 * 3.14159265 / 180, o2 = lon2 * 3.14159265 / 180;
  double h = std::pow(std::sin((a2 - a1) / 2), 2) + std::cos(a1) * std::cos(a2) * std::pow(std::sin((o2 - o1) / 2), 2);
  // Rounding can push h a hair outside 0..1, and sqrt(1 - h) would then give NaN; for example,
  // antipodes give h = 1, atan2(1, 0) = pi/2, and the result is the radius times pi.
  h = std::min(std::max(h, 0.0), 1.0);
  return 6378137.0 * 2 * std::atan2(std::sqrt(h), std::sqrt(1 - h));
}

std::vector<FixPosition> FixesAroundTheGlobe() {
  // The first four are flagged off the globe; the last two are the poles and the date line
  // themselves, which are still on it.
  return {{596, 0, true}, {-95, 0, true}, {0, 200, true}, {0, -596, true}, {90, 180, false}, {-90, -180, false}};
}

int64_t PeakMemoryGrowth(const std::function<void()>& work) {
  int channel[2];
  if (::pipe(channel) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(channel[0]);
    ::alarm(60);  // work that blocks ends the child, unreported
    // A new process's high-water mark starts at its resident size.
    rusage before{}, after{};
    ::getrusage(RUSAGE_SELF, &before);
    // The child's own pages, including those copied from the parent, are already counted in
    // before, so only what work adds shows up in the difference.
    work();
    ::getrusage(RUSAGE_SELF, &after);
    // On Linux ru_maxrss is in kilobytes, hence the factor of 1024.
    const int64_t grown = (int64_t{after.ru_maxrss} - before.ru_maxrss) * 1024;
    const bool sent = ::write(channel[1], &grown, sizeof grown) == sizeof grown;
    ::_exit(sent ? 0 : 1);
  }
  ::close(channel[1]);
  int64_t grown = -1;
  // Closing the write end first means a child that dies without writing gives end of file, a short
  // read, and -1; a failed fork skips the read.
  if (child < 0 || ::read(channel[0], &grown, sizeof grown) != sizeof grown) grown = -1;
  ::close(channel[0]);
  int status = 0;
  // Reaps the child so that no zombie stays behind, whatever it reported.
  if (child > 0) ::waitpid(child, &status, 0);
  return grown;
}

bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    // Checks once more after the deadline, so a condition that became true during the last wait
    // still counts.
    if (clock.elapsed() >= timeoutMs) return done();
    // qWait processes events while it waits, which lets timers and signals move done() forward.
    QTest::qWait(10);
  }
  return true;
}

StandInOpener::StandInOpener(int exitStatus) : m_oldPath(qgetenv("PATH")) {
  if (exitStatus >= 0) {
    QFile script(QString::fromStdString(m_dir.Path("xdg-open")));
    EXPECT_TRUE(script.open(QIODevice::WriteOnly));
    // The script appends its first argument as one line to opened.log and exits with the given
    // status; %1 and %2 are filled in by the two arg calls.
    script.write(QString("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '%1'\nexit %2\n")
                     .arg(QString::fromStdString(m_dir.Path("opened.log")))
                     .arg(exitStatus)
                     .toUtf8());
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  // PATH becomes this folder alone, so with -1 no xdg-open is found at all; this lasts until the
  // destructor puts the saved value back.
  qputenv("PATH", QByteArray::fromStdString(m_dir.Path("")));
}

StandInOpener::~StandInOpener() { qputenv("PATH", m_oldPath); }

std::vector<std::string> StandInOpener::Opened() const {
  std::vector<std::string> out;
  QFile log(QString::fromStdString(m_dir.Path("opened.log")));
  if (!log.open(QIODevice::ReadOnly)) return out;
  // The trailing newline leaves an empty last piece, which is skipped; a missing log means no run
  // yet and gives an empty list.
  for (const QByteArray& line : log.readAll().split('\n'))
    if (!line.isEmpty()) out.push_back(line.toStdString());
  return out;
}

GrowingFile::GrowingFile(const std::string& path, int64_t size) {
  const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0600);
  // ftruncate extends the file with holes, which read back as zeros without being written.
  if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(size)) != 0) ADD_FAILURE() << "cannot make " << path;
  if (fd >= 0) ::close(fd);
  int ready[2];
  if (::pipe(ready) != 0) {
    ADD_FAILURE() << "no pipe";
    return;
  }
  const pid_t writer = ::fork();
  // The child never leaves this loop; it runs until the destructor kills it.
  if (writer == 0) {
    const int out = ::open(path.c_str(), O_WRONLY | O_APPEND);
    bool told = false;
    for (;;) {
      // The literal "" holds only its terminating NUL, so each write appends one zero byte at the
      // end through O_APPEND.
      [[maybe_unused]] const ssize_t n = ::write(out, "", 1);
      // Readiness is signalled only after the first append, so the file is already growing when
      // the constructor returns.
      if (!told) told = ::write(ready[1], "r", 1) == 1;
    }
  }
  m_writer = writer;
  char r = 0;
  if (writer < 0 || ::read(ready[0], &r, 1) != 1) ADD_FAILURE() << "the writer did not start";
  ::close(ready[0]);
  ::close(ready[1]);
}

GrowingFile::~GrowingFile() {
  // m_writer stays -1 when the pipe or the fork failed, so there is no process to kill.
  if (m_writer <= 0) return;
  ::kill(m_writer, SIGKILL);
  ::waitpid(m_writer, nullptr, 0);
}

}  // namespace testsupport
