// The last events between the tray service and its adapter, for the settings
// window's page "Адаптер": each report that came in, each command that went
// out and each opening and closing of the link. A ring of fixed size in
// memory; nothing is written anywhere. Recording copies a few bytes, so the
// frame hand-over stays as fast as without it; the text of an event is made
// only when someone looks at it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "link/frame.h"

namespace velmar::tray {

struct AdapterEvent {
  enum class Kind : std::uint8_t { kReport, kCommand, kLinkOpen, kLinkClosed };
  Kind kind = Kind::kReport;
  std::uint64_t seq = 0;   // 1 for the first event recorded, 2 for the next, ...
  std::uint32_t tick = 0;  // the clock's ticks when it happened
  // The payload's first bytes (a report shows at most kShownBytes of it).
  static constexpr std::size_t kShownBytes = 8;
  std::uint8_t len = 0;
  std::array<std::uint8_t, kShownBytes> bytes{};
  // A touch: the point it moved the cursor to, or a calibration point.
  bool moved = false;
  bool calibration = false;
  std::int32_t x = 0, y = 0;
  // A key: its key-table row (none for a key beyond the table) and the
  // keystroke it pressed.
  std::optional<int> row;
  bool pressed = false;
  std::uint8_t modifiers = 0, key = 0;
};

class AdapterLog {
 public:
  static constexpr std::size_t kCapacity = 100;

  // The ticks that the times shown count from.
  void SetStart(std::uint32_t tick) { start_ = tick; }
  // Records a report or command of len payload bytes; returns the recorded
  // event, which stays valid until the next Add, so that the frame's
  // handling can fill in what it did.
  AdapterEvent& Add(AdapterEvent::Kind kind, std::uint32_t tick, const std::uint8_t* payload = nullptr,
                    std::size_t len = 0);

  std::size_t size() const { return count_; }
  // The i-th event, newest first (0 is the newest).
  const AdapterEvent& Newest(std::size_t i) const;
  // Counts every Add, so that a view can tell whether it is out of date.
  std::uint64_t generation() const { return generation_; }
  // Where the event numbered seq stands now, newest first; none once it has
  // left the ring (or for 0).
  std::optional<std::size_t> IndexOf(std::uint64_t seq) const;

  // The time since the start ("0:00:12.345").
  std::string TimeText(const AdapterEvent& event) const;
  // What happened, in the window's language, its direction first: "←" from
  // the adapter, "→" to it ("← кнопка 40 9A").
  static std::string EventText(const AdapterEvent& event);
  // The same with the payload in hexadecimal ("← A1 40 9A  кнопка 40 9A").
  static std::string DetailText(const AdapterEvent& event);
  // One line: the time, then the detail.
  std::string Text(const AdapterEvent& event) const;

 private:
  std::array<AdapterEvent, kCapacity> ring_{};
  std::size_t next_ = 0;
  std::size_t count_ = 0;
  std::uint64_t generation_ = 0;
  std::uint32_t start_ = 0;
};

}  // namespace velmar::tray
