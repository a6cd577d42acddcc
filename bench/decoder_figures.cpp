// The frame decoder alone: bytes a second (the best of five rounds) against
// the line's 1920, and the instructions per byte callgrind counted against
// those of an 8-bit sum.
#include <algorithm>
#include <cstdio>

#include "bench/decoder_input.h"
#include "bench/figures.h"

namespace velmar::bench {

void DecoderFigures(Table& table, double decode_ir, double sum_ir, double ir_bytes) {
  const std::vector<std::uint8_t> wire = DecoderInput(16u << 20);
  double best = 0;
  std::size_t frames = 0;
  for (int round = 0; round < 5; ++round) {
    const auto t0 = std::chrono::steady_clock::now();
    frames += DecodeAll(wire);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (s > 0) best = std::max(best, static_cast<double>(wire.size()) / s);
  }
  char note[64];
  std::snprintf(note, sizeof note, "best of 5 rounds; %.3g x the line", best / 1920);
  table.Add({"decoder speed", "frame decoder, bytes per second", best / 1e6, "19200 baud line", 1920 / 1e6,
             "MB/s", frames > 0 ? note : "no frame decoded"});
  if (decode_ir > 0 && sum_ir > 0 && ir_bytes > 0) {
    table.Add({"decoder instructions", "frame decoder, instructions per byte", decode_ir / ir_bytes, "8-bit sum",
               sum_ir / ir_bytes, "instr/B", "callgrind"});
  } else {
    table.Add({"decoder instructions", "frame decoder, instructions per byte", 0, "8-bit sum", 0, "instr/B",
               "not measured (no callgrind run)"});
  }
}

}  // namespace velmar::bench
