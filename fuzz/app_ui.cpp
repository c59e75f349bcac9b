// Arbitrary key events and console lines against the user interface.
// Input: lines; a line starting with 'k' is a key event (code byte, char
// byte, down byte), anything else is run as a console line.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/UI.h"
#include "core/ConsoleStd.h"
#include "editor/EditableWorld.h"
#include "tests/support/NoWindow.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  zk::test::NoWindow app;
  Console console(200);
  ConsoleStd::addCommands(console);
  Guarded<zk::GameInput> input;
  std::optional<zk::EditableWorld> world;
  std::vector<Parameters> servers(3);
  auto root = std::make_unique<Menu>("", "", nullptr, false);
  buildMenu(*root);
  zk::UI ui(app, console, std::move(root), servers, input, false, world);
  // No files are written by a fuzz run.
  console.add_command("writecfg", {}, [](Console&, const std::vector<std::string>&, bool) {});
  console.variables.init("cl_follow", "0");

  const std::string text(reinterpret_cast<const char*>(data), size);
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line[0] == 'k' && line.size() >= 4) {
      const int code = static_cast<uint8_t>(line[1]) + (line[3] & 0x40 ? 67 : 0);
      ui.key_event(console, code, static_cast<uint8_t>(line[2]), line[3] & 2, (line[3] & 1) != 0);
    } else if (!line.empty() && line[0] == 'm' && line.size() >= 3) {
      ui.mouse_motion(console, 0, 0, static_cast<int8_t>(line[1]), static_cast<int8_t>(line[2]));
    } else {
      console.execute(line, true);
    }
    ui.frame_input(console);
  }
  return 0;
}
