// The frame decoder alone, for callgrind: `decoder_bench decode|sum BYTES`
// builds the input, then counts instructions only over the pass itself
// (run under valgrind --tool=callgrind --collect-atstart=no).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench/decoder_input.h"

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_TOGGLE_COLLECT
#endif

int main(int argc, char** argv) {
  if (argc != 3 || (std::strcmp(argv[1], "decode") != 0 && std::strcmp(argv[1], "sum") != 0)) {
    std::fprintf(stderr, "usage: decoder_bench decode|sum BYTES\n");
    return 2;
  }
  const bool decode = std::strcmp(argv[1], "decode") == 0;
  const std::vector<std::uint8_t> wire = velmar::bench::DecoderInput(std::strtoul(argv[2], nullptr, 10));
  std::size_t result;
  CALLGRIND_TOGGLE_COLLECT;
  result = decode ? velmar::bench::DecodeAll(wire) : velmar::bench::SumAll(wire);
  CALLGRIND_TOGGLE_COLLECT;
  // The result is used, so the pass cannot be left out.
  std::printf("%zu bytes, result %zu\n", wire.size(), result);
  return 0;
}
