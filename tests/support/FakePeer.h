#pragma once
// Scriptable stand-ins for a game server and a master server: one UDP socket
// each (plus a second one to send from a wrong source), bound to 127.0.0.1 on
// an ephemeral port, served by a thread of their own. Every datagram received
// is recorded. The datagram layer remembers each peer's connection number and
// can fragment, reorder, duplicate, delay or mislabel what it sends.
//
// Game states and other message kinds are added by installing an extra
// handler (FakeGameServer::setOtherHandler) and sending with sendMessage.

#include <netinet/in.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "core/Parameters.h"

namespace zk::test {

struct ReceivedDatagram {
  sockaddr_in from{};
  std::vector<uint8_t> bytes;  // header included
  int64_t timeMs = 0;

  uint32_t connection() const;
  std::span<const uint8_t> payload() const;  // empty when shorter than the header
  int type() const;                          // first payload byte, -1 when none
};

// How one message goes out.
struct SendOptions {
  size_t pieceSize = 1200;             // payload bytes per datagram
  bool forceFragments = false;         // fragment even when the message fits
  std::vector<uint32_t> order;         // fragment indices in sending order; empty: 0, 1, ...
  std::vector<uint32_t> duplicate;     // fragment indices sent twice
  std::map<uint32_t, int> delayMs;     // fragment index -> delay before it is sent
  std::optional<uint32_t> connection;  // instead of the peer's own number
  std::optional<uint32_t> messageId;   // instead of the next counter value
  std::optional<uint32_t> fragCount;   // written into every fragment instead of the real count
  bool fromSecondSocket = false;
};

class FakePeer {
 public:
  using Handler = std::function<void(FakePeer&, const ReceivedDatagram&)>;

  // Derived peers pass start = false and call start() at the end of their
  // constructor, and stop() first in their destructor, so the thread never
  // sees a half-built or half-destroyed object.
  explicit FakePeer(bool start = true);
  virtual ~FakePeer();
  FakePeer(const FakePeer&) = delete;
  FakePeer& operator=(const FakePeer&) = delete;

  uint16_t port() const { return m_port; }
  uint16_t secondPort() const { return m_secondPort; }
  // "127.0.0.1:<port>"
  std::string address() const;

  // Runs on the peer's thread for every datagram, after it was recorded.
  void setHandler(Handler handler);

  // Sends a message to `to` behind the header with the connection number last
  // seen from that peer (0 when none), shaped by the options.
  void sendMessage(const sockaddr_in& to, std::span<const uint8_t> message, const SendOptions& options = {});
  // Sends bytes as they are, optionally later or from the second socket.
  void sendRaw(const sockaddr_in& to, std::span<const uint8_t> datagram, bool fromSecondSocket = false,
               int delayMs = 0);
  uint32_t connectionOf(const sockaddr_in& peer) const;

  std::vector<ReceivedDatagram> received() const;
  size_t receivedCount() const;
  void clearReceived();
  // The sender of the latest datagram; throws when nothing was received yet.
  sockaddr_in lastSender() const;

  // Polls pred every millisecond until it holds or timeoutMs passed.
  static bool waitFor(const std::function<bool()>& pred, int timeoutMs = 3000);

 protected:
  void start();
  void stop();
  virtual void onDatagram(const ReceivedDatagram&) {}

 private:
  struct Scheduled {
    int64_t atMs;
    sockaddr_in to;
    std::vector<uint8_t> bytes;
    bool second;
  };
  void run();
  void transmit(const sockaddr_in& to, std::span<const uint8_t> bytes, bool second);

  int m_socket = -1;
  int m_second = -1;
  uint16_t m_port = 0;
  uint16_t m_secondPort = 0;
  mutable std::mutex m_mutex;  // everything below
  std::vector<ReceivedDatagram> m_received;
  std::map<uint64_t, uint32_t> m_connections;
  std::vector<Scheduled> m_scheduled;
  Handler m_handler;
  uint32_t m_nextMessageId = 1;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

// A game server: answers server-information requests and connect requests.
class FakeGameServer : public FakePeer {
 public:
  enum class Connect { Accept, Refuse, Undecodable, Silence, LocalId8 };

  struct Script {
    Parameters info;                           // reply to request 19 (byte 20 + this)
    std::optional<std::vector<uint8_t>> infoRaw;  // sent instead, when set (broken replies)
    bool answerInfo = true;
    Connect connect = Connect::Accept;
    Parameters init;          // S2C_INIT parameters on acceptance
    std::string refuseMsg = "Server full";
    SendOptions replyOptions;  // shape of every reply
  };

  FakeGameServer();
  ~FakeGameServer() override;
  // Changes the script under the server's lock.
  void script(const std::function<void(Script&)>& change);
  // Messages other than 1 and 19 go here (on the server's thread).
  void setOtherHandler(Handler handler);

 protected:
  void onDatagram(const ReceivedDatagram& d) override;

 private:
  std::mutex m_scriptMutex;
  Script m_script;
  Handler m_other;
};

// A master server: answers request 18 with the records of its list.
class FakeMaster : public FakePeer {
 public:
  struct Script {
    std::vector<std::pair<uint32_t, uint16_t>> servers;  // address in network order, port
    std::optional<std::vector<uint8_t>> raw;             // reply payload instead, when set
    bool answer = true;
    SendOptions replyOptions;
  };
  FakeMaster();
  ~FakeMaster() override;
  void script(const std::function<void(Script&)>& change);
  // Lists 127.0.0.1:port.
  void addLocalServer(uint16_t port);

 protected:
  void onDatagram(const ReceivedDatagram& d) override;

 private:
  std::mutex m_scriptMutex;
  Script m_script;
};

}  // namespace zk::test
