/*
 * Writes demo units in the order the playback reads them: the version unit in the constructor,
 * init's world unit and whole state, then deltas and text units stamped with the last state's
 * time. Protocol WriteErrors are rethrown as this class's Error.
 */
#include "connection/DemoRecorder.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "connection/RunLength.h"

namespace zk {

using namespace demo_protocol;

DemoRecorder::DemoRecorder(Console& console, const std::string& file)
    : print_(console.constream_factory()), name_(file) {
  out_.open(file);
  if (!out_) throw Error("couldn't open demo file");
  write(Unit{DEMOH_VERSION, DEMO_VERSION, {}});
  // The largest unit readUnit accepts on playback, so the resizes in write_gs never reallocate.
  unit_.data.reserve(kMaxUnitData);
  print("Preparing to record demo '" + file + "'.");
}

DemoRecorder::~DemoRecorder() {
  // A destructor must not throw, so a failing console print is swallowed.
  try {
    print("Demo recording complete.");
  } catch (...) {
  }
  out_.close();
}

void DemoRecorder::init(const zk::World& world, uint32_t player, zk::GameState state) {
  write(Unit{DEMOH_WORLD, player, std::vector<uint8_t>(world.name.begin(), world.name.end())});
  last_ = state;
  initialised_ = true;
  lastTime_ = state.game_time;
  // tag2 carries game_time because decodeGameState refuses a state unit whose tag2 differs.
  Unit gs{DEMOH_GS, state.game_time, std::vector<uint8_t>(sizeof(GameState))};
  std::memcpy(gs.data.data(), &state, sizeof(GameState));
  write(gs);
  print("Recording demo.");
}

void DemoRecorder::write_gs(const zk::GameState& state) {
  if (!initialised_) throw Error("write_gs called before init");
  const auto* a = reinterpret_cast<const uint8_t*>(&state);
  const auto* b = reinterpret_cast<const uint8_t*>(&last_);
  unit_.tag1 = DEMOH_GSDELTA;
  unit_.tag2 = state.game_time;
  unit_.data.resize(kMaxUnitData);  // within the reserved capacity
  // compressXor gets the kMaxUnitData bytes made room for above; the vector then shrinks to the
  // length it returns.
  unit_.data.resize(compressXor(a, b, static_cast<uint32_t>(xor_.size()), xor_.data(), unit_.data.data()));
  write(unit_);
  // The base moves on only after the write returned; a throwing write leaves last_ as it was.
  last_ = state;
  lastTime_ = state.game_time;
}

void DemoRecorder::write_msg(const std::string& text) { writeText(DEMOH_MSG, text, "write_msg"); }

void DemoRecorder::write_map_change(const std::string& map) {
  writeText(DEMOH_MAPCHANGE, map, "write_map_change");
}

void DemoRecorder::writeText(uint32_t tag1, const std::string& text, const char* caller) {
  if (!initialised_) throw Error(std::string(caller) + " called before init");
  // A longer unit would be refused by the reader and end every playback
  // there; a text cut short keeps the rest of the demo.
  const size_t n = std::min<size_t>(text.size(), kMaxUnitData);
  write(Unit{tag1, lastTime_, std::vector<uint8_t>(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n))});
}

void DemoRecorder::write(const Unit& unit) {
  try {
    writeUnit(out_, unit);
  } catch (const WriteError& e) {
    throw Error(e.what());
  }
}

void DemoRecorder::print(const std::string& line) {
  auto s = print_();
  *s << line << std::endl;
}

}  // namespace zk
