#pragma once
// An editable world over a console, with a camera the test moves, and the
// console lines each edit command prints.

#include <sstream>
#include <string>
#include <vector>

#include "core/Console.h"
#include "editor/EditableWorld.h"
#include "editor/Editor.h"
#include "world/WorldFile.h"

struct EditFixture {
  Console console{256};
  zk::vec3 eye{0, 0, 0};
  zk::vec3 look{0, 0, 1};
  zk::EditableWorld ew;

  explicit EditFixture(const zk::World& source)
      : ew(console, [this] { return eye; }, [this] { return look; }, source) {}

  Editor& editor() { return *dynamic_cast<Editor*>(ew.editor()); }

  // Runs "edit ..." split at spaces; returns the console lines it printed.
  std::vector<std::string> edit(const std::string& line, bool pressed = true) {
    std::vector<std::string> args;
    std::istringstream in(line);
    for (std::string w; in >> w;) args.push_back(w);
    const size_t before = console.line_count();
    ew.command(args, pressed);
    std::vector<std::string> out;
    for (size_t i = console.line_count() - before; i-- > 0;)
      out.push_back(console.get_line(static_cast<uint32_t>(i)));
    return out;
  }

  std::string worldText() const {
    std::ostringstream o;
    o << ew.world;
    return o.str();
  }
};
