#include "win32/ftd2xx_library.h"

#include <string>

namespace velmar::win32 {

namespace {

// Full path of name in the program's own folder.
std::string BesideProgram(const char* name) {
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return {};
  std::string s(path, n);
  std::size_t slash = s.find_last_of("\\/");
  return slash == std::string::npos ? std::string() : s.substr(0, slash + 1) + name;
}

std::string InSystemFolder(const char* name) {
  char path[MAX_PATH];
  UINT n = GetSystemDirectoryA(path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return {};
  return std::string(path, n) + "\\" + name;
}

HMODULE LoadDriver(const char* name) {
  // The program's folder, then the system folders; never the current directory.
  if (HMODULE m = LoadLibraryExA(name, nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS)) return m;
  if (GetLastError() != ERROR_INVALID_PARAMETER) return nullptr;
  // Systems without the safe search flags: the same two places by full path.
  for (const std::string& path : {BesideProgram(name), InSystemFolder(name)}) {
    if (path.empty()) continue;
    if (HMODULE m = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH)) return m;
  }
  return nullptr;
}

template <typename Fn>
bool Resolve(HMODULE module, const char* name, Fn& fn) {
  fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  return fn != nullptr;
}

class Win32Event final : public DriverEvent {
 public:
  explicit Win32Event(HANDLE handle) : handle_(handle) {}
  ~Win32Event() override { CloseHandle(handle_); }
  Win32Event(const Win32Event&) = delete;
  Win32Event& operator=(const Win32Event&) = delete;
  void Set() override { SetEvent(handle_); }
  bool Wait(std::uint32_t ms) override { return WaitForSingleObject(handle_, ms) == WAIT_OBJECT_0; }
  HANDLE handle() const { return handle_; }

 private:
  HANDLE handle_;
};

}  // namespace

Ftd2xxLibrary::Ftd2xxLibrary(const char* name) {
  module_ = LoadDriver(name);
  if (!module_) return;
  loaded_ = Resolve(module_, "FT_ListDevices", list_devices_) &&
            Resolve(module_, "FT_OpenEx", open_ex_) &&
            Resolve(module_, "FT_SetBaudRate", set_baud_rate_) &&
            Resolve(module_, "FT_SetDataCharacteristics", set_data_characteristics_) &&
            Resolve(module_, "FT_SetFlowControl", set_flow_control_) &&
            Resolve(module_, "FT_ResetDevice", reset_device_) &&
            Resolve(module_, "FT_SetTimeouts", set_timeouts_) &&
            Resolve(module_, "FT_GetQueueStatus", get_queue_status_) &&
            Resolve(module_, "FT_Read", read_) &&
            Resolve(module_, "FT_Write", write_) &&
            Resolve(module_, "FT_Close", close_);
  Resolve(module_, "FT_SetLatencyTimer", set_latency_timer_);
  Resolve(module_, "FT_GetLatencyTimer", get_latency_timer_);
  Resolve(module_, "FT_SetEventNotification", set_event_notification_);
}

Ftd2xxLibrary::~Ftd2xxLibrary() {
  if (module_) FreeLibrary(module_);
}

PVOID Ftd2xxLibrary::Native(FtHandle h) {
  std::lock_guard<std::mutex> lock(handles_mu_);
  auto it = handles_.find(h);
  return it == handles_.end() ? nullptr : it->second;
}

// Without the driver every call fails, saying that the driver is missing.
#define VELMAR_CALL(fn, ...) (loaded_ ? fn(__VA_ARGS__) : kFtDriverMissing)

FtStatus Ftd2xxLibrary::ListDevices(std::uint32_t flags, std::uint32_t* count) {
  DWORD n = 0;
  FtStatus s = VELMAR_CALL(list_devices_, &n, nullptr, flags);
  if (s == kFtOk) *count = n;
  return s;
}
FtStatus Ftd2xxLibrary::OpenEx(std::string_view name, std::uint32_t flags, FtHandle* handle) {
  // The DLL reads the name as text that ends in a zero byte.
  std::string text(name);
  PVOID native = nullptr;
  FtStatus s = VELMAR_CALL(open_ex_, text.data(), flags, &native);
  if (s != kFtOk) return s;
  std::lock_guard<std::mutex> lock(handles_mu_);
  if (next_handle_ == kNoHandle) ++next_handle_;
  *handle = next_handle_++;
  handles_[*handle] = native;
  return s;
}
FtStatus Ftd2xxLibrary::SetBaudRate(FtHandle h, std::uint32_t baud) {
  return VELMAR_CALL(set_baud_rate_, Native(h), baud);
}
FtStatus Ftd2xxLibrary::SetDataCharacteristics(FtHandle h, std::uint8_t word_length,
                                               std::uint8_t stop_bits, std::uint8_t parity) {
  return VELMAR_CALL(set_data_characteristics_, Native(h), word_length, stop_bits, parity);
}
FtStatus Ftd2xxLibrary::SetFlowControl(FtHandle h, std::uint16_t flow, std::uint8_t xon,
                                       std::uint8_t xoff) {
  return VELMAR_CALL(set_flow_control_, Native(h), flow, xon, xoff);
}
FtStatus Ftd2xxLibrary::ResetDevice(FtHandle h) { return VELMAR_CALL(reset_device_, Native(h)); }
FtStatus Ftd2xxLibrary::SetTimeouts(FtHandle h, std::uint32_t read_ms, std::uint32_t write_ms) {
  return VELMAR_CALL(set_timeouts_, Native(h), read_ms, write_ms);
}
FtStatus Ftd2xxLibrary::GetQueueStatus(FtHandle h, std::uint32_t* rx_bytes) {
  DWORD n = 0;
  FtStatus s = VELMAR_CALL(get_queue_status_, Native(h), &n);
  if (s == kFtOk) *rx_bytes = n;
  return s;
}
FtStatus Ftd2xxLibrary::Read(FtHandle h, std::uint8_t* buffer, std::uint32_t to_read,
                             std::uint32_t* returned) {
  DWORD n = 0;
  FtStatus s = VELMAR_CALL(read_, Native(h), buffer, to_read, &n);
  *returned = n;
  return s;
}
FtStatus Ftd2xxLibrary::Write(FtHandle h, const std::uint8_t* data, std::uint32_t len,
                              std::uint32_t* written) {
  DWORD n = 0;
  FtStatus s = VELMAR_CALL(write_, Native(h), data, len, &n);
  *written = n;
  return s;
}
FtStatus Ftd2xxLibrary::Close(FtHandle h) {
  FtStatus s = VELMAR_CALL(close_, Native(h));
  std::lock_guard<std::mutex> lock(handles_mu_);
  handles_.erase(h);
  return s;
}

#undef VELMAR_CALL

// Without the driver, or without the function in it, the call is not supported.
#define VELMAR_OPTIONAL_CALL(fn, ...) (loaded_ && fn ? fn(__VA_ARGS__) : kFtNotSupported)

FtStatus Ftd2xxLibrary::SetLatencyTimer(FtHandle h, std::uint8_t ms) {
  return VELMAR_OPTIONAL_CALL(set_latency_timer_, Native(h), ms);
}
FtStatus Ftd2xxLibrary::GetLatencyTimer(FtHandle h, std::uint8_t* ms) {
  UCHAR value = 0;
  FtStatus s = VELMAR_OPTIONAL_CALL(get_latency_timer_, Native(h), &value);
  if (s == kFtOk) *ms = value;
  return s;
}
FtStatus Ftd2xxLibrary::SetEventNotification(FtHandle h, std::uint32_t mask, DriverEvent* event) {
  auto* win32_event = dynamic_cast<Win32Event*>(event);
  if ((mask & kFtEventRxChar) != 0 && win32_event == nullptr) return kFtInvalidParameter;
  return VELMAR_OPTIONAL_CALL(set_event_notification_, Native(h), mask,
                              win32_event ? win32_event->handle() : nullptr);
}

#undef VELMAR_OPTIONAL_CALL

std::unique_ptr<DriverEvent> Ftd2xxLibrary::MakeEvent() {
  // Auto-reset: a wait that ends on it clears it.
  if (HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr)) return std::make_unique<Win32Event>(event);
  return D2xx::MakeEvent();
}

}  // namespace velmar::win32
