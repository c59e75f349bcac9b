/*
 * Tests that openRegularFile, fopenRegularFile, createRegularFile and the RegularInFile and
 * RegularOutFile streams refuse anything but a regular file: missing paths, directories, FIFOs
 * with and without a peer, and device files. Accepted files must still read back and write
 * normally, also across stream buffer refills. Each test gets a fresh temporary directory holding
 * a directory "dir" and a three-byte file "plain", removed when the fixture is destroyed.
 */
#include "core/RegularFile.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/Fifo.h"

namespace {

namespace fs = std::filesystem;

struct RegularFile : ::testing::Test {
  RegularFile() {
    // mkdtemp replaces the X characters in place, so every test gets its own directory.
    char tmpl[] = "/tmp/zk_regular_file_XXXXXX";
    dir = mkdtemp(tmpl);
    fs::create_directory(dir / "dir");
    std::ofstream(dir / "plain", std::ios::binary) << "abc";
  }
  ~RegularFile() override { fs::remove_all(dir); }
  std::string at(const char* name) const { return (dir / name).string(); }

  fs::path dir;
};

std::string readAll(std::istream& in) { return std::string(std::istreambuf_iterator<char>(in), {}); }

TEST_F(RegularFile, ReadingTakesOnlyRegularFiles) {
  zk::test::Fifo fifo(at("fifo"));
  zk::test::Fifo heldFifo(at("held"));
  // Opening the FIFO read-write and nonblocking gives it a peer, so the refused names include a
  // FIFO that could be opened and read; it holds one byte.
  const int other = ::open(heldFifo.path().c_str(), O_RDWR | O_NONBLOCK);  // a writer is there
  ASSERT_GE(other, 0);
  ASSERT_EQ(::write(other, "x", 1), 1);
  for (const std::string& name : {at("missing"), at("dir"), fifo.path(), heldFifo.path(), std::string("/dev/zero")}) {
    // errno is cleared first so that the check below shows the refusal itself set it.
    errno = 0;
    EXPECT_EQ(openRegularFile(name), -1) << name;
    EXPECT_NE(errno, 0) << name;
    EXPECT_EQ(fopenRegularFile(name), nullptr) << name;
    RegularInFile in(name);
    EXPECT_FALSE(in.is_open()) << name;
    EXPECT_TRUE(in.fail()) << name;
  }
  ::close(other);
  EXPECT_FALSE(fifo.blocked());
  EXPECT_FALSE(heldFifo.blocked());

  RegularInFile in(at("missing"));
  in.open(at("plain"));  // a refused name does not spoil the next open
  ASSERT_TRUE(in.is_open());
  EXPECT_EQ(readAll(in), "abc");
  std::FILE* f = fopenRegularFile(at("plain"));
  ASSERT_NE(f, nullptr);
  char buf[8] = {};
  EXPECT_EQ(std::fread(buf, 1, sizeof buf, f), 3u);
  std::fclose(f);
}

TEST_F(RegularFile, WritingTakesOnlyRegularFiles) {
  zk::test::Fifo fifo(at("fifo"));        // no reader: opening to write would block
  zk::test::Fifo heldFifo(at("held"));    // a reader is there
  const int other = ::open(heldFifo.path().c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(other, 0);
  for (const std::string& name : {at("dir"), fifo.path(), heldFifo.path(), std::string("/dev/null")}) {
    EXPECT_EQ(createRegularFile(name), -1) << name;
    RegularOutFile out(name);
    EXPECT_FALSE(out.is_open()) << name;
    // Writing to a stream that never opened sets its failure state, which close keeps.
    out << "never";
    out.close();
    EXPECT_TRUE(out.fail()) << name;
  }
  char c;
  // A nonblocking read of the empty FIFO fails with EAGAIN, showing no byte was written into it.
  EXPECT_EQ(::read(other, &c, 1), -1);  // nothing went into the FIFO
  EXPECT_EQ(errno, EAGAIN);
  ::close(other);
  EXPECT_FALSE(fifo.blocked());
  EXPECT_FALSE(heldFifo.blocked());
}

TEST_F(RegularFile, WritesCreateOrTruncateAndReadBack) {
  // Larger than the stream buffer, so that it is filled and emptied on the way.
  std::string text;
  // About 200000 bytes, more than a stream buffer holds.
  for (int i = 0; text.size() < 200000; ++i) text += std::to_string(i) + ',';
  for (const char* name : {"new", "plain"}) {
    RegularOutFile out(at(name));
    ASSERT_TRUE(out.is_open()) << name;
    out << text;
    out.close();
    EXPECT_TRUE(out.good()) << name;
    RegularInFile in(at(name));
    EXPECT_EQ(readAll(in), text) << name;
  }
  // Truncated even when nothing is written.
  { RegularOutFile out(at("plain")); }
  // Opening and then destroying a RegularOutFile truncates the file to zero bytes.
  EXPECT_EQ(fs::file_size(dir / "plain"), 0u);
  // The file created as "new" is writable by its owner.
  EXPECT_EQ(fs::status(dir / "new").permissions() & fs::perms::owner_write, fs::perms::owner_write);
}

}  // namespace
