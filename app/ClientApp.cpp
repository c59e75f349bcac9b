/*
 * Runs the client: the constructor registers console variables and commands and then runs
 * autoexec.cfg. Each window frame drains queued events, then drains events from the current game
 * source, renders, updates the interface and sound, and polls pending connection attempts. The
 * game source is a variant that holds nothing, a live Connection or a demo Playback, and
 * reset_source and emplace_source switch between them. Console triggers and commands post events
 * to a mutex-guarded queue instead of acting at once, and the handle_event overloads reached
 * through std::visit do the work on the next frame. A loaded map lives in m_editableWorld, which
 * rendering, the editor, demo recording and the map commands all use.
 */
#include "app/ClientApp.h"

#include <GL/gl.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>
#include <utility>

#include "app/ConsoleRead.h"
#include "app/Menu.h"
#include "core/ConsoleStd.h"
#include "core/RegularFile.h"
#include "gfx/Exit.h"
#include "gfx/Keys.h"
#include "net/ConnectAttempt.h"
#include "net/Protocol.h"
#include "render/Scene.h"
#include "world/WorldFile.h"

namespace zk {

using gamelogic::EntityType;

namespace {

// The scene talks to the sound system and the editor through its own small
// interfaces; these adapt the application's members to them.
class SceneSoundAdapter : public SceneSound {
 public:
  // Holds only a reference, so the sound system must outlive the adapter; draw_view builds one on
  // the stack for each frame.
  explicit SceneSoundAdapter(ZKSoundSystem& sound) : m_sound(sound) {}
  void updateListener(Console& console, const float* position, const float* velocity, int yaw,
                      int pitch) override {
    m_sound.updateListener(console, position, velocity, yaw, pitch);
  }
  void syncGamestateSoundPositions(Console& console, const GameState& state, int client_to_render) override {
    m_sound.syncGamestateSoundPositions(console, state, client_to_render);
  }

 private:
  ZKSoundSystem& m_sound;
};

// Forwards each scene editor call unchanged to the application's editor; draw_view creates one
// only when a world is loaded.
class SceneEditorAdapter : public SceneEditor {
 public:
  explicit SceneEditorAdapter(IEditor& editor) : m_editor(editor) {}
  void updateVertMove() override { m_editor.updateVertMove(); }
  void draw() override { m_editor.draw(); }
  bool polyHidden(uint32_t poly) override { return m_editor.polyHidden(poly); }
  bool polyHighlighted(uint32_t poly) override { return m_editor.polyHighlighted(poly); }
  void polyHighlightColor(uint32_t poly, float rgb[3]) override { m_editor.polyHighlightColor(poly, rgb); }

 private:
  IEditor& m_editor;
};

// Input starts zeroed apart from the reserved field, which is set before any source receives the
// input.
GameInput initialInput() {
  GameInput in{};
  in.reserved = 12;
  return in;
}

// An unset ZK_CLIENT_CONNECTED_SCRIPT gives an empty default, and an empty cl_connected_script
// runs nothing when play begins.
std::string connectedScriptDefault() {
  const char* s = std::getenv("ZK_CLIENT_CONNECTED_SCRIPT");
  return s ? std::string(s) : std::string();
}

// For example, cantText("lp", "not connected.") gives: Can't 'lp', not connected.
std::string cantText(const std::string& word, const std::string& reason) {
  return "Can't '" + word + "', " + reason;
}

// A name that cannot reach the file system as it stands is shown with its
// NUL bytes visible.
std::string printableName(const std::string& name) {
  // Example: the three bytes a, NUL, b become the four characters a\0b.
  std::string out;
  for (char c : name) {
    if (c == '\0')
      out += "\\0";
    else
      out += c;
  }
  return out;
}

// Replaces the file with the text; empty on success, else the message to print.
template <class Text>
std::string writeTextFile(const std::string& file, const Text& text) {
  // A file that cannot be opened is reported before anything is written, and the stream state is
  // checked again after close, so a failure while writing or closing gives the second message.
  RegularOutFile out(file);
  if (!out) return "error: couldn't open '" + file + "'.";
  out << text;
  out.close();
  if (!out) return "error: couldn't write '" + file + "'.";
  return std::string();
}

}  // namespace

// Example: "0.2 0.2 0.2 0.4 0.4 0.4" gives each channel 0.2 plus a random share scaled by 0.4.
// Parsing stops at the first word that is not a number, and that slot and all later ones stay 0.
// So "0.5 0.5" makes red and green exactly 0.5 and blue 0, with no spread at all.
void recolorWorld(World& world, const std::string& colors) {
  float v[6] = {0, 0, 0, 0, 0, 0};
  std::istringstream in(colors);
  for (float& x : v) {
    if (!(in >> x)) {
      x = 0;
      break;
    }
  }
  // Each channel of each colour entry takes its own rand() draw, so the same setting gives a
  // different look on each call.
  for (auto& rgb : world.colors) {
    for (int c = 0; c < 3; ++c)
      rgb[static_cast<size_t>(c)] = v[c] + static_cast<float>(std::rand()) * v[3 + c] * 4.656613e-10f;
  }
}

const std::string& newMapText() {
  // Built once, on the first call, and kept for the rest of the program; later calls return the
  // same string.
  static const std::string text = [] {
    std::string s = "<map><world><poly>";
    // The four corners of one square floor polygon, 2048 units on a side, at height 0.
    const int points[4][3] = {{-1024, 0, -1024}, {-1024, 0, 1024}, {1024, 0, 1024}, {1024, 0, -1024}};
    for (const auto& p : points)
      s += "<point><x>" + std::to_string(p[0]) + "</x><y>" + std::to_string(p[1]) + "</y><z>" +
           std::to_string(p[2]) + "</z></point>";
    s += "</poly></world>";
    struct Spawn {
      int x, y, z;
      const char* yaw;
    };
    // Four spawns, one above each quarter of the floor at height 400; the yaw strings are written
    // out as they stand.
    const Spawn spawns[4] = {{-512, 400, -512, "0.741588"},
                             {512, 400, -512, "1.23598"},
                             {512, 400, 512, "1.73037"},
                             {-512, 400, 512, "0.247196"}};
    for (const auto& p : spawns)
      s += "<spawn><x>" + std::to_string(p.x) + "</x><y>" + std::to_string(p.y) + "</y><z>" +
           std::to_string(p.z) + "</z><yaw>" + p.yaw + "</yaw></spawn>";
    s += "</map>";
    return s;
  }();
  return text;
}

// Delegates to the full constructor, with sound going to the output device.
ClientApp::ClientApp(bool fullscreen, GlApp& app) : ClientApp(fullscreen, app, SoundWrapper::Output::device) {}

// Members are built in declaration order. The console therefore exists before everything that is
// handed m_console, and m_browser exists before m_ui, which receives its server list.
ClientApp::ClientApp(bool fullscreen, GlApp& app, SoundWrapper::Output soundOutput)
    : m_app(app),
      m_console(256),
      m_print(m_console.constream_factory()),
      m_input(initialInput()),
      m_source(),
      m_msPerInput(2),
      m_browser(m_console, kDefaultMaster),
      m_ui(m_app, m_console,
           [] {
             // The root menu is built here, and ownership passes to the UI.
             auto root = std::make_unique<Menu>("", "", nullptr, false);
             buildMenu(*root);
             return root;
           }(),
           m_browser.m_servers, m_input, fullscreen, m_editableWorld),
      m_sound(m_console, soundOutput),
      m_entityRenderer(m_console),
      m_bigMessage(m_console),
      m_crosshair(m_console),
      m_crosshairName(m_console),
      m_hud(m_console),
      m_scoreboard(m_console),
      m_connectAttempts(m_console,
                        [](Console& console, const std::string& address, int timeoutMs) {
                          return makeConnectAttempt(console, address, timeoutMs);
                        }),
      m_editableWorld(),
      m_textures(makeTextureManager()),
      m_demoRecorder(),
      m_pickOrigin{0, 0, 0},
      m_pickDirection{1, 0, 0},
      m_connectedScriptRun(false) {
  // Commands and variables are registered before autoexec.cfg runs, so the file can set any of
  // these variables and call the commands registered here.
  ConsoleStd::addCommands(m_console);
  add_variables();
  add_console_commands();
  m_console.execute("exec autoexec.cfg", true);
}

// ---- variables --------------------------------------------------------------

void ClientApp::add_variables() {
  Parameters& vars = m_console.variables;
  // m_triggers owns every trigger; the console holds only the raw pointer, so each trigger lives
  // as long as the application.
  auto keep = [this](Parameters::Trigger* t) {
    m_triggers.emplace_back(t);
    return t;
  };
  // Builds an owned integer range check, for example range(1, 500) for net_inputrate.
  auto range = [&](int low, int high) { return keep(new ParamRange<int>(low, high)); };

  // A new net_inputrate is turned into a period through msPerInput and passed to a live
  // connection. With no connection it takes effect only at the next connect, which reads
  // m_msPerInput.
  auto* inputRate = keep(new LambdaTrigger([this](const std::string&, const std::string&, std::string& value) {
    m_msPerInput = zk::msPerInput(static_cast<int>(std::strtol(value.c_str(), nullptr, 10)));
    if (Connection* c = connection()) c->setInputPeriod(m_msPerInput);
  }));
  // The range check and the rate update are combined into the variable's one trigger.
  vars.init("net_inputrate", 500, keep(new ComposeTriggers(range(1, 500), inputRate)));
  vars.init("net_nopred", 0);
  vars.init("net_maxpredict", 500, keep(new ParamLowerBound<int>(0)));
  vars.init("net_errordecay", 0.9, keep(new ParamRange<double>(0.0, 0.9999)));
  vars.init("fakelag", 0, range(0, 999));
  vars.init("net_delta_max", 5, range(-10, 10));
  vars.init("net_delta_min", 1, range(-10, 10));
  vars.init("net_delta_decr", 2, range(0, 10));
  vars.init("net_delta_incr", 1, range(0, 10));
  vars.init("net_force_wait", 8, range(1, 33));
  // Milliseconds without a datagram from the server before the game ends. At
  // least 3 s: while the client loads a new world the server sends nothing
  // but the map change, repeated every 2 s at most.
  vars.init("net_timeout", 10000, keep(new ParamLowerBound<int>(3000)));

  // Posting instead of sending means the change goes out from process_events on the next frame,
  // through handle_event(SettingChanged). It is dropped if there is no connection at that time.
  auto* changed = keep(new LambdaTrigger([this](const std::string& name, const std::string&, std::string& value) {
    post(client_event::SettingChanged{name, value});
  }));
  vars.init("cl_color_body", "1.0 0.3 0.3", changed);
  vars.init("cl_color_eye", "0.8 0.8 0.8", changed);
  vars.init("cl_follow", "0");
  vars.init("cl_followmode", "0");
  vars.init("name", "Player", changed);
  vars.init("demoscale", 1.0, keep(new ParamLowerBound<double>(0.0)));
  vars.init("fov", 90);
  // A new value recolours a loaded map at once; a map loaded later reads the variable in
  // handle_event(LoadWorld).
  vars.init("vid_mapcolors", "0.2 0.2 0.2 0.4 0.4 0.4",
            keep(new LambdaTrigger([this](const std::string&, const std::string&, std::string& value) {
              if (m_editableWorld) recolorWorld(m_editableWorld->world, value);
            })));
  vars.init("cl_connected_script", connectedScriptDefault());
}

// ---- window callbacks -------------------------------------------------------

void ClientApp::key(int code, int ch, int x, bool down) {
  // In edit mode the fire buttons drive the editor; a failed edit must not
  // end the game.
  const bool editing = m_ui.mode() == 2 && m_editableWorld.has_value();
  // Exit passes through, so quit works in every mode. Other exceptions are printed only when
  // editing, and otherwise end the game. editing is decided before the key is handled, so a key
  // that enters edit mode still lets its own error through.
  try {
    m_ui.key_event(m_console, code, static_cast<uint8_t>(ch), x, down);
  } catch (const Exit&) {
    throw;
  } catch (const std::exception& e) {
    if (!editing) throw;
    print("Editor error:");
    print(std::string("  ") + e.what());
  }
}

void ClientApp::motion(int x, int y, int dx, int dy) { m_ui.mouse_motion(m_console, x, y, dx, dy); }

// The order matters. Queued events go first, so settings and commands from the last frame reach
// the source before its own events are read. Rendering, overlays and sound follow. The connection
// poll comes last, so a new connection's events are first read on the next frame.
void ClientApp::frame(int) {
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glClearColor(0, 0, 0, 1);
  glClearDepth(1.0);
  glEnable(GL_DEPTH_TEST);
  process_events();
  process_source_events();
  render();
  update();
  poll_connect();
}

// ---- the frame --------------------------------------------------------------

void ClientApp::post(ClientEvent&& event) {
  // post can run while process_events is dispatching, so m_eventsMutex guards the queue.
  std::lock_guard<std::mutex> lock(m_eventsMutex);
  m_events.push_back(std::move(event));
}

size_t ClientApp::queuedEvents() {
  std::lock_guard<std::mutex> lock(m_eventsMutex);
  return m_events.size();
}

void ClientApp::dispatch(ClientEvent& event) {
  std::visit([this](auto& e) { handle_event(e); }, event);
}

// Each event is taken out under the lock and dispatched after the lock is released. A handler that
// posts therefore does not deadlock, and whatever it posts is handled within this same call.
void ClientApp::process_events() {
  for (;;) {
    std::optional<ClientEvent> event;
    {
      std::lock_guard<std::mutex> lock(m_eventsMutex);
      if (m_events.empty()) return;
      event.emplace(std::move(m_events.front()));
      m_events.pop_front();
    }
    dispatch(*event);
  }
}

void ClientApp::process_source_events() {
  for (;;) {
    std::optional<ClientEvent> event;
    // The source is looked up again for each event because a handler such as Disconnected or
    // DemoFinished can reset it; the loop then ends.
    if (Connection* c = connection())
      event = c->pollEvent();
    else if (Playback* p = playback())
      event = p->pollEvent();
    else
      return;
    if (!event) return;
    dispatch(*event);
  }
}

void ClientApp::render() {
  // With no source there is nothing to draw, not even the loaded map.
  ClientSource* source = connection();
  if (!source) source = playback();
  if (!source) return;
  std::optional<RenderContext> context;
  {
    // The World handed to the source is built inside this block, so it is gone before the view is
    // drawn; when no map is loaded, none is passed.
    std::optional<World> world;
    if (m_editableWorld) world.emplace(m_editableWorld->world);
    context = source->getRenderContext(m_console, world);
  }
  if (context) draw_view(*context);
}

void ClientApp::update() {
  m_ui.frame_input(m_console);
  m_ui.draw_overlay(m_console, m_app);
  m_bigMessage.draw(m_console, m_app);
  m_sound.onFrame(m_console);
  if (Connection* c = connection()) c->updateSettings(m_console);
  m_browser.update(m_console);
}

void ClientApp::poll_connect() {
  // Only an accepted attempt changes anything; pending or failed attempts leave the current source
  // as it is.
  std::optional<ConnectAccepted> accepted = m_connectAttempts.poll(m_console);
  if (!accepted) return;
  // A recording made during demo playback ends when a real connection takes over.
  if (playback() && m_demoRecorder) stop_recording();
  // Lets cl_connected_script run again for this connection, at its first game state in play.
  m_connectedScriptRun = false;
  try {
    // The old source is destroyed before the connection is built.
    reset_source();
    emplace_source<Connection>(m_console, m_input, m_msPerInput, std::move(accepted->transport),
                               accepted->params);
  } catch (const gamelogic::PlayerIndex::Error& e) {
    // When the player index is rejected, the client is left with no source.
    reset_source();
    print(std::string("Connection error: ") + e.what());
  }
}

void ClientApp::draw_view(const RenderContext& context) {
  // Both adapters must stay alive until drawScene returns.
  SceneSoundAdapter sound(m_sound);
  std::optional<SceneEditorAdapter> editor;
  if (m_editableWorld) editor.emplace(*m_editableWorld->editor());
  // World and editor start null and are set just below when a map is loaded. The pick arrays are
  // passed as writable pointers into the same members that the editor's pick lambdas read.
  Scene scene{m_console,        m_app,        sound, m_input,         *m_textures, m_entityRenderer,
              m_crosshair,      m_crosshairName, m_hud, m_scoreboard, nullptr,     nullptr,
              m_pickOrigin.data(), m_pickDirection.data()};
  if (m_editableWorld) {
    scene.world = &m_editableWorld->world;
    scene.editor = &*editor;
  }
  drawScene(scene, context);
}

// ---- the game source --------------------------------------------------------

Connection* ClientApp::connection() { return std::get_if<Connection>(&m_source); }

Playback* ClientApp::playback() { return std::get_if<Playback>(&m_source); }

void ClientApp::reset_source() { m_source.emplace<std::monostate>(); }

// A source whose construction throws would leave the variant without any
// value; it is put back to no source before the exception goes on.
template <class T, class... Args>
void ClientApp::emplace_source(Args&&... args) {
  try {
    m_source.emplace<T>(std::forward<Args>(args)...);
  } catch (...) {
    // Only a valueless variant is reset; the exception is then rethrown, so the caller still sees
    // the failure.
    if (m_source.valueless_by_exception()) m_source.emplace<std::monostate>();
    throw;
  }
}

void ClientApp::stop_recording() { m_demoRecorder.reset(); }

void ClientApp::print(const std::string& text) {
  // The stream from m_print is held only for this one line.
  auto out = m_print();
  *out << text << '\n' << std::flush;
}

// ---- event handlers ---------------------------------------------------------

void ClientApp::handle_event(const client_event::Print& e) {
  // Chat beeps only when s_chatbeeps is on, and only that line gets line class 1; class 0 is
  // restored after the text is printed.
  if (e.chat && readBool(m_console.variables, "s_chatbeeps")) {
    m_sound.playAtListener(kChatBeep);
    m_console.set_line_class(1);
  }
  // A major message is also shown in large type on screen.
  if (e.major) m_bigMessage.set(m_console, e.text);
  {
    auto out = m_print();
    *out << e.text << std::flush;
  }
  m_console.set_line_class(0);
  // Messages go into the demo only after the first game state has initialised the recorder; a
  // write error stops the recording but not the game.
  if (m_demoRecorder && m_demoRecorder->initialised()) {
    try {
      m_demoRecorder->write_msg(e.text);
    } catch (const DemoRecorder::Error& err) {
      print(std::string("Error writing message to demo: ") + err.what());
      stop_recording();
    }
  }
}

void ClientApp::handle_event(const client_event::LoadWorld& e) {
  // The old world is dropped first, so after any failure below no world is loaded, and the editor
  // and map commands report that.
  m_editableWorld.reset();
  // A name that holds a NUL cannot be passed to the file system, so it is refused here and shown
  // with the NUL visible.
  if (e.map.find('\0') != std::string::npos) {
    print("Error: couldn't find world file '" + printableName(e.map) + "'.");
    return;
  }
  WorldLoadResult loaded = loadWorld(e.map);
  if (!loaded.world) {
    print(loaded.error);
    return;
  }
  // The pick lambdas read the members each time they are called, so the editor gets the ray from
  // the latest frame.
  m_editableWorld.emplace(
      m_console, [this] { return vec3{m_pickOrigin[0], m_pickOrigin[1], m_pickOrigin[2]}; },
      [this] { return vec3{m_pickDirection[0], m_pickDirection[1], m_pickDirection[2]}; },
      std::move(*loaded.world));
  // A freshly loaded map takes the current vid_mapcolors.
  recolorWorld(m_editableWorld->world, m_console.variables.get("vid_mapcolors"));
  if (m_demoRecorder && m_demoRecorder->initialised()) {
    try {
      m_demoRecorder->write_map_change(e.map);
    } catch (const DemoRecorder::Error& err) {
      print(std::string("Error writing map change to demo: ") + err.what());
      stop_recording();
    }
  }
}

// The acknowledged game sequence starts again from 0.
void ClientApp::handle_event(const client_event::ResetStateAck&) { m_input.lock()->ack = 0; }

void ClientApp::handle_event(const client_event::ForceReady&) {
  auto in = m_input.lock();
  // Sets the flag bit with value 2, the one that lp shows as R, and keeps the other bits.
  in->flags = static_cast<uint8_t>(in->flags | 2u);
}

void ClientApp::handle_event(const client_event::DemoFinished&) {
  if (playback()) reset_source();
  if (m_demoRecorder) stop_recording();
}

void ClientApp::handle_event(const client_event::Disconnected&) {
  if (m_demoRecorder) stop_recording();
  reset_source();
}

void ClientApp::handle_event(const client_event::NewGameState& e) {
  const GameState& gs = e.state;
  // A recorder created by 'record' stays uninitialised until a game state arrives while a world is
  // loaded. That state, the world and the local slot start the demo, and each later state is
  // written as it arrives.
  if (m_demoRecorder) {
    if (m_demoRecorder->initialised()) {
      try {
        m_demoRecorder->write_gs(gs);
      } catch (const DemoRecorder::Error& err) {
        print(std::string("Error writing gamestate delta to demo: ") + err.what());
        stop_recording();
      }
    } else if (m_editableWorld) {
      try {
        m_demoRecorder->init(m_editableWorld->world, e.local, gs);
      } catch (const DemoRecorder::Error& err) {
        print(std::string("Error initializing demo recording: ") + err.what());
        stop_recording();
      }
    }
  }
  if (readBool(m_console.variables, "debuggs")) print("got new gs!");
  // The game sequence is acknowledged only while a world is loaded.
  if (m_editableWorld) m_input.lock()->ack = gs.game_seq;

  // The local index comes from the source; a bad one names no slot.
  const uint32_t local = e.local & 7u;
  // Example of the mask above: a local index of 9 reads slot 1.
  const EntityType type = gs.ents[local].type;
  const bool inPlay = !e.spectating && type == EntityType::player;

  // Spectating selects UI mode 1. A player selects mode 0, or mode 2 when debugedit is on, and
  // key() treats mode 2 as editing. Any other entity type leaves the mode unchanged.
  if (e.spectating)
    m_ui.set_mode(1);
  else if (type == EntityType::player)
    m_ui.set_mode(readBool(m_console.variables, "debugedit") ? 2 : 0);

  // Clears the flag bit with value 1 when the local player is dead, and the bit with value 2 once
  // match_phase is nonzero.
  if (inPlay) {
    {
      auto in = m_input.lock();
      if (gs.ents[local].player.dead) in->flags = static_cast<uint8_t>(in->flags & ~1u);
      if (gs.match_phase != 0) in->flags = static_cast<uint8_t>(in->flags & ~2u);
    }
    // The connected script runs once per connection, at the first game state that has the local
    // player in play; poll_connect clears the flag.
    if (!m_connectedScriptRun) {
      m_connectedScriptRun = true;
      const std::string script = m_console.variables.get("cl_connected_script");
      if (!script.empty()) m_console.execute(script, true);
    }
  }

  // Picks the slot whose sounds are played. In play this is the local slot; for a spectator it is
  // the first player found from cl_follow onward, wrapping round. Example: cl_follow 6, with
  // players only in slots 2 and 7, gives 7. A cl_follow of -1 is masked to 7.
  int viewed = -1;
  if (inPlay) {
    viewed = static_cast<int>(local);
  } else if (e.spectating || type == EntityType::spectator) {
    const long long c = readInt(m_console.variables, "cl_follow") & 7;
    for (int k = 0; k < 8; ++k) {
      const int i = static_cast<int>((c + k) % 8);
      if (gs.ents[i].type == EntityType::player) {
        viewed = i;
        break;
      }
    }
  }
  // With no player to follow, no game state sounds play for this state.
  if (viewed < 0) return;
  if (readBool(m_console.variables, "debug_spec_sound")) print("sound: following " + std::to_string(viewed));
  m_sound.playGamestateSounds(m_console, gs, static_cast<uint32_t>(viewed));
}

void ClientApp::handle_event(const client_event::SettingChanged& e) {
  // The setting travels in its own Parameters, keyed by the variable name.
  Parameters p;
  p.set(e.name, e.value);
  send_to_server(protocol::C2S_SETTING, p);
}

void ClientApp::handle_event(const client_event::ServerCommand& e) {
  send_to_server(static_cast<uint8_t>(e.type), e.params);
}

// A message that the socket refuses is reported; the game goes on.
void ClientApp::send_to_server(uint8_t type, const Parameters& params) {
  // With no connection, for example after a disconnect between posting and dispatch, the message
  // is dropped without a word.
  Connection* c = connection();
  if (!c) return;
  try {
    c->sendMessage(type, params);
  } catch (const NetClientTransport::Exception& e) {
    print("Error sending to server:");
    print(std::string("  ") + e.what());
  }
}

void ClientApp::handle_event(const client_event::ListClients&) {
  Connection* c = connection();
  if (!c) return;
  // Nothing is listed until a game state exists.
  const std::optional<GameState> gs = c->getGameState();
  if (!gs) return;
  print("Clients:");
  // Columns are: the slot; A for the server flag; R for input flag bit 2; P, S or X for player,
  // spectator or other; and the name right-aligned in 20 characters, as in " 3 A R P" followed by
  // the padded name.
  for (int i = 0; i < 8; ++i) {
    const gamelogic::PlayerInfo& info = gs->players[i];
    const EntityType t = gs->ents[i].type;
    // The name is read within its field even when the server left no NUL.
    const std::string name(info.name_view());
    char line[128];
    std::snprintf(line, sizeof line, "%2d %c %c %c %20s", i, info.server_flag ? 'A' : ' ',
                  (gs->inputs[i].flags & 2u) ? 'R' : ' ',
                  t == EntityType::player ? 'P' : t == EntityType::spectator ? 'S' : 'X', name.c_str());
    print(line);
  }
}

// ---- console commands -------------------------------------------------------

void ClientApp::add_server_command(const std::string& name, std::vector<std::string> help, uint8_t type,
                                   size_t minWords) {
  // The word count includes the command name in args[0], so minWords 2 needs at least one
  // argument; too few words show the command's help.
  m_console.add_command(name, help,
                        [this, type, minWords](Console& con, const std::vector<std::string>& args, bool pressed) {
                          if (!pressed) return;
                          if (args.size() < minWords) {
                            con.execute("help " + args[0], true);
                            return;
                          }
                          // The connection is checked here so the user gets a message, and checked
                          // again in send_to_server when the queued command is dispatched.
                          if (!connection()) {
                            print(cantText(args[0], "not connected."));
                            return;
                          }
                          Parameters p;
                          // Each message type carries its arguments under its own key. Vote has
                          // minWords 3, so args[1] and args[2] exist: 'vote map dm1' sends key map
                          // and value dm1.
                          switch (type) {
                            case protocol::C2S_ADMIN:
                            case protocol::C2S_PLAY:
                            case protocol::C2S_SPEC:
                              p.set("arg", joinFrom(args, 1));
                              break;
                            case protocol::C2S_CMD:
                            case protocol::C2S_RC:
                              p.set("cmd", joinFrom(args, 1));
                              break;
                            case protocol::C2S_SAY:
                              p.set("msg", joinFrom(args, 1));
                              break;
                            case protocol::C2S_VOTE:
                              p.set("key", args[1]);
                              p.set("value", args[2]);
                              break;
                            default:
                              // Any other type sends empty parameters.
                              break;
                          }
                          post(client_event::ServerCommand{type, std::move(p)});
                        });
}

void ClientApp::add_console_commands() {
  using Args = std::vector<std::string>;
  // Commands that act on a key press only and need `minWords` words.
  auto onPress = [](size_t minWords, std::function<void(const Args&)> body) {
    // Key releases are ignored, and too few words show the help instead of running the body.
    return [minWords, body = std::move(body)](Console& con, const Args& args, bool pressed) {
      if (!pressed) return;
      if (args.size() < minWords) {
        con.execute("help " + args[0], true);
        return;
      }
      body(args);
    };
  };

  add_server_command("admin", {"Usage: admin [password]", "Gain admin privileges on the server.", "See also: rc."},
                     protocol::C2S_ADMIN, 2);
  add_server_command("cmd", {"Usage: cmd [command]", "Send command to server."}, protocol::C2S_CMD, 2);
  // Does nothing without a live connection; a demo that is playing keeps playing.
  m_console.add_command("disconnect", {"Usage: disconnect", "Leave the server."}, onPress(1, [this](const Args&) {
                          if (Connection* c = connection()) {
                            c->disconnect();
                            reset_source();
                          }
                        }));
  ConsoleStd::addCmdExec(m_console);
  m_console.add_command("keys",
                        {"Usage: keys [f] [b] [l] [r] [jump]", "Binds movement keys in one line.",
                         "e.g. \"keys w s a d space\""},
                        onPress(6, [this](const Args& a) {
                          // Example: 'keys w s a d space' runs bind w move_forward; bind s
                          // move_back; and so on through bind space move_jump.
                          m_console.execute("bind " + a[1] + " move_forward;" + "bind " + a[2] + " move_back;" +
                                                "bind " + a[3] + " move_left;" + "bind " + a[4] + " move_right;" +
                                                "bind " + a[5] + " move_jump;",
                                            true);
                        }));
  m_console.add_command("lk", {"Usage: lk", "Display a list of valid keys."}, onPress(1, [this](const Args&) {
                          print("Valid keys:");
                          // The set gives the key names sorted and without duplicates, all printed
                          // on one line.
                          std::set<std::string> names;
                          addKeyNames(names);
                          auto out = m_print();
                          for (const auto& n : names) *out << n << ' ';
                          *out << std::flush;
                        }));
  m_console.add_command("lp", {"Usage: lp", "Display a list of clients connected to the server."},
                        onPress(1, [this](const Args& a) {
                          if (!connection()) {
                            print(cantText(a[0], "not connected."));
                            return;
                          }
                          // The listing is queued, so it runs in process_events against the
                          // connection's state at that time.
                          post(client_event::ListClients{});
                        }));
  m_console.add_command("mapreport", {"Usage: mapreport", "Describe the current map's items and their properties."},
                        onPress(1, [this](const Args& a) { cmd_mapreport(a); }));
  add_server_command("play", {"Usage: play", "Indicate to the server that you wish to play rather than spectate."},
                     protocol::C2S_PLAY, 1);
  m_console.add_command("quit", {"Usage: quit", "Closes the client program."},
                        onPress(1, [this](const Args&) { cmd_quit(); }));
  m_console.add_command("stop", {"Usage: stop", "Stop recording a demo."}, onPress(1, [this](const Args&) {
                          if (m_demoRecorder) stop_recording();
                        }));
  add_server_command("rc",
                     {"Usage: rc [command]", "Executes a command on the server console ('remote console').",
                      "Note: use 'admin' to gain privileges first."},
                     protocol::C2S_RC, 2);
  add_server_command("say", {"Usage: say [text]+", "Broadcast a line of text to other players."}, protocol::C2S_SAY,
                     2);
  add_server_command("spec",
                     {"Usage: spec", "Request to become a spectator.", "If already a spectator, removes oneself from the",
                      "spectator queue."},
                     protocol::C2S_SPEC, 1);
  m_console.add_command("writemap", {"Usage: writemap [mapfile]", "Writes the loaded map, with its edits, to mapfile."},
                        onPress(2, [this](const Args& a) { cmd_writemap(a); }));
  add_server_command("vote",
                     {"Usage: vote [key] [val]*", "Sends a vote to the server.  See readme.txt for details.",
                      "Allowed votes: mode map timelimit fraglimit kick",
                      "start_health start_armor start_rockets start_slugs start_cells"},
                     protocol::C2S_VOTE, 3);
  m_console.add_command("demo", {"Usage: demo [demofile]", "Play a demo."},
                        onPress(2, [this](const Args& a) { cmd_demo(a); }));
  m_console.add_command("record", {"Usage: record [demofile]", "Record a demo."},
                        onPress(2, [this](const Args& a) { cmd_record(a); }));
  // edit receives releases as well as presses so the editor sees both; cmd_edit checks the word
  // count itself.
  m_console.add_command("edit", {"Usage: edit [commands]+", "A variety of undocumented editor commands."},
                        [this](Console&, const Args& a, bool pressed) { cmd_edit(a, pressed); });
  m_console.add_command("newmap",
                        {"Usage: newmap [mapfile]", "Writes a mostly empty map to mapfile.  Used for editing."},
                        onPress(2, [this](const Args& a) { cmd_newmap(a); }));
}

void ClientApp::cmd_mapreport(const std::vector<std::string>& args) {
  if (!m_editableWorld) {
    print(cantText(args[0], "map not loaded."));
    return;
  }
  const World& world = m_editableWorld->world;
  print(world.name + " items: ");
  for (const auto& item : world.items) {
    // The respawn time is taken as milliseconds and printed in seconds; for example, 30000 prints
    // as 30.
    char line[256];
    std::snprintf(line, sizeof line, " %-20s:  value=% 6.0f,  respawn time=% 5.0f", item.name.c_str(),
                  static_cast<double>(item.val), static_cast<uint32_t>(item.rt) / 1000.0);
    print(line);
  }
}

// Recording and the connection are closed first; Exit then leaves through key() and cmd_edit, both
// of which rethrow it.
void ClientApp::cmd_quit() {
  if (m_demoRecorder) stop_recording();
  if (Connection* c = connection()) {
    c->disconnect();
    reset_source();
  }
  // The configuration is written only when ui_autocfg is on.
  if (readBool(m_console.variables, "ui_autocfg")) m_console.execute("writecfg zkconfig.cfg", true);
  throw Exit(0);
}

void ClientApp::cmd_record(const std::vector<std::string>& args) {
  // Any recording in progress ends before a new file is started.
  if (m_demoRecorder) stop_recording();
  try {
    m_demoRecorder.emplace(m_console, args[1]);
  } catch (const DemoRecorder::Error& e) {
    // A failed start leaves no recorder, so recording() reports false.
    m_demoRecorder.reset();
    print(cantText(args[0], "error: ") + e.what());
  }
}

void ClientApp::cmd_demo(const std::vector<std::string>& args) {
  // The demo is opened before the current game ends: a name that does not
  // load leaves the game as it was. The demo being recorded can be played,
  // so what it holds so far goes to the file first.
  if (m_demoRecorder) m_demoRecorder->flush();
  Playback::Opened opened;
  try {
    opened = Playback::open(args[1]);
  } catch (const Playback::Error& e) {
    print(cantText(args[0], "error: ") + e.what());
    return;
  }
  // Only a live connection stops the recording here; a recording made during an earlier playback
  // goes on.
  if (connection()) {
    reset_source();
    if (m_demoRecorder) stop_recording();
  }
  reset_source();
  // The opened demo and its name become the new source.
  emplace_source<Playback>(m_console, args[1], std::move(opened));
}

void ClientApp::cmd_writemap(const std::vector<std::string>& args) {
  if (!m_editableWorld) {
    print(cantText(args[0], "world not loaded."));
    return;
  }
  const std::string& file = args[1];
  // The world is written as text through its stream operator, edits included.
  const std::string error = writeTextFile(file, m_editableWorld->world);
  print(error.empty() ? "Wrote map to '" + file + "'." : error);
}

void ClientApp::cmd_newmap(const std::vector<std::string>& args) {
  const std::string& file = args[1];
  const std::string error = writeTextFile(file, newMapText());
  print(error.empty() ? "Wrote new map to '" + file + "'." : error);
}

void ClientApp::cmd_edit(const std::vector<std::string>& args, bool pressed) {
  // The editor needs at least one word after edit; both presses and releases reach this point.
  if (args.size() < 2) {
    m_console.execute("help " + args[0], true);
    return;
  }
  // The checks run in order: word count, then debugedit, then a loaded world.
  if (!readBool(m_console.variables, "debugedit")) {
    print("Can't '" + args[0] + "': editor not enabled.");
    return;
  }
  if (!m_editableWorld) {
    print("Can't '" + args[0] + "': world not loaded.");
    return;
  }
  // Exit passes through; other editor errors are printed and the game goes on.
  try {
    m_editableWorld->command(args, pressed);
  } catch (const Exit&) {
    throw;
  } catch (const std::exception& e) {
    print("Editor command failed:");
    print(std::string("  ") + e.what());
  }
}

}  // namespace zk
