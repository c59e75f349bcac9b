#pragma once
// World files: an XML-like text of named fields (no declaration, attributes,
// escapes or entities). "#" starts a comment to the end of the line, and lines
// are joined with nothing in between.

#include <iosfwd>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "world/World.h"

namespace xml {

class UnmatchedFieldTag : public std::runtime_error {
 public:
  explicit UnmatchedFieldTag(const std::string& tag);
  std::string tag;
};

// Bodies of the fields named tag, in order. A closing tag standing before the
// next opening tag (or a missing closing tag) throws UnmatchedFieldTag.
std::vector<std::string> readFields(std::string_view text, const std::string& tag);

}  // namespace xml

namespace zk {

std::ostream& operator<<(std::ostream& os, const World& world);
// The inner line of one record, as the world writer puts it.
void writeSpawn(const World::Spawn& spawn, std::ostream& os);
void writeItem(const World::Item& item, std::ostream& os);
void writeSpawn(std::ostream& os, const World::Spawn& spawn);
void writeItem(std::ostream& os, const World::Item& item);

// Reads the stream to its end. Throws World::ParseError only.
World readWorld(std::istream& in, std::string name);

struct WorldLoadResult {
  std::optional<World> world;
  std::string error;  // empty on success
};

// Reads the regular file `name`, else "map/" + name; the world's name is `name`.
WorldLoadResult loadWorld(const std::string& name);

// Reader helpers; each takes the body of the enclosing field.
void stripDelimited(std::string& text, const std::string& open, const std::string& close);
float readFloatField(std::string_view body, std::string_view tag);
std::string requireField(std::string_view body, const std::string& tag, const std::string& record);
void readPosition(std::string_view body, float out[3]);
Vertex readPoint(std::string_view body);
void readSurface(std::string_view body, Surface& surface);
World::Spawn readSpawn(std::string_view body);
World::Item readItem(std::string_view body);
World::Trigger readTrigger(std::string_view body);

// Conversions between 16-bit angle units and the degrees of the file.
float angleToDegrees(int16_t angle);
int16_t degreesToAngle(float degrees);

}  // namespace zk
