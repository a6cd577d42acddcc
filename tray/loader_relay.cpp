#include "tray/loader_relay.h"

#include "link/protocol.h"

namespace velmar::tray {

void LoaderRelay::Attach(WindowHandle loader) {
  loader_wnd_ = loader;
  relay_.PostAnswer(loader_wnd_);
  loader_attached_ = true;
}

bool LoaderRelay::Detach(WindowHandle loader) {
  if (loader_wnd_ != loader) return false;
  loader_wnd_ = 0;
  loader_attached_ = false;
  return true;
}

void LoaderRelay::PassReport(const RxFrameBuffer& frame) {
  const std::uint8_t arguments = protocol::RelayedArguments(frame[0]);
  if (arguments == 0 || !loader_attached_) return;
  Relay(relay::Build(frame[0], &frame[1], arguments));
}

std::optional<relay::Parsed> LoaderRelay::Receive(WindowHandle sender, std::string_view text) {
  if (loader_wnd_ == 0 || sender != loader_wnd_) return std::nullopt;
  relay_in_ = std::string(text);
  return relay::Parse(relay_in_);
}

void LoaderRelay::Lend(WindowHandle loader) {
  link_.SetLinkEnabled(false);
  link_lent_to_ = loader;
}

void LoaderRelay::Reclaim() {
  link_.SetLinkEnabled(true);
  link_lent_to_ = 0;
}

void LoaderRelay::WatchLink() {
  // A loader that vanished with the adapter gives it back, as if it had
  // sent "03B001".
  if (link_lent_to_ != 0 && !relay_.PeerExists(link_lent_to_)) {
    link_lent_to_ = 0;
    link_.SetLinkEnabled(true);
  }
  if (!link_shown_ && link_.LinkOpen()) {
    link_shown_ = true;
    if (loader_attached_) Relay(relay::kLinkOpened);
  }
  if (link_shown_ && !link_.LinkOpen()) {
    link_shown_ = false;
    if (loader_attached_) Relay(relay::kLinkClosed);
  }
}

void LoaderRelay::Relay(std::string_view text) {
  relay_text_ = text;
  WM_CopyDataTX(relay::CountOf(relay_text_));
}

void LoaderRelay::WM_CopyDataTX(std::uint8_t count) {
  // A text for a loader whose handle is 0 could reach no window.
  if (loader_wnd_ == 0) return;
  std::string_view text(relay_text_);
  // A loader that is gone or does not answer in time is no longer sent to
  // (until it asks again); its own texts are still heard.
  if (!relay_.SendText(loader_wnd_, text.substr(0, std::size_t{count} * 2))) loader_attached_ = false;
}

}  // namespace velmar::tray
