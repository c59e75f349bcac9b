#include "core/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

// A name that is there but no regular file is refused before any open:
// opening some devices does something of its own.
bool thereButNotRegular(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return false;
  errno = EINVAL;
  return true;
}

// Keeps `fd` only when it is a regular file (the name may have changed since
// it was looked at).
int keepRegular(int fd) {
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  return fd;
}

}  // namespace

int openRegularFile(const std::string& path) {
  if (thereButNotRegular(path)) return -1;
  // O_NONBLOCK: opening a FIFO without a writer returns at once.
  return keepRegular(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
}

int createRegularFile(const std::string& path) {
  if (thereButNotRegular(path)) return -1;
  // Without O_TRUNC: a FIFO or device is refused before anything happens to
  // it. A FIFO without a reader fails the open at once (ENXIO).
  const int fd = keepRegular(::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666));
  if (fd >= 0 && ::ftruncate(fd, 0) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::FILE* fopenRegularFile(const std::string& path) {
  const int fd = openRegularFile(path);
  if (fd < 0) return nullptr;
  std::FILE* f = ::fdopen(fd, "rb");
  if (!f) ::close(fd);
  return f;
}

// ---- FdStreamBuf ----

FdStreamBuf::~FdStreamBuf() { close(); }

bool FdStreamBuf::open(int fd, bool writing) {
  close();
  if (fd < 0) return false;
  fd_ = fd;
  writing_ = writing;
  if (!buf_) buf_.reset(new char[kSize]);
  setg(nullptr, nullptr, nullptr);
  if (writing_)
    setp(buf_.get(), buf_.get() + kSize);
  else
    setp(nullptr, nullptr);
  return true;
}

bool FdStreamBuf::close() {
  if (fd_ < 0) return true;
  bool ok = !writing_ || flushOut();
  if (::close(fd_) != 0) ok = false;
  fd_ = -1;
  setg(nullptr, nullptr, nullptr);
  setp(nullptr, nullptr);
  return ok;
}

bool FdStreamBuf::writeAll(const char* p, size_t n) {
  while (n > 0) {
    const ssize_t got = ::write(fd_, p, n);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

bool FdStreamBuf::flushOut() {
  const bool ok = writeAll(pbase(), static_cast<size_t>(pptr() - pbase()));
  setp(buf_.get(), buf_.get() + kSize);  // what failed is dropped
  return ok;
}

FdStreamBuf::int_type FdStreamBuf::underflow() {
  if (fd_ < 0 || writing_) return traits_type::eof();
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  ssize_t n;
  do {
    n = ::read(fd_, buf_.get(), kSize);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return traits_type::eof();
  setg(buf_.get(), buf_.get(), buf_.get() + n);
  return traits_type::to_int_type(*gptr());
}

FdStreamBuf::int_type FdStreamBuf::overflow(int_type c) {
  if (fd_ < 0 || !writing_) return traits_type::eof();
  if (!flushOut()) return traits_type::eof();
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
  }
  return traits_type::not_eof(c);
}

std::streamsize FdStreamBuf::xsputn(const char* s, std::streamsize n) {
  if (fd_ < 0 || !writing_) return 0;
  if (n < kDirect) return std::streambuf::xsputn(s, n);
  if (!flushOut() || !writeAll(s, static_cast<size_t>(n))) return 0;
  return n;
}

int FdStreamBuf::sync() {
  if (fd_ < 0 || !writing_) return 0;
  return flushOut() ? 0 : -1;
}

// ---- the streams ----

RegularInFile::RegularInFile() : std::istream(nullptr) { rdbuf(&buf_); }

RegularInFile::RegularInFile(const std::string& path) : RegularInFile() { open(path); }

void RegularInFile::open(const std::string& path) {
  if (buf_.open(openRegularFile(path), false))
    clear();
  else
    setstate(std::ios::failbit);
}

RegularOutFile::RegularOutFile() : std::ostream(nullptr) { rdbuf(&buf_); }

RegularOutFile::RegularOutFile(const std::string& path) : RegularOutFile() { open(path); }

void RegularOutFile::open(const std::string& path) {
  if (buf_.open(createRegularFile(path), true))
    clear();
  else
    setstate(std::ios::failbit);
}

void RegularOutFile::close() {
  if (!buf_.close()) setstate(std::ios::failbit);
}
