/*
 * Wraps POSIX socket calls: non-blocking mode through FIONBIO, closing, errno text and its
 * classification, and a wait for readability built on ppoll with a microsecond time-out.
 */
#include "net/Socket.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

int setNonBlocking(int fd) {
  int on = 1;
  return ioctl(fd, FIONBIO, &on) == -1 ? -1 : 0;
}

int closeSocket(int fd) { return close(fd); }

std::string lastSocketErrorText() { return std::strerror(errno); }

int classifySocketError() {
  if (errno == EAGAIN || errno == EWOULDBLOCK) return 1;
  if (errno == ECONNRESET) return 2;
  return 0;
}

bool waitReadable(int fd, int64_t timeoutUs) {
  pollfd p{};
  p.fd = fd;
  p.events = POLLIN;
  if (timeoutUs < 0) timeoutUs = 0;
  timespec ts{};
  ts.tv_sec = time_t(timeoutUs / 1000000);
  // Example: 1,500,000 µs becomes 1 s and 500,000,000 ns.
  ts.tv_nsec = long(timeoutUs % 1000000) * 1000;
  const int n = ppoll(&p, 1, &ts, nullptr);
  // POLLERR also counts as readable, so the read that follows reports the error.
  return n > 0 && (p.revents & (POLLIN | POLLERR)) != 0;
}
