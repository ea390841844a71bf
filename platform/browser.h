// Showing a local HTML file in the desktop's web browser.
#pragma once

#include <functional>
#include <string>

namespace platform {

// Hands the file to the desktop's opener, xdg-open, without waiting for it.
// Whether a browser took the file is known only from that command's exit
// status: when the command is missing, cannot start or ends with a failure,
// notShown runs on the user-interface thread, at once when the command is
// missing, else when the command has ended. A command still running after
// a few seconds has started a browser in its own place and counts as
// shown. Called on the user-interface thread.
void OpenInBrowser(const std::string& path, std::function<void()> notShown);

// The message for a page no browser could show: where the file is, so that
// the user can open it some other way. where: the line before the path
// ("The report has been written to").
std::string NotShownText(const std::string& where, const std::string& path);

}  // namespace platform
