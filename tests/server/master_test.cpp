// The master server: its bookkeeping directly, then zkmaster as a process.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "core/Clock.h"
#include "net/Fragmenter.h"
#include "net/NetClient2.h"
#include "net/NetQuery.h"
#include "net/Protocol.h"
#include "server/MasterServer.h"
#include "tests/support/FakePeer.h"

namespace proto = zk::protocol;
using zk::master::MasterServer;
using zk::test::FakePeer;

namespace {

// Tests the master server's registry two ways. First a MasterServer object is fed hand-built
// datagrams with explicit millisecond timestamps, so registration, refresh, expiry, rate limits
// and fragmentation can be checked without sleeping. Then the built zkmaster binary runs as a
// child process: its stdout lines are read through a pipe and it is queried over UDP. The helpers
// build list requests and heartbeats, reassemble fragmented replies with a client, and read the
// announced port from the first output line.
const uint32_t kLocal = htonl(INADDR_LOOPBACK);

// Builds a list request: a header with the given connection number followed by a single
// MASTER_LIST type byte, which the tests below find at offset 60.
std::vector<uint8_t> request(uint32_t connection = 7) {
  const uint8_t body[] = {proto::MASTER_LIST};
  return proto::datagram(connection, body);
}

// A heartbeat with any port text (heartbeatDatagram takes only valid ports).
std::vector<uint8_t> heartbeat(const std::string& port) {
  Parameters p;
  p.set("port", port);
  // The body is the type byte followed by the serialized parameters, so it is sized one more than
  // their written size. The header carries connection 0.
  std::vector<uint8_t> body(1 + p.size());
  body[0] = proto::MASTER_HEARTBEAT;
  p.write(body.data() + 1);
  return proto::datagram(0, body);
}

// Reassembles a reply as the client would.
std::vector<uint8_t> reassemble(const std::vector<std::vector<uint8_t>>& datagrams, uint32_t& connection) {
  // Nothing is ever sent through this client; it only reassembles fragments under its own
  // connection number.
  NetClient2 client("127.0.0.1", 9);
  connection = client.connectionNumber();
  std::vector<uint8_t> out;
  for (auto d : datagrams) {
    // Each datagram is a copy, so stamping the client's connection number into its first four
    // bytes leaves the caller's replies untouched while making them match this client.
    proto::writeU32(d.data(), connection);
    // acceptDatagram yields a message only once the message is complete. The last complete one is
    // returned, or an empty vector if none completed.
    if (auto m = client.acceptDatagram(d)) out.assign(m->begin(), m->end());
  }
  return out;
}

}  // namespace

TEST(Master, RegistersListsAndExpires) {
  zk::master::Config cfg;
  cfg.expiryMs = 1000;
  MasterServer m(cfg);
  std::vector<std::string> log;
  m.log = [&](const std::string& l) { log.push_back(l); };
  // Timestamps are passed in milliseconds, and a heartbeat never gets a reply.
  EXPECT_TRUE(m.handle(heartbeat("15050"), kLocal, 40000, 0).empty());
  // The entry is keyed by address and advertised port, not source port. A heartbeat from 40001
  // therefore refreshes the existing entry and moves its expiry to 1500.
  EXPECT_TRUE(m.handle(heartbeat("15050"), kLocal, 40001, 500).empty());  // refresh, no new line
  EXPECT_TRUE(m.handle(heartbeat("15051"), kLocal, 40000, 600).empty());
  EXPECT_EQ(log, (std::vector<std::string>{"registered 127.0.0.1:15050", "registered 127.0.0.1:15051"}));

  const auto replies = m.handle(request(9), kLocal, 5000, 700);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(proto::readU32(replies[0].data()), 9u);
  // The reply keeps the request's connection number 9. From offset 60 each server takes 6 bytes:
  // four address bytes, then the port low byte first. 15050 is 0x3ACA, so it is written CA 3A.
  EXPECT_EQ(std::vector<uint8_t>(replies[0].begin() + 60, replies[0].end()),
            (std::vector<uint8_t>{127, 0, 0, 1, 0xCA, 0x3A, 127, 0, 0, 1, 0xCB, 0x3A}));

  // 15050 was last seen at 500, so with expiryMs 1000 it survives 1499 and goes at 1500. 15051,
  // seen at 600, goes at 1600.
  m.expire(1499);
  EXPECT_EQ(m.serverCount(), 2u);
  m.expire(1500);
  EXPECT_EQ(m.serverCount(), 1u);
  EXPECT_EQ(log.back(), "expired 127.0.0.1:15050");
  m.expire(1600);
  EXPECT_EQ(m.serverCount(), 0u);
  // The empty list is a header-only reply.
  const auto empty = m.handle(request(), kLocal, 5000, 1700);
  ASSERT_EQ(empty.size(), 1u);
  EXPECT_EQ(empty[0].size(), proto::kHeaderSize);
}

TEST(Master, IgnoresMalformedDatagrams) {
  MasterServer m;
  m.handle(heartbeat("15050"), kLocal, 1, 0);
  std::vector<uint8_t> shortOne = request();
  // Cut to 59 bytes, short of offset 60 where the type byte sits.
  shortOne.resize(59);
  std::vector<uint8_t> extra = request();
  extra.push_back(0);
  std::vector<uint8_t> fragmented = request();
  fragmented[proto::kOffFragment] = 1;
  std::vector<uint8_t> dirty = request();
  // A nonzero byte at offset 50, inside the header.
  dirty[50] = 1;
  std::vector<uint8_t> otherType = request();
  otherType[60] = proto::SERVER_INFO;
  // An empty datagram and a header with no type byte are added to the rows; none of these rows may
  // get a reply.
  const std::vector<std::vector<uint8_t>> rows = {{}, shortOne, proto::datagram(1, {}), extra,
                                                  fragmented, dirty, otherType};
  for (const auto& d : rows) EXPECT_TRUE(m.handle(d, kLocal, 5000, 10).empty());
  for (const char* port : {"0", "65536", "x", "", "15050junk"})
    m.handle(heartbeat(port), htonl(0x7F000002), 1, 10);
  std::vector<uint8_t> broken = heartbeat("1");
  // Dropping the last byte truncates the serialized parameters.
  broken.pop_back();
  m.handle(broken, htonl(0x7F000002), 1, 10);
  // Only the one valid heartbeat from the start counts.
  EXPECT_EQ(m.serverCount(), 1u);
}

TEST(Master, LimitsRepliesPerSourceAndEntriesPerAddress) {
  zk::master::Config cfg;
  cfg.repliesPerWindow = 2;
  cfg.windowMs = 1000;
  cfg.maxPerAddress = 3;
  MasterServer m(cfg);
  // Five ports arrive from one address, but maxPerAddress 3 keeps only three entries.
  for (int p = 1; p <= 5; ++p) m.handle(heartbeat(std::to_string(p)), kLocal, 1, 0);
  EXPECT_EQ(m.serverCount(), 3u);
  const uint32_t other = htonl(0x7F000002);
  EXPECT_FALSE(m.handle(request(), kLocal, 1, 0).empty());
  EXPECT_FALSE(m.handle(request(), kLocal, 2, 10).empty());  // another port counts alike
  EXPECT_TRUE(m.handle(request(), kLocal, 1, 20).empty());
  EXPECT_FALSE(m.handle(request(), other, 1, 20).empty());
  // By 1000 ms the window has passed, so replies resume.
  EXPECT_FALSE(m.handle(request(), kLocal, 1, 1000).empty());  // next window
}

TEST(Master, LongListIsFragmented) {
  zk::master::Config cfg;
  cfg.maxServers = 2000;
  cfg.maxPerAddress = 2000;
  MasterServer m(cfg);
  // 1000 entries at 6 bytes each make 6000 bytes of records.
  for (int p = 1; p <= 1000; ++p) m.handle(heartbeat(std::to_string(p)), kLocal, 1, 0);
  const auto replies = m.handle(request(), kLocal, 1, 0);
  EXPECT_EQ(replies.size(), 5u);  // 6000 bytes in pieces of 1200
  uint32_t conn = 0;
  // Reassembly must give back exactly records(), the bytes the master serves as its list.
  EXPECT_EQ(reassemble(replies, conn), m.records());
  EXPECT_EQ(m.records().size(), 6000u);
}

// --- zkmaster as a process

namespace {

// Runs the built zkmaster with the given arguments as a child whose stdout is the write end of a
// pipe; the parent keeps the read end for line(). If execv fails, the child exits with status 127.
class MasterProcess {
 public:
  explicit MasterProcess(std::vector<std::string> args) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    m_pid = fork();
    if (m_pid == 0) {
      dup2(fds[1], 1);
      close(fds[0]);
      close(fds[1]);
      std::vector<char*> argv;
      static std::string path = ZK_BINARY_DIR "/server/master/zkmaster";
      argv.push_back(path.data());
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(path.c_str(), argv.data());
      _exit(127);
    }
    // Closing the parent's copy of the write end lets read return 0 once the child exits and its
    // stdout closes.
    close(fds[1]);
    m_out = fds[0];
  }
  // A child not already reaped by stop is killed and waited for, so none outlives the test.
  ~MasterProcess() {
    if (m_pid > 0) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
    }
    close(m_out);
  }
  // Next output line within the deadline; empty on time-out or end.
  std::string line(int timeoutMs = 5000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      // Whole lines already buffered are returned first. A partial line stays in m_buffer until
      // its newline arrives.
      const auto nl = m_buffer.find('\n');
      if (nl != std::string::npos) {
        std::string l = m_buffer.substr(0, nl);
        m_buffer.erase(0, nl + 1);
        return l;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return {};
      pollfd p{m_out, POLLIN, 0};
      // poll waits at most the time left; a time-out or poll error ends the call with an empty
      // string.
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return {};
      char buf[512];
      const ssize_t n = read(m_out, buf, sizeof(buf));
      if (n <= 0) return {};
      m_buffer.append(buf, static_cast<size_t>(n));
    }
  }
  // Sends a signal and returns the exit status.
  int stop(int sig) {
    kill(m_pid, sig);
    int status = 0;
    waitpid(m_pid, &status, 0);
    m_pid = -1;
    // Returns the exit code if the child exited normally, or -1 if a signal ended it. Signal 0
    // sends nothing, so stop(0) just waits for a child that exits on its own.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t m_pid = -1;
  int m_out = -1;
  std::string m_buffer;
};

uint16_t portFrom(const std::string& line) {
  const std::string prefix = "zkmaster: listening on port ";
  // rfind at position 0 tests that the line starts with the prefix; any other line gives port 0.
  if (line.rfind(prefix, 0) != 0) return 0;
  return static_cast<uint16_t>(std::stoi(line.substr(prefix.size())));
}

// Asks the master for its list as the client does; empty optional on time-out.
std::optional<std::vector<uint8_t>> askList(uint16_t port, int timeoutMs = 2000) {
  // NetQuery sends the one-byte MASTER_LIST body and the callback copies the reply payload. For an
  // empty list that payload is empty but the optional is still set.
  std::optional<std::vector<uint8_t>> reply;
  NetQuery q("127.0.0.1:" + std::to_string(port), timeoutMs, 1, {proto::MASTER_LIST},
             [&](std::span<const uint8_t> r) { reply.emplace(r.begin(), r.end()); });
  int status = 0;
  // checkQuery is polled until it returns nonzero, allowing one second beyond the query's own
  // time-out.
  FakePeer::waitFor([&] { return (status = q.checkQuery()) != 0; }, timeoutMs + 1000);
  return reply;
}

}  // namespace

TEST(MasterProcess, RegistersListsExpiresAndStops) {
  // Port 0 lets the system choose a port, which the first stdout line announces.
  MasterProcess master({"--port", "0", "--expiry-ms", "400"});
  const uint16_t port = portFrom(master.line());
  ASSERT_NE(port, 0);

  FakePeer game;  // sends the heartbeat from its own socket
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = kLocal;
  to.sin_port = htons(port);
  game.sendRaw(to, proto::heartbeatDatagram(15050));
  EXPECT_EQ(master.line(), "zkmaster: registered 127.0.0.1:15050");

  const auto reply = askList(port);
  ASSERT_TRUE(reply);
  EXPECT_EQ(*reply, (std::vector<uint8_t>{127, 0, 0, 1, 0xCA, 0x3A}));

  // With a 400 ms expiry and no further heartbeat, the entry expires within line's default 5 s
  // wait.
  EXPECT_EQ(master.line(), "zkmaster: expired 127.0.0.1:15050");
  const auto after = askList(port);
  ASSERT_TRUE(after);
  EXPECT_TRUE(after->empty());

  // The final line stays in the pipe after the exit, so it can still be read.
  EXPECT_EQ(master.stop(SIGTERM), 0);
  EXPECT_EQ(master.line(), "zkmaster: stopped");
}

TEST(MasterProcess, LimitsRepliesPerSource) {
  MasterProcess master({"--port", "0", "--limit", "2", "--window-ms", "60000"});
  const uint16_t port = portFrom(master.line());
  ASSERT_NE(port, 0);
  EXPECT_TRUE(askList(port));
  EXPECT_TRUE(askList(port));
  // The allowance of 2 in a 60 s window is used up, so the third query goes unanswered; the short
  // time-out keeps the test quick.
  EXPECT_FALSE(askList(port, 300));
  EXPECT_EQ(master.stop(SIGINT), 0);
}

TEST(MasterProcess, HelpAndBadArguments) {
  {
    // The first line names every option the program takes.
    MasterProcess help({"--help"});
    const std::string usage = help.line();
    EXPECT_EQ(usage.rfind("Usage: zkmaster ", 0), 0u) << usage;
    for (const char* option : {"[--port N]", "[--expiry-ms N]", "[--limit N]", "[--window-ms N]", "[--help]"})
      EXPECT_NE(usage.find(option), std::string::npos) << option;
    EXPECT_EQ(help.stop(0), 0);
  }
  MasterProcess bad({"--port", "70000"});
  // An out-of-range port prints no stdout line within 200 ms, and the process exits with status 2.
  EXPECT_EQ(bad.line(200), "");
  EXPECT_EQ(bad.stop(0), 2);
}
