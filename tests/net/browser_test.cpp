// The server browser against a fake master and fake game servers.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "core/ConsoleStd.h"
#include "net/Browser.h"
#include "net/Protocol.h"
#include "tests/core/ConsoleLines.h"
#include "tests/net/NetTestUtil.h"

using namespace zk::test;

namespace {

// Members are built in declaration order, so the master and the console exist before the browser.
// The browser takes the master's address and registers its variables and the refresh command on
// the console.
struct BrowserFixture : testing::Test {
  FakeMaster master;
  Console console{256};
  zk::Browser browser{console, master.address()};

  // Calls update until pred holds (or the deadline passes).
  bool updateUntil(const std::function<bool()>& pred, int timeoutMs = 3000) {
    // Each poll runs one update, so the browser's progress and the condition check alternate on
    // one thread.
    return FakePeer::waitFor(
        [&] {
          browser.update(console);
          return pred();
        },
        timeoutMs);
  }
  std::vector<std::string> lines() { return consoleLines(console); }
  bool printed(const std::string& line) {
    const auto l = lines();
    return std::find(l.begin(), l.end(), line) != l.end();
  }
  // The record is rendered through printServer into a throwaway console, which yields exactly the
  // line the browser prints for it.
  static std::string lineOf(const Parameters& record) {
    Console c(4);
    zk::Browser::printServer(c, record);
    return c.get_line(0);
  }
};

// A nonzero delay holds back the server's reply, which raises the ping the browser measures for
// it.
std::unique_ptr<FakeGameServer> namedServer(const std::string& name, int delayMs = 0) {
  auto s = std::make_unique<FakeGameServer>();
  s->script([&](FakeGameServer::Script& sc) {
    sc.info.set("name", name);
    if (delayMs) sc.replyOptions.delayMs[0] = delayMs;
  });
  return s;
}

}  // namespace

TEST_F(BrowserFixture, RegistersVariablesAndCommand) {
  // Construction registers the defaults: the master address, a query rate of 1 and a 1500 ms
  // timeout. An unusable address throws from the constructor.
  EXPECT_EQ(console.variables.get("net_master"), master.address());
  EXPECT_EQ(console.variables.get("net_queryrate"), "1");
  EXPECT_EQ(console.variables.get("net_browser_timeout"), "1500");
  ASSERT_TRUE(console.get_help("refresh"));
  EXPECT_EQ(console.get_help("refresh")->front(), "Usage: refresh [address]?");
  EXPECT_THROW(zk::Browser(console, "x"), Parameters::Exception);
}

TEST_F(BrowserFixture, FullRefreshListsEveryServerWhenAllAnswerAtOnce) {
  std::vector<std::unique_ptr<FakeGameServer>> servers;
  for (const char* name : {"alpha", "beta", "gamma"}) {
    servers.push_back(namedServer(name));
    master.addLocalServer(servers.back()->port());
  }
  // Refresh prints only its first line. Everything after that comes from update calls.
  console.execute("refresh", true);
  EXPECT_EQ(lines(), std::vector<std::string>{"Sent query to master."});
  // Seven lines means four status lines plus one line for each of the three servers. The extra
  // updates after it confirm that nothing more gets printed.
  ASSERT_TRUE(updateUntil([&] { return lines().size() >= 7; }));
  for (int i = 0; i < 5; ++i) browser.update(console);
  const auto l = lines();
  ASSERT_EQ(l.size(), 7u);
  EXPECT_EQ(std::vector<std::string>(l.begin(), l.begin() + 4),
            (std::vector<std::string>{"Sent query to master.", "Received updated server list.", "3 servers found.",
                                      "Refreshing server list..."}));
  ASSERT_EQ(browser.m_servers.size(), 3u);
  // Server lines come out in m_servers order, and that order is sorted by ping.
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(l[4 + i], lineOf(browser.m_servers[i]));
  EXPECT_TRUE(std::is_sorted(browser.m_servers.begin(), browser.m_servers.end(), zk::Browser::pingLess));
  std::vector<std::string> names, hosts;
  for (const auto& r : browser.m_servers) {
    names.push_back(r.get("name"));
    hosts.push_back(r.get("hostname"));
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"alpha", "beta", "gamma"}));
  // Each hostname field holds the address the browser queried.
  for (const auto& s : servers) EXPECT_NE(std::find(hosts.begin(), hosts.end(), s->address()), hosts.end());
}

TEST_F(BrowserFixture, CollectionSortsByPing) {
  auto slow = namedServer("slow", 120);
  auto fast = namedServer("fast");
  auto middle = namedServer("middle", 60);
  for (auto* s : {slow.get(), fast.get(), middle.get()}) master.addLocalServer(s->port());
  // A rate of 3 starts all three queries in one update, so only the reply delays decide the order.
  console.variables.set("net_queryrate", "3");
  console.execute("refresh", true);
  ASSERT_TRUE(updateUntil([&] { return lines().size() >= 7; }));
  ASSERT_EQ(browser.m_servers.size(), 3u);
  EXPECT_EQ(browser.m_servers[0].get("name"), "fast");
  EXPECT_EQ(browser.m_servers[1].get("name"), "middle");
  EXPECT_EQ(browser.m_servers[2].get("name"), "slow");
  EXPECT_GE(std::stoi(browser.m_servers[2].get("ping")), 120);
}

TEST_F(BrowserFixture, RefreshWhileBusyAndMasterTimeOut) {
  // The master never answers, and the short timeout ends the wait.
  master.script([](FakeMaster::Script& s) { s.answer = false; });
  console.variables.set("net_browser_timeout", "100");
  // One stale record shows that a master timeout leaves the old list in place.
  browser.m_servers.resize(1);  // the old list stays after a time-out
  console.execute("refresh", true);
  // A second refresh while the first is still waiting only prints the in-progress line.
  console.execute("refresh", true);
  ASSERT_TRUE(updateUntil([&] { return lines().size() == 3; }));
  EXPECT_EQ(lines(), (std::vector<std::string>{"Sent query to master.", "Refresh already in progress.",
                                               "Query to master server timed out."}));
  EXPECT_EQ(browser.m_servers.size(), 1u);
  console.execute("refresh", true);
  EXPECT_EQ(lines().back(), "Sent query to master.");
}

TEST_F(BrowserFixture, ServerTimeOutLeavesItOut) {
  auto silent = std::make_unique<FakeGameServer>();
  silent->script([](FakeGameServer::Script& s) { s.answerInfo = false; });
  master.addLocalServer(silent->port());
  // The master answers under the default time-out; the server query, started
  // once the rate allows, gets the short one.
  console.variables.set("net_queryrate", "0");
  console.execute("refresh", true);
  ASSERT_TRUE(updateUntil([&] { return lines().size() == 4; }));
  console.variables.set("net_browser_timeout", "100");
  console.variables.set("net_queryrate", "1");
  ASSERT_TRUE(updateUntil([&] { return lines().size() == 5; }));
  EXPECT_EQ(lines().back(), "Query to '" + silent->address() + "' timed out.");
  // A server that timed out is never added to the list.
  EXPECT_TRUE(browser.m_servers.empty());
  console.execute("refresh", true);
  EXPECT_EQ(lines().back(), "Sent query to master.");
}

TEST_F(BrowserFixture, MasterRecordsAndCounts) {
  struct Row {
    std::vector<uint8_t> reply;
    std::string found;
  };
  // Each record is six bytes. Five bytes give no whole record, and thirteen give two whole records
  // with one byte left over, which is ignored.
  const std::vector<Row> rows = {
      {{}, "0 servers found."},
      {bytesOf({1, 2, 3, 4, 5}), "0 servers found."},
      {bytesOf({127, 0, 0, 1, 0, 0}), "1 server found."},
      {bytesOf({127, 0, 0, 1, 0x39, 0x30, 127, 0, 0, 1, 0, 0, 9}), "2 servers found."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.found);
    master.script([&](FakeMaster::Script& s) { s.raw = row.reply; });
    Console c(256);
    zk::Browser b(c, master.address());
    // Rate 0 starts no server query: received addresses stay pending.
    c.variables.set("net_queryrate", 0);
    // Two stale entries show that the old list is gone once the master's reply is handled.
    b.m_servers.resize(2);
    c.execute("refresh", true);
    ASSERT_TRUE(FakePeer::waitFor([&] {
      b.update(c);
      return c.line_count() == 4;
    }));
    for (int i = 0; i < 3; ++i) b.update(c);
    EXPECT_EQ(c.line_count(), 4u);  // no server line
    EXPECT_EQ(c.get_line(1), row.found);
    EXPECT_TRUE(b.m_servers.empty());
    c.execute("refresh", true);
    // get_line counts back from the newest line. With no addresses the refresh is over, so a new
    // one sends a query. With pending addresses and a rate of 0, the browser is still busy.
    EXPECT_EQ(c.get_line(0), row.found == "0 servers found." ? "Sent query to master." : "Refresh already in progress.");
  }
  // The lowest byte of the address prints first, so 0x0100007F gives 127.0.0.1.
  EXPECT_EQ(zk::Browser::formatAddress(0x0100007F, 15050), "127.0.0.1:15050");
  EXPECT_EQ(zk::Browser::formatAddress(0x0200007F, 12345), "127.0.0.2:12345");
}

TEST_F(BrowserFixture, PendingAddressesAreUsedWhenTheRateRises) {
  std::vector<std::unique_ptr<FakeGameServer>> servers;
  for (int i = 0; i < 4; ++i) {
    servers.push_back(namedServer("s" + std::to_string(i)));
    master.addLocalServer(servers.back()->port());
  }
  // Pending addresses wait while the rate is 0. Raising the rate to 3 starts them, giving four
  // status lines and four server lines, eight in all.
  console.variables.set("net_queryrate", 0);
  console.execute("refresh", true);
  ASSERT_TRUE(updateUntil([&] { return lines().size() == 4; }));
  console.variables.set("net_queryrate", 3);
  ASSERT_TRUE(updateUntil([&] { return lines().size() == 8; }));
  EXPECT_EQ(browser.m_servers.size(), 4u);
  EXPECT_TRUE(std::is_sorted(browser.m_servers.begin(), browser.m_servers.end(), zk::Browser::pingLess));
}

TEST_F(BrowserFixture, QueryRateLimitsStartsPerUpdate) {
  FakeGameServer server;
  server.script([](FakeGameServer::Script& s) { s.answerInfo = false; });
  // The same silent server is listed ten times, so every request lands at one place and none is
  // ever answered.
  for (int i = 0; i < 10; ++i) master.addLocalServer(server.port());
  console.variables.set("net_queryrate", 3);
  console.execute("refresh", true);
  ASSERT_TRUE(updateUntil([&] { return lines().size() == 4; }));
  // A marker sent after each update reaches the server after every request
  // that update sent, so the count seen with the marker is exact.
  NetClient2 marker("127.0.0.1", server.port());
  size_t markers = 0;
  auto requestsSoFar = [&] {
    marker.send(bytesOf({0xEE}));
    ++markers;
    size_t requests = 0;
    // The wait ends when every marker sent so far has arrived. The SERVER_INFO count taken at that
    // moment covers every earlier update.
    EXPECT_TRUE(FakePeer::waitFor([&] {
      size_t seen = 0;
      requests = 0;
      for (const auto& d : server.received()) {
        seen += d.type() == 0xEE;
        requests += d.type() == zk::protocol::SERVER_INFO;
      }
      return seen == markers;
    }));
    return requests;
  };
  // The update that took the list started three; each later one three more.
  EXPECT_EQ(requestsSoFar(), 3u);
  // Three queries start per update until the ten addresses run out: 6, 9, 10, and then no more.
  for (size_t expected : {6u, 9u, 10u, 10u}) {
    browser.update(console);
    EXPECT_EQ(requestsSoFar(), expected);
  }
  console.execute("refresh", true);
  // The unanswered queries are still inside the default timeout, so the browser stays busy.
  EXPECT_EQ(lines().back(), "Refresh already in progress.");
}

TEST_F(BrowserFixture, SingleServerRefreshPrintsAndReplacesPingAndHostname) {
  auto server = namedServer("solo");
  server->script([](FakeGameServer::Script& s) {
    // The values the server reports for ping and hostname are replaced by the measured ping and
    // the queried address.
    s.info.set("ping", 999999);
    s.info.set("hostname", "liar");
  });
  browser.m_servers.resize(1);
  // Arguments after the address are ignored.
  console.execute("refresh " + server->address() + " ignored", true);
  ASSERT_TRUE(updateUntil([&] { return lines().size() == 1; }));
  // A single-server refresh prints its line without touching m_servers, so the one empty stale
  // entry is still there.
  EXPECT_TRUE(browser.m_servers[0].empty());
  ASSERT_EQ(browser.m_servers.size(), 1u);
  const std::string line = lines()[0];
  EXPECT_NE(line.find(server->address()), std::string::npos);
  EXPECT_EQ(line.find("liar"), std::string::npos);
  EXPECT_EQ(line.find("999999"), std::string::npos);
  // The name is right-aligned in 20 columns: 16 spaces, then "solo".
  EXPECT_EQ(line.substr(0, 20), std::string(16, ' ') + "solo");
}

TEST_F(BrowserFixture, UnusableServerReplies) {
  struct Row {
    std::vector<uint8_t> reply;
    std::string line;
  };
  // An empty reply, a wrong type, an unreadable parameter block and trailing bytes each print
  // their own line. The type byte is printed signed, so 200 appears as -56.
  const std::vector<Row> rows = {
      {{}, "Unexpected empty message received while listening for server query response"},
      {bytesOf({21}), "Unexpected '21' message received when listening for server query response."},
      {bytesOf({200}), "Unexpected '-56' message received when listening for server query response."},
      {bytesOf({20, 1}), "Parameters::read called with corrupted data"},
      {bytesOf({20, 0, 0, 0, 0, 7}), "Parameters::read ended with extra bytes"},
  };
  auto server = std::make_unique<FakeGameServer>();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    // One server is reused and given a new raw reply for each row. Each failure adds exactly one
    // line.
    server->script([&](FakeGameServer::Script& s) { s.infoRaw = row.reply; });
    const size_t before = lines().size();
    console.execute("refresh " + server->address(), true);
    ASSERT_TRUE(updateUntil([&] { return lines().size() == before + 1; }));
    EXPECT_EQ(lines().back(), row.line);
  }
}

TEST_F(BrowserFixture, UnresolvableAddresses) {
  // Each unresolvable name prints a header line and an indented gethostbyname line, four lines in
  // all, with no update needed.
  console.execute("refresh no-such-host.invalid", true);
  console.variables.set("net_master", "no-such-host.invalid");
  console.execute("refresh", true);
  const auto l = lines();
  ASSERT_EQ(l.size(), 4u);
  EXPECT_EQ(l[0], "Couldn't query server (no-such-host.invalid): ");
  EXPECT_EQ(l[1].rfind("  gethostbyname() -> ", 0), 0u);
  EXPECT_EQ(l[2], "Couldn't query master (no-such-host.invalid): ");
  EXPECT_EQ(l[3].rfind("  gethostbyname() -> ", 0), 0u);
}

TEST(BrowserPrint, FormatsWithBoundedWrites) {
  struct Row {
    std::string name, map, host;
    std::string expected;
  };
  auto pad = [](std::string s, size_t w) { return std::string(w > s.size() ? w - s.size() : 0, ' ') + s; };
  const std::string name25 = "abcdefghijklmnopqrstuvwxy";
  const std::string host30(30, 'h');
  const std::vector<Row> rows = {
      {"srv", "dm1", "127.0.0.1:5", pad("srv", 20) + "  42ms      dm1 3/8 v2 127.0.0.1:5           "},
      {name25, "dm1", host30, name25.substr(0, 20) + "  42ms      dm1 3/8 v2 " + host30},
  };
  for (const Row& r : rows) {
    Parameters p;
    p.set("name", r.name);
    p.set("map", r.map);
    p.set("hostname", r.host);
    p.set("ping", 42);
    p.set("players", 3);
    p.set("maxplayers", 8);
    p.set("version", 2);
    Console c(4);
    zk::Browser::printServer(c, p);
    EXPECT_EQ(c.get_line(0), r.expected);
  }
  Parameters huge;
  huge.set("map", std::string(100000, 'm'));
  Console c(4);
  zk::Browser::printServer(c, huge);
  // A map of 100000 characters still gives a line capped at 255 characters.
  EXPECT_EQ(c.get_line(0).size(), 255u);
}
