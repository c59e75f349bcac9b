#pragma once
// The client application: owns every long-lived part of the client, wires
// them together at construction and runs the per-frame work from the window
// layer's callbacks. Everything here runs on the main thread.

#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "app/UI.h"
#include "connection/ClientEvent.h"
#include "connection/Connection.h"
#include "connection/DemoRecorder.h"
#include "connection/Playback.h"
#include "core/Console.h"
#include "core/Guarded.h"
#include "core/LockedRef.h"
#include "core/Parameters.h"
#include "editor/EditableWorld.h"
#include "game/GameState.h"
#include "game/RenderContext.h"
#include "gfx/GlApp.h"
#include "gfx/TextureManager.h"
#include "net/Browser.h"
#include "net/ConnectAttemptManager.h"
#include "render/BigMessage.h"
#include "render/Crosshair.h"
#include "render/EntityRenderer.h"
#include "render/Hud.h"
#include "render/Scoreboard.h"
#include "sound/ZKSoundSystem.h"
#include "world/World.h"

namespace zk {

// Gives every surface colour of the world a random value: six numbers of
// `colors` are a base and a spread for red, green and blue (missing ones 0).
void recolorWorld(World& world, const std::string& colors);

// The fixed text that newmap writes: one floor and four spawns.
const std::string& newMapText();

class ClientApp : public GlApp::Handler {
 public:
  using Source = std::variant<std::monostate, Connection, Playback>;

  // The master server asked when no net_master is set.
  static constexpr const char* kDefaultMaster = "localhost";
  // The sound code of a chat beep.
  static constexpr uint32_t kChatBeep = 278;

  ClientApp(bool fullscreen, GlApp& app);
  // The same, with the sound engine's output chosen (tests pull it).
  ClientApp(bool fullscreen, GlApp& app, SoundWrapper::Output soundOutput);
  ClientApp(const ClientApp&) = delete;
  ClientApp& operator=(const ClientApp&) = delete;
  ~ClientApp() override = default;

  // GlApp::Handler
  void key(int code, int ch, int x, bool down) override;
  void motion(int x, int y, int dx, int dy) override;
  void frame(int elapsedMs) override;
  void reserved() override { empty_handler_op(); }
  void empty_handler_op() {}

  // The steps of a frame, in order.
  void process_events();
  void process_source_events();
  void render();
  void update();
  void poll_connect();

  void draw_view(const RenderContext& context);

  // The live connection, or null when the game source is anything else.
  Connection* connection();
  Playback* playback();

  void handle_event(const client_event::Print& e);
  void handle_event(const client_event::LoadWorld& e);
  void handle_event(const client_event::ResetStateAck& e);
  void handle_event(const client_event::ForceReady& e);
  void handle_event(const client_event::DemoFinished& e);
  void handle_event(const client_event::Disconnected& e);
  void handle_event(const client_event::NewGameState& e);
  void handle_event(const client_event::SettingChanged& e);
  void handle_event(const client_event::ServerCommand& e);
  void handle_event(const client_event::ListClients& e);

  // Read-only views for tests and tools.
  Console& console() { return m_console; }
  UI& ui() { return m_ui; }
  ZKSoundSystem& sound() { return m_sound; }
  BigMessage& bigMessage() { return m_bigMessage; }
  Guarded<GameInput>& input() { return m_input; }
  const Source& source() const { return m_source; }
  int msPerInput() const { return m_msPerInput; }
  std::optional<EditableWorld>& editableWorld() { return m_editableWorld; }
  bool recording() const { return m_demoRecorder.has_value(); }
  bool connectedScriptRun() const { return m_connectedScriptRun; }
  std::array<float, 3> pickOrigin() const { return m_pickOrigin; }
  std::array<float, 3> pickDirection() const { return m_pickDirection; }
  size_t queuedEvents();
  // Posts to the application's own queue, as the triggers and commands do.
  void post(ClientEvent&& event);

 private:
  void add_variables();
  void add_console_commands();
  void add_server_command(const std::string& name, std::vector<std::string> help, uint8_t type,
                          size_t minWords);
  void dispatch(ClientEvent& event);
  void send_to_server(uint8_t type, const Parameters& params);
  void print(const std::string& text);
  void stop_recording();
  void reset_source();
  template <class T, class... Args>
  void emplace_source(Args&&... args);
  void cmd_record(const std::vector<std::string>& args);
  void cmd_demo(const std::vector<std::string>& args);
  void cmd_writemap(const std::vector<std::string>& args);
  void cmd_newmap(const std::vector<std::string>& args);
  void cmd_quit();
  void cmd_edit(const std::vector<std::string>& args, bool pressed);
  void cmd_mapreport(const std::vector<std::string>& args);

  GlApp& m_app;
  Console m_console;
  std::function<LockedRef<std::ostream>()> m_print;
  std::deque<ClientEvent> m_events;
  std::mutex m_eventsMutex;
  Guarded<GameInput> m_input;
  Source m_source;
  int m_msPerInput;
  Browser m_browser;
  UI m_ui;
  ZKSoundSystem m_sound;
  EntityRenderer m_entityRenderer;
  BigMessage m_bigMessage;
  Crosshair m_crosshair;
  CrosshairName m_crosshairName;
  Hud m_hud;
  Scoreboard m_scoreboard;
  ConnectAttemptManager m_connectAttempts;
  std::optional<EditableWorld> m_editableWorld;
  std::unique_ptr<ITextureManager> m_textures;
  std::optional<DemoRecorder> m_demoRecorder;
  std::array<float, 3> m_pickOrigin;
  std::array<float, 3> m_pickDirection;
  bool m_connectedScriptRun;

  // The triggers of the client's variables; the console refers to them.
  std::vector<std::unique_ptr<Parameters::Trigger>> m_triggers;
};

}  // namespace zk
