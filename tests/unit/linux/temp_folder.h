// A folder of one test's own under /tmp, removed with all it holds when the
// test ends (also when an assertion ends it early).
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace velmar::linux_port::testing {

class TempFolder {
 public:
  // /tmp/velmar-NAME-XXXXXX; path() is empty when it could not be made.
  explicit TempFolder(const std::string& name) {
    std::string pattern = "/tmp/velmar-" + name + "-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace velmar::linux_port::testing
