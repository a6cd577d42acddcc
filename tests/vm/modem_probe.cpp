// A modem manager's probe of a new serial port, as ModemManager makes it:
// the tty opened without waiting for carrier and without a lock, set raw at
// 57600 baud, and AT commands written to it, each given a moment to answer.
//
//   vm-modem-probe PATH          probes and closes
//   vm-modem-probe PATH --hold   probes, then keeps the tty open until
//                                SIGTERM, as a terminal program left open
//
// Prints "opened PATH", "wrote AT..." per command and "answered HEX" for
// what came back, then "holding" with --hold. A tty it cannot open is said
// with the reason ("busy: Device or resource busy") and exit 1.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2 || (argc == 3 && std::strcmp(argv[2], "--hold") != 0) || argc > 3) {
    std::fprintf(stderr, "usage: vm-modem-probe PATH [--hold]\n");
    return 2;
  }
  const char* path = argv[1];
  const int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    std::printf("%s: %s\n", errno == EBUSY ? "busy" : "failed", std::strerror(errno));
    return 1;
  }
  std::printf("opened %s\n", path);
  termios tio{};
  if (tcgetattr(fd, &tio) == 0) {
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    cfsetispeed(&tio, B57600);
    cfsetospeed(&tio, B57600);
    tcsetattr(fd, TCSANOW, &tio);
  }
  for (const char* command : {"AT\r", "ATE0\r", "ATI\r", "AT+GCAP\r"}) {
    if (write(fd, command, std::strlen(command)) < 0) {
      std::printf("write failed: %s\n", std::strerror(errno));
      break;
    }
    std::printf("wrote %.*s\n", static_cast<int>(std::strlen(command) - 1), command);
    std::string answer;
    pollfd p{fd, POLLIN, 0};
    while (poll(&p, 1, 200) > 0 && (p.revents & POLLIN) != 0) {
      char buffer[64];
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n <= 0) break;
      for (ssize_t i = 0; i < n; ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned char>(buffer[i]));
        answer += hex;
      }
    }
    if (!answer.empty()) std::printf("answered %s\n", answer.c_str());
  }
  std::fflush(stdout);
  if (argc == 3) {
    std::printf("holding\n");
    std::fflush(stdout);
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    sigprocmask(SIG_BLOCK, &term, nullptr);
    int sig = 0;
    sigwait(&term, &sig);
  }
  close(fd);
  return 0;
}
