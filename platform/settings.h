// The user's settings profile and the recent-file list kept in it.
//
// The profile is an INI file under the user's configuration folder, named by
// a company key and the program's name ("Ostrelle/Larkmoor.ini"); sections
// and values keep the names the programs have always used.
#pragma once

#include <QSettings>

#include <memory>
#include <string>
#include <vector>

#include "platform/wintypes.h"

class QAction;
class QMenu;

namespace platform {

class SettingsProfile {
 public:
  // Until a company key is set the profile is empty and writes are dropped.
  void SetKey(const std::string& company, const std::string& application);
  bool HasKey() const { return !m_company.empty(); }
  const std::string& Company() const { return m_company; }
  const std::string& Application() const { return m_application; }

  std::string GetString(const std::string& section, const std::string& entry,
                        const std::string& def) const;
  int GetInt(const std::string& section, const std::string& entry, int def) const;
  bool WriteString(const std::string& section, const std::string& entry,
                   const std::string& value);
  bool WriteInt(const std::string& section, const std::string& entry, int value);

  // The backing store; null without a company key.
  std::unique_ptr<QSettings> Open() const;

 private:
  std::string m_company;
  std::string m_application;
};

// Most recently used files, newest first, at most Size() entries. Paths are
// compared case-sensitively (Linux file names).
class CRecentFileList {
 public:
  static constexpr const char* kSection = "Recent File List";

  CRecentFileList(UINT firstId, int size);

  int GetSize() const { return m_size; }
  UINT FirstId() const { return m_firstId; }
  const std::vector<std::string>& Entries() const { return m_entries; }

  // Puts path first, dropping an older entry of the same path and the oldest
  // entry when the list is full.
  void Add(const std::string& path);
  void Remove(int index);

  void ReadList(const SettingsProfile& profile);
  void WriteList(SettingsProfile& profile) const;

  // Replaces the menu's recent-file items: placeholder is the item whose id
  // is FirstId() ("Recent File"); with no entries it stays, disabled, else
  // it turns into the first entry and the others follow it. Returns the
  // actions of the entries (ids FirstId() .. FirstId() + n - 1 in data()).
  void UpdateMenu(QMenu* menu, QAction* placeholder, const QString& emptyText,
                  std::vector<QAction*>& extra) const;

  // The menu text of entry i: "&1 name".
  QString MenuText(int index) const;

 private:
  UINT m_firstId;
  int m_size;
  std::vector<std::string> m_entries;
};

}  // namespace platform
