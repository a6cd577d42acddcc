// The settings store in an INI file, $XDG_CONFIG_HOME/velmar/velmar.ini
// (~/.config when unset): one section per key path, named by it
// ("[Software\Kelvane\Velmar Adapter]"), the same value names and texts as
// the registry values. Lines of other sections are kept as they stand. The
// file is read on OpenKey; Write and DeleteValue change what was read, and
// CloseKey writes the file whole when they changed anything, to a temporary
// file synced and renamed over it, the rename synced. So the file holds all
// of one save or none of it, even after a power cut at any moment; once
// CloseKey has returned, the save is on the disk; and a save that cannot be
// written is reported by CloseKey.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tray/ports.h"

namespace velmar::linux_port {

// The settings file's path from the environment.
std::string DefaultSettingsPath();

class IniStore final : public tray::SettingsStore {
 public:
  explicit IniStore(std::string path) : path_(std::move(path)) {}

  bool OpenKey(const std::string& path) override;
  bool CloseKey() override;
  Value Read(const std::string& name) override;
  bool Write(const std::string& name, const std::string& text) override;
  // The decimal separator of LC_NUMERIC in the environment ("." for C).
  std::string DecimalSeparator() const override;
  std::vector<std::string> ValueNames() override;
  bool DeleteValue(const std::string& name) override;

  const std::string& path() const { return path_; }
  // The error of the last failed load or write of the file, empty otherwise.
  const std::string& error() const { return error_; }

  // One value of any section, read from the file now; missing: nullopt.
  static std::optional<std::string> ReadValue(const std::string& file, const std::string& section,
                                              const std::string& name);

 private:
  struct Line {
    std::string section;  // the section this line belongs to
    std::string name;     // empty for a section header, comment or blank line
    std::string text;     // the whole line, or the value for a named line
  };
  bool Load();
  bool Save();

  const std::string path_;
  std::string section_;
  bool open_ = false;
  bool changed_ = false;  // since the key was opened
  std::vector<Line> lines_;
  std::string error_;
};

}  // namespace velmar::linux_port
