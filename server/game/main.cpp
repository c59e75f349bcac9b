// zkserver: the headless game server. Serves the game on UDP, reads console
// commands from standard input and prints what happens on standard output.

#include <csignal>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/Clock.h"
#include "core/Console.h"
#include "core/ConsoleStd.h"
#include "server/GameServer.h"
#include "server/ServerOptions.h"
#include "server/ServerSocket.h"

namespace {

// Set by the signal handlers and read by the main loop; sig_atomic_t is the type a handler may
// write.
volatile std::sig_atomic_t g_stop = 0;
void onSignal(int) { g_stop = 1; }

std::mutex g_linesMutex;
// Console lines queued by the stdin thread and taken by the main loop, both under g_linesMutex.
std::vector<std::string> g_lines;

// Runs on its own detached thread because getline blocks; it ends at end of input and leaves the
// server running.
void readStdin() {
  std::string line;
  while (std::getline(std::cin, line)) {
    std::lock_guard<std::mutex> lock(g_linesMutex);
    g_lines.push_back(line);
  }
}

void say(const std::string& line) { std::cout << line << std::endl; }

}  // namespace

int main(int argc, char** argv) {
  using namespace zk::server;
  std::string error;
  const auto opts = parseServerOptions(std::vector<std::string>(argv + 1, argv + argc), error);
  if (!opts) {
    std::cerr << "zkserver: " << error << "\n" << serverUsage();
    return 2;
  }
  if (opts->help) {
    std::cout << serverUsage();
    return 0;
  }
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  // Ignoring SIGPIPE keeps a failed write from ending the process.
  std::signal(SIGPIPE, SIG_IGN);

  try {
    ServerSocket socket(opts->port);
    Console console(2000);
    GameServer server(
        console, [&socket](const Endpoint& to, std::span<const uint8_t> b) { socket.send(to, b); }, say);
    server.setPort(socket.port());
    if (!opts->name.empty()) console.variables.set("sv_name", opts->name);
    if (!opts->config.empty())
      for (const std::string& l : server.runCommand("exec \"" + opts->config + "\"")) say(l);
    if (!opts->master.empty()) {
      std::string host;
      uint16_t port = 0;
      // The result can be ignored: parseServerOptions has already refused any --master text that
      // this call would reject.
      splitHostPort(opts->master, 15049, host, port);
      const auto master = resolveEndpoint(host, port);
      if (!master) {
        std::cerr << "zkserver: can't resolve master server '" << host << "'\n";
        return 1;
      }
      server.setMaster(master);
    }
    const std::string err = server.changeMap(opts->map);
    if (!err.empty()) {
      std::cerr << "zkserver: " << err << "\n";
      return 1;
    }
    server.setBotCount(opts->bots);
    say("zkserver listening on port " + std::to_string(socket.port()) + ", map " + server.mapName() +
        ", " + std::to_string(1000 / server.tickMs()) + " ticks per second");

    std::thread(readStdin).detach();
    // Runs until a signal arrives or a console command asks the server to quit.
    while (!g_stop && !server.quitRequested()) {
      int64_t now = Clock::nowMs();
      // If update throws, the loop still waits one tick length from now.
      int64_t next = now + server.tickMs();
      try {
        next = server.update(now);
      } catch (const std::exception& e) {
        // A fault in one tick must not end everybody's game.
        say(std::string("error in the game loop: ") + e.what());
      }
      std::vector<std::string> lines;
      {
        std::lock_guard<std::mutex> lock(g_linesMutex);
        // Swapping takes the whole queue in one short lock, so the commands run on this thread
        // outside it while the reader keeps appending.
        lines.swap(g_lines);
      }
      for (const std::string& l : lines) {
        try {
          for (const std::string& out : server.runCommand(l)) say(out);
        } catch (const std::exception& e) {
          say(std::string("error: ") + e.what());
        }
      }
      now = Clock::nowMs();
      // The wait is in microseconds and ends early when a datagram arrives; when the next tick is
      // already due, it is skipped.
      if (next > now) socket.wait((next - now) * 1000);
      Endpoint from;
      // Bounded per pass so that a flood cannot starve the ticks.
      for (int i = 0; i < 4096; ++i) {
        const auto d = socket.receive(from);
        // receive gives nothing once the socket's queue is empty, and that ends the pass.
        if (!d) break;
        try {
          // The clock is read again for each datagram because the pass may run long.
          server.handleDatagram(from, *d, Clock::nowMs());
        } catch (const std::exception& e) {
          say("error handling a datagram from " + from.text() + ": " + e.what());
        }
      }
    }
    server.shutdown("Server shutting down");
    say("zkserver stopped");
  } catch (const std::exception& e) {
    std::cerr << "zkserver: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
