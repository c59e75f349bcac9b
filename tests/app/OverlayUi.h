// The client's UI with its whole menu, in the window of the GL tests: what
// the overlay tests draw.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "app/UI.h"
#include "core/ConsoleStd.h"
#include "editor/EditableWorld.h"
#include "tests/render/GlFixture.h"

struct OverlayUi {
  // Opens the window and makes the UI with the console's standard commands.
  void open() {
    rendertest::openWindow();
    ConsoleStd::addCommands(console);
    auto root = std::make_unique<Menu>("", "", nullptr, false);
    buildMenu(*root);
    menu = root.get();
    ui.emplace(app, console, std::move(root), servers, input, false, world);
  }

  rendertest::FakeApp app;
  Console console{1000};
  std::vector<Parameters> servers;
  Guarded<zk::GameInput> input;
  std::optional<zk::EditableWorld> world;
  Menu* menu = nullptr;  // the root, owned by the UI
  std::optional<zk::UI> ui;
};
