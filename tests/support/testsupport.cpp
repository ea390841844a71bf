#include "tests/support/testsupport.h"

#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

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
  if (!process.waitForStarted(30000)) {
    ADD_FAILURE() << "cannot start " << program;
    return {};
  }
  if (!input.empty()) process.write(input.data(), static_cast<qint64>(input.size()));
  process.closeWriteChannel();
  process.waitForFinished(120000);
  if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
    ADD_FAILURE() << program << " failed: " << process.readAllStandardError().toStdString();
  return process.readAllStandardOutput().toStdString();
}

}  // namespace testsupport
