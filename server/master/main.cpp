// zkmaster: the master server. Game servers register with heartbeats; clients
// ask for the list of registered servers.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "core/Clock.h"
#include "net/Protocol.h"
#include "net/Socket.h"
#include "server/MasterServer.h"

namespace {

// Written by onSignal for SIGINT and SIGTERM and checked once per loop pass.
volatile sig_atomic_t g_stop = 0;

void onSignal(int) { g_stop = 1; }

void usage(std::ostream& out) {
  out << "Usage: zkmaster [--port N] [--expiry-ms N] [--limit N] [--window-ms N] [--help]\n"
         "  --port N        UDP port to listen on (default 15049; 0 picks a free one)\n"
         "  --expiry-ms N   forget a game server N ms after its last heartbeat (default 60000)\n"
         "  --limit N       list replies per source address and window (default 5)\n"
         "  --window-ms N   length of that window (default 10000)\n"
         "  --help          show this text\n";
}

bool parseNumber(const char* text, long low, long high, long& out) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  // errno catches overflow, end == text catches empty or non-numeric text, and *end catches
  // trailing characters, so "", "9x" and a number too large for long are all refused.
  if (errno != 0 || end == text || *end != '\0' || v < low || v > high) return false;
  out = v;
  return true;
}

void logLine(const std::string& line) {
  std::cout << "zkmaster: " << line << std::endl;
}

}  // namespace

int main(int argc, char** argv) {
  long port = zk::protocol::kDefaultMasterPort;
  zk::master::Config config;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      usage(std::cout);
      return 0;
    }
    long value = 0;
    // Parses the value after the current flag and moves i past it; a missing or bad value prints
    // the usage and ends the process with status 2.
    auto number = [&](long low, long high) {
      if (i + 1 >= argc || !parseNumber(argv[i + 1], low, high, value)) {
        std::cerr << "zkmaster: " << arg << " needs a number from " << low << " to " << high << "\n";
        usage(std::cerr);
        std::exit(2);
      }
      ++i;
      return value;
    };
    if (arg == "--port")
      port = number(0, 65535);
    else if (arg == "--expiry-ms")
      config.expiryMs = number(1, 86400000);
    else if (arg == "--limit")
      config.repliesPerWindow = static_cast<int>(number(0, 1000000));
    else if (arg == "--window-ms")
      config.windowMs = number(1, 86400000);
    else {
      std::cerr << "zkmaster: unknown argument '" << arg << "'\n";
      usage(std::cerr);
      return 2;
    }
  }

  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);

  const int fd = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (fd < 0) {
    std::cerr << "zkmaster: socket() -> " << lastSocketErrorText() << ".\n";
    return 1;
  }
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  local.sin_port = htons(static_cast<uint16_t>(port));
  if (setNonBlocking(fd) == -1 || bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0) {
    std::cerr << "zkmaster: bind() -> " << lastSocketErrorText() << ".\n";
    closeSocket(fd);
    return 1;
  }
  socklen_t len = sizeof(local);
  // With --port 0 the kernel picks the port, so it is read back for the log line.
  getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len);
  logLine("listening on port " + std::to_string(ntohs(local.sin_port)));

  zk::master::MasterServer master(config);
  master.log = logLine;
  std::vector<uint8_t> buf(65536);
  while (!g_stop) {
    // The 100 ms wait bounds how long a stop signal or a due expiry goes unnoticed when no traffic
    // arrives.
    if (waitReadable(fd, 100000)) {
      // Drains every queued datagram; the non-blocking socket makes recvfrom fail once the queue
      // is empty.
      for (;;) {
        sockaddr_in from{};
        socklen_t fromLen = sizeof(from);
        const ssize_t n = recvfrom(fd, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
        if (n < 0) break;
        const auto replies = master.handle(std::span<const uint8_t>(buf.data(), static_cast<size_t>(n)),
                                           from.sin_addr.s_addr, ntohs(from.sin_port), Clock::nowMs());
        for (const auto& d : replies)
          sendto(fd, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&from), sizeof(from));
      }
    }
    // Expiry runs on every pass, so entries are dropped even when no heartbeat or list request
    // arrives.
    master.expire(Clock::nowMs());
  }
  closeSocket(fd);
  logLine("stopped");
  return 0;
}
