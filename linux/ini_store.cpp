#include "linux/ini_store.h"

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace velmar::linux_port {

namespace {

std::string Trim(const std::string& s) {
  const auto first = s.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  const auto last = s.find_last_not_of(" \t\r");
  return s.substr(first, last - first + 1);
}

// mkdir -p for the file's folder, user only.
void MakeParents(const std::string& file) {
  for (std::size_t at = file.find('/', 1); at != std::string::npos; at = file.find('/', at + 1)) {
    mkdir(file.substr(0, at).c_str(), 0700);
  }
}

}  // namespace

std::string DefaultSettingsPath() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::string base;
  if (config != nullptr && config[0] == '/') {
    base = config;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home != nullptr ? home : "") + "/.config";
  }
  return base + "/velmar/velmar.ini";
}

bool IniStore::Load() {
  lines_.clear();
  error_.clear();
  struct stat st;
  if (stat(path_.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    error_ = path_ + " is a folder, not a settings file";
    return false;
  }
  std::ifstream in(path_);
  if (!in) {
    if (errno == ENOENT) return true;
    error_ = "cannot read " + path_ + ": " + std::strerror(errno);
    return false;
  }
  std::string section, raw;
  while (std::getline(in, raw)) {
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    const std::string line = Trim(raw);
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      section = line.substr(1, line.size() - 2);
      lines_.push_back({section, "", raw});
      continue;
    }
    const auto eq = line.find('=');
    if (line.empty() || line[0] == ';' || line[0] == '#' || eq == std::string::npos) {
      lines_.push_back({section, "", raw});
      continue;
    }
    // The value is everything after '=', as written (no quoting, no trim of
    // inner spaces: " F5" and "CTRL+ F5" are values of this store).
    lines_.push_back({section, Trim(line.substr(0, eq)), raw.substr(raw.find('=') + 1)});
  }
  return true;
}

// The whole file to a temporary one beside it, on the disk before it is
// renamed over the file, and the rename on the disk before Save returns: a
// power cut at any moment leaves the old file or the new one, whole, and
// once Save has returned, the new one.
bool IniStore::Save() {
  MakeParents(path_);
  const std::string temp = path_ + ".new";
  std::string text;
  for (const Line& l : lines_) text += (l.name.empty() ? l.text : l.name + "=" + l.text) + '\n';
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    error_ = "cannot write " + temp + ": " + std::strerror(errno);
    return false;
  }
  fchmod(fd, 0600);
  std::size_t at = 0;
  while (at < text.size()) {
    const ssize_t n = write(fd, text.data() + at, text.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    at += static_cast<std::size_t>(n);
  }
  const bool written = at == text.size() && fsync(fd) == 0;
  const int e = errno;
  if (close(fd) != 0 || !written) {
    error_ = "cannot write " + temp + ": " + std::strerror(written ? errno : e);
    unlink(temp.c_str());
    return false;
  }
  if (rename(temp.c_str(), path_.c_str()) != 0) {
    error_ = "cannot replace " + path_ + ": " + std::strerror(errno);
    unlink(temp.c_str());
    return false;
  }
  const std::size_t slash = path_.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path_.substr(0, slash);
  const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // EINVAL: a file system that cannot sync a folder (it has nothing to add).
  const bool synced = dir >= 0 && (fsync(dir) == 0 || errno == EINVAL);
  const int de = errno;
  if (dir >= 0) close(dir);
  if (!synced) {
    error_ = "cannot sync " + folder + ": " + std::strerror(de);
    return false;
  }
  error_.clear();
  return true;
}

bool IniStore::OpenKey(const std::string& path) {
  // A key opened over an open one closes it first, as the registry's does.
  if (open_) CloseKey();
  if (!Load()) return false;
  section_ = path;
  open_ = true;
  changed_ = false;
  return true;
}

bool IniStore::CloseKey() {
  const bool save = open_ && changed_;
  open_ = false;
  changed_ = false;
  return !save || Save();
}

tray::SettingsStore::Value IniStore::Read(const std::string& name) {
  Value v;
  for (const Line& l : lines_) {
    if (l.section == section_ && l.name == name) {
      v.kind = Kind::kText;
      v.text = l.text;
    }
  }
  return v;
}

bool IniStore::Write(const std::string& name, const std::string& text) {
  if (!open_ || text.find('\n') != std::string::npos) return false;
  std::size_t last_of_section = lines_.size();
  bool has_section = false;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (lines_[i].section != section_) continue;
    has_section = true;
    last_of_section = i + 1;
    if (lines_[i].name == name) {
      // The value it holds already: a save that changes nothing leaves the
      // file as it is.
      if (lines_[i].text == text) return true;
      lines_[i].text = text;
      changed_ = true;
      return true;
    }
  }
  if (!has_section) {
    lines_.push_back({section_, "", "[" + section_ + "]"});
    last_of_section = lines_.size();
  }
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(last_of_section), {section_, name, text});
  changed_ = true;
  return true;
}

std::vector<std::string> IniStore::ValueNames() {
  std::vector<std::string> names;
  for (const Line& l : lines_) {
    if (l.section == section_ && !l.name.empty() && std::find(names.begin(), names.end(), l.name) == names.end())
      names.push_back(l.name);
  }
  return names;
}

bool IniStore::DeleteValue(const std::string& name) {
  if (!open_) return false;
  const auto before = lines_.size();
  std::erase_if(lines_, [&](const Line& l) { return l.section == section_ && l.name == name; });
  if (lines_.size() != before) changed_ = true;
  return true;
}

std::string IniStore::DecimalSeparator() const {
  locale_t loc = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(0));
  if (loc == static_cast<locale_t>(0)) return ".";
  std::string sep = nl_langinfo_l(RADIXCHAR, loc);
  freelocale(loc);
  return sep.empty() ? "." : sep;
}

std::optional<std::string> IniStore::ReadValue(const std::string& file, const std::string& section,
                                               const std::string& name) {
  IniStore store(file);
  if (!store.OpenKey(section)) return std::nullopt;
  Value v = store.Read(name);
  store.CloseKey();
  if (v.kind != Kind::kText) return std::nullopt;
  return v.text;
}

}  // namespace velmar::linux_port
