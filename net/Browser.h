#pragma once
// The server browser: asks the master server for the list of game servers,
// asks each of them for its record and ping, and keeps the records sorted by
// ping for the menu. Polled once a frame on the main thread.

#include <deque>
#include <list>
#include <string>
#include <vector>

#include "core/Console.h"
#include "core/Parameters.h"
#include "net/NetQuery.h"

namespace zk {

class Browser {
 public:
  class MasterQuery : public NetQuery {
   public:
    MasterQuery(const std::string& address, int timeoutMs);
    const std::list<std::string>& addresses() const { return m_addresses; }

   private:
    std::list<std::string> m_addresses;
  };

  class ServerQuery : public NetQuery {
   public:
    ServerQuery(const std::string& address, int timeoutMs, bool listed);
    bool listed() const { return m_listed; }
    const Parameters& info() const { return m_info; }

   private:
    void onReply(std::span<const uint8_t> reply);

    bool m_listed;
    Parameters m_info;
  };

  Browser(Console& console, const std::string& master);
  Browser(const Browser&) = delete;
  Browser& operator=(const Browser&) = delete;

  void update(Console& console);
  void queryServer(Console& console, const std::string& address, bool listed);
  static void printServer(Console& console, const Parameters& record);
  static bool pingLess(const Parameters& a, const Parameters& b);
  // "a.b.c.d:port" of a list record's fields (address read little-endian).
  static std::string formatAddress(uint32_t address, uint16_t port);

  std::vector<Parameters> m_servers;

 private:
  void refresh(Console& console, const std::vector<std::string>& args, bool pressed);

  std::list<MasterQuery> m_masterQueries;
  std::deque<std::string> m_pending;
  bool m_collecting = false;
  std::list<ServerQuery> m_serverQueries;
};

}  // namespace zk
