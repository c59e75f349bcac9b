// The connect handshake and the attempt manager against a fake game server.

#include <gtest/gtest.h>

#include "core/ConsoleStd.h"
#include "net/ConnectAttemptManager.h"
#include "net/Fragmenter.h"
#include "net/NetClient2.h"
#include "net/Protocol.h"
#include "tests/core/ConsoleLines.h"
#include "tests/net/NetTestUtil.h"

using namespace zk::test;
namespace proto = zk::protocol;

namespace {

// Builds one entry the way the request expects it: key length and value length as 4-byte numbers
// from writeU32, then the key bytes, then the value bytes. For example, "version" and "2" give 4 +
// 4 + 7 + 1 = 16 bytes.
void appendEntry(std::vector<uint8_t>& out, const std::string& key, const std::string& value) {
  uint8_t len[4];
  proto::writeU32(len, uint32_t(key.size()));
  out.insert(out.end(), len, len + 4);
  proto::writeU32(len, uint32_t(value.size()));
  out.insert(out.end(), len, len + 4);
  out.insert(out.end(), key.begin(), key.end());
  out.insert(out.end(), value.begin(), value.end());
}

// The manager is built from the console and the makeConnectAttempt factory. It registers its
// variables and commands on that console, which is why a second manager on the same console
// throws.
struct ConnectFixture : testing::Test {
  FakeGameServer server;
  Console console{256};
  zk::ConnectAttemptManager manager{console, makeConnectAttempt};

  // Members are built first, so the manager's own variables already exist when the standard
  // commands are added.
  ConnectFixture() { ConsoleStd::addCommands(console); }

  // Polls until the manager returns a transport or prints a line.
  std::optional<ConnectAccepted> pollUntilDone(int timeoutMs = 3000) {
    std::optional<ConnectAccepted> accepted;
    // Only lines printed after this call count, so that lines left over from an earlier row don't
    // end the wait at once.
    const size_t before = console.line_count();
    // Ends on whichever comes first: an accepted transport, or any new line such as a refusal or a
    // time-out. If neither comes within timeoutMs, the result is nullopt.
    FakePeer::waitFor(
        [&] {
          accepted = manager.poll(console);
          return accepted.has_value() || console.line_count() > before;
        },
        timeoutMs);
    return accepted;
  }
  std::string lastLine() { return console.get_line(0); }
  // Answers every connect request with these bytes.
  void replyRaw(std::vector<uint8_t> reply) {
    // Silence stops the fake server's own connect answer, so the handler's bytes are the only
    // reply the attempt sees.
    server.script([](FakeGameServer::Script& s) { s.connect = FakeGameServer::Connect::Silence; });
    // The reply is captured by value, so the handler keeps its own copy after replyRaw returns.
    server.setHandler([reply](FakePeer& peer, const ReceivedDatagram& d) {
      if (d.type() == proto::C2S_CONNECT) peer.sendMessage(d.from, reply);
    });
  }
};

}  // namespace

// Checks the defaults the manager registers (last address "localhost", a 1500 ms time-out, a
// password variable), that registering twice throws, and that a bare "connect" prints a two-line
// usage text.
TEST_F(ConnectFixture, RegistersVariablesAndCommands) {
  EXPECT_EQ(console.variables.get("net_lastconnect"), "localhost");
  EXPECT_EQ(console.variables.get("net_connect_timeout"), "1500");
  EXPECT_NE(console.variables.find("password"), console.variables.end());
  EXPECT_THROW(zk::ConnectAttemptManager(console, makeConnectAttempt), Parameters::Exception);
  // The second argument is the key state: true is a press, false a release, which the commands
  // ignore.
  console.execute("connect", true);
  EXPECT_EQ(consoleLines(console),
            (std::vector<std::string>{"Usage: connect [hostname]<:port>", "Join a game-hosting server."}));
}

TEST_F(ConnectFixture, RequestBytesWithDefaultVariables) {
  console.execute("connect " + server.address(), true);
  ASSERT_TRUE(FakePeer::waitFor([&] { return server.receivedCount() == 1; }));
  const auto d = server.received()[0];
  // A leading 1 then the little-endian count 5. The five entries follow in the order checked
  // below, with an unset variable sent as an empty value.
  std::vector<uint8_t> expected = {1, 5, 0, 0, 0};
  appendEntry(expected, "cl_color_body", "");
  appendEntry(expected, "cl_color_eye", "");
  appendEntry(expected, "name", "");
  appendEntry(expected, "password", "");
  appendEntry(expected, "version", "2");
  EXPECT_EQ(std::vector<uint8_t>(d.payload().begin(), d.payload().end()), expected);
  // Bytes 0 to 3 of the header carry the connection number; every later header byte must be zero.
  for (size_t i = 4; i < proto::kHeaderSize; ++i) EXPECT_EQ(d.bytes[i], 0) << i;
}

TEST_F(ConnectFixture, RequestCarriesPlayerVariables) {
  console.variables.set("name", "Zed");
  console.variables.set("cl_color_body", "1 0 0");
  console.variables.set("password", "pw");
  // Builds the request straight from the console variables without any network. After the leading
  // type byte, the rest must decode as Parameters.
  const auto request = zk::ConnectAttempt::buildConnectRequest(console);
  ASSERT_EQ(request[0], 1);
  Parameters p;
  p.read(request.data() + 1, request.size() - 1);
  EXPECT_EQ(p.get("name"), "Zed");
  EXPECT_EQ(p.get("cl_color_body"), "1 0 0");
  EXPECT_EQ(p.get("cl_color_eye"), "");
  EXPECT_EQ(p.get("password"), "pw");
  EXPECT_EQ(p.get("version"), "2");
}

TEST_F(ConnectFixture, AcceptedTransportKeepsWorking) {
  // LocalId8 makes the fake server accept with localid 8 and map "arena".
  server.script([](FakeGameServer::Script& s) { s.connect = FakeGameServer::Connect::LocalId8; });
  const std::string typed = server.address();
  console.execute("connect " + typed, true);
  auto accepted = pollUntilDone();
  ASSERT_TRUE(accepted);
  ASSERT_TRUE(accepted->transport);
  EXPECT_EQ(accepted->params.get("localid"), "8");
  EXPECT_EQ(accepted->params.get("g_map"), "arena");
  // The typed address is stored as the last address only once the attempt is accepted; the failure
  // rows below leave it at "localhost".
  EXPECT_EQ(console.variables.get("net_lastconnect"), typed);
  EXPECT_EQ(console.line_count(), 0u);

  // Same socket and number: the server sees the same sender and number.
  const uint32_t number = server.received()[0].connection();
  Parameters bye;
  bye.set("msg", "bye");
  accepted->transport->sendMessage(proto::C2S_DISCONNECT, bye);
  ASSERT_TRUE(FakePeer::waitFor([&] { return server.receivedCount() == 2; }));
  const auto got = server.received();
  EXPECT_EQ(got[1].connection(), number);
  EXPECT_EQ(got[1].type(), proto::C2S_DISCONNECT);
  EXPECT_EQ(got[1].from.sin_port, got[0].from.sin_port);
  // A reply to the sender address proves that the handed-over transport still receives on that
  // socket.
  server.sendMessage(got[1].from, bytesOf({15}));
  Collect c;
  ASSERT_TRUE(receiveUntil(*accepted->transport, c, 1));
  EXPECT_EQ(c.messages[0], bytesOf({15}));
  // The manager is idle again.
  console.execute("connect " + typed, true);
  EXPECT_EQ(console.line_count(), 0u);
}

TEST_F(ConnectFixture, EveryReplyKind) {
  struct Row {
    std::string name;
    std::vector<uint8_t> reply;
    std::string line;  // empty: accepted
  };
  Parameters dropMsg;
  dropMsg.set("msg", "Server full");
  // A refusal is type byte 4 followed by encoded Parameters. size() gives the encoded length, so
  // the vector is sized before write fills it.
  std::vector<uint8_t> drop = {4};
  drop.resize(1 + dropMsg.size());
  dropMsg.write(drop.data() + 1);
  // An init (2) must decode to exactly one Parameters block: a bare 2 and a trailing extra byte
  // both fail. {2,0,0,0,0} is an empty block and is accepted with no parameters. Other types such
  // as 20 and 13 are refused with "error".
  const std::vector<Row> rows = {
      {"refusal", drop, "Connection attempt refused:Server full"},
      {"refusal without msg", bytesOf({4, 0, 0, 0, 0}), "Connection attempt refused:"},
      {"undecodable init", bytesOf({2}), "Connection attempt refused:Invalid connection response"},
      {"init with extra bytes", bytesOf({2, 0, 0, 0, 0, 1}), "Connection attempt refused:Invalid connection response"},
      {"undecodable drop", bytesOf({4, 1}), "Connection attempt refused:Invalid connection response"},
      {"server info", bytesOf({20, 0, 0, 0, 0}), "Connection attempt refused:error"},
      {"game state", bytesOf({13}), "Connection attempt refused:error"},
      {"empty", {}, "Unexpected empty message received from server during connection attempt."},
      {"empty init", bytesOf({2, 0, 0, 0, 0}), ""},
  };
  // All rows share one manager, so each outcome must leave it idle for the next connect to start a
  // new attempt.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    replyRaw(row.reply);
    console.execute("connect " + server.address(), true);
    const size_t before = console.line_count();
    auto accepted = pollUntilDone();
    if (row.line.empty()) {
      ASSERT_TRUE(accepted);
      EXPECT_TRUE(accepted->params.empty());
      EXPECT_EQ(console.line_count(), before);
    } else {
      EXPECT_FALSE(accepted);
      ASSERT_EQ(console.line_count(), before + 1);
      EXPECT_EQ(lastLine(), row.line);
      EXPECT_EQ(console.variables.get("net_lastconnect"), "localhost");
    }
  }
}

TEST_F(ConnectFixture, FakeServerScripts) {
  struct Row {
    FakeGameServer::Connect mode;
    std::string line;
  };
  const std::vector<Row> rows = {
      {FakeGameServer::Connect::Refuse, "Connection attempt refused:Server full"},
      {FakeGameServer::Connect::Undecodable, "Connection attempt refused:Invalid connection response"},
      {FakeGameServer::Connect::Silence, "Connection attempt timed out."},
  };
  for (const Row& row : rows) {
    // Only the Silence row needs the time-out, so it is cut to 150 ms; the others get 3000 ms so
    // the reply always wins.
    console.variables.set("net_connect_timeout", row.mode == FakeGameServer::Connect::Silence ? 150 : 3000);
    server.script([&](FakeGameServer::Script& s) { s.connect = row.mode; });
    console.execute("connect " + server.address(), true);
    EXPECT_FALSE(pollUntilDone());
    EXPECT_EQ(lastLine(), row.line);
  }
}

TEST_F(ConnectFixture, SecondConnectWhilePending) {
  server.script([](FakeGameServer::Script& s) { s.connect = FakeGameServer::Connect::Silence; });
  console.variables.set("net_connect_timeout", 100);
  console.execute("connect " + server.address(), true);
  // A release while an attempt is pending neither starts a second one nor prints anything.
  console.execute("connect " + server.address(), false);  // key release: nothing
  console.execute("connect 127.0.0.1:1", true);
  EXPECT_EQ(lastLine(), "Connection attempt already in progress.");
  EXPECT_FALSE(pollUntilDone());
  EXPECT_EQ(lastLine(), "Connection attempt timed out.");
  // The refused second press sent nothing, so the server saw only the first request.
  EXPECT_EQ(server.receivedCount(), 1u);
}

TEST_F(ConnectFixture, NonPositiveTimeOutsExpireAtFirstPoll) {
  // Zero, negative and non-numeric values all give a time-out at the very first poll, with no
  // wait.
  for (const char* timeout : {"0", "-5", "abc"}) {
    SCOPED_TRACE(timeout);
    console.variables.set("net_connect_timeout", timeout);
    console.execute("connect " + server.address(), true);
    EXPECT_FALSE(manager.poll(console));
    EXPECT_EQ(lastLine(), "Connection attempt timed out.");
  }
}

TEST_F(ConnectFixture, UnresolvableHost) {
  console.execute("connect no-such-host.invalid", true);
  // rfind with position 0 is a prefix test. Resolving fails inside the command itself, so no
  // attempt is left pending for poll.
  EXPECT_EQ(lastLine().rfind("Couldn't connect: gethostbyname() -> ", 0), 0u);
  EXPECT_FALSE(manager.poll(console));
  EXPECT_EQ(console.variables.get("net_lastconnect"), "localhost");
}

namespace {

// An attempt scripted by the test, for the manager's own rules.
struct ScriptedAttempt : zk::IConnectAttempt {
  // In these tests, status 2 makes the manager finish the attempt and fetch its result.
  int status = 0;
  std::optional<ConnectResult> result;
  std::string address;
  int checkQuery() override { return status; }
  // Moves the stored result out, so each scripted result is handed over by move.
  std::optional<ConnectResult> getResult() override { return std::move(result); }
  const std::string& getAddress() const override { return address; }
};

}  // namespace

TEST(ConnectManager, ReconnectUsesLastAddressAndFactoryArguments) {
  Console console(64);
  std::vector<std::pair<std::string, int>> calls;
  ScriptedAttempt* last = nullptr;
  // Records each address and time-out passed to the factory and keeps a pointer to the attempt it
  // returns, so the test can finish that attempt by hand.
  zk::ConnectAttemptManager m(console, [&](Console&, const std::string& a, int t) {
    calls.emplace_back(a, t);
    auto attempt = std::make_unique<ScriptedAttempt>();
    attempt->address = a;
    last = attempt.get();
    return attempt;
  });
  // Extra words after reconnect are ignored; it uses the last address and the time-out variable,
  // here "localhost" and 1500.
  console.execute("reconnect extra", true);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], (std::pair<std::string, int>{"localhost", 1500}));

  FakePeer peer;
  last->status = 2;
  // Status 2 plus a result with a real transport makes the next poll return it as accepted.
  last->result = ConnectAccepted{Parameters{}, std::make_unique<NetClient2>("127.0.0.1", peer.port())};
  auto accepted = m.poll(console);
  ASSERT_TRUE(accepted);

  // Only the first word is taken as the address.
  console.execute("connect other:7 more", true);
  last->status = 2;
  last->result = ConnectAccepted{Parameters{}, std::make_unique<NetClient2>("127.0.0.1", peer.port())};
  ASSERT_TRUE(m.poll(console));
  EXPECT_EQ(console.variables.get("net_lastconnect"), "other:7");
  console.execute("reconnect", false);
  // The press reconnects to the address stored after the last accepted attempt, giving the third
  // factory call.
  console.execute("reconnect", true);
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[2].first, "other:7");
}

// A finished attempt that gives no result, or an acceptance without a transport, makes poll throw
// runtime_error with these texts.
TEST(ConnectManager, BrokenAttemptsRaise) {
  struct Row {
    std::optional<ConnectResult> result;
    std::string what;
  };
  std::vector<Row> rows;
  rows.push_back({std::nullopt, "ConnectAttempt returned nil result unexpectedly"});
  rows.push_back({ConnectResult(ConnectAccepted{}), "Netclient = null in ConnectAccepted"});
  for (auto& row : rows) {
    // Each row gets a new console, because a second manager on the same console would throw at
    // registration.
    Console console(64);
    auto next = std::make_unique<ScriptedAttempt>();
    next->status = 2;
    next->result = std::move(row.result);
    // The factory moves out its one prepared attempt; the single connect below calls it only once.
    zk::ConnectAttemptManager m(console, [&](Console&, const std::string&, int) { return std::move(next); });
    console.execute("connect x", true);
    try {
      m.poll(console);
      FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), row.what);
    }
  }
}
