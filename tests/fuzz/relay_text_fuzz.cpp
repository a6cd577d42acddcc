// Feeds one arbitrary WM_COPYDATA text from the attached peer to both
// programs' relay handlers, through their window models on fakes, and checks
// what the other side relies on: the text is kept whole, it raises at most
// one adapter command of the known kinds and at most one error, never a
// modal box, and the loader takes a version only from an "AF" with two hexadecimal
// arguments. The parse the handlers share gives back the text's characters
// in its pieces, none lost or added.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "link/relay_text.h"
#include "tests/fakes/loader.h"
#include "tests/fakes/tray.h"

static void Check(bool ok) {
  if (!ok) std::abort();
}

// An argument as the handlers take it: the one or two characters at `at`,
// all hexadecimal digits.
static bool HexArgument(const std::string& s, std::size_t at) {
  if (at >= s.size()) return false;
  const std::string arg = s.substr(at, 2);
  for (char c : arg)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

static void Parse(const std::string& text) {
  const auto parsed = velmar::relay::Parse(text);
  Check(parsed.has_value() == (text.size() >= 4));
  if (!parsed) return;
  Check(std::string(parsed->count) + std::string(parsed->command) + std::string(parsed->rest) == text);
  Check(parsed->command.size() == 2);
  for (std::size_t i = 0; i < 4; ++i) {
    const std::size_t at = 4 + 2 * i;
    Check(parsed->Argument(i) == (at < text.size() ? text.substr(at, 2) : std::string()));
  }
}

static void Tray(const std::string& text) {
  using namespace velmar::tray::testing;
  constexpr velmar::tray::WindowHandle kLoader = 0x1234;
  TrayFixture t;
  t.AttachLoader(kLoader);
  t.link.link_open = true;
  t.form.WMCopyData(kLoader, text);
  Check(t.form.loader().RelayIn() == text);
  Check(t.link.sent.size() <= 1);
  for (const std::string& sent : t.link.sent) Check(sent.rfind("F0 ", 0) == 0 || sent == "F5 01");
  Check(t.errors.posted.size() <= 1);
  Check(t.errors.shown.empty());
}

static void Loader(const std::string& text) {
  using namespace velmar::loader::testing;
  LoaderFixture t;
  bool handled = false;
  t.form.OnAppMessage(kAnswerMsg, kTrayWnd, handled);
  t.form.WMCopyData(kTrayWnd, text);
  Check(t.form.RelayIn == text);
  const bool version = text.size() >= 4 && text.compare(2, 2, "AF") == 0;
  Check(t.form.TrayAttached == (version && HexArgument(text, 4) && HexArgument(text, 6)));
  Check(t.view.posted.size() <= 1);
  Check(t.view.errors.empty() && t.view.messages.empty());
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  Parse(text);
  Tray(text);
  Loader(text);
  return 0;
}
