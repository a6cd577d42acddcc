// velmar-sim: the virtual adapter served on 127.0.0.1, or a one-shot control
// client for scripts. See sim/README.md.
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "sim/boot_check.h"
#include "sim/posix/pty.h"
#include "sim/posix/tcp.h"
#include "sim/posix/unix_socket.h"
#include "sim/protocol.h"
#include "sim/virtual_adapter.h"

namespace {

const char kUsage[] =
    "usage: velmar-sim [--port N] [--version MAJOR.MINOR] [--device CODE] [--pacing] [--latency]\n"
    "                  [--driver-fault cut|fail|shortread|queue every|at N]...\n"
    "                  [--pty [LINK] | --unix PATH]\n"
    "       velmar-sim --send PORT COMMAND...\n"
    "       velmar-sim --check FILE   (the bootloader's check of the file's bytes, 4 hex digits)\n"
    "       velmar-sim --help | --program-version\n"
    "  --version M.N is the firmware version the adapter reports; --program-version (or\n"
    "  --version alone) prints velmar-sim's own\n";

// What is wrong with the command line, then the usage, on stderr.
int Usage(const std::string& complaint) {
  std::fprintf(stderr, "velmar-sim: %s\n%s", complaint.c_str(), kUsage);
  return 2;
}

bool Port(const char* text, std::uint16_t* port) {
  std::uint32_t value = 0;
  if (!velmar::sim::ParseNumber(text, &value) || value > 0xFFFF) return false;
  *port = static_cast<std::uint16_t>(value);
  return true;
}

// Runs one control command and prints its data lines.
int Send(std::uint16_t port, const std::string& command) {
  velmar::sim::RemoteControl control(port);
  std::vector<std::string> lines;
  std::string error;
  bool ok = control.Command(command, &lines, &error);
  for (const std::string& line : lines) std::printf("%s\n", line.c_str());
  if (!ok) std::fprintf(stderr, "velmar-sim: %s\n", error.c_str());
  return ok ? 0 : 1;
}

// Prints the bootloader's check over all bytes of a file, high byte first.
int Check(const char* path) {
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) {
    std::fprintf(stderr, "velmar-sim: cannot read %s\n", path);
    return 1;
  }
  std::vector<std::uint8_t> bytes;
  for (int c; (c = std::fgetc(f)) != EOF;) bytes.push_back(static_cast<std::uint8_t>(c));
  std::fclose(f);
  std::printf("%04X\n", static_cast<unsigned>(velmar::sim::BootCheck(bytes.data(), bytes.size())));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--check") == 0) return Check(argv[2]);
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  // Alone, --version asks for the program's; with a value it is the firmware's.
  if (argc == 2 && (std::strcmp(argv[1], "--program-version") == 0 || std::strcmp(argv[1], "--version") == 0)) {
    std::printf("velmar-sim %s\n", VELMAR_PROGRAM_VERSION);
    return 0;
  }
  std::uint16_t port = 0;
  bool pacing = false, latency = false, pty = false;
  std::string pty_link, unix_path;
  int major = -1, minor = -1;
  struct DriverFaultArg {
    velmar::sim::DriverFault kind;
    bool every;
    std::uint32_t n;
  };
  std::vector<DriverFaultArg> driver_faults;
  std::uint32_t device = 0x100;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    bool has_value = i + 1 < argc;
    if (arg == "--send" && has_value) {
      if (!Port(argv[i + 1], &port)) return Usage("--send needs a port 0 to 65535, not " + std::string(argv[i + 1]));
      if (i + 2 >= argc) return Usage("--send needs a command after the port");
      std::string command;
      for (int j = i + 2; j < argc; ++j) command += (command.empty() ? "" : " ") + std::string(argv[j]);
      return Send(port, command);
    } else if (arg == "--port" && has_value) {
      if (!Port(argv[++i], &port)) return Usage("--port needs 0 to 65535, not " + std::string(argv[i]));
    } else if (arg == "--version" && has_value) {
      if (std::sscanf(argv[++i], "%d.%d", &major, &minor) != 2 || major < 0 || major > 255 ||
          minor < 0 || minor > 255) {
        return Usage("--version needs MAJOR.MINOR, each 0 to 255, not " + std::string(argv[i]));
      }
    } else if (arg == "--device" && has_value) {
      if (!velmar::sim::ParseNumber(argv[++i], &device) || device > 0xFF)
        return Usage("--device needs a code 0 to 255 (0x62), not " + std::string(argv[i]));
    } else if (arg == "--pacing") {
      pacing = true;
    } else if (arg == "--latency") {
      latency = true;
    } else if (arg == "--driver-fault" && i + 3 < argc) {
      const auto kind = velmar::sim::DriverFaultNamed(argv[i + 1]);
      const std::string when = argv[i + 2];
      std::uint32_t n = 0;
      if (!kind || (when != "every" && when != "at") || !velmar::sim::ParseNumber(argv[i + 3], &n) ||
          (when == "at" && n == 0)) {
        return Usage("--driver-fault needs cut|fail|shortread|queue every|at N");
      }
      driver_faults.push_back({*kind, when == "every", n});
      i += 3;
    } else if (arg == "--pty") {
      pty = true;
      if (has_value && std::strncmp(argv[i + 1], "--", 2) != 0) pty_link = argv[++i];
    } else if (arg == "--unix" && has_value) {
      unix_path = argv[++i];
    } else if (arg == "--send" || arg == "--port" || arg == "--version" || arg == "--device" ||
               arg == "--driver-fault" || arg == "--unix") {
      return Usage(arg + " needs a value");
    } else {
      return Usage("unknown switch " + arg);
    }
  }

  // Signals are taken by sigwait below, in no other thread.
  sigset_t signals;
  sigemptyset(&signals);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGUSR1}) sigaddset(&signals, s);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  velmar::sim::VirtualAdapter adapter;
  if (major >= 0) adapter.SetVersion(static_cast<std::uint8_t>(major), static_cast<std::uint8_t>(minor));
  if (device <= 0xFF) adapter.SetDevice(static_cast<std::uint8_t>(device));
  adapter.SetPacing(pacing);
  adapter.SetLatencyTimer(latency);
  for (const DriverFaultArg& f : driver_faults) {
    if (f.every) {
      adapter.DriverFaultEvery(f.kind, f.n);
    } else {
      adapter.DriverFaultAt(f.kind, f.n);
    }
  }

  velmar::sim::Server server(adapter);
  if (!server.Start(port)) {
    std::fprintf(stderr, "velmar-sim: cannot listen on 127.0.0.1:%u: %s\n", port,
                 server.error().c_str());
    return 1;
  }
  std::printf("port %u\n", server.port());
  std::fflush(stdout);

  // The adapter also as a tty; its name is printed each time it appears.
  std::unique_ptr<velmar::sim::PtyBridge> bridge;
  if (pty) {
    bridge = std::make_unique<velmar::sim::PtyBridge>(adapter, pty_link, [](const std::string& path) {
      std::printf("pty %s\n", path.c_str());
      std::fflush(stdout);
    });
    if (!bridge->Start()) {
      std::fprintf(stderr, "velmar-sim: %s\n", bridge->error().c_str());
      server.Stop();
      return 1;
    }
  }

  // The adapter at the far end of an emulated chip's socket; what the
  // bridge sees is printed as it happens.
  std::unique_ptr<velmar::sim::UnixSocketBridge> socket_bridge;
  if (!unix_path.empty()) {
    socket_bridge = std::make_unique<velmar::sim::UnixSocketBridge>(adapter, unix_path, [](const std::string& e) {
      std::printf("unix %s\n", e.c_str());
      std::fflush(stdout);
    });
    if (!socket_bridge->Start()) {
      std::fprintf(stderr, "velmar-sim: %s\n", socket_bridge->error().c_str());
      if (bridge) bridge->Stop();
      server.Stop();
      return 1;
    }
  }

  // A "shutdown" command ends the program like a signal does.
  pthread_t main_thread = pthread_self();
  std::thread watcher([&] {
    server.Wait();
    pthread_kill(main_thread, SIGUSR1);
  });
  int signal = 0;
  sigwait(&signals, &signal);
  if (socket_bridge) socket_bridge->Stop();
  if (bridge) bridge->Stop();
  server.Stop();
  watcher.join();
  return 0;
}
