#pragma once
// The world file reader written out with nothing but the plain field search:
// outside zk::readWorld, xml::readFields and the record readers find fields by
// substring search, while zk::readWorld looks them up in its tag index. Tests
// and the fuzz target check that both give the same world or the same error.
// Header-only so that the fuzz target, which links no test library, can use it.

#include <array>
#include <istream>
#include <string>
#include <utility>

#include "world/WorldFile.h"

namespace zk::testworld {

inline World readWorldPlain(std::istream& in, std::string name) {
  std::string text, line;
  while (std::getline(in, line)) {
    stripDelimited(line, "#", "\n");
    text += line;
  }
  try {
    const auto maps = xml::readFields(text, "map");
    if (maps.empty()) throw World::ParseError("map tag not found");
    if (maps.size() > 1) throw World::ParseError("only one map tag allowed");
    const std::string& mapText = maps.front();
    const auto worlds = xml::readFields(mapText, "world");
    if (worlds.size() != 1) throw World::ParseError("one and only one world allowed");

    World w;
    for (const std::string& body : xml::readFields(worlds.front(), "poly")) {
      Surface s;
      readSurface(body, s);
      w.surfs.push_back(std::move(s));
    }
    for (const std::string& body : xml::readFields(mapText, "item")) w.items.push_back(readItem(body));
    for (const std::string& body : xml::readFields(mapText, "spawn"))
      w.spawns.push_back(readSpawn(body));
    if (w.spawns.empty()) throw World::ParseError("no spawns found");
    for (const std::string& body : xml::readFields(mapText, "trigger"))
      w.triggers.push_back(readTrigger(body));
    w.colors.assign(w.surfs.size(), std::array<float, 3>{0, 0, 0});
    w.buildGrid();
    w.name = std::move(name);
    return w;
  } catch (const xml::UnmatchedFieldTag& e) {
    throw World::ParseError("unmatched <" + e.tag + "> tag");
  }
}

}  // namespace zk::testworld
