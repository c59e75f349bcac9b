#pragma once
// The interactive editor as the application sees it: numbered actions, two
// messages, a per-frame update and overlay, and the per-polygon queries that
// decide how the edited world is drawn.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class IEditorClient;

class IEditor {
 public:
  virtual ~IEditor() = default;
  // Actions 0 to 15; larger ones are ignored.
  virtual void input(uint16_t action, bool pressed) = 0;
  // kind 0: grid size; kind 1: mode.
  virtual void message(uint16_t kind, uint32_t mode, float size) = 0;
  virtual void updateVertMove() = 0;
  virtual void draw() = 0;
  virtual bool polyHidden(uint32_t poly) const = 0;
  virtual bool polyHighlighted(uint32_t poly) const = 0;
  virtual void polyHighlightColor(uint32_t poly, float rgb[3]) const = 0;
};

// Receives a line about an edit that failed and was left undone.
using EditorReport = std::function<void(const std::string& line)>;

// A new editor over `client` in its initial state. Without a report sink,
// failures are written to the standard error stream.
std::unique_ptr<IEditor> createEditor(IEditorClient& client);
std::unique_ptr<IEditor> createEditor(IEditorClient& client, EditorReport report);
