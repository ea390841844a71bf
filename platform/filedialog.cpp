#include "platform/filedialog.h"

#include <filesystem>

#include "platform/file.h"
#include "platform/savefile.h"

#include <QFileDialog>

#include <algorithm>
#include <cctype>

#include "platform/app.h"

namespace {

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    const size_t at = text.find(separator, start);
    parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) break;
    start = at + 1;
  }
  return parts;
}

// The description without a trailing "(...)": Qt takes the last
// parenthesised group of a name filter as its patterns, and descriptions
// such as "Picture Files (bmp.dib)" would otherwise filter on "bmp.dib".
QString QtFilter(const CFileDialog::Filter& filter) {
  QString description = QString::fromStdString(filter.description).trimmed();
  if (description.endsWith(')')) {
    const qsizetype open = description.lastIndexOf('(');
    if (open > 0) description = description.left(open).trimmed();
  }
  QStringList patterns;
  for (const std::string& p : filter.patterns) {
    const QString pattern = QString::fromStdString(p);
    patterns << pattern;
    // Linux file names are case-sensitive; pictures often come as MAP.BMP.
    if (pattern.toUpper() != pattern && pattern != "*.*") patterns << pattern.toUpper();
  }
  return description + " (" + patterns.join(' ').replace("*.*", "*") + ")";
}

}  // namespace

CFileDialog::CFileDialog(bool open, const std::string& title, const std::string& filter,
                         QWidget* parent)
    : CDialog(parent), m_bOpenFileDialog(open), m_strTitle(title), m_filters(ParseFilter(filter)) {
  setWindowTitle(QString::fromStdString(title));
  // The kind of file is what the first filter shows: "*.bmp;*.dib" gives
  // "bmp dib". A settings key of letters and digits only.
  if (!m_filters.empty()) {
    for (const std::string& pattern : m_filters.front().patterns) {
      std::string word;
      for (const char c : pattern)
        if (std::isalnum(static_cast<unsigned char>(c)) != 0) word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (word.empty()) continue;
      if (!m_strKind.empty()) m_strKind += ' ';
      m_strKind += word;
    }
  }
  if (m_strKind.empty()) m_strKind = "all";
}

std::string CFileDialog::RememberedFolder(const std::string& kind) {
  const CWinApp* app = AfxGetApp();
  return app != nullptr ? app->GetProfileString(kFolderSection, kind) : std::string();
}

void CFileDialog::RememberFolder(const std::string& kind, const std::string& path) {
  CWinApp* app = AfxGetApp();
  if (app == nullptr || path.empty()) return;
  std::error_code ignored;
  const std::string folder = std::filesystem::absolute(path, ignored).parent_path().string();
  app->WriteProfileString(kFolderSection, kind, folder);
}

std::vector<CFileDialog::Filter> CFileDialog::ParseFilter(const std::string& filter) {
  std::vector<Filter> filters;
  const std::vector<std::string> parts = Split(filter, '|');
  for (size_t i = 0; i + 1 < parts.size(); i += 2) {
    if (parts[i].empty() && parts[i + 1].empty()) break;  // the closing "||"
    Filter f{parts[i], {}};
    for (const std::string& p : Split(parts[i + 1], ';'))
      if (!p.empty()) f.patterns.push_back(p);
    // A description without patterns of its own ("BMP (*.bmp)|") filters
    // on the wildcards it shows in its last brackets.
    const size_t open = f.description.find_last_of('(');
    const size_t close = f.description.find_last_of(')');
    if (f.patterns.empty() && open != std::string::npos && close != std::string::npos && open < close) {
      std::string shown = f.description.substr(open + 1, close - open - 1);
      std::replace(shown.begin(), shown.end(), ';', ' ');
      for (const std::string& p : Split(shown, ' '))
        if (p.find('*') != std::string::npos) f.patterns.push_back(p);
    }
    if (!f.patterns.empty()) filters.push_back(std::move(f));
  }
  return filters;
}

void CFileDialog::SetExtensions(std::vector<std::string> extensions) {
  m_finalName = [extensions = std::move(extensions)](const std::string& path) {
    return WithExtension(path, extensions);
  };
}

std::string CFileDialog::WithExtension(const std::string& path, const std::vector<std::string>& extensions) {
  if (extensions.empty()) return path;
  const size_t slash = path.find_last_of('/');
  const std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
  for (const std::string& extension : extensions) {
    // The extension alone is a hidden name, not a name with that extension.
    if (name.size() <= extension.size()) continue;
    const std::string tail = name.substr(name.size() - extension.size());
    if (QString::fromStdString(tail).compare(QString::fromStdString(extension), Qt::CaseInsensitive) == 0)
      return path;
  }
  return path + extensions.front();
}

void CFileDialog::SetOwnExtension(std::string extension) {
  m_finalName = [extension = std::move(extension)](const std::string& path) {
    return WithOwnExtension(path, extension);
  };
}

std::string CFileDialog::WithOwnExtension(const std::string& path, const std::string& extension) {
  const size_t slash = path.find_last_of('/');
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = path.find('.', nameStart);
  if (dot == std::string::npos || dot == nameStart) return path + extension;
  return path.substr(0, dot) + extension;
}

std::string CFileDialog::ReplaceQuestion(const std::string& path) {
  return path + " already exists.\nDo you want to replace it?";
}

int CFileDialog::DoModal() {
  // A proposed name without a folder goes into the folder last used for
  // this kind of file; a full path the command proposes is its own.
  if (m_strInitialFolder.empty() && m_strPathName.find('/') == std::string::npos) {
    const std::string folder = RememberedFolder(m_strKind);
    std::error_code ignored;
    if (!folder.empty() && std::filesystem::is_directory(folder, ignored)) m_strInitialFolder = folder;
  }
  while (true) {
    if (RunOnce() != IDOK) return IDCANCEL;
    if (m_finalName) m_strPathName = m_finalName(m_strPathName);
    // A name the folder cannot take is told now, before the command asks
    // or writes anything more; the dialog comes again.
    std::string tooLong;
    if (!m_bOpenFileDialog && !platform::SaveNameFits(m_strPathName, &tooLong)) {
      MessageBox(parentWidget(), platform::SaveFailureText(m_strPathName, tooLong),
                 m_strTitle.empty() ? "Save As" : m_strTitle, MB_OK | MB_ICONSTOP);
      continue;
    }
    std::error_code ignored;
    if (m_bOpenFileDialog || !std::filesystem::exists(m_strPathName, ignored)) {
      RememberFolder(m_strKind, m_strPathName);
      return IDOK;
    }
    const std::string caption = m_strTitle.empty() ? "Save As" : m_strTitle;
    if (MessageBox(parentWidget(), ReplaceQuestion(m_strPathName), caption, MB_YESNO | MB_ICONWARNING) == IDYES) {
      RememberFolder(m_strKind, m_strPathName);
      return IDOK;
    }
  }
}

int CFileDialog::RunOnce() {
  if (platform::ModalScript::Current() != nullptr) {
    const int answer = CDialog::DoModal();
    if (answer != IDOK || m_strPathName.empty()) return IDCANCEL;
    return IDOK;
  }
  QFileDialog dialog(parentWidget(), QString::fromStdString(m_strTitle));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(m_bOpenFileDialog ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
  // Any name is taken as typed: the toolkit looks a name up by its UTF-8
  // bytes and would refuse one that exists in another encoding; whether
  // the file exists is asked below of the name's own bytes.
  dialog.setFileMode(QFileDialog::AnyFile);
  // The question comes after the naming rule, about the file really written.
  dialog.setOption(QFileDialog::DontConfirmOverwrite);
  QStringList names;
  for (const Filter& f : m_filters) names << QtFilter(f);
  dialog.setNameFilters(names);
  if (m_nFilterIndex >= 1 && m_nFilterIndex <= names.size())
    dialog.selectNameFilter(names[m_nFilterIndex - 1]);
  // Names are shown as text; the one chosen goes back to the bytes of the
  // file it names.
  if (!m_strInitialFolder.empty()) dialog.setDirectory(platform::ReadableText(m_strInitialFolder));
  if (!m_strPathName.empty()) dialog.selectFile(platform::ReadableText(m_strPathName));
  std::string chosen;
  while (true) {
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return IDCANCEL;
    chosen = platform::PathFromText(dialog.selectedFiles().front());
    std::error_code ignored;
    if (!m_bOpenFileDialog || std::filesystem::exists(chosen, ignored)) break;
    MessageBox(&dialog, chosen + "\nFile not found.\nPlease verify the correct file name was given.",
               m_strTitle.empty() ? "Open" : m_strTitle, MB_OK | MB_ICONWARNING);
  }
  m_strPathName = chosen;
  m_nFilterIndex = static_cast<int>(names.indexOf(dialog.selectedNameFilter())) + 1;
  if (m_nFilterIndex < 1) m_nFilterIndex = 1;
  return IDOK;
}

namespace platform {

std::string ProposedFileName(const std::string& title, const std::string& extension) {
  // Leading dots would make a hidden file; an empty title is an untitled
  // document.
  std::string name = title.substr(std::min(title.size(), title.find_first_not_of('.')));
  const size_t dot = name.find('.');
  if (dot != std::string::npos) name.erase(dot);
  if (name.empty()) name = "Untitled";
  return name + extension;
}

}  // namespace platform
