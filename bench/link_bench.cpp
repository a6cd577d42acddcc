// Figures of the programs over the virtual adapter: the firmware update
// against the line limit, reports to input, processor time while idle, and
// the frame decoder. Each figure is measured beside its reference in the same
// run. Reports figures; never fails on a slow machine.
//
//   link_bench [--out DIR] [--callgrind DECODE_IR SUM_IR BYTES]
//
// prints the table and, with --out, writes DIR/bench.txt (the table) and
// DIR/bench.dat (the chart's data, drawn by bench/bench.gp). --callgrind
// passes the instruction counts of decoder_bench's two passes over BYTES.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "bench/figures.h"

namespace {

std::string CpuModel() {
  std::ifstream in("/proc/cpuinfo");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("model name", 0) != 0) continue;
    const std::size_t colon = line.find(':');
    if (colon != std::string::npos) return line.substr(line.find_first_not_of(' ', colon + 1));
  }
  return "unknown processor";
}

bool WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  std::string out_dir;
  double decode_ir = 0, sum_ir = 0, ir_bytes = 0;
  bool linux_only = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--linux-only") == 0) {
      linux_only = true;
    } else if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc) {
      out_dir = argv[++i];
    } else if (std::strcmp(argv[i], "--callgrind") == 0 && i + 3 < argc) {
      decode_ir = std::atof(argv[++i]);
      sum_ir = std::atof(argv[++i]);
      ir_bytes = std::atof(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: link_bench [--out DIR] [--callgrind DECODE_IR SUM_IR BYTES] [--linux-only]\n");
      return 2;
    }
  }

  velmar::bench::Table table;
  if (!linux_only) {
    velmar::bench::UpdateFigures(table);
    velmar::bench::TrayFigures(table);
  }
#if VELMAR_BENCH_PTY
  velmar::bench::PtyFigures(table);
#endif
  if (!linux_only) {
    velmar::bench::CpuFigures(table);
    velmar::bench::DecoderFigures(table, decode_ir, sum_ir, ir_bytes);
  }

  const std::string title = "Velmar over the virtual adapter, 19200 baud; " +
                            std::to_string(std::thread::hardware_concurrency()) + " cores, " +
                            CpuModel();
  const std::string text = table.Text(title);
  std::fputs(text.c_str(), stdout);
  if (!out_dir.empty()) {
    if (!WriteFile(out_dir + "/bench.txt", text) || !WriteFile(out_dir + "/bench.dat", table.ChartData())) {
      std::fprintf(stderr, "cannot write into %s\n", out_dir.c_str());
      return 1;
    }
  }
  return 0;
}
