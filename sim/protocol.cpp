#include "sim/protocol.h"

namespace velmar::sim {

namespace {

bool Blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

bool FromHex(std::string_view text, std::vector<std::uint8_t>* out) {
  out->clear();
  std::size_t i = 0;
  while (i < text.size()) {
    if (Blank(text[i])) {
      ++i;
      continue;
    }
    if (i + 1 >= text.size()) return false;
    const std::optional<std::uint8_t> hi = HexDigit(text[i]), lo = HexDigit(text[i + 1]);
    if (!hi || !lo) return false;
    out->push_back(static_cast<std::uint8_t>(*hi << 4 | *lo));
    i += 2;
  }
  return true;
}

bool ParseNumber(std::string_view text, std::uint32_t* out) {
  unsigned base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty() || text.size() > 10) return false;
  std::uint64_t value = 0;
  for (char c : text) {
    const std::optional<std::uint8_t> d = HexDigit(c);
    if (!d || *d >= base) return false;
    value = value * base + *d;
  }
  if (value > UINT32_MAX) return false;
  *out = static_cast<std::uint32_t>(value);
  return true;
}

std::vector<std::string_view> SplitWords(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && Blank(line[i])) ++i;
    std::size_t start = i;
    while (i < line.size() && !Blank(line[i])) ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

std::string_view RestAfterWords(std::string_view line, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t w = 0; w < n; ++w) {
    while (i < line.size() && Blank(line[i])) ++i;
    while (i < line.size() && !Blank(line[i])) ++i;
  }
  // One separating blank belongs to the words; the rest is the text itself.
  if (i < line.size() && Blank(line[i])) ++i;
  return line.substr(i);
}

bool LineBuffer::Next(std::string* line) {
  std::size_t end = pending_.find('\n');
  if (end == std::string::npos) return false;
  std::size_t len = end;
  if (len > 0 && pending_[len - 1] == '\r') --len;
  line->assign(pending_, 0, len);
  pending_.erase(0, end + 1);
  return true;
}

}  // namespace velmar::sim
