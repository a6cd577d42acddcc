#include "sim/virtual_adapter.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "link/line_settings.h"
#include "link/protocol.h"
#include "sim/protocol.h"

namespace velmar::sim {

namespace {

// One byte on the line, in sixths of a microsecond: 3125 (520.8 us) at
// 19200 baud and 10 bits a byte.
constexpr std::uint64_t kByteSixthsUs = 6'000'000ull * line::kBitsPerByte / line::kBaudRate;
static_assert(6'000'000ull * line::kBitsPerByte % line::kBaudRate == 0, "a byte's time is a whole count of sixths");

std::string Hex8(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%02X", value);
  return text;
}

bool Reserved(std::uint8_t b) { return b == kFrameStart || b == kFrameEnd || b == kFrameEscape; }

}  // namespace

std::optional<DriverFault> DriverFaultNamed(std::string_view name) {
  static constexpr std::pair<std::string_view, DriverFault> kNames[] = {
      {"cut", DriverFault::kCutWrite},
      {"fail", DriverFault::kFailWrite},
      {"shortread", DriverFault::kShortRead},
      {"queue", DriverFault::kFailQueue}};
  for (const auto& [text, fault] : kNames) {
    if (text == name) return fault;
  }
  return std::nullopt;
}

VirtualAdapter::VirtualAdapter(Clock& clock)
    : clock_(clock), last_tick_(clock.TickCount()) {
  ResetDecoder();
}

std::uint64_t VirtualAdapter::NowUs() {
  std::uint32_t tick = clock_.TickCount();
  elapsed_ms_ += static_cast<std::uint32_t>(tick - last_tick_);  // wraps like GetTickCount
  last_tick_ = tick;
  return elapsed_ms_ * 1000;
}

void VirtualAdapter::Log(std::string text, FtHandle h, FtStatus status) {
  if (calls_.size() >= kMaxCalls) calls_.pop_front();
  calls_.push_back(DriverCall{std::move(text), h, status});
}

FtStatus VirtualAdapter::Check(FtHandle h) const {
  if (h != 0 && h == open_handle_) return kFtOk;
  if (dead_.count(h) != 0) return kFtIoError;
  return kFtInvalidHandle;
}

void VirtualAdapter::ResetDecoder() {
  decoder_.emplace(rx_frame_);
  left_cut_ = frame_doomed_ = false;
}

bool VirtualAdapter::DriverFaultNow(DriverFault fault) {
  DriverFaults& f = driver_faults_[static_cast<std::size_t>(fault)];
  const std::uint64_t call = ++f.calls;
  const bool met = f.at.erase(call) != 0 || (f.every != 0 && (call - f.period_from) % f.every == 0);
  if (met) ++driver_faults_met_;
  return met;
}

void VirtualAdapter::DropPending() {
  line_.clear();
  chip_.clear();
  queue_.clear();
}

// Moves bytes whose time has come from the line into the chip and from the
// chip into the driver's queue.
void VirtualAdapter::Advance(std::uint64_t now_us) {
  const std::uint64_t latency_us = latency_ms_ * std::uint64_t{1000};
  while (!line_.empty() && line_.front().us <= now_us) {
    Timed t = line_.front();
    line_.pop_front();
    if (!latency_) {
      queue_.push_back(t.byte);
      ++rx_arrived_;
      continue;
    }
    if (!chip_.empty() && chip_first_us_ + latency_us <= t.us) FlushChip();
    if (chip_.empty()) chip_first_us_ = t.us;
    chip_.push_back(t.byte);
    if (chip_.size() >= kLatencyBytes) FlushChip();
  }
  if (!chip_.empty() && chip_first_us_ + latency_us <= now_us) FlushChip();
}

std::uint64_t VirtualAdapter::NextArrivalUs() const {
  std::uint64_t next = line_.empty() ? 0 : line_.front().us;
  if (latency_ && !chip_.empty()) {
    const std::uint64_t flush = chip_first_us_ + latency_ms_ * std::uint64_t{1000};
    if (next == 0 || flush < next) next = flush;
  }
  return next;
}

void VirtualAdapter::FlushChip() {
  queue_.insert(queue_.end(), chip_.begin(), chip_.end());
  rx_arrived_ += static_cast<std::uint32_t>(chip_.size());
  chip_.clear();
}

void VirtualAdapter::Emit(const Bytes& payload, bool bad_checksum, std::uint64_t at_us) {
  if (open_handle_ == 0) return;  // nobody listens
  Bytes wire = {kFrameStart, kFrameStart};
  auto put = [&wire](std::uint8_t b) {
    if (Reserved(b)) wire.push_back(kFrameEscape);
    wire.push_back(b);
  };
  for (std::uint8_t b : payload) put(b);
  std::uint8_t checksum = Checksum(payload.data(), payload.size());
  put(bad_checksum ? static_cast<std::uint8_t>(checksum + 1) : checksum);
  wire.push_back(kFrameEnd);
  EmitWire(wire, at_us);
}

void VirtualAdapter::EmitWire(const Bytes& wire, std::uint64_t at_us) {
  if (open_handle_ == 0) return;  // nobody listens
  for (std::uint8_t b : wire) {
    std::uint64_t at = at_us;
    if (pacing_) {
      // The byte goes out after the previous one, and takes one byte time.
      line_free_sixths_ = std::max(line_free_sixths_, at_us * 6) + kByteSixthsUs;
      at = (line_free_sixths_ + 5) / 6;
    }
    line_.push_back(Timed{at, b});
  }
  changed_.notify_all();  // a receive wait looks at the new bytes
}

void VirtualAdapter::Reply(const Bytes& payload, std::uint64_t at_us) {
  if (dropping_) return;
  Emit(payload, corrupting_, at_us + late_us_);
  if (double_us_) Emit(payload, corrupting_, at_us + late_us_ + *double_us_);
}

void VirtualAdapter::Handle(const Bytes& payload, std::uint64_t at_us) {
  std::uint64_t number = ++commands_;
  received_.push_back(payload);
  changed_.notify_all();
  if (auto armed = faults_.find(number); armed != faults_.end() && !silent_) {
    const Armed a = armed->second;
    faults_.erase(armed);
    switch (a.fault) {
      case Fault::kUnplug:
        UnplugLocked();
        replug_at_ms_ = a.ms != 0 ? elapsed_ms_ + a.ms : 0;
        return;
      case Fault::kSilence:
        silent_ = true;
        return;
      case Fault::kCorrupt:
        corrupting_ = true;
        break;
      case Fault::kLate:
        late_us_ = std::uint64_t{a.ms} * 1000;
        break;
      case Fault::kDouble:
        double_us_ = std::uint64_t{a.ms} * 1000;
        break;
      case Fault::kUnasked:
        unasked_us_ = std::uint64_t{a.ms} * 1000;
        break;
    }
  }
  if (silent_) return;
  dropping_ = drop_.erase(number) != 0;
  if (boot_.mode() == Mode::kApplication) HandleApplication(payload);
  if (const std::optional<Bytes> reply = boot_.Handle(payload, device_)) Reply(*reply, at_us);
  // A block's reply, as a bootloader that stumbled might send it unasked.
  if (unasked_us_) Emit({protocol::kBootWriteReply, protocol::kBootWriteDone}, false, at_us + *unasked_us_);
  dropping_ = false;
  corrupting_ = false;
  late_us_ = 0;
  double_us_.reset();
  unasked_us_.reset();
}

void VirtualAdapter::HandleApplication(const Bytes& p) {
  if (p.size() < 2) return;
  switch (p[0]) {
    case protocol::kSelectDevice:
      if (p[1] >= 1 && p[1] <= kDeviceCodes.size()) device_ = kDeviceCodes[p[1] - 1];
      break;
    case protocol::kBeep:
      beeps_.push_back(p[1]);
      break;
    default:
      break;
  }
}

// Driver calls.

FtStatus VirtualAdapter::ListDevices(std::uint32_t flags, std::uint32_t* count) {
  std::lock_guard lock(mu_);
  NowUs();
  if (!present_ && replug_at_ms_ != 0 && elapsed_ms_ >= replug_at_ms_) {
    present_ = true;
    replug_at_ms_ = 0;
  }
  FtStatus status = kFtOk;
  if (flags == kFtListNumberOnly) {
    *count = present_ ? 1 : 0;
  } else {
    status = kFtNotSupported;
  }
  char text[40];
  std::snprintf(text, sizeof text, "ListDevices 0x%08X", static_cast<unsigned>(flags));
  Log(text, 0, status);
  return status;
}

FtStatus VirtualAdapter::OpenEx(std::string_view name, std::uint32_t flags,
                                FtHandle* handle) {
  std::lock_guard lock(mu_);
  FtStatus status = kFtOk;
  if (!present_ || flags != kFtOpenByDescription || name != kAdapterDescription) {
    status = kFtDeviceNotFound;
  } else if (held_ || open_handle_ != 0) {
    status = kFtDeviceNotOpened;
  } else {
    open_handle_ = next_handle_++;
    *handle = open_handle_;
    ResetDecoder();
    DropPending();
    latency_ms_ = kLatencyMs;
    rx_arrived_ = 0;
    changed_.notify_all();
  }
  Log("OpenEx \"" + std::string(name) + "\" " + std::to_string(flags), 0, status);
  return status;
}

FtStatus VirtualAdapter::Noted(FtHandle h, std::string text) {
  std::lock_guard lock(mu_);
  FtStatus status = Check(h);
  Log(std::move(text), h, status);
  return status;
}

FtStatus VirtualAdapter::SetBaudRate(FtHandle h, std::uint32_t baud) {
  return Noted(h, "SetBaudRate " + std::to_string(baud));
}

FtStatus VirtualAdapter::SetDataCharacteristics(FtHandle h, std::uint8_t word_length,
                                                std::uint8_t stop_bits, std::uint8_t parity) {
  return Noted(h, "SetDataCharacteristics " + std::to_string(word_length) + " " +
                      std::to_string(stop_bits) + " " + std::to_string(parity));
}

FtStatus VirtualAdapter::SetFlowControl(FtHandle h, std::uint16_t flow, std::uint8_t xon,
                                        std::uint8_t xoff) {
  return Noted(h, "SetFlowControl " + std::to_string(flow) + " " + Hex8(xon) + " " + Hex8(xoff));
}

FtStatus VirtualAdapter::ResetDevice(FtHandle h) {
  std::lock_guard lock(mu_);
  FtStatus status = Check(h);
  if (status == kFtOk) DropPending();  // the chip's buffers are purged
  Log("ResetDevice", h, status);
  return status;
}

FtStatus VirtualAdapter::SetTimeouts(FtHandle h, std::uint32_t read_ms,
                                     std::uint32_t write_ms) {
  return Noted(h, "SetTimeouts " + std::to_string(read_ms) + " " + std::to_string(write_ms));
}

FtStatus VirtualAdapter::GetQueueStatus(FtHandle h, std::uint32_t* rx_bytes) {
  std::lock_guard lock(mu_);
  FtStatus status = Check(h);
  if (status == kFtOk && DriverFaultNow(DriverFault::kFailQueue)) status = kFtIoError;
  if (status == kFtOk) {
    Advance(NowUs());
    *rx_bytes = static_cast<std::uint32_t>(queue_.size());
  }
  Log("GetQueueStatus", h, status);
  return status;
}

FtStatus VirtualAdapter::Read(FtHandle h, std::uint8_t* buffer, std::uint32_t to_read,
                              std::uint32_t* returned) {
  std::lock_guard lock(mu_);
  FtStatus status = Check(h);
  if (status == kFtOk) {
    Advance(NowUs());
    std::uint32_t n = static_cast<std::uint32_t>(std::min<std::size_t>(to_read, queue_.size()));
    if (DriverFaultNow(DriverFault::kShortRead)) n /= 2;
    std::copy_n(queue_.begin(), n, buffer);
    queue_.erase(queue_.begin(), queue_.begin() + n);
    *returned = n;
  }
  Log("Read " + std::to_string(to_read), h, status);
  return status;
}

FtStatus VirtualAdapter::Write(FtHandle h, const std::uint8_t* data, std::uint32_t len,
                               std::uint32_t* written) {
  std::lock_guard lock(mu_);
  FtStatus status = Check(h);
  std::uint32_t take = len;
  bool cut = false;
  if (status == kFtOk) {
    const bool failed = DriverFaultNow(DriverFault::kFailWrite);
    cut = !failed && DriverFaultNow(DriverFault::kCutWrite);
    if (failed) status = kFtIoError;
    if (cut) take = len / 2;
    // The write after a cut carries the frame's rest; when it meets a fault
    // too, the frame is the fault map's to break.
    if ((failed || cut) && left_cut_) frame_doomed_ = true;
  }
  Log("Write " + HexBytes(data, len, ""), h, status);
  if (status != kFtOk) return status;
  std::uint64_t now = NowUs();
  for (std::uint32_t i = 0; i < take; ++i) {
    FrameDecoder::Result result = decoder_->Push(data[i]);
    if (result == FrameDecoder::Result::kNeedMore) continue;
    std::size_t stored = decoder_->stored();
    if (result == FrameDecoder::Result::kGood && stored >= 2) {
      Bytes payload(rx_frame_.begin(), rx_frame_.begin() + static_cast<std::ptrdiff_t>(stored - 1));
      // With pacing the command is acted on once its last byte has crossed the line.
      std::uint64_t at = pacing_ ? now + ((i + 1) * kByteSixthsUs + 5) / 6 : now;
      Handle(payload, at);
      // Unplugged by that command's fault: the rest of the buffer reaches
      // no adapter.
      if (open_handle_ != h) break;
    } else {
      ++bad_frames_;
      if (frame_doomed_) ++faulted_frames_;
    }
    ResetDecoder();
  }
  // The decoder is at rest when nothing would be needed to bring it there.
  std::array<std::uint8_t, FrameDecoder::kMaxClosing> closing;
  left_cut_ = cut && decoder_->Closing(closing) != 0;
  *written = take;
  return status;
}

FtStatus VirtualAdapter::Close(FtHandle h) {
  std::lock_guard lock(mu_);
  FtStatus status = kFtOk;
  if (h != 0 && h == open_handle_) {
    open_handle_ = 0;
    DropPending();
    changed_.notify_all();
  } else if (dead_.erase(h) == 0) {
    status = kFtInvalidHandle;
  }
  Log("Close", h, status);
  return status;
}

FtStatus VirtualAdapter::SetLatencyTimer(FtHandle h, std::uint8_t ms) {
  std::lock_guard lock(mu_);
  FtStatus status = Check(h);
  if (status == kFtOk && ms < 2) status = kFtInvalidParameter;
  if (status == kFtOk) {
    Advance(NowUs());  // bytes already in the chip went by the old timer until now
    latency_ms_ = ms;
    changed_.notify_all();
  }
  Log("SetLatencyTimer " + std::to_string(ms), h, status);
  return status;
}

FtStatus VirtualAdapter::GetLatencyTimer(FtHandle h, std::uint8_t* ms) {
  std::lock_guard lock(mu_);
  FtStatus status = Check(h);
  if (status == kFtOk) *ms = latency_ms_;
  Log("GetLatencyTimer", h, status);
  return status;
}

FtStatus VirtualAdapter::SetEventNotification(FtHandle h, std::uint32_t mask, DriverEvent*) {
  return Noted(h, "SetEventNotification " + std::to_string(mask));
}

FtStatus VirtualAdapter::WaitRxEvent(FtHandle h, std::uint32_t seen, std::uint32_t ms,
                                     std::uint32_t* arrived) {
  using std::chrono::steady_clock;
  const auto deadline = steady_clock::now() + std::chrono::milliseconds(std::min(ms, kMaxRxEventWaitMs));
  std::unique_lock lock(mu_);
  for (;;) {
    if (FtStatus status = Check(h); status != kFtOk) return status;
    const std::uint64_t now = NowUs();
    Advance(now);
    if (rx_arrived_ != seen || steady_clock::now() >= deadline) {
      *arrived = rx_arrived_;
      return kFtOk;
    }
    // Until the wire model's next step, whole milliseconds of the Clock
    // later, or until anything changes (new bytes, a close, an unplug).
    auto until = deadline;
    if (const std::uint64_t next = NextArrivalUs(); next != 0) {
      const std::uint64_t ms_ahead = next > now ? (next - now + 999) / 1000 : 1;
      until = std::min(until, steady_clock::now() + std::chrono::milliseconds(ms_ahead));
    }
    changed_.wait_until(lock, until);
  }
}

// Script.

bool VirtualAdapter::SendReport(const Bytes& payload) {
  if (payload.empty() || payload.size() > kMaxPayload) return false;
  std::lock_guard lock(mu_);
  Emit(payload, false, NowUs());
  return true;
}

Bytes VirtualAdapter::TouchPayload(std::uint8_t raw_x, std::uint8_t raw_y) {
  return {protocol::kTouchReport, raw_x, static_cast<std::uint8_t>(~raw_y)};
}

void VirtualAdapter::SendTouch(std::uint8_t raw_x, std::uint8_t raw_y) {
  SendReport(TouchPayload(raw_x, raw_y));
}

void VirtualAdapter::SendRelease() { SendReport({protocol::kTouchReport, 0x00, 0x00}); }

bool VirtualAdapter::SendBadFrame(const Bytes& payload) {
  if (payload.size() > kMaxPayload) return false;
  std::lock_guard lock(mu_);
  Emit(payload.empty() ? boot_.VersionReport(device_) : payload, true, NowUs());
  return true;
}

void VirtualAdapter::SendBytes(const Bytes& wire) {
  std::lock_guard lock(mu_);
  EmitWire(wire, NowUs());
}

void VirtualAdapter::Unplug() {
  std::unique_lock lock(mu_);
  UnplugLocked();
  replug_at_ms_ = 0;
  const std::uint64_t unplugs = unplugs_;
  changed_.wait_for(lock, std::chrono::seconds(2), [&] {
    return std::all_of(lines_.begin(), lines_.end(), [&](const auto& line) { return line.second >= unplugs; });
  });
}

std::uint64_t VirtualAdapter::unplugs() const { return Locked(unplugs_); }

void VirtualAdapter::AddLine(const void* line) {
  std::lock_guard lock(mu_);
  lines_[line] = unplugs_;
}

void VirtualAdapter::RemoveLine(const void* line) {
  std::lock_guard lock(mu_);
  lines_.erase(line);
  changed_.notify_all();
}

void VirtualAdapter::LineFollowed(const void* line, std::uint64_t unplugs) {
  std::lock_guard lock(mu_);
  if (auto it = lines_.find(line); it != lines_.end()) it->second = unplugs;
  changed_.notify_all();
}

void VirtualAdapter::UnplugLocked() {
  present_ = false;
  ++unplugs_;
  if (open_handle_ != 0) dead_.insert(open_handle_);
  open_handle_ = 0;
  DropPending();
  ResetDecoder();
  boot_.set_mode(Mode::kApplication);  // without power the bootloader is left
  changed_.notify_all();
}

void VirtualAdapter::Replug() {
  std::lock_guard lock(mu_);
  present_ = true;
  replug_at_ms_ = 0;
  changed_.notify_all();
}

void VirtualAdapter::SetSilent(bool silent) {
  std::lock_guard lock(mu_);
  silent_ = silent;
}

void VirtualAdapter::DropReply(std::uint32_t n) {
  std::lock_guard lock(mu_);
  if (n >= 1) drop_.insert(commands_ + n);
}

void VirtualAdapter::FaultAt(std::uint32_t n, Fault fault, std::uint32_t ms) {
  std::lock_guard lock(mu_);
  if (n >= 1) faults_[commands_ + n] = Armed{fault, ms};
}

void VirtualAdapter::DriverFaultAt(DriverFault fault, std::uint32_t n) {
  std::lock_guard lock(mu_);
  DriverFaults& f = driver_faults_[static_cast<std::size_t>(fault)];
  if (n >= 1) f.at.insert(f.calls + n);
}

void VirtualAdapter::DriverFaultEvery(DriverFault fault, std::uint32_t n) {
  std::lock_guard lock(mu_);
  DriverFaults& f = driver_faults_[static_cast<std::size_t>(fault)];
  f.every = n;
  f.period_from = f.calls;
}

void VirtualAdapter::EnterBootloader() {
  std::lock_guard lock(mu_);
  boot_.set_mode(Mode::kBootloader);
}

void VirtualAdapter::SetHeld(bool held) {
  std::lock_guard lock(mu_);
  held_ = held;
}

void VirtualAdapter::SetVersion(std::uint8_t major, std::uint8_t minor) {
  std::lock_guard lock(mu_);
  boot_.SetVersion(major, minor);
}

void VirtualAdapter::SetDevice(std::uint8_t code) {
  std::lock_guard lock(mu_);
  device_ = code;
}

void VirtualAdapter::SetPacing(bool on) {
  std::lock_guard lock(mu_);
  pacing_ = on;
}

void VirtualAdapter::SetLatencyTimer(bool on) {
  std::lock_guard lock(mu_);
  Advance(NowUs());
  if (!on) FlushChip();
  latency_ = on;
}

// Reading back.

std::vector<Bytes> VirtualAdapter::Received() const { return Locked(received_); }

Bytes VirtualAdapter::Beeps() const { return Locked(beeps_); }

Mode VirtualAdapter::mode() const {
  std::lock_guard lock(mu_);
  return boot_.mode();
}

std::uint8_t VirtualAdapter::device() const { return Locked(device_); }

std::pair<std::uint8_t, std::uint8_t> VirtualAdapter::version() const {
  std::lock_guard lock(mu_);
  return boot_.version();
}

Bytes VirtualAdapter::Memory(std::uint16_t address, std::size_t len) const {
  std::lock_guard lock(mu_);
  return boot_.Memory(address, len);
}

std::vector<DriverCall> VirtualAdapter::Calls() const {
  std::lock_guard lock(mu_);
  return {calls_.begin(), calls_.end()};
}

std::uint8_t VirtualAdapter::latency_timer() const { return Locked(latency_ms_); }
std::uint64_t VirtualAdapter::commands() const { return Locked(commands_); }

std::uint64_t VirtualAdapter::bad_frames() const { return Locked(bad_frames_); }

std::uint64_t VirtualAdapter::faulted_frames() const { return Locked(faulted_frames_); }

std::uint64_t VirtualAdapter::driver_faults() const { return Locked(driver_faults_met_); }

bool VirtualAdapter::present() const { return Locked(present_); }

bool VirtualAdapter::open() const {
  std::lock_guard lock(mu_);
  return open_handle_ != 0;
}

void VirtualAdapter::ClearLogs() {
  std::lock_guard lock(mu_);
  received_.clear();
  beeps_.clear();
  calls_.clear();
  bad_frames_ = 0;
  faulted_frames_ = 0;
}

bool VirtualAdapter::WaitReceived(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mu_);
  return changed_.wait_for(lock, timeout, [&] { return received_.size() >= count; });
}

bool VirtualAdapter::WaitOpen(bool open, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mu_);
  return changed_.wait_for(lock, timeout, [&] { return (open_handle_ != 0) == open; });
}

}  // namespace velmar::sim
