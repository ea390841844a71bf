#include "platform/browser.h"

#include "platform/file.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace platform {

namespace {

// How long the opener may take to tell a failure; a browser it runs in its
// own place keeps it going far longer.
constexpr int kSettleMs = 10000;

}  // namespace

void OpenInBrowser(const std::string& path, std::function<void()> notShown) {
  const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
  if (opener.isEmpty()) {
    if (notShown) notShown();
    return;
  }
  // Owned by no one: the opener is never killed, also not when the program
  // ends before it; it deletes itself when it ends.
  auto* process = new QProcess;
  process->setProgram(opener);
  // The file's own bytes, percent-encoded: its name need not be UTF-8.
  process->setArguments({FileUrl(path).toString()});
  process->setStandardOutputFile(QProcess::nullDevice());
  process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  // Told once: a failure to start also ends in finished() on some systems.
  auto pending = std::make_shared<std::function<void()>>(std::move(notShown));
  const auto fail = [pending] {
    if (!*pending) return;
    const std::function<void()> tell = std::move(*pending);
    *pending = nullptr;
    tell();
  };
  QObject::connect(process, &QProcess::finished, process, [process, fail](int code, QProcess::ExitStatus status) {
    process->deleteLater();
    if (status != QProcess::NormalExit || code != 0) fail();
  });
  QObject::connect(process, &QProcess::errorOccurred, process, [process, fail](QProcess::ProcessError error) {
    if (error != QProcess::FailedToStart) return;
    process->deleteLater();
    fail();
  });
  QTimer::singleShot(kSettleMs, process, [pending] { *pending = nullptr; });
  process->start();
}

std::string NotShownText(const std::string& where, const std::string& path) {
  return where + "\n" + path + "\nNo web browser could be started to show it: open that file with a browser.";
}

}  // namespace platform
