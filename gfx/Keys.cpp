/*
 * Builds the key-name table once, on first use, and answers lookups against it: codes map to
 * names, names map back to their lowest code, and several codes may share one name. A second
 * lazily built pair of tables maps GLUT special-key and mouse-button numbers onto codes of that
 * table; GlApp_GLUT copies them to translate its events. isConsoleKey combines the name table with
 * raw character bytes.
 */
#include "gfx/Keys.h"

#include <GL/freeglut.h>

namespace {

struct KeyTable {
    std::array<std::string, keyCount> names;
    // Lowest code carrying the same name as each code (0 for unnamed codes).
    std::array<int, keyCount> canonical{};

    KeyTable() {
        // Writes the names to consecutive codes starting at first; a later call overwrites earlier
        // names at the same code.
        auto put = [this](int first, std::initializer_list<const char*> list) {
            int c = first;
            for (const char* n : list) names[c++] = n;
        };
        // Codes 8..10 get backspace, tab and enter, so both 10 and 13 are named enter and
        // canonical[13] becomes 10.
        put(8, {"backspace", "tab", "enter"});
        put(13, {"enter"});
        put(19, {"pause"});
        put(27, {"escape"});
        put(32, {"space", "1", "'", "3", "4", "5", "7", "'", "9", "0", "8", "=", ",", "-", ".", "/"});
        put(48, {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", ";", ";", ",", "=", ".", "/"});
        put(64, {"2", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o"});
        put(80, {"p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z", "[", "\\", "]", "6", "-"});
        // Lower-case letters repeat the names at 65..90, so code 97 "a" resolves through canonical
        // to 65.
        put(96, {"tilde", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o"});
        put(112, {"p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z", "[", "\\", "]", "tilde", "del"});
        put(128, {"mouse1", "mouse3", "mouse2"});
        put(132, {"uparrow", "downarrow", "leftarrow", "rightarrow"});
        put(139, {"ins", "pgdn", "pgup", "home", "end", "f1", "f2", "f3", "f4", "f5", "f6", "f7", "f8", "f9",
                  "f10", "f11", "f12"});
        for (int c : {167, 170, 186, 189}) names[c] = "tilde";
        put(174, {"mouse1", "mouse2", "mouse3", "mouse4", "mouse5", "mwheeldown", "mwheelup"});
        put(247, {"leftarrow", "uparrow", "rightarrow", "downarrow", "pgup", "pgdn", "home", "end", "ins"});
        put(256, {"kp_0", "kp_1", "kp_2", "kp_3", "kp_4", "kp_5", "kp_6", "kp_7", "kp_8", "kp_9", "kp_period",
                  "kp_divide", "kp_multiply", "kp_minus", "kp_plus", "kp_enter", "kp_equals"});
        put(273, {"uparrow", "downarrow", "rightarrow", "leftarrow", "ins", "home", "end", "pgup", "pgdn"});
        put(282, {"f1", "f2", "f3", "f4", "f5", "f6", "f7", "f8", "f9", "f10", "f11", "f12", "f13", "f14", "f15"});
        put(300, {"numlock", "capslock", "scrolllock", "rshift", "lshift", "rctrl", "lctrl", "ralt", "lalt",
                  "rmeta", "lmeta", "lsuper", "rsuper"});
        put(317, {"sysreq", "break", "menu"});

        // For each named code, scans upward from 0 and takes the first equal name; the scan stops
        // at c itself at the latest. This runs once, so its quadratic cost is paid only while the
        // table is built.
        for (int c = 0; c < keyCount; ++c) {
            canonical[c] = 0;
            if (names[c].empty()) continue;
            for (int d = 0; d <= c; ++d) {
                if (names[d] == names[c]) {
                    canonical[c] = d;
                    break;
                }
            }
        }
    }
};

// Built on first use, so lookups from other static initialisers are safe.
const KeyTable& table() {
    static const KeyTable t;
    return t;
}

struct GlutTables {
    std::array<uint8_t, 256> special{};
    std::array<uint8_t, 256> mouse{};
    GlutTables() {
        const int fkeys[] = {GLUT_KEY_F1, GLUT_KEY_F2, GLUT_KEY_F3, GLUT_KEY_F4,  GLUT_KEY_F5,  GLUT_KEY_F6,
                             GLUT_KEY_F7, GLUT_KEY_F8, GLUT_KEY_F9, GLUT_KEY_F10, GLUT_KEY_F11, GLUT_KEY_F12};
        // F1..F12 become codes 144..155, the codes named f1..f12 above. Arrows, page keys, home,
        // end and insert likewise land on the names at 132..143.
        for (int i = 0; i < 12; ++i) special[fkeys[i]] = uint8_t(144 + i);
        special[GLUT_KEY_LEFT] = 134;
        special[GLUT_KEY_UP] = 132;
        special[GLUT_KEY_RIGHT] = 135;
        special[GLUT_KEY_DOWN] = 133;
        special[GLUT_KEY_PAGE_UP] = 141;
        special[GLUT_KEY_PAGE_DOWN] = 140;
        special[GLUT_KEY_HOME] = 142;
        special[GLUT_KEY_END] = 143;
        special[GLUT_KEY_INSERT] = 139;
        // The right button maps to 175 (mouse2) and the middle button to 176 (mouse3), matching
        // the names put at 174.
        mouse[GLUT_LEFT_BUTTON] = 174;
        mouse[GLUT_MIDDLE_BUTTON] = 176;
        mouse[GLUT_RIGHT_BUTTON] = 175;
    }
};

const GlutTables& glutTables() {
    static const GlutTables t;
    return t;
}

} // namespace

const std::array<std::string, keyCount>& keyNames() { return table().names; }

const std::string& keyName(int code) {
    const KeyTable& t = table();
    // Out-of-range codes return entry 0, which no put call writes, so it stays empty.
    if (code < 0 || code >= keyCount) return t.names[0];
    return t.names[t.canonical[code]];
}

int keyCode(const std::string& name) {
    const KeyTable& t = table();
    // A linear scan, so the first match is the lowest code; for example, "enter" gives 10.
    for (int c = 0; c < keyCount; ++c)
        if (t.names[c] == name) return c;
    return 0;
}

void addKeyNames(std::set<std::string>& names) {
    for (const std::string& n : table().names)
        if (!n.empty()) names.insert(n);
}

bool isConsoleKey(int code, int ch, int flags) {
    if (keyName(code) == "tilde") return true;  // codes out of range have no name
    // Only the low byte counts, so a character passed as a negative signed char, such as -89,
    // still matches 167.
    const unsigned byte = static_cast<unsigned>(ch) & 0xFFu;
    if (byte == 167) return true;
    return byte == '^' && (flags & 1) == 0;
}

const std::array<uint8_t, 256>& glutSpecialKeyTable() { return glutTables().special; }
const std::array<uint8_t, 256>& glutMouseButtonTable() { return glutTables().mouse; }

int glutSpecialKeyCode(int glutKey) {
    // Numbers outside 0..255 give 0 instead of indexing past the table.
    if (glutKey < 0 || glutKey > 255) return 0;
    return glutTables().special[glutKey];
}

int glutMouseButtonCode(int glutButton) {
    if (glutButton < 0 || glutButton > 255) return 0;
    return glutTables().mouse[glutButton];
}
