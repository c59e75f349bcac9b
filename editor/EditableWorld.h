#pragma once
// The editor's private copy of the loaded world, bundled with what editing it
// needs: the console print sink, the editing service, the editor, and the
// camera callbacks that say where the viewer stands and looks.
//
// Neither copied nor moved: the client points at `world`, the editor at
// `client`.

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "core/Console.h"
#include "core/LockedRef.h"
#include "editor/EditorClient.h"
#include "editor/IEditor.h"
#include "world/World.h"

namespace zk {

class EditableWorld {
 public:
  using Camera = std::function<vec3()>;

  EditableWorld(Console& console, Camera ray_origin, Camera ray_direction, World source);
  EditableWorld(const EditableWorld&) = delete;
  EditableWorld& operator=(const EditableWorld&) = delete;

  // Never null.
  IEditor* editor() const { return m_editor.get(); }

  // The sub-commands of the console command "edit": args[0] is "edit",
  // args[1] the word; pressed is false on a key release.
  void command(const std::vector<std::string>& args, bool pressed);

  World world;
  std::function<LockedRef<std::ostream>()> print;
  EditorClient client;
  std::unique_ptr<IEditor> m_editor;
  Camera ray_origin;
  Camera ray_direction;

 private:
  void reply(const std::string& line);
  void run(const std::vector<std::string>& args, bool pressed);
};

}  // namespace zk
