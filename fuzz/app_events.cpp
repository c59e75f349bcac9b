// The client application's event handlers fed whatever a game source could
// deliver: arbitrary states (player index and spectating flag included),
// texts, map names and the application's own events, with recording and the
// editor switched on and off in between.

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "app/ClientApp.h"
#include "gfx/GlApp.h"
#include "tests/support/NoWindow.h"

namespace {

// Reads events out of the input bytes, as a game source would post them.
class FakeSource {
 public:
  FakeSource(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

  // The first byte of each event, modulo 12, picks its kind. Kinds 10 and 11 return nullopt, and
  // consoleTurn then treats them as a console line. Reads past the end give zero bytes or empty
  // text, so a truncated input still yields an event.
  std::optional<zk::ClientEvent> pollEvent() {
    if (m_pos >= m_size) return std::nullopt;
    const uint8_t kind = m_data[m_pos++] % 12;
    switch (kind) {
      case 0: {
        const uint8_t flags = byte();
        return zk::client_event::Print{text(), (flags & 1) != 0, (flags & 2) != 0};
      }
      case 1: {
        static const char* const names[] = {"w.map", "nosuch.map", "", "map", ".", "w.map\0x"};
        // Index 5 is given a length of seven so that its embedded null and the character after it
        // stay part of the name.
        const uint8_t i = byte() % 6;
        return zk::client_event::LoadWorld{std::string(names[i], i == 5 ? 7 : std::strlen(names[i]))};
      }
      case 2: return zk::client_event::ResetStateAck{};
      case 3: return zk::client_event::ForceReady{};
      case 4: return zk::client_event::DemoFinished{};
      case 5: return zk::client_event::Disconnected{};
      case 6: {
        zk::client_event::NewGameState e{};
        const uint32_t local = byte();
        const bool spectating = (byte() & 1) != 0;
        // The state copy is clipped to the bytes that are left, and any part past the input keeps
        // e's initial contents.
        const size_t n = std::min(m_size - m_pos, sizeof(zk::GameState));
        std::memcpy(&e.state, m_data + m_pos, n);
        m_pos += n;
        // The player index and spectating flag are read before the state bytes, then written over
        // whatever the copy put in those fields.
        e.local = local;
        e.spectating = spectating;
        return e;
      }
      case 7: return zk::client_event::SettingChanged{text(), text()};
      case 8: {
        Parameters p;
        p.set("msg", text());
        return zk::client_event::ServerCommand{byte(), std::move(p)};
      }
      case 9: return zk::client_event::ListClients{};
      default: return std::nullopt;  // a console line instead (see below)
    }
  }
  // This looks back at the kind byte that pollEvent just consumed; it is only asked when pollEvent
  // returned nullopt, which inside the loop happens only for kinds 10 and 11.
  bool consoleTurn() const { return m_pos > 0 && m_data[m_pos - 1] % 12 >= 10; }
  uint8_t byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
  std::string text() {
    // The length byte is clipped to the bytes remaining, so the text never reads past the input.
    const size_t n = std::min<size_t>(byte(), m_size - m_pos);
    std::string s(reinterpret_cast<const char*>(m_data + m_pos), n);
    m_pos += n;
    return s;
  }
  bool done() const { return m_pos >= m_size; }

 private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_pos = 0;
};

zk::ClientApp& app() {
  static zk::test::NoWindow window;
  // One application is built per process, inside a fresh temporary directory that is removed at
  // exit. w.map is written there so that the LoadWorld name "w.map" has a file to load.
  static zk::ClientApp* instance = [] {
    static char dir[] = "/tmp/zk_fuzz_app_XXXXXX";
    if (mkdtemp(dir) == nullptr || chdir(dir) != 0) std::abort();
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    });
    std::ofstream("w.map") << zk::newMapText();
    auto* a = new zk::ClientApp(false, window, SoundWrapper::Output::pulled);
    a->console().execute("set cl_connected_script \"set fuzz_connected 1\"", true);
    return a;
  }();
  return *instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Two states and some change; longer inputs add nothing new.
  if (size > 2 * sizeof(zk::GameState) + 512) return 0;
  zk::ClientApp& a = app();
  static const char* const lines[] = {"record fuzz.dem", "stop",          "set debugedit 1", "set debugedit 0",
                                      "mapreport",       "set cl_follow 13", "set debug_spec_sound 1",
                                      "set vid_mapcolors \"1 0 0 0 0 0\""};
  FakeSource source(data, size);
  while (!source.done()) {
    std::optional<zk::ClientEvent> event = source.pollEvent();
    if (event) {
      std::visit([&](auto& e) { a.handle_event(e); }, *event);
    } else if (source.consoleTurn()) {
      // One of eight fixed lines, chosen by the next byte, starts or stops recording, turns the
      // editor on or off, or changes a setting.
      a.console().execute(lines[source.byte() % 8], true);
    }
    // Queued work is processed after every step, so each event or line is handled before the next
    // one arrives.
    a.process_events();
  }
  // Any recording still running is stopped, so the next input starts without one.
  a.console().execute("stop", true);
  return 0;
}
