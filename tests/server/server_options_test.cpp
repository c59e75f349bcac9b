// zkserver's command line and the small text helpers of the server.

#include <gtest/gtest.h>

#include "server/GameServer.h"
#include "server/ServerOptions.h"

namespace zk::server {
namespace {

// Checks zkserver's command-line parsing and its text helpers directly. parseServerOptions returns
// the options, or an empty result with a message in err. splitHostPort falls back to a default
// port, cleanName tidies player names, and parseColour turns text into an RGB triple with a
// per-channel fallback.
TEST(ServerOptions, DefaultsAndEveryFlag) {
  std::string err;
  auto o = parseServerOptions({}, err);
  ASSERT_TRUE(o);
  EXPECT_EQ(o->port, 15050);
  EXPECT_EQ(o->map, "arena.map");
  EXPECT_EQ(o->bots, 0);
  EXPECT_TRUE(o->master.empty());
  o = parseServerOptions({"--port", "0", "--map", "x.map", "--bots", "8", "--config", "a.cfg", "--master",
                          "m.example:1234", "--name", "My server", "--help"},
                         err);
  ASSERT_TRUE(o);
  EXPECT_EQ(o->port, 0);
  EXPECT_EQ(o->map, "x.map");
  EXPECT_EQ(o->bots, 8);
  EXPECT_EQ(o->config, "a.cfg");
  EXPECT_EQ(o->master, "m.example:1234");
  EXPECT_EQ(o->name, "My server");
  EXPECT_TRUE(o->help);
}

TEST(ServerOptions, BadFlagsAndValues) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--frobnicate"}, "unknown option '--frobnicate'"},
      {{"-p", "1"}, "unknown option '-p'"},
      {{"--port"}, "option --port needs a value"},
      {{"--port", "65536"}, "bad port '65536' (0 to 65535)"},
      {{"--port", "12x"}, "bad port '12x' (0 to 65535)"},
      {{"--port", "-1"}, "bad port '-1' (0 to 65535)"},
      {{"--bots", "9"}, "bad bot count '9' (0 to 8)"},
      {{"--bots", ""}, "bad bot count '' (0 to 8)"},
      {{"--map", ""}, "empty map name"},
      {{"--master", "host:0"}, "bad master address 'host:0'"},
      {{"--master", ":15049"}, "bad master address ':15049'"},
  };
  for (const auto& [args, message] : cases) {
    std::string err;
    // Each bad input must fail and leave exactly its message in err.
    EXPECT_FALSE(parseServerOptions(args, err)) << message;
    EXPECT_EQ(err, message);
  }
}

TEST(ServerOptions, HostAndPort) {
  std::string host;
  uint16_t port = 0;
  // Without a colon, the default port passed as the second argument is used.
  ASSERT_TRUE(splitHostPort("example.org", 15049, host, port));
  EXPECT_EQ(host, "example.org");
  EXPECT_EQ(port, 15049);
  ASSERT_TRUE(splitHostPort("127.0.0.1:99", 15049, host, port));
  EXPECT_EQ(host, "127.0.0.1");
  EXPECT_EQ(port, 99);
  // A port above 65535 makes the split fail.
  EXPECT_FALSE(splitHostPort("a:99999", 15049, host, port));
}

TEST(ServerText, Names) {
  const std::pair<std::string, std::string> cases[] = {
      {"alice", "alice"},
      {"  padded  ", "padded"},
      {"tab\tand\nnewline", "tabandnewline"},
      {"seventeen bytes!!", "seventeen bytes!"},
      {std::string("\x01\x02\x7f"), ""},
      {"", ""},
  };
  // Names lose surrounding spaces and control characters and keep at most 16 bytes. The 17-byte
  // input drops its last '!', and all-control input becomes empty.
  for (const auto& [in, out] : cases) EXPECT_EQ(cleanName(in), out) << in;
}

TEST(ServerText, Colours) {
  const std::array<uint8_t, 3> fb{1, 2, 3};
  // Each component in 0..1 is scaled by 255 and rounded: 0.3 gives 76.5 and so 77, and 0.5 gives
  // 127.5 and so 128.
  EXPECT_EQ(parseColour("1.0 0.3 0.3", fb), (std::array<uint8_t, 3>{255, 77, 77}));
  EXPECT_EQ(parseColour("0 0.5 1", fb), (std::array<uint8_t, 3>{0, 128, 255}));
  // Out-of-range values are clamped, 2 to 255 and -1 to 0.
  EXPECT_EQ(parseColour("2 -1 0.5", fb), (std::array<uint8_t, 3>{255, 0, 128}));
  // Non-finite values keep the fallback for their own channel only.
  EXPECT_EQ(parseColour("nan inf 0", fb), (std::array<uint8_t, 3>{1, 2, 0}));
  // Missing components keep their fallback values.
  EXPECT_EQ(parseColour("0.5", fb), (std::array<uint8_t, 3>{128, 2, 3}));
  EXPECT_EQ(parseColour("", fb), fb);
  // Text that doesn't parse at all gives the whole fallback.
  EXPECT_EQ(parseColour("red", fb), fb);
}

}  // namespace
}  // namespace zk::server
