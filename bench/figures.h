// The benchmark's figures: each measured beside its reference in the same run,
// printed as one table and written as the data the chart is drawn from.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>


namespace velmar {
class D2xx;
namespace sim {
class VirtualAdapter;
using Bytes = std::vector<std::uint8_t>;
}
}  // namespace velmar

namespace velmar::bench {

struct Figure {
  std::string panel;      // the chart panel it is drawn in
  std::string name;       // what was measured
  double value = 0;       // in unit
  std::string reference;  // what it is measured against
  double reference_value = 0;
  std::string unit;
  std::string note;       // ratio, target
};

class Table {
 public:
  void Add(Figure f) { figures_.push_back(std::move(f)); }
  // The table as text, a header line first.
  std::string Text(const std::string& title) const;
  // One block per panel (blocks separated by two blank lines, in the order
  // the panels first appear): label, value, reference, unit.
  std::string ChartData() const;

 private:
  std::vector<Figure> figures_;
};

using SteadyTime = std::chrono::steady_clock::time_point;
double Ms(std::chrono::steady_clock::duration d);

// Sorted copies: the median and the 99th percentile (nearest rank).
double Median(std::vector<double> v);
double Percentile99(std::vector<double> v);

// The processor-time clock of the calling thread, readable from any thread.
clockid_t ThisThreadClock();
double CpuSeconds(clockid_t clock);

// Busy share of one core while fn runs: the thread's processor time over the
// wall time, in percent.
double CoreShare(clockid_t clock, const std::function<void()>& fn);

// One update of the shipped image through the loader's model and a real
// link thread over driver, which reaches adapter (paced by the caller).
struct Update {
  bool done = false;       // confirmed, with no message on the way
  bool confirmed = false;  // the new version confirmed, whatever came on the way
  std::size_t timeouts = 0;      // "Time out" messages on the way
  std::uint64_t bad_frames = 0;  // frames that reached the adapter broken
  double seconds = 0;
  double line_seconds = 0;  // the line limit of what it sent and read
};
Update RunUpdateOver(sim::VirtualAdapter& adapter, D2xx& driver);
// The line: 19200 baud, 10 bits a byte.
inline constexpr double kLineBytesPerSecond = 1920;
// The bytes the commands put on the line up to their end markers (the
// trailer travels while the reply comes back); the closing restart, which
// nothing waits for, left out.
double CommandLineBytes(const std::vector<sim::Bytes>& commands);
// "1.021 x line limit" and the target, or "update failed".
std::string Ratio(const Update& u, const char* target);

// Touch report to cursor move through the tray's model and a real link
// thread over driver, on an idle line: the latencies, and how many reports
// were sent (those without a move within 2 s are lost).
struct TouchSamples {
  std::vector<double> ms;
  std::size_t sent = 0;
};
TouchSamples IdleTouchesOver(sim::VirtualAdapter& adapter, D2xx& driver);

// The figures of each part of the benchmark.
void UpdateFigures(Table& table);
void TrayFigures(Table& table);
void CpuFigures(Table& table);
// decode_ir, checksum_ir: instructions callgrind counted over ir_bytes bytes
// (0 when it did not run).
// Linux: the update over the adapter's tty (the virtual adapter behind a
// pseudo-terminal), and a touch report to its input event.
void PtyFigures(Table& table);
void DecoderFigures(Table& table, double decode_ir, double checksum_ir, double ir_bytes);

}  // namespace velmar::bench
