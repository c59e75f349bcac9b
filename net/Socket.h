#pragma once
// Plain socket helpers shared by the transport, the servers and the tests.

#include <cstdint>
#include <string>

// FIONBIO on; -1 on failure.
int setNonBlocking(int fd);
int closeSocket(int fd);
// strerror of errno.
std::string lastSocketErrorText();
// 1: nothing to read (EAGAIN), 2: connection reset, 0: anything else.
int classifySocketError();
// Waits until fd is readable, at most timeoutUs microseconds (poll, so any
// descriptor number works). True when readable; false on time-out, EINTR or
// error.
bool waitReadable(int fd, int64_t timeoutUs);
