// sim/README.md's tables of the adapter's commands ("Payload from the PC |
// Effect | Reply"), row by row, against the bytes link/protocol.h names and
// against what the bootloader model answers, so that the page cannot drift
// from the code.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "link/hex.h"
#include "link/protocol.h"
#include "sim/boot_check.h"
#include "sim/bootloader_model.h"

namespace velmar::sim {
namespace {

using namespace protocol;

std::string Hex(std::initializer_list<std::uint8_t> bytes) { return HexBytes(std::vector<std::uint8_t>(bytes)); }

struct Row {
  std::string payload;  // the first column
  std::string reply;    // the last column
};

// The rows of each table whose header is "| Payload from the PC | Effect | Reply |".
std::vector<std::vector<Row>> Tables(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::vector<Row>> tables;
  std::string line;
  bool in_table = false;
  while (std::getline(in, line)) {
    if (line == "| Payload from the PC | Effect | Reply |") {
      tables.emplace_back();
      in_table = true;
      std::getline(in, line);  // |---|---|---|
      continue;
    }
    if (!in_table) continue;
    if (line.empty() || line[0] != '|') {
      in_table = false;
      continue;
    }
    std::vector<std::string> cells;
    std::istringstream cols(line.substr(1));
    for (std::string cell; std::getline(cols, cell, '|');) {
      const auto first = cell.find_first_not_of(' ');
      const auto last = cell.find_last_not_of(' ');
      cells.push_back(first == std::string::npos ? "" : cell.substr(first, last - first + 1));
    }
    tables.back().push_back({cells.front(), cells.back()});
  }
  return tables;
}

// The hex bytes a text starts with, e.g. "01 01" of "01 01 if they match".
std::string LeadingHex(const std::string& text) {
  std::string out;
  std::istringstream words(text);
  for (std::string w; words >> w;) {
    if (w.size() != 2 || !std::isxdigit(static_cast<unsigned char>(w[0])) ||
        !std::isxdigit(static_cast<unsigned char>(w[1])))
      break;
    out += (out.empty() ? "" : " ") + w;
  }
  return out;
}

// A row as the code has it: its texts from the protocol's names, one
// payload of it to put to the model, and the program that runs after it.
struct Expected {
  std::string payload;
  std::string reply;
  Bytes example;
  Mode after;
};

TEST(SimReadme, TheCommandTablesSayWhatTheProtocolAndTheModelDo) {
  const std::vector<Expected> application = {
      {Hex({kVersionRequest, kVersionRequestArg}), Hex({kVersionReport}) + " major minor device",
       {kVersionRequest, kVersionRequestArg}, Mode::kApplication},
      {Hex({kSelectDevice}) + " n, n = 1..5", "none", {kSelectDevice, 3}, Mode::kApplication},
      {Hex({kBeep}) + " n", "none", {kBeep, kBeepClick}, Mode::kApplication},
      {HexBytes(kEnterBootloader.data(), kEnterBootloader.size()), "none",
       Bytes(kEnterBootloader.begin(), kEnterBootloader.end()), Mode::kBootloader},
  };
  // The check over the first byte of erased memory.
  const std::uint8_t erased = 0xFF;
  const std::uint16_t erased_check = BootCheck(&erased, 1);
  const std::vector<Expected> bootloader = {
      {Hex({kBootControl, kBootQueryVersion}), Hex({kBootVersionReply, kBootQueryVersion, kBootVersionPad, kBootVersionPad}) + " major minor",
       {kBootControl, kBootQueryVersion}, Mode::kBootloader},
      {Hex({kBootWrite}) + " n lo hi d1..dn", Hex({kBootWriteReply, kBootWriteDone}), {kBootWrite, 1, 0x00, 0x10, 0xAB}, Mode::kBootloader},
      {Hex({kBootWriteVersion}) + " n lo hi d1..dn", Hex({kBootWriteVersionReply, kBootWriteDone}),
       {kBootWriteVersion, 3, 0xFD, 0x00, 3, 2, kVersionMarker}, Mode::kBootloader},
      {Hex({kBootCheck, kBootCheckArg}) + " lo hi c1 c2",
       Hex({kBootCheckReply, kBootCheckMatch}) + " if they match c1 c2, else " + Hex({kBootCheckReply, kBootCheckMismatch}),
       {kBootCheck, kBootCheckArg, 0x00, 0x00, BootCheckHigh(erased_check), BootCheckLow(erased_check)}, Mode::kBootloader},
      {Hex({kBootControl, kBootRestart}), "none", {kBootControl, kBootRestart}, Mode::kApplication},
  };
  const auto tables = Tables(VELMAR_SIM_README);
  ASSERT_EQ(tables.size(), 2u) << "the application firmware's table and the bootloader's";
  const struct {
    const char* name;
    const std::vector<Expected>& rows;
    Mode mode;
  } kinds[] = {{"application firmware", application, Mode::kApplication},
               {"bootloader", bootloader, Mode::kBootloader}};
  for (std::size_t t = 0; t < 2; ++t) {
    SCOPED_TRACE(kinds[t].name);
    ASSERT_EQ(tables[t].size(), kinds[t].rows.size());
    for (std::size_t r = 0; r < tables[t].size(); ++r) {
      const Row& row = tables[t][r];
      const Expected& want = kinds[t].rows[r];
      SCOPED_TRACE(row.payload);
      EXPECT_EQ(row.payload, want.payload);
      EXPECT_EQ(row.reply, want.reply);
      // The model answers the row's payload as the row says: none, or a
      // reply that starts with the bytes the row's reply starts with.
      BootloaderModel model(kinds[t].mode);
      const std::optional<Bytes> reply = model.Handle(want.example, 0x62);
      if (row.reply == "none") {
        EXPECT_FALSE(reply.has_value());
      } else {
        ASSERT_TRUE(reply.has_value());
        const std::string lead = LeadingHex(row.reply);
        EXPECT_EQ(HexBytes(*reply).substr(0, lead.size()), lead);
      }
      EXPECT_EQ(model.mode(), want.after);
    }
  }
}

}  // namespace
}  // namespace velmar::sim
