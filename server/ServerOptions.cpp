/*
 * Turns zkserver's argument list into ServerOptions. parseServerOptions walks the flags in order,
 * checks each value with parseNumber or splitHostPort, and stops at the first bad one with a
 * message in error. A later copy of a flag overwrites an earlier one. --help only sets a flag, so
 * an error after it still fails the parse.
 */
#include "server/ServerOptions.h"

#include <cstdlib>

namespace zk::server {

bool parseNumber(const std::string& text, long lo, long hi, long& out) {
  if (text.empty() || text.size() > 12) return false;
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  // strtol stops at the first non-digit, so requiring end to reach the terminator rejects "12x";
  // empty text is refused before the call.
  if (*end != '\0' || v < lo || v > hi) return false;
  out = v;
  return true;
}

std::string serverUsage() {
  return "Usage: zkserver [--port N] [--map NAME] [--bots N] [--config FILE] [--master HOST[:PORT]] "
         "[--name TEXT]\n"
         "  --port N        UDP port to serve on (default 15050; 0 picks a free one)\n"
         "  --map NAME      map to start with (default arena.map, looked up in map/)\n"
         "  --bots N        computer players to add (0 to 8, default 0)\n"
         "  --config FILE   console script run before the map loads\n"
         "  --master H[:P]  announce the server to this master server (port 15049 by default)\n"
         "  --name TEXT     server name shown in the browser\n"
         "  --help          this text\n"
         "Commands on standard input: status, kick, map, maprestart, bots, addbot, rembot, say,\n"
         "  forceready (or readyall), bandwidth, quit, set, exec, help.\n";
}

bool splitHostPort(const std::string& text, uint16_t defaultPort, std::string& host, uint16_t& port) {
  // The last colon splits, so "a:b:7" gives host "a:b" and port 7, while "host:" fails because an
  // empty port text does not parse.
  const size_t colon = text.rfind(':');
  host = colon == std::string::npos ? text : text.substr(0, colon);
  port = defaultPort;
  if (colon != std::string::npos) {
    long p = 0;
    if (!parseNumber(text.substr(colon + 1), 1, 65535, p)) return false;
    port = uint16_t(p);
  }
  return !host.empty();
}

std::optional<ServerOptions> parseServerOptions(const std::vector<std::string>& args, std::string& error) {
  ServerOptions o;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      o.help = true;
      continue;
    }
    const bool known = a == "--port" || a == "--map" || a == "--bots" || a == "--config" ||
                       a == "--master" || a == "--name";
    if (!known) {
      error = "unknown option '" + a + "'";
      return std::nullopt;
    }
    if (i + 1 >= args.size()) {
      error = "option " + a + " needs a value";
      return std::nullopt;
    }
    // Every option left at this point takes the next argument as its value, and it is consumed
    // here so the loop skips it.
    const std::string& v = args[++i];
    long n = 0;
    if (a == "--port") {
      if (!parseNumber(v, 0, 65535, n)) {
        error = "bad port '" + v + "' (0 to 65535)";
        return std::nullopt;
      }
      o.port = uint16_t(n);
    } else if (a == "--bots") {
      if (!parseNumber(v, 0, 8, n)) {
        error = "bad bot count '" + v + "' (0 to 8)";
        return std::nullopt;
      }
      o.bots = int(n);
    } else if (a == "--map") {
      if (v.empty()) {
        error = "empty map name";
        return std::nullopt;
      }
      o.map = v;
    } else if (a == "--config") {
      o.config = v;
    } else if (a == "--master") {
      std::string host;
      uint16_t port = 0;
      if (!splitHostPort(v, 15049, host, port)) {
        error = "bad master address '" + v + "'";
        return std::nullopt;
      }
      // The raw text is kept, not the split parts; main splits it again when it resolves the host.
      o.master = v;
    } else if (a == "--name") {
      o.name = v;
    }
  }
  return o;
}

}  // namespace zk::server
