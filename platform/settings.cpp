/*
 * Reads and writes the user's settings in a QSettings INI file, and keeps the recent-file list
 * that is stored in one of its sections and shown in a menu. Each read or write opens the store
 * afresh through Open, which gives null without a company key: reads then return the default, and
 * writes return false or do nothing. Values go through ValueOf and StringOf, so bytes that are not
 * UTF-8 read back unchanged. The recent list lives in memory: ReadList replaces it from the
 * profile, WriteList rewrites its whole section, and UpdateMenu rebuilds the menu items from it.
 */
#include "platform/settings.h"

#include <QAction>
#include <QFileInfo>
#include <QMenu>

#include <algorithm>

#include "platform/file.h"

namespace platform {

namespace {
// QSettings addresses a key inside an INI group as "section/entry".
QString Key(const std::string& section, const std::string& entry) {
  return QString::fromStdString(section) + "/" + QString::fromStdString(entry);
}

// Values are kept as text where they are UTF-8, and as their bytes where
// they are not (a path in another encoding), so that every one reads back
// exactly as written.
QVariant ValueOf(const std::string& value) {
  const QString text = QString::fromStdString(value);
  // Decoding turns invalid UTF-8 into replacement characters, so only valid text survives the
  // round trip unchanged and is stored as text.
  if (text.toStdString() == value) return text;
  return QByteArray(value.data(), qsizetype(value.size()));
}

std::string StringOf(const QVariant& v, const std::string& def) {
  if (!v.isValid()) return def;
  // Values stored as bytes come back as a QByteArray and are copied byte for byte; any other value
  // is read as text.
  if (v.typeId() == QMetaType::QByteArray) {
    const QByteArray bytes = v.toByteArray();
    return std::string(bytes.constData(), size_t(bytes.size()));
  }
  return v.toString().toStdString();
}
}  // namespace

void SettingsProfile::SetKey(const std::string& company, const std::string& application) {
  m_company = company;
  m_application = application;
}

std::unique_ptr<QSettings> SettingsProfile::Open() const {
  if (m_company.empty()) return nullptr;
  return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                     QString::fromStdString(m_company),
                                     QString::fromStdString(m_application));
}

std::string SettingsProfile::GetString(const std::string& section, const std::string& entry,
                                       const std::string& def) const {
  auto s = Open();
  if (!s) return def;
  return StringOf(s->value(Key(section, entry)), def);
}

int SettingsProfile::GetInt(const std::string& section, const std::string& entry, int def) const {
  auto s = Open();
  if (!s) return def;
  QVariant v = s->value(Key(section, entry));
  if (!v.isValid()) return def;
  bool ok = false;
  // A stored value that is not a number, such as "abc", leaves ok false, and the default is
  // returned.
  int n = v.toInt(&ok);
  return ok ? n : def;
}

bool SettingsProfile::WriteString(const std::string& section, const std::string& entry,
                                  const std::string& value) {
  auto s = Open();
  if (!s) return false;
  s->setValue(Key(section, entry), ValueOf(value));
  // sync writes the file at once, so status() can report a failed write to the caller.
  s->sync();
  return s->status() == QSettings::NoError;
}

bool SettingsProfile::WriteInt(const std::string& section, const std::string& entry, int value) {
  auto s = Open();
  if (!s) return false;
  s->setValue(Key(section, entry), value);
  s->sync();
  return s->status() == QSettings::NoError;
}

CRecentFileList::CRecentFileList(UINT firstId, int size) : m_firstId(firstId), m_size(size) {}

void CRecentFileList::Add(const std::string& path) {
  if (path.empty()) return;
  // Erasing first keeps each path only once. With size 3, Add(b) on [a,b,c] gives [b,a,c]; Add(d)
  // then gives [d,b,a,c], which is cut to [d,b,a].
  std::erase(m_entries, path);
  m_entries.insert(m_entries.begin(), path);
  if (static_cast<int>(m_entries.size()) > m_size) m_entries.resize(m_size);
}

void CRecentFileList::Remove(int index) {
  if (index >= 0 && index < static_cast<int>(m_entries.size()))
    m_entries.erase(m_entries.begin() + index);
}

void CRecentFileList::ReadList(const SettingsProfile& profile) {
  m_entries.clear();
  // Entries File1 to File<size> are read; any numbered higher are ignored.
  for (int i = 0; i < m_size; ++i) {
    std::string path = profile.GetString(kSection, "File" + std::to_string(i + 1), "");
    // Gaps and repeats in a hand-edited file are skipped.
    if (!path.empty() && std::find(m_entries.begin(), m_entries.end(), path) == m_entries.end())
      m_entries.push_back(path);
  }
}

void CRecentFileList::WriteList(SettingsProfile& profile) const {
  auto s = profile.Open();
  if (!s) return;
  // Clearing the section first drops stale keys, such as a File4 left over from a longer list.
  s->remove(kSection);
  for (size_t i = 0; i < m_entries.size(); ++i)
    s->setValue(Key(kSection, "File" + std::to_string(i + 1)), ValueOf(m_entries[i]));
  s->sync();
}

QString CRecentFileList::MenuText(int index) const {
  const QString path = ReadableText(m_entries.at(index));
  QString shown = path;
  // Long paths keep their file name and as much of the folder as fits.
  if (shown.size() > 40) {
    const QString name = QFileInfo(path).fileName();
    // A 60-character path with a 10-character name shows "..." and its last 37 characters, 40 in
    // all. A 50-character name is kept whole, so the text may run past 40.
    shown = "..." + path.right(std::max<qsizetype>(name.size(), 37));
  }
  // A single & would mark a shortcut key; doubled, it shows as itself. The leading "&1" makes the
  // digit the shortcut.
  shown.replace("&", "&&");
  return QString("&%1 %2").arg(index + 1).arg(shown);
}

void CRecentFileList::UpdateMenu(QMenu* menu, QAction* placeholder, const QString& emptyText,
                                 std::vector<QAction*>& extra) const {
  // Actions from the last update are removed and deleted, so extra must hold only actions this
  // method made.
  for (QAction* a : extra) {
    menu->removeAction(a);
    delete a;
  }
  extra.clear();
  if (m_entries.empty()) {
    placeholder->setText(emptyText);
    placeholder->setEnabled(false);
    return;
  }
  placeholder->setText(MenuText(0));
  placeholder->setEnabled(true);
  const QList<QAction*> actions = menu->actions();
  const qsizetype at = actions.indexOf(placeholder);
  // New items go right after the placeholder. When it is last or missing, before is null and
  // insertAction appends them at the end.
  QAction* before = at >= 0 && at + 1 < actions.size() ? actions[at + 1] : nullptr;
  for (int i = 1; i < static_cast<int>(m_entries.size()); ++i) {
    auto* a = new QAction(MenuText(i), menu);
    // Entry i carries id firstId + i, continuing from the placeholder's FirstId().
    a->setData(static_cast<uint>(m_firstId + i));
    menu->insertAction(before, a);
    extra.push_back(a);
  }
}

}  // namespace platform
