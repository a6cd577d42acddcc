// The relay to a firmware loader, by window messages. A loader asks
// (RequestMsg) and is answered; from then on it is passed the adapter's
// reports it follows and each change of the link, as texts, and its own
// texts are heard from it alone. While a loader has the adapter, the link
// is let go.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "link/frame.h"
#include "link/relay_text.h"
#include "tray/ports.h"

namespace velmar::tray {

class LoaderRelay {
 public:
  LoaderRelay(RelayPort& relay, LinkPort& link) : relay_(relay), link_(link) {}

  // RequestMsg from `loader`: it is answered and passed texts from now on;
  // a later request replaces it.
  void Attach(WindowHandle loader);
  // A loader whose connection has gone: nothing more is sent to it or
  // heard from it. False when `loader` is not the stored one.
  bool Detach(WindowHandle loader);
  // Whether texts go to the loader: from its request until one is not
  // delivered.
  bool Attached() const { return loader_attached_; }

  // The adapter's report passed on to an attached loader, with as many of
  // the bytes after its first as it is relayed with; one not relayed is not.
  void PassReport(const RxFrameBuffer& frame);
  // A WM_COPYDATA text from `sender`: the stored loader's is kept and taken
  // apart (views into the kept text, valid until the next); any other
  // sender's is not heard.
  std::optional<relay::Parsed> Receive(WindowHandle sender, std::string_view text);
  // "03B000" from `loader`: the link lets the adapter go for it. "03B001":
  // the link takes the adapter back.
  void Lend(WindowHandle loader);
  void Reclaim();
  // Every tick of the loader-link timer: a loader that vanished with the adapter gives it
  // back, and an attached loader hears of the link's opening and closing.
  void WatchLink();

  // The last text heard from the loader, and the link's state it was last
  // told (followed while no loader is attached too).
  const std::string& RelayIn() const { return relay_in_; }
  bool LinkShown() const { return link_shown_; }

 private:
  // relay_text_ ← text, sent with the count it encodes.
  void Relay(std::string_view text);
  void WM_CopyDataTX(std::uint8_t count);

  RelayPort& relay_;
  LinkPort& link_;
  WindowHandle loader_wnd_ = 0;    // the loader that asked last; 0 for none
  bool loader_attached_ = false;  // texts go to it
  // The loader that has the adapter, "03B000" until "03B001"; 0 for none.
  WindowHandle link_lent_to_ = 0;
  std::string relay_text_;
  std::string relay_in_;
  bool link_shown_ = false;
};

}  // namespace velmar::tray
