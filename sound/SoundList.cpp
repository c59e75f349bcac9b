/*
 * Reads the sound list by hand, one character at a time, so that LF, CR LF and a lone CR each end
 * a line.
 */
#include "sound/SoundList.h"

namespace zk {

std::vector<std::string> readSoundList(std::istream& in) {
    std::vector<std::string> paths;
    paths.reserve(S_MAX);
    for (std::size_t i = 0; i < S_MAX; ++i) {
        std::string line;
        std::istream::int_type c;
        while ((c = in.get()) != std::istream::traits_type::eof()) {
            if (c == '\n') break;
            if (c == '\r') {
                // A CR followed by LF is one line ending: the LF is consumed so that it does not
                // end an empty next line.
                if (in.peek() == '\n') in.get();
                break;
            }
            line.push_back(static_cast<char>(c));
        }
        const std::size_t comment = line.find("//");
        if (comment != std::string::npos) line.erase(comment);
        paths.push_back("sounds/" + line);
    }
    return paths;
}

}  // namespace zk
