// The lines a trace wrote, kept for a test; the link thread may write while
// the test reads.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "link/trace_d2xx.h"

namespace velmar {

class TraceLines final : public TraceSink {
 public:
  void Line(std::string_view line) override {
    std::lock_guard<std::mutex> lock(mu_);
    lines_.emplace_back(line);
  }
  std::vector<std::string> Lines() const {
    std::lock_guard<std::mutex> lock(mu_);
    return lines_;
  }
  // The lines so far without their times, and forgotten.
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<std::string> texts;
    for (const std::string& l : lines_) texts.push_back(l.substr(l.find(" ms  ") + 5));
    lines_.clear();
    return texts;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
};

}  // namespace velmar
