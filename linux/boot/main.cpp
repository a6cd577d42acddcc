// velmar-boot: the firmware loader on Linux, as a command-line program. It
// runs the loader window's model unchanged, as an unattended update: it asks
// a running velmard for the adapter through the socket (or opens the adapter
// itself when none answers, at once when none can), starts the update as soon
// as the window offers it, and ends as soon as the window closes, which it
// does once the outcome is known. Progress goes to a bar on a terminal, plain
// lines otherwise; failures go to stderr, also with --quiet.
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "link/boot_check.h"
#include "link/clock.h"
#include "link/hex.h"
#include "link/trace_file.h"
#include "linux/adapter_lookup.h"
#include "linux/boot_exit.h"
#include "linux/ini_store.h"
#include "linux/socket.h"
#include "linux/tty_d2xx.h"
#include "loader/loader_window.h"
#include "loader/image.h"
#include "loader/usb_link.h"
#include "tray/tray_window.h"

namespace velmar::linux_port {

// The image built in (image_data.cpp, generated).
extern const unsigned char kBuiltInImage[];
extern const unsigned kBuiltInImageSize;
extern const char kBuiltInCheck[];

namespace {

using Clock = std::chrono::steady_clock;
// Any number: the socket's answer line stands for the registered message.
constexpr std::uint32_t kAnswerMsg = 0xC000;
constexpr loader::WindowHandle kTrayHandle = 1;

constexpr char kUsage[] =
    "usage: velmar-boot [--quiet] [--standalone] [--tty PATH] [--image FILE --check HHHH --version M.N]\n"
    "  -h, --help     print this and end\n"
    "  --program-version  print velmar-boot's own version and the built-in image's, and end\n"
    "  --quiet        print nothing but errors\n"
    "  --standalone   do not ask a running velmard for the adapter\n"
    "  --tty PATH     the adapter's tty (default: the one a running velmard lends, else\n"
    "                 $VELMAR_ADAPTER_TTY, or found by udev by its USB product:\n"
    "                 $VELMAR_ADAPTER_PRODUCT, Product= in [Linux] of velmard's settings,\n"
    "                 or \"Velmar adapter\")\n"
    "  --image FILE   write this image instead of the one built in; --check gives its\n"
    "                 two check bytes as four hexadecimal digits, --version its version\n"
    "exit: 0 done, 1 usage, 2 no adapter, 3 no answer, 4 write failed, 5 check failed,\n"
    "      6 new version not confirmed\n";

// The three resources of the image, in the form the loader reads them.
class ImageResources final : public loader::ResourcePort {
 public:
  ImageResources(std::vector<std::uint8_t> image, std::string check)
      : image_(std::move(image)), check_(std::move(check)) {}
  std::optional<std::vector<std::uint8_t>> Find(std::string_view name) const override {
    auto text = [](const std::string& s) { return std::vector<std::uint8_t>(s.begin(), s.end()); };
    std::string n(name);
    for (char& c : n) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (n == "LEN") {
      char len[16];
      std::snprintf(len, sizeof len, "%04X\r\n", static_cast<unsigned>(image_.size()));
      return text(len);
    }
    if (n == "HEX") return image_;
    if (n == "CHK") return text(check_ + "\r\n");
    return std::nullopt;
  }

 private:
  std::vector<std::uint8_t> image_;
  std::string check_;
};

class Timer final : public loader::TimerPort {
 public:
  explicit Timer(std::uint32_t ms) : ms_(ms) {}
  void SetEnabled(bool enabled) override {
    if (enabled && !enabled_) due_ = Clock::now() + std::chrono::milliseconds(ms_);
    enabled_ = enabled;
  }
  bool Enabled() const override { return enabled_; }
  bool Fired() {
    if (!enabled_ || Clock::now() < due_) return false;
    due_ = Clock::now() + std::chrono::milliseconds(ms_);
    return true;
  }
  int WaitMs() const {
    if (!enabled_) return -1;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due_ - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left) + 1;
  }

 private:
  std::uint32_t ms_;
  bool enabled_ = false;
  Clock::time_point due_{};
};

// Where velmar-boot opens the adapter: the tty a running velmard lends (it
// names the one it had open), else what --tty, the environment or udev give.
class LentLookup final : public AdapterLookup {
 public:
  explicit LentLookup(std::unique_ptr<AdapterLookup> own) : own_(std::move(own)) {}
  std::vector<std::string> Find() override {
    std::lock_guard<std::mutex> lock(mu_);
    return lent_ ? lent_->Find() : own_->Find();
  }
  std::string Describe() const override {
    std::lock_guard<std::mutex> lock(mu_);
    return lent_ ? lent_->Describe() + ", which velmard lent" : own_->Describe();
  }
  std::string WhyNone() override {
    std::lock_guard<std::mutex> lock(mu_);
    return lent_ ? lent_->WhyNone() + " (the tty velmard lent)" : own_->WhyNone();
  }
  void Lend(const std::string& path) {
    std::lock_guard<std::mutex> lock(mu_);
    lent_ = std::make_unique<PathLookup>(path);
  }

 private:
  mutable std::mutex mu_;
  const std::unique_ptr<AdapterLookup> own_;
  std::unique_ptr<PathLookup> lent_;
};

class Boot;

// The status line's text that tells no failure: everything else it shows is
// one, and goes to stderr. So does the test image's warning, which --quiet
// keeps too.
constexpr std::string_view kDoneText = "ЗАГРУЗКА ЗАВЕРШЕНА";
constexpr std::string_view kTestImageText = "ТЕСТОВЫЙ ОБРАЗ";
constexpr char kTestImageWarning[] = ": a test image for the virtual adapter, not firmware; never write it to a real adapter";
constexpr std::string_view kNoDeviceText = "НЕТ УСТРОЙСТВА";
constexpr std::string_view kWritingTexts[] = {"ЗАПИСЬ ПРОШИВКИ", "ЗАПИСЬ ОБРАЗА"};

// The progress bar's width on a terminal of this many columns: the bar, its
// brackets and " block NNN of NNN" on one line, so that "\r" redraws it in
// place; 40 at most, none below 10.
int BarWidth(int columns) {
  constexpr int kText = 19;  // "[", "]" and " block 113 of 113"
  // The last column is left free: a line that fills it wraps on some terminals.
  const int width = std::min(columns - kText - 1, 40);
  return width < 10 ? 0 : width;
}

// The terminal's columns; 80 where it does not say.
int TerminalColumns() {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

// What the window would show, as lines (or a bar on a terminal).
class TextView final : public loader::ViewPort {
 public:
  TextView(bool quiet, bool terminal) : quiet_(quiet), terminal_(terminal) {}
  void SetCaption(loader::ControlId control, std::string_view text) override {
    using loader::ControlId;
    if (control == ControlId::kAdapterVersion) adapter_version_ = text;
    if (control == ControlId::kImageVersion) image_version_ = text;
    if (control != ControlId::kStatusLine || text.find_first_not_of(' ') == std::string_view::npos) return;
    const bool writing = std::find(std::begin(kWritingTexts), std::end(kWritingTexts), text) != std::end(kWritingTexts);
    if (text == kDoneText) {
      Say(std::string(text));
    } else if (text == kTestImageText) {
      // Said once, on stderr, which --quiet keeps: the line comes back after
      // a failed write.
      if (!test_image_said_) ShowMessage(std::string(text) + kTestImageWarning);
      test_image_said_ = true;
    } else if (writing) {
      // The bar and its lines say it.
    } else if (text == kNoDeviceText) {
      ShowMessage(std::string(text) + ": no adapter, " + looked_for_());
      // The outcome is known: an update that the model would go on with
      // (through velmard, whatever the take-over found) writes to no adapter
      // and only adds time-outs. The link has let go already.
      if (no_adapter_) no_adapter_();
    } else {
      ShowMessage(text);
    }
  }
  void SetVisible(loader::ControlId, bool) override {}
  void SetEnabled(loader::ControlId, bool) override {}
  // The unattended update's click: velmar-boot's loop makes it.
  void PostLoadClick() override { click_posted_ = true; }
  // The model sets the bar to block b (of 0 to max) once block b is written,
  // and to 0 before the first: the lines count blocks written, from 1 to
  // max + 1, and the first call (nothing written yet) shows none.
  void SetProgress(std::int32_t last_block, std::int32_t written_block) override {
    const bool first = !progress_started_;
    progress_started_ = true;
    if (quiet_ || first || (written_block == last_position_ && last_block == last_max_)) return;
    last_position_ = written_block;
    last_max_ = last_block;
    const std::int32_t position = written_block + 1, max = last_block + 1;
    if (terminal_) {
      // Sized at each step: the terminal may be resized meanwhile.
      const int width = BarWidth(TerminalColumns());
      const int filled = max > 0 ? static_cast<int>(std::int64_t{width} * position / max) : width;
      if (width > 0)
        std::fprintf(stdout, "\r\033[K[%s%s] block %d of %d", std::string(filled, '#').c_str(),
                     std::string(width - filled, '.').c_str(), position, max);
      else
        std::fprintf(stdout, "\r\033[Kblock %d of %d", position, max);
      if (position == max) std::fputc('\n', stdout);
      std::fflush(stdout);
    } else {
      std::printf("block %d of %d\n", position, max);
      std::fflush(stdout);
    }
  }
  void ShowMessage(std::string_view text) override {
    // velmar-boot's own words for what the user can do.
    if (text == loader::kLeftInBootloader)
      text = "the adapter is left in its bootloader, its firmware not running: run velmar-boot again, which "
             "finishes the update and brings it back";
    std::fprintf(stderr, "velmar-boot: %.*s\n", static_cast<int>(text.size()), text.data());
  }
  void ShowError(std::string_view message) override { ShowMessage(message); }
  void PostError(std::string_view message) override { ShowMessage(message); }
  loader::Size ScreenSize() const override { return {}; }
  loader::Size WindowSize() const override { return {}; }
  void MoveWindow(std::int32_t, std::int32_t) override {}
  void CloseWindow() override { closed_ = true; }

  void Say(const std::string& line) {
    if (quiet_) return;
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  }

  bool closed_ = false;
  bool click_posted_ = false;
  std::string adapter_version_, image_version_;
  std::function<std::string()> looked_for_;  // where the adapter was looked for
  std::function<void()> no_adapter_;          // ends the program (exit 2)

 private:
  const bool quiet_;
  const bool terminal_;
  std::int32_t last_position_ = -1, last_max_ = -1;
  bool progress_started_ = false;
  bool test_image_said_ = false;
};

class SocketRelay;

class Pump final : public loader::MessagePump {
 public:
  Pump(int frame_event, Boot& boot) : frame_event_(frame_event), boot_(boot) {}
  void DispatchWaiting() override;
  void WaitForFrameOrMessage(std::uint32_t ms) override;

 private:
  int frame_event_;
  Boot& boot_;
};

class Boot : public loader::RelayPort {
 public:
  Boot(bool standalone, std::string tty, std::vector<std::uint8_t> image, std::string check,
       loader::ImageVersion version, TextView& view)
      : standalone_(standalone),
        tty_given_(!tty.empty()),
        lookup_(new LentLookup(MakeAdapterLookup(tty, AdapterProduct(DefaultSettingsPath())))),
        driver_(std::unique_ptr<AdapterLookup>(lookup_)),
        frame_event_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
        link_(TraceIfAsked(driver_, "velmar-boot",
                           [](const std::string& why) { std::fprintf(stderr, "velmar-boot: %s\n", why.c_str()); }),
              [this] {
                const std::uint64_t one = 1;
                [[maybe_unused]] ssize_t n = write(frame_event_, &one, sizeof one);
              }),
        resources_(std::move(image), std::move(check)),
        pump_(frame_event_, *this),
        answer_timer_(loader::kAnswerWaitMs),
        close_timer_(loader::kCloseDelayMs),
        version_timer_(loader::kVersionWaitMs),
        view_(view),
        form_(loader::LoaderPorts{resources_, link_, pump_, answer_timer_, close_timer_, version_timer_, *this, view_,
                                  SystemClock(), kAnswerMsg, version}) {
    // Why the last try failed names where it looked: "no tty at ...", "no
    // USB device with the product ...", "... is held by another program".
    view_.looked_for_ = [this] {
      const std::string why = driver_.NotOpenReason();
      return why.empty() ? "looked for " + driver_.Describe() : why;
    };
    view_.no_adapter_ = [this] {
      // velmard takes the adapter back when the connection ends.
      Disconnect();
      std::fflush(nullptr);
      _exit(static_cast<int>(BootExit::kNoAdapter));
    };
    form_.AutoUpdate = true;
  }

  void BroadcastRequest() override {
    if (standalone_) return;
    fd_ = ConnectSocket(SocketPath());
    if (fd_ >= 0 && !WriteLine(fd_, kRequestLine)) Disconnect();
  }
  std::int32_t SendText(loader::WindowHandle to, std::string_view text) override {
    if (to != kTrayHandle || fd_ < 0) return 0;
    if (!WriteLine(fd_, std::string(text))) {
      Disconnect();
      return 0;
    }
    return 1;
  }

  // Lines from velmard: its answer, then relay texts.
  void DispatchSocket() {
    if (fd_ < 0) return;
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) return;
    const bool open = reader_.Fill(fd_);
    std::string line;
    while (reader_.Next(&line)) {
      if (line == kAnswerLine) {
        bool handled = false;
        form_.OnAppMessage(kAnswerMsg, kTrayHandle, handled);
      } else if (line.rfind(kLentTtyPrefix, 0) == 0) {
        // The tty velmard lends, unless --tty named one; only from a
        // velmard of this user, and PathLookup opens only a character device.
        if (!tty_given_ && PeerIsSameUser(fd_)) lookup_->Lend(line.substr(std::strlen(kLentTtyPrefix)));
      } else if (line.size() <= kMaxLine) {
        form_.WMCopyData(kTrayHandle, line);
      }
    }
    if (!open) Disconnect();
  }
  int socket_fd() const { return fd_; }

  int Run() {
    form_.FormCreate();
    // Alone, or without a velmard to ask (nothing listens on the socket),
    // no answer can come: the loader starts on its own at once instead of
    // waiting out the answer timer.
    if (fd_ < 0 && !view_.closed_) form_.AnswerTimerTick();
    while (!view_.closed_) {
      if (view_.click_posted_) {
        view_.click_posted_ = false;
        view_.Say("adapter version " + view_.adapter_version_ + ", image version " + view_.image_version_ +
                  (form_.TrayAttached ? " (through velmard)" : ""));
        form_.LoadClick();
        continue;
      }
      int wait = 1000;
      if (answer_timer_.WaitMs() >= 0) wait = std::min(wait, answer_timer_.WaitMs());
      if (close_timer_.WaitMs() >= 0) wait = std::min(wait, close_timer_.WaitMs());
      if (version_timer_.WaitMs() >= 0) wait = std::min(wait, version_timer_.WaitMs());
      pollfd p{fd_, POLLIN, 0};
      poll(&p, fd_ >= 0 ? 1 : 0, wait);
      DispatchSocket();
      if (answer_timer_.Fired()) form_.AnswerTimerTick();
      if (close_timer_.Fired()) form_.CloseTimerTick();
      if (version_timer_.Fired()) form_.VersionTimerTick();
    }
    if (link_.Started()) {
      link_.thread()->Terminate();
      link_.thread()->WaitEnded(1000);
    }
    // The unattended update closes the window only once its outcome is known
    // (a failure before the update included), and the image was checked
    // before the window was made: the code is always one of 0 to 6.
    return loader::ExitCode(form_.UpdateOutcome);
  }

 private:
  void Disconnect() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

  const bool standalone_;
  const bool tty_given_;
  LentLookup* const lookup_;  // owned by driver_
  TtyD2xx driver_;
  const int frame_event_;
  loader::UsbThreadLink link_;
  ImageResources resources_;
  Pump pump_;
  Timer answer_timer_, close_timer_, version_timer_;
  TextView& view_;
  loader::LoaderWindow form_;
  int fd_ = -1;
  LineReader reader_;

  friend class Pump;
};

void Pump::DispatchWaiting() { boot_.DispatchSocket(); }

void Pump::WaitForFrameOrMessage(std::uint32_t ms) {
  pollfd fds[2] = {{frame_event_, POLLIN, 0}, {boot_.socket_fd(), POLLIN, 0}};
  if (poll(fds, boot_.socket_fd() >= 0 ? 2 : 1, static_cast<int>(ms)) > 0 && fds[0].revents != 0) {
    std::uint64_t count;
    [[maybe_unused]] ssize_t n = read(frame_event_, &count, sizeof count);
  }
}

// "M.N", each 0 to 255.
std::optional<loader::ImageVersion> ParseVersion(const std::string& s) {
  unsigned major = 0, minor = 0;
  char dot = 0, rest = 0;
  if (std::sscanf(s.c_str(), "%3u%c%3u%c", &major, &dot, &minor, &rest) != 3 || dot != '.' || major > 255 ||
      minor > 255 || !std::isdigit(static_cast<unsigned char>(s.front())) ||
      !std::isdigit(static_cast<unsigned char>(s.back())))
    return std::nullopt;
  return loader::ImageVersion{static_cast<std::uint8_t>(major), static_cast<std::uint8_t>(minor), false};
}

bool CheckDigits(const std::string& s) {
  if (s.size() != 4) return false;
  for (char c : s)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// The image file, or why it cannot be one: the file's name and what is
// wrong with it, for one line on stderr.
std::optional<std::vector<std::uint8_t>> ReadImageFile(const std::string& path, std::string* error) {
  auto fail = [&](const std::string& what) {
    *error = path + ": " + what;
    return std::nullopt;
  };
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return fail("no such file");
    if (errno == EACCES) return fail("cannot be read: permission denied");
    return fail(std::string("cannot be opened: ") + std::strerror(errno));
  }
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{fd};
  struct stat st;
  if (fstat(fd, &st) != 0) return fail(std::string("cannot be read: ") + std::strerror(errno));
  if (S_ISDIR(st.st_mode)) return fail("is a folder, not an image file");
  if (!S_ISREG(st.st_mode)) return fail("is not a regular file");
  if (st.st_size == 0) return fail("is empty; an image has 1 to 65535 bytes");
  if (st.st_size > 0xFFFF)
    return fail("has " + std::to_string(st.st_size) + " bytes; an image has at most 65535");
  std::vector<std::uint8_t> image(static_cast<std::size_t>(st.st_size));
  std::size_t got = 0;
  while (got < image.size()) {
    const ssize_t n = read(fd, image.data() + got, image.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(std::string("cannot be read: ") + std::strerror(errno));
    if (n == 0) return fail("changed while it was read");
    got += static_cast<std::size_t>(n);
  }
  return image;
}

int Usage(const std::string& complaint) {
  std::fprintf(stderr, "velmar-boot: %s\n%s", complaint.c_str(), kUsage);
  return static_cast<int>(BootExit::kUsage);
}

int Main(int argc, char** argv) {
  bool quiet = false, standalone = false;
  std::string tty, image_path, check, version_text;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    std::string* value = arg == "--tty"       ? &tty
                         : arg == "--image"   ? &image_path
                         : arg == "--check"   ? &check
                         : arg == "--version" ? &version_text
                                              : nullptr;
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--program-version") {
      // --version is the image's, given with --image.
      std::printf("velmar-boot %s, built-in image %d.%d%s\n", tray::kProgramVersion, VELMAR_IMAGE_MAJOR,
                  VELMAR_IMAGE_MINOR, VELMAR_TEST_IMAGE != 0 ? " (test image)" : "");
      return 0;
    } else if (arg == "--quiet") {
      quiet = true;
    } else if (arg == "--standalone") {
      standalone = true;
    } else if (value != nullptr) {
      if (!has_value || argv[i + 1][0] == '\0') return Usage(arg + " needs a value");
      *value = argv[++i];
    } else {
      return Usage("unknown switch " + arg);
    }
  }
  std::vector<std::uint8_t> image(kBuiltInImage, kBuiltInImage + kBuiltInImageSize);
  std::string image_check = kBuiltInCheck;
  loader::ImageVersion version{VELMAR_IMAGE_MAJOR, VELMAR_IMAGE_MINOR, VELMAR_TEST_IMAGE != 0};
  if (!image_path.empty() || !check.empty() || !version_text.empty()) {
    const auto given = ParseVersion(version_text);
    if (image_path.empty() || !CheckDigits(check) || !given) {
      std::fputs("velmar-boot: --image needs --check with four hexadecimal digits and --version M.N\n", stderr);
      return static_cast<int>(BootExit::kUsage);
    }
    version = *given;
    std::string error;
    auto file = ReadImageFile(image_path, &error);
    if (!file) {
      std::fprintf(stderr, "velmar-boot: %s\n", error.c_str());
      return static_cast<int>(BootExit::kUsage);
    }
    image_check = check;
    for (char& c : image_check) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The bootloader checks the image only once it is written over the
    // adapter's firmware: digits that do not match the file (a damaged
    // download, another image's digits) are refused before anything is sent.
    const std::uint16_t sum = BootCheck(file->data(), file->size());
    if (Hex2(BootCheckHigh(sum)) + Hex2(BootCheckLow(sum)) != image_check) {
      std::fprintf(stderr, "velmar-boot: %s: does not match the check digits %s (a damaged file, or another "
                   "image's digits)\n", image_path.c_str(), image_check.c_str());
      return static_cast<int>(BootExit::kUsage);
    }
    image = std::move(*file);
  }
  auto* view = new TextView(quiet, isatty(STDOUT_FILENO) != 0);
  // Leaked on purpose, with the link thread that may still hold it.
  auto* boot = new Boot(standalone, tty, std::move(image), image_check, version, *view);
  return boot->Run();
}

}  // namespace
}  // namespace velmar::linux_port

int main(int argc, char** argv) {
  int code = 0;
  try {
    code = velmar::linux_port::Main(argc, argv);
  } catch (const std::exception& e) {
    // Nothing the program reads should get here; should something, it ends
    // as a failure with one line, not as an abort.
    std::fprintf(stderr, "velmar-boot: %s\n", e.what());
    code = static_cast<int>(velmar::linux_port::BootExit::kUsage);
  }
  std::fflush(nullptr);
  _exit(code);
}
