#pragma once
// The command line of zkserver.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zk::server {

struct ServerOptions {
  uint16_t port = 15050;
  std::string map = "arena.map";
  int bots = 0;
  std::string config;  // script run with exec before the map loads
  std::string master;  // HOST[:PORT]; empty: no master
  std::string name;    // empty: keep sv_name
  bool help = false;
};

// Parses the arguments after the program name. On a bad flag or value,
// returns none and sets `error`.
std::optional<ServerOptions> parseServerOptions(const std::vector<std::string>& args, std::string& error);

// The --help text.
std::string serverUsage();

// Parses a whole decimal number in [lo, hi] into `out`; false (and `out`
// untouched) for anything else.
bool parseNumber(const std::string& text, long lo, long hi, long& out);

// Splits "host[:port]"; the port defaults to `defaultPort`. False for an
// empty host or a port that is not 1..65535.
bool splitHostPort(const std::string& text, uint16_t defaultPort, std::string& host, uint16_t& port);

}  // namespace zk::server
