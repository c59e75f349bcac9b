/*
 * Checks the key table that maps codes 0 to keyCount - 1 to names, together with the lookups built
 * on it. Several codes share a name, as upper and lower case letters do, or shifted punctuation
 * and its key. keyName returns a reference to the entry of the lowest code with that name, keyCode
 * maps a name back to that code, and addKeyNames collects the distinct names. The GLUT tests check
 * how special keys and mouse buttons become table codes, and isConsoleKey decides from a code and
 * a character whether the console key was pressed.
 */
#include "gfx/Keys.h"

#include <gtest/gtest.h>

#include <GL/freeglut.h>

TEST(Keys, NamesOfRepresentativeCodes) {
    struct Case { int code; const char* name; };
    // ASCII characters typed with shift share their key's name: 33 ('!') is "1", 64 ('@') is "2"
    // and 94 ('^') is "6". 97 ('a') shares 65's "a", and both 10 and 13 are "enter".
    const Case cases[] = {
        {8, "backspace"}, {9, "tab"},     {10, "enter"},   {13, "enter"},  {19, "pause"},    {27, "escape"},
        {32, "space"},    {33, "1"},      {34, "'"},       {39, "'"},      {49, "1"},        {58, ";"},
        {59, ";"},        {64, "2"},      {65, "a"},       {90, "z"},      {92, "\\"},       {94, "6"},
        {96, "tilde"},    {97, "a"},      {126, "tilde"},  {127, "del"},   {128, "mouse1"},  {129, "mouse3"},
        {130, "mouse2"},  {132, "uparrow"}, {139, "ins"},  {144, "f1"},    {155, "f12"},     {174, "mouse1"},
        {177, "mouse4"},  {178, "mouse5"}, {179, "mwheeldown"}, {180, "mwheelup"}, {252, "pgdn"}, {256, "kp_0"},
        {272, "kp_equals"}, {294, "f13"}, {296, "f15"},    {300, "numlock"}, {312, "rsuper"}, {319, "menu"},
    };
    for (const Case& c : cases) EXPECT_EQ(keyName(c.code), c.name) << "code " << c.code;
}

TEST(Keys, WholeTableEntryByEntry) {
    // Every code's own entry, in code order.
    static const char* const expected[keyCount] = {
        /* 0 */ "", "", "", "", "", "", "", "",
        /* 8 */ "backspace", "tab", "enter", "", "", "enter", "", "",
        /* 16 */ "", "", "", "pause", "", "", "", "",
        /* 24 */ "", "", "", "escape", "", "", "", "",
        /* 32 */ "space", "1", "'", "3", "4", "5", "7", "'",
        /* 40 */ "9", "0", "8", "=", ",", "-", ".", "/",
        /* 48 */ "0", "1", "2", "3", "4", "5", "6", "7",
        /* 56 */ "8", "9", ";", ";", ",", "=", ".", "/",
        /* 64 */ "2", "a", "b", "c", "d", "e", "f", "g",
        /* 72 */ "h", "i", "j", "k", "l", "m", "n", "o",
        /* 80 */ "p", "q", "r", "s", "t", "u", "v", "w",
        /* 88 */ "x", "y", "z", "[", "\\", "]", "6", "-",
        /* 96 */ "tilde", "a", "b", "c", "d", "e", "f", "g",
        /* 104 */ "h", "i", "j", "k", "l", "m", "n", "o",
        /* 112 */ "p", "q", "r", "s", "t", "u", "v", "w",
        /* 120 */ "x", "y", "z", "[", "\\", "]", "tilde", "del",
        /* 128 */ "mouse1", "mouse3", "mouse2", "", "uparrow", "downarrow", "leftarrow", "rightarrow",
        /* 136 */ "", "", "", "ins", "pgdn", "pgup", "home", "end",
        /* 144 */ "f1", "f2", "f3", "f4", "f5", "f6", "f7", "f8",
        /* 152 */ "f9", "f10", "f11", "f12", "", "", "", "",
        /* 160 */ "", "", "", "", "", "", "", "tilde",
        /* 168 */ "", "", "tilde", "", "", "", "mouse1", "mouse2",
        /* 176 */ "mouse3", "mouse4", "mouse5", "mwheeldown", "mwheelup", "", "", "",
        /* 184 */ "", "", "tilde", "", "", "tilde", "", "",
        /* 192 */ "", "", "", "", "", "", "", "",
        /* 200 */ "", "", "", "", "", "", "", "",
        /* 208 */ "", "", "", "", "", "", "", "",
        /* 216 */ "", "", "", "", "", "", "", "",
        /* 224 */ "", "", "", "", "", "", "", "",
        /* 232 */ "", "", "", "", "", "", "", "",
        /* 240 */ "", "", "", "", "", "", "", "leftarrow",
        /* 248 */ "uparrow", "rightarrow", "downarrow", "pgup", "pgdn", "home", "end", "ins",
        /* 256 */ "kp_0", "kp_1", "kp_2", "kp_3", "kp_4", "kp_5", "kp_6", "kp_7",
        /* 264 */ "kp_8", "kp_9", "kp_period", "kp_divide", "kp_multiply", "kp_minus", "kp_plus", "kp_enter",
        /* 272 */ "kp_equals", "uparrow", "downarrow", "rightarrow", "leftarrow", "ins", "home", "end",
        /* 280 */ "pgup", "pgdn", "f1", "f2", "f3", "f4", "f5", "f6",
        /* 288 */ "f7", "f8", "f9", "f10", "f11", "f12", "f13", "f14",
        /* 296 */ "f15", "", "", "", "numlock", "capslock", "scrolllock", "rshift",
        /* 304 */ "lshift", "rctrl", "lctrl", "ralt", "lalt", "rmeta", "lmeta", "lsuper",
        /* 312 */ "rsuper", "", "", "", "", "sysreq", "break", "menu",
        /* 320 */ "", "", "",
    };
    // Comparing entry by entry over all keyCount codes makes a shifted run of names show at its
    // first wrong code.
    for (int code = 0; code < keyCount; ++code) EXPECT_EQ(keyNames()[code], expected[code]) << "code " << code;
    std::set<std::string> distinct;
    addKeyNames(distinct);
    // The named entries hold only 118 different names, because aliases collapse in the set.
    EXPECT_EQ(distinct.size(), 118u);
}

TEST(Keys, UnnamedCodesAreEmpty) {
    for (int code : {0, 1, 5, 7, 11, 12, 14, 18, 20, 26, 28, 31, 131, 136, 138, 156, 166, 168, 169, 171, 173, 181,
                     185, 187, 188, 190, 246, 297, 299, 313, 316, 320, 322})
        EXPECT_EQ(keyName(code), "") << "code " << code;
    int named = 0;
    for (const std::string& n : keyNames()) named += !n.empty();
    EXPECT_EQ(named, 323 - 120); // 120 unnamed codes
}

TEST(Keys, KeyNameReturnsCanonicalEntry) {
    // keyName returns the entry of the lowest code with the same name, not the code's own entry:
    // 97 resolves to 65, 49 to 33, 174 to 128 and 13 to 10, and an unnamed code such as 5 resolves
    // to entry 0.
    EXPECT_EQ(&keyName(97), &keyName(65));
    EXPECT_EQ(&keyName(65), &keyNames()[65]);
    EXPECT_EQ(&keyName(49), &keyNames()[33]);
    EXPECT_EQ(&keyName(174), &keyNames()[128]);
    EXPECT_EQ(&keyName(5), &keyNames()[0]);
    EXPECT_EQ(&keyName(13), &keyNames()[10]);
}

TEST(Keys, KeyCodeFindsLowestCode) {
    struct Case { const char* name; int code; };
    // A name that is not in the table, in a different case such as "A", or only a prefix such as
    // "mouse" gives 0. The empty name also gives 0, since code 0 is the first unnamed entry.
    const Case cases[] = {{"1", 33},        {"a", 65},      {"tilde", 96},  {"enter", 10},  {"'", 34},
                          {";", 58},        {"6", 54},      {"mouse1", 128}, {"mouse3", 129}, {"mouse2", 130},
                          {"mouse4", 177},  {"mouse5", 178}, {"uparrow", 132}, {"ins", 139},  {"f1", 144},
                          {"f13", 294},     {"kp_0", 256},  {"escape", 27}, {"", 0},        {"nosuch", 0},
                          {"A", 0},         {"mouse", 0}};
    for (const Case& c : cases) EXPECT_EQ(keyCode(c.name), c.code) << "name '" << c.name << "'";
}

TEST(Keys, CodeNameRoundTripGivesCanonicalCode) {
    // For each code, its canonical code is never larger, has the same name and maps to itself, so
    // keyCode and keyName settle on one code per name.
    for (int code = 0; code < keyCount; ++code) {
        const int canon = keyCode(keyName(code));
        EXPECT_LE(canon, code);
        EXPECT_EQ(keyName(canon), keyName(code));
        EXPECT_EQ(keyCode(keyName(canon)), canon);
    }
}

TEST(Keys, OutOfRangeCodesHaveNoName) {
    // Codes outside 0..322 resolve to entry 0, the empty name.
    for (int code : {-1, -1000, 323, 1000}) EXPECT_EQ(&keyName(code), &keyNames()[0]);
}

TEST(Keys, AddKeyNamesInsertsEachDistinctNameOnce) {
    std::set<std::string> names;
    addKeyNames(names);
    // The empty name of unnamed codes is never inserted.
    EXPECT_EQ(names.count(""), 0u);
    std::set<std::string> expected;
    for (const std::string& n : keyNames())
        if (!n.empty()) expected.insert(n);
    EXPECT_EQ(names, expected);
    EXPECT_TRUE(names.count("tilde") && names.count("kp_enter") && names.count("mwheelup"));
    // Existing entries are kept.
    std::set<std::string> more{"bind"};
    // Names already in the set stay, so adding to {"bind"} grows it by exactly the table's names.
    addKeyNames(more);
    EXPECT_EQ(more.size(), names.size() + 1);
}

TEST(Keys, ConsoleKey) {
    // These six codes all carry the name "tilde", and they count as the console key whatever
    // character and third argument come with them.
    for (int code : {96, 126, 167, 170, 186, 189}) EXPECT_TRUE(isConsoleKey(code, 0, 1)) << code;
    // For code 94 the '^' character counts with a third argument of 0 or 2, but not 1.
    EXPECT_TRUE(isConsoleKey(94, '^', 0));
    EXPECT_FALSE(isConsoleKey(94, '^', 1));
    EXPECT_TRUE(isConsoleKey(94, '^', 2));
    EXPECT_TRUE(isConsoleKey(5, 167, 1));
    // 167 + 256 = 423, whose low byte is 167, so it matches just like 167 does.
    EXPECT_TRUE(isConsoleKey(5, 167 + 256, 1)); // only the low byte counts
    // A matching character is enough even for a code outside the table, such as 1000 or -5.
    EXPECT_TRUE(isConsoleKey(1000, 167, 1));
    EXPECT_TRUE(isConsoleKey(-5, '^', 0));
    // Letters are not the console key, whether by code or by character.
    EXPECT_FALSE(isConsoleKey(1000, 'a', 0));
    EXPECT_FALSE(isConsoleKey(65, 'a', 0));
    EXPECT_FALSE(isConsoleKey(-1, 0, 0));
}

TEST(Keys, GlutTranslation) {
    const int fkeys[] = {GLUT_KEY_F1, GLUT_KEY_F2, GLUT_KEY_F3, GLUT_KEY_F4,  GLUT_KEY_F5,  GLUT_KEY_F6,
                         GLUT_KEY_F7, GLUT_KEY_F8, GLUT_KEY_F9, GLUT_KEY_F10, GLUT_KEY_F11, GLUT_KEY_F12};
    for (int i = 0; i < 12; ++i) {
        // F1 to F12 map onto the consecutive codes 144 to 155, named "f1" to "f12".
        EXPECT_EQ(glutSpecialKeyCode(fkeys[i]), 144 + i);
        EXPECT_EQ(keyName(glutSpecialKeyCode(fkeys[i])), "f" + std::to_string(i + 1));
    }
    struct Case { int glut; const char* name; };
    for (const Case& c : {Case{GLUT_KEY_LEFT, "leftarrow"}, Case{GLUT_KEY_UP, "uparrow"},
                          Case{GLUT_KEY_RIGHT, "rightarrow"}, Case{GLUT_KEY_DOWN, "downarrow"},
                          Case{GLUT_KEY_PAGE_UP, "pgup"}, Case{GLUT_KEY_PAGE_DOWN, "pgdn"},
                          Case{GLUT_KEY_HOME, "home"}, Case{GLUT_KEY_END, "end"}, Case{GLUT_KEY_INSERT, "ins"}})
        EXPECT_EQ(keyName(glutSpecialKeyCode(c.glut)), c.name) << c.glut;
    EXPECT_EQ(glutSpecialKeyCode(GLUT_KEY_INSERT), 139);
    // Values with no entry in the translation, negative and too large ones included, give code 0.
    EXPECT_EQ(glutSpecialKeyCode(0), 0);
    EXPECT_EQ(glutSpecialKeyCode(13), 0);
    EXPECT_EQ(glutSpecialKeyCode(109), 0);
    EXPECT_EQ(glutSpecialKeyCode(-1), 0);
    EXPECT_EQ(glutSpecialKeyCode(4096), 0);

    // Left, right and middle map to 174, 175 and 176. Their names "mouse1", "mouse2" and "mouse3"
    // have lowest codes 128, 130 and 129.
    EXPECT_EQ(glutMouseButtonCode(GLUT_LEFT_BUTTON), 174);
    EXPECT_EQ(glutMouseButtonCode(GLUT_MIDDLE_BUTTON), 176);
    EXPECT_EQ(glutMouseButtonCode(GLUT_RIGHT_BUTTON), 175);
    EXPECT_EQ(keyCode(keyName(glutMouseButtonCode(GLUT_LEFT_BUTTON))), 128);
    EXPECT_EQ(keyCode(keyName(glutMouseButtonCode(GLUT_MIDDLE_BUTTON))), 129);
    EXPECT_EQ(keyCode(keyName(glutMouseButtonCode(GLUT_RIGHT_BUTTON))), 130);
    EXPECT_EQ(glutMouseButtonCode(3), 0);
    EXPECT_EQ(glutMouseButtonCode(-7), 0);

    int nonzero = 0;
    for (uint8_t v : glutSpecialKeyTable()) nonzero += v != 0;
    // 12 function keys and 9 navigation keys make the 21 translated special keys; only the three
    // buttons have mouse entries.
    EXPECT_EQ(nonzero, 21);
    nonzero = 0;
    for (uint8_t v : glutMouseButtonTable()) nonzero += v != 0;
    EXPECT_EQ(nonzero, 3);
}
