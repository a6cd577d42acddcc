#include "tray/adapter_log.h"

#include <algorithm>
#include <cstdio>

#include "link/hex.h"
#include "link/protocol.h"
#include "tray/devices.h"
#include "tray/keys.h"

namespace velmar::tray {

namespace {

std::string Point(std::int32_t x, std::int32_t y) { return std::to_string(x) + "," + std::to_string(y); }

std::string Keystroke(std::uint8_t modifiers, std::uint8_t key) {
  const std::string name = KeyToStr(key);
  return StatToStr(modifiers) + (name.empty() ? "клавиша " + Hex2(key) : name);
}

std::string DeviceName(std::uint8_t code) {
  for (const DeviceRow& d : kDeviceTable)
    if (d.device_code == code) return d.caption;
  return "устройство " + Hex2(code);
}

std::string ReportMeaning(const AdapterEvent& e) {
  const std::uint8_t* b = e.bytes.data();
  const auto at = [&](std::size_t i) -> std::uint8_t { return i < e.len ? b[i] : 0; };
  switch (at(0)) {
    case protocol::kTouchReport: {
      if (at(1) == 0 && at(2) == 0) return "отпускание";
      std::string text = "касание " + Point(at(1), 255 - at(2));
      if (e.calibration) return text + ", точка юстировки";
      return e.moved ? text + " → " + Point(e.x, e.y) : text;
    }
    case protocol::kKeyReport: {
      std::string text = e.row ? std::string("кнопка ") + kKeyTable[*e.row].caption
                                    : "кнопка " + Hex2(at(1)) + " " + Hex2(at(2));
      return e.pressed ? text + " → " + Keystroke(e.modifiers, e.key) : text;
    }
    case protocol::kVersionReport:
      return "версия " + std::to_string(at(1)) + "." + std::to_string(at(2)) + ", " + DeviceName(at(3));
    default:
      return "не обрабатывается";
  }
}

std::string CommandMeaning(const AdapterEvent& e) {
  const std::uint8_t arg = e.len > 1 ? e.bytes[1] : 0;
  switch (e.len > 0 ? e.bytes[0] : 0) {
    case protocol::kBeep:
      return arg == protocol::kBeepClick        ? "сигнал"
             : arg == protocol::kBeepRightClick ? "сигнал, правый щелчок"
                                                : "сигнал " + Hex2(arg);
    case protocol::kVersionRequest: return "запрос версии";
    case protocol::kSelectDevice:
      for (const DeviceRow& d : kDeviceTable)
        if (d.select_arg == arg) return std::string("выбор ") + d.caption;
      return "выбор устройства " + Hex2(arg);
    default: return "команда";
  }
}

}  // namespace

AdapterEvent& AdapterLog::Add(AdapterEvent::Kind kind, std::uint32_t tick, const std::uint8_t* payload,
                              std::size_t len) {
  AdapterEvent& e = ring_[next_];
  e = AdapterEvent{};
  e.kind = kind;
  e.seq = ++generation_;
  e.tick = tick;
  e.len = static_cast<std::uint8_t>(std::min(len, kMaxPayload));
  if (payload) std::copy_n(payload, std::min(len, AdapterEvent::kShownBytes), e.bytes.begin());
  next_ = (next_ + 1) % kCapacity;
  count_ = std::min(count_ + 1, kCapacity);
  return e;
}

std::optional<std::size_t> AdapterLog::IndexOf(std::uint64_t seq) const {
  if (seq == 0 || seq > generation_ || generation_ - seq >= count_) return std::nullopt;
  return static_cast<std::size_t>(generation_ - seq);
}

const AdapterEvent& AdapterLog::Newest(std::size_t i) const {
  return ring_[(next_ + kCapacity - 1 - i % kCapacity) % kCapacity];
}

std::string AdapterLog::TimeText(const AdapterEvent& e) const {
  const std::uint32_t ms = e.tick - start_;
  char time[32];
  std::snprintf(time, sizeof time, "%u:%02u:%02u.%03u", ms / 3600000u, ms / 60000u % 60u, ms / 1000u % 60u,
                ms % 1000u);
  return time;
}

std::string AdapterLog::EventText(const AdapterEvent& e) {
  switch (e.kind) {
    case AdapterEvent::Kind::kReport: return "← " + ReportMeaning(e);
    case AdapterEvent::Kind::kCommand: return "→ " + CommandMeaning(e);
    case AdapterEvent::Kind::kLinkOpen: return "адаптер открыт";
    case AdapterEvent::Kind::kLinkClosed: return "адаптер закрыт";
  }
  return {};
}

std::string AdapterLog::DetailText(const AdapterEvent& e) {
  if (e.kind != AdapterEvent::Kind::kReport && e.kind != AdapterEvent::Kind::kCommand) return EventText(e);
  std::string hex = HexBytes(e.bytes.data(), std::min<std::size_t>(e.len, AdapterEvent::kShownBytes));
  if (e.len > AdapterEvent::kShownBytes) hex += " ...";
  const std::string event = EventText(e);
  // The arrow, the bytes, then the meaning after the arrow.
  const std::size_t arrow = event.find(' ');
  return event.substr(0, arrow) + " " + hex + "  " + event.substr(arrow + 1);
}

std::string AdapterLog::Text(const AdapterEvent& e) const { return TimeText(e) + "  " + DetailText(e); }

}  // namespace velmar::tray
