#pragma once
// A datagram transport bound to one remote address. NetClient2 is the UDP
// implementation; the live connection and the queries only see this interface.
// The transport has no locks: its owner serialises every call.

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

#include "core/Parameters.h"

class NetClientTransport {
 public:
  // Receives whole messages. `message` is empty when there is nothing to
  // deliver at this moment; the view is valid only during the call. The result
  // says whether to keep reading.
  class Handler {
   public:
    virtual ~Handler() = default;
    virtual bool onReceive(std::optional<std::span<const uint8_t>> message) = 0;
  };

  // A failed system call: "<call>() -> <error text>."
  class Exception : public std::runtime_error {
   public:
    Exception(const std::string& call, const std::string& text)
        : std::runtime_error(call + "() -> " + text + "."), m_call(call), m_text(text) {}
    const std::string& call() const noexcept { return m_call; }
    const std::string& text() const noexcept { return m_text; }

   private:
    std::string m_call;
    std::string m_text;
  };

  virtual ~NetClientTransport() = default;
  virtual void receive(Handler& handler) = 0;
  virtual void send(std::span<const uint8_t> bytes) = 0;
  virtual void sendMessage(uint8_t type, const Parameters& params) = 0;
};
