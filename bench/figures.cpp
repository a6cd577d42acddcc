#include "bench/figures.h"

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace velmar::bench {

namespace {

std::string Number(double v) {
  char text[32];
  const double a = std::fabs(v);
  if (a != 0 && (a >= 1e6 || a < 0.001)) {
    std::snprintf(text, sizeof text, "%.3g", v);
  } else if (a >= 100) {
    std::snprintf(text, sizeof text, "%.0f", v);
  } else if (a >= 10) {
    std::snprintf(text, sizeof text, "%.1f", v);
  } else {
    std::snprintf(text, sizeof text, "%.3f", v);
  }
  return text;
}

std::string Pad(std::string s, std::size_t width) {
  if (s.size() < width) s.append(width - s.size(), ' ');
  return s;
}

}  // namespace

std::string Table::Text(const std::string& title) const {
  std::size_t name_w = 6, value_w = 8, ref_w = 9;
  auto value = [](const Figure& f) { return Number(f.value) + " " + f.unit; };
  auto reference = [](const Figure& f) {
    return f.reference + " " + Number(f.reference_value) + " " + f.unit;
  };
  for (const Figure& f : figures_) {
    name_w = std::max(name_w, f.name.size());
    value_w = std::max(value_w, value(f).size());
    ref_w = std::max(ref_w, reference(f).size());
  }
  std::string out = title + "\n\n";
  out += Pad("figure", name_w) + "  " + Pad("measured", value_w) + "  " + Pad("reference", ref_w) +
         "  note\n";
  out += std::string(name_w, '-') + "  " + std::string(value_w, '-') + "  " + std::string(ref_w, '-') +
         "  " + std::string(4, '-') + "\n";
  for (const Figure& f : figures_) {
    std::string line = Pad(f.name, name_w) + "  " + Pad(value(f), value_w) + "  " +
                       Pad(reference(f), ref_w) + "  " + f.note;
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line + "\n";
  }
  return out;
}

std::string Table::ChartData() const {
  std::vector<std::string> panels;
  for (const Figure& f : figures_) {
    if (std::find(panels.begin(), panels.end(), f.panel) == panels.end()) panels.push_back(f.panel);
  }
  std::string out;
  for (std::size_t i = 0; i < panels.size(); ++i) {
    if (i) out += "\n\n";
    out += "# " + panels[i] + "\n";
    for (const Figure& f : figures_) {
      if (f.panel != panels[i]) continue;
      char line[512];
      std::snprintf(line, sizeof line, "\"%s\" %.9g %.9g \"%s\" \"%s\"\n", f.name.c_str(), f.value,
                    f.reference_value, f.unit.c_str(), f.reference.c_str());
      out += line;
    }
  }
  return out;
}

double Ms(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double Percentile99(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t rank = static_cast<std::size_t>(std::ceil(0.99 * static_cast<double>(v.size())));
  return v[std::max<std::size_t>(rank, 1) - 1];
}

clockid_t ThisThreadClock() {
  clockid_t id;
  if (pthread_getcpuclockid(pthread_self(), &id) != 0) return CLOCK_THREAD_CPUTIME_ID;
  return id;
}

double CpuSeconds(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double CoreShare(clockid_t clock, const std::function<void()>& fn) {
  const double cpu0 = CpuSeconds(clock);
  const auto t0 = std::chrono::steady_clock::now();
  fn();
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double cpu = CpuSeconds(clock) - cpu0;
  return wall > 0 ? 100.0 * cpu / wall : 0;
}

}  // namespace velmar::bench
