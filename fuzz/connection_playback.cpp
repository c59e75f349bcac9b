// An arbitrary file played as a demo: construction either succeeds or throws
// zk::Playback::Error; then frames at a huge `demoscale` read every unit
// through the strict decoders until the playback finishes.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "connection/Playback.h"
#include "core/Console.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 128 * 1024) return 0;
  static const std::string file = "/tmp/zk-fuzz-playback-" + std::to_string(getpid()) + ".dem";
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  Console console(64);
  console.variables.set("demoscale", "1e300");
  try {
    zk::Playback pb(console, file);
    bool finished = false;
    for (int frame = 0; frame < 200 && !finished; ++frame) {
      if (auto rc = pb.getRenderContext(console, std::nullopt))
        if (rc->client_to_render > 7) std::abort();
      while (auto e = pb.pollEvent())
        if (std::holds_alternative<zk::client_event::DemoFinished>(*e)) {
          if (finished) std::abort();  // only once
          finished = true;
        }
    }
    if (!pb.getGameState()) std::abort();
  } catch (const zk::Playback::Error&) {
  }
  std::remove(file.c_str());
  return 0;
}
