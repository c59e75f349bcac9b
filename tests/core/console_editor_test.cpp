/*
 * Drives the Console line editor through key_input, one pressed key at a time. It checks the input
 * text, cursor, insert mode, history, tab completion and the lines the console stores. Keys arrive
 * either as key codes or as control characters in ch with code 0, and the console maps both onto
 * the same edits. consoleLines reads the stored lines oldest first.
 */
#include "core/Console.h"
#include "core/ConsoleStd.h"
#include "tests/core/ConsoleLines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The key codes these tests send for editing keys; printable keys use their own character as the
// code.
enum { enter = 10, escape = 27, backspace = 8, del = 127, left = 134, right = 135, home = 142, end = 143,
       ins = 139, up = 132, down = 133, tab = 9 };

// Sends a key press (last argument true) with no modifiers; only ReleasedKeysDoNothing sends
// releases.
void key(Console& c, int code, int ch = 0) { c.key_input(code, ch, 0, true); }

void type(Console& c, const std::string& text) {
    // Each character goes as both code and ch, cast through unsigned char so that bytes above 127
    // stay positive.
    for (char ch : text) key(c, static_cast<unsigned char>(ch), static_cast<unsigned char>(ch));
}

} // namespace

TEST(ConsoleEditor, TypingAndCursorMoves) {
    Console c(16);
    type(c, "helo");
    key(c, left);
    type(c, "l");
    EXPECT_EQ(c.get_input(), "hello");
    // Typing inserts before the cursor: "helo" with the cursor at 3 becomes "hello" with the
    // cursor at 4.
    EXPECT_EQ(c.get_cursor(), 4u);
    key(c, home);
    key(c, del);
    EXPECT_EQ(c.get_input(), "ello");
    key(c, backspace); // at 0: nothing
    EXPECT_EQ(c.get_input(), "ello");
    key(c, end);
    key(c, backspace);
    EXPECT_EQ(c.get_input(), "ell");
    key(c, del); // at the end: nothing
    key(c, right);
    EXPECT_EQ(c.get_cursor(), 3u);
    key(c, home);
    key(c, left);
    EXPECT_EQ(c.get_cursor(), 0u);
    key(c, escape);
    EXPECT_EQ(c.get_input(), "");
    EXPECT_EQ(c.get_cursor(), 0u);
}

TEST(ConsoleEditor, ReleasedKeysDoNothing) {
    Console c(16);
    c.set_input("abc");
    // A released key, even enter, escape or tab, changes neither the input, the stored lines nor
    // the scroll. 141 is a code with no named key in these tests.
    for (int code : {int(enter), int(escape), int(backspace), int('x'), int(tab), 141})
        c.key_input(code, code, 0, false);
    EXPECT_EQ(c.get_input(), "abc");
    EXPECT_EQ(c.line_count(), 0u);
    EXPECT_EQ(c.get_scroll(), 0u);
}

TEST(ConsoleEditor, OverwriteMode) {
    Console c(16);
    c.set_input("abc");
    // Insert toggles overwrite mode. Typing then replaces the character under the cursor, but at
    // the end of the line it still appends.
    key(c, ins);
    EXPECT_FALSE(c.get_insert_mode());
    type(c, "de"); // at the end: appends
    EXPECT_EQ(c.get_input(), "abcde");
    key(c, home);
    type(c, "XY");
    EXPECT_EQ(c.get_input(), "XYcde");
    key(c, ins);
    type(c, "z");
    EXPECT_EQ(c.get_input(), "XYzcde");
}

TEST(ConsoleEditor, ControlCharacters) {
    Console c(16);
    c.set_input("abcd");
    key(c, 0, 1); // home
    EXPECT_EQ(c.get_cursor(), 0u);
    key(c, 0, 6); // right
    key(c, 0, 4); // del
    EXPECT_EQ(c.get_input(), "acd");
    key(c, 0, 5); // end
    key(c, 0, 23); // backspace
    EXPECT_EQ(c.get_input(), "ac");
    key(c, 0, 2); // left
    key(c, 0, 11); // kill to end
    EXPECT_EQ(c.get_input(), "a");
    key(c, 0, 11 + 256); // only the low byte counts; at the end: nothing
    EXPECT_EQ(c.get_input(), "a");
    key(c, 0, 1);
    key(c, 0, 11);
    EXPECT_EQ(c.get_input(), "");
    c.set_input("xyz");
    key(c, 0, 7); // as escape
    EXPECT_EQ(c.get_input(), "");
    key(c, 200, 3); // unknown control: nothing
    EXPECT_EQ(c.get_input(), "");
}

TEST(ConsoleEditor, EnterEchoesRemembersAndRuns) {
    Console c(16);
    ConsoleStd::addCommands(c);
    type(c, "echo hi");
    key(c, enter);
    EXPECT_EQ(c.get_input(), "");
    EXPECT_EQ(c.get_cursor(), 0u);
    EXPECT_EQ(consoleLines(c), (std::vector<std::string>{"echo hi", "hi"}));
    // Index 0 is the newest line. The echoed input "echo hi" has kind 1, and the command's output
    // "hi" has kind 0.
    EXPECT_EQ(c.get_kind(1), 1);
    EXPECT_EQ(c.get_kind(0), 0);
    key(c, enter); // empty line: echoed, remembered, runs nothing
    EXPECT_EQ(c.line_count(), 3u);
    EXPECT_EQ(c.get_line(0), "");
    // The first up recalls the empty line just entered, so an empty entry still counts in the
    // history.
    key(c, up);
    EXPECT_EQ(c.get_input(), "");
    key(c, up);
    EXPECT_EQ(c.get_input(), "echo hi");
}

TEST(ConsoleEditor, HistoryBrowsing) {
    Console c(16);
    key(c, up);
    key(c, down);
    EXPECT_EQ(c.get_input(), "");
    for (const char* l : {"a", "b", "c"}) {
        c.set_input(l);
        key(c, enter);
    }
    std::vector<std::string> seen;
    for (int k : {up, up, up, up, down, down, down}) {
        key(c, k);
        seen.push_back(c.get_input());
        EXPECT_EQ(c.get_cursor(), c.get_input().size());
    }
    // Up stops at the oldest entry, and down past the newest returns to an empty line. Each recall
    // puts the cursor at the end.
    EXPECT_EQ(seen, (std::vector<std::string>{"c", "b", "a", "a", "b", "c", ""}));
    key(c, 0, 16); // ch 16 as uparrow
    EXPECT_EQ(c.get_input(), "c");
    key(c, 0, 14); // ch 14 as downarrow
    EXPECT_EQ(c.get_input(), "");
    key(c, up);
    key(c, up);
    // reset_history moves browsing back to the newest entry, so the next up gives "c" again.
    c.reset_history();
    key(c, up);
    EXPECT_EQ(c.get_input(), "c");
}

TEST(ConsoleEditor, TabCompletion) {
    Console c(64);
    auto none = [](Console&, const std::vector<std::string>&, bool) {};
    for (const char* n : {"cat", "cat_ns", "cycle"}) c.add_command(n, {}, none);
    c.variables.set("cl_name", "x");
    c.variables.set("cat", "also a variable"); // one entry per distinct name

    c.set_input("c");
    key(c, tab);
    // When several names match and their common prefix adds nothing, tab lists every matching
    // command and variable name in sorted order, each name once. The input is left alone.
    EXPECT_EQ(consoleLines(c), (std::vector<std::string>{"cat", "cat_ns", "cl_name", "cycle"}));
    EXPECT_EQ(c.get_input(), "c");

    c.set_input("cat_");
    key(c, tab);
    // A single match is completed with a trailing space, and the cursor goes after the space.
    EXPECT_EQ(c.get_input(), "cat_ns ");
    EXPECT_EQ(c.get_cursor(), 7u);

    c.set_input("cat");
    key(c, tab);
    EXPECT_EQ(c.get_input(), "cat");
    // "cat" matches both cat and cat_ns, so two more lines are listed after the first four.
    EXPECT_EQ(c.line_count(), 6u);

    c.set_input("cl");
    key(c, tab);
    EXPECT_EQ(c.get_input(), "cl_name ");

    const size_t before = c.line_count();
    for (const char* s : {"x", "", "cat ns"}) {
        c.set_input(s);
        key(c, tab);
        // No match, an empty line, and a line containing a space each leave the input and the
        // stored lines unchanged.
        EXPECT_EQ(c.get_input(), s);
    }
    EXPECT_EQ(c.line_count(), before);
}

TEST(ConsoleEditor, CommonPrefix) {
    const std::vector<std::string> none;
    // An empty range gives an empty prefix, and a single string is its own prefix.
    EXPECT_EQ(Console::common_prefix(none.begin(), none.end()), "");
    const std::vector<std::string> some{"cycle", "cat", "cat_ns"};
    EXPECT_EQ(Console::common_prefix(some.begin(), some.end()), "c");
    const std::vector<std::string> one{"abc"};
    EXPECT_EQ(Console::common_prefix(one.begin(), one.end()), "abc");
}

TEST(ConsoleEditor, CursorBeyondEditedLineIsClamped) {
    Console c(16);
    c.set_input("abcdef");
    c.get_input() = "ab"; // edited through the reference, cursor left at 6
    // Reading the cursor clamps it to the input length, so typing after an edit through the
    // reference appends at the end.
    EXPECT_EQ(c.get_cursor(), 2u);
    type(c, "c");
    EXPECT_EQ(c.get_input(), "abc");
    c.set_input("abcdef");
    c.get_input().clear();
    key(c, backspace);
    // With the input cleared while the cursor sits at 6, backspace and kill to end do nothing.
    key(c, 0, 11);
    EXPECT_EQ(c.get_input(), "");
}

TEST(ConsoleEditor, SetAndClearInput) {
    Console c(16);
    c.set_input("bind x");
    EXPECT_EQ(c.get_cursor(), 6u);
    // set_input puts the cursor at the end, and insert mode is on by default.
    EXPECT_TRUE(c.get_insert_mode());
    c.clear_input();
    EXPECT_EQ(c.get_input(), "");
    EXPECT_EQ(c.get_cursor(), 0u);
}
