#pragma once
// Files opened by a name that a user, a script, a file or a server gives.
// Only regular files are taken: opening a FIFO blocks until its other end
// appears, and a device such as /dev/zero never ends. The name is looked at
// before it is opened, and the open itself never blocks, so a name swapped
// for a FIFO in between cannot block either: the type is checked again on
// the opened descriptor.

#include <cstdio>
#include <istream>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>

// A read-only descriptor of the regular file `path`, else -1 with errno set
// (EINVAL for what is not a regular file).
int openRegularFile(const std::string& path);

// A write-only descriptor of `path`, created when missing and truncated when
// it is a regular file, else -1 (nothing is truncated or written then).
int createRegularFile(const std::string& path);

// openRegularFile as a C stream for binary reading, else null.
std::FILE* fopenRegularFile(const std::string& path);

// A buffered stream over one owned descriptor, one direction only.
class FdStreamBuf : public std::streambuf {
 public:
  FdStreamBuf() = default;
  ~FdStreamBuf() override;
  FdStreamBuf(const FdStreamBuf&) = delete;
  FdStreamBuf& operator=(const FdStreamBuf&) = delete;

  // Takes `fd` over (closing any held one); false when fd is -1.
  bool open(int fd, bool writing);
  bool is_open() const { return fd_ >= 0; }
  // Writes what is buffered and closes; false when either failed.
  bool close();

 protected:
  int_type underflow() override;
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int sync() override;

 private:
  bool flushOut();
  bool writeAll(const char* p, size_t n);

  // Larger writes bypass the buffer, so that their failure shows at once.
  static constexpr std::streamsize kDirect = 4096;

  static constexpr size_t kSize = 1 << 16;
  int fd_ = -1;
  bool writing_ = false;
  std::unique_ptr<char[]> buf_;
};

// std::ifstream for regular files only: a refused name sets failbit.
class RegularInFile : public std::istream {
 public:
  RegularInFile();
  explicit RegularInFile(const std::string& path);
  void open(const std::string& path);
  bool is_open() const { return buf_.is_open(); }

 private:
  FdStreamBuf buf_;
};

// std::ofstream (truncating) for regular files only: a refused name sets
// failbit, and so does a failure to write out or close.
class RegularOutFile : public std::ostream {
 public:
  RegularOutFile();
  explicit RegularOutFile(const std::string& path);
  void open(const std::string& path);
  bool is_open() const { return buf_.is_open(); }
  void close();

 private:
  FdStreamBuf buf_;
};
