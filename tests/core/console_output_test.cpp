/*
 * Tests for console output and drawing. Text written to a stream from get_stream becomes stored
 * lines when it is flushed, with the newest line at index 0 and the oldest dropped at capacity.
 * Each line keeps a kind and a class. The console also keeps a row count for recent lines and a
 * scroll offset that key_input and new lines move. draw wraps lines to a width and hands pieces
 * and the input line to a Renderer, stacking upward from a bottom row. FakeRenderer records those
 * calls so their order and arguments can be compared.
 */
#include "core/Console.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

// One recorded draw_line call. Defaulted equality lets a whole call be compared in one check.
struct Drawn {
    int row;
    std::string piece;
    uint8_t kind;
    uint32_t cls;
    int tag;
    bool operator==(const Drawn&) const = default;
};

struct FakeRenderer : Console::Renderer {
    std::vector<Drawn> lines;
    // Records each draw_input call's text, cursor, insert flag and tag.
    std::vector<std::tuple<std::string, size_t, bool, int>> inputs;
    void draw_line(int row, const std::string& piece, uint8_t kind, uint32_t cls, int tag) override {
        lines.push_back({row, piece, kind, cls, tag});
    }
    void draw_input(const std::string& input, size_t cursor, bool insert, int tag) override {
        inputs.emplace_back(input, cursor, insert, tag);
    }
};

// Flushes without adding a newline, which shows how a final unterminated piece is stored.
void printRaw(Console& c, const std::string& text) {
    auto out = c.get_stream();
    *out << text << std::flush;
}

} // namespace

TEST(ConsoleOutput, FlushSplitsIntoLines) {
    struct Case { std::string text; std::vector<std::string> newestFirst; };
    // '\n' and '\r' each end a line, so "a\r\n" stores "a" and an empty line. A trailing newline
    // adds no empty line, and flushed text without one still becomes a line.
    const Case cases[] = {
        {"a\nb", {"b", "a"}},
        {"a\r\n", {"", "a"}},
        {"a\n", {"a"}},
        {"plain", {"plain"}},
        {"", {}},
        {"\n\n", {"", ""}},
        {"x\ry", {"y", "x"}},
    };
    for (const Case& k : cases) {
        Console c(16);
        printRaw(c, k.text);
        ASSERT_EQ(c.line_count(), k.newestFirst.size()) << k.text;
        for (size_t i = 0; i < k.newestFirst.size(); ++i) {
            EXPECT_EQ(c.get_line(static_cast<uint32_t>(i)), k.newestFirst[i]);
            // Printed text gets kind 0; typed input that is echoed gets kind 1, as the draw test
            // shows.
            EXPECT_EQ(c.get_kind(static_cast<uint32_t>(i)), 0);
        }
    }
}

TEST(ConsoleOutput, UnflushedTextJoinsNextFlush) {
    Console c(16);
    {
        auto out = c.get_stream();
        *out << "part ";
    }
    // Destroying a stream without flushing stores nothing, but its text is kept and starts the
    // next flushed line.
    EXPECT_EQ(c.line_count(), 0u);
    {
        auto out = c.get_stream();
        *out << "whole" << std::endl;
    }
    EXPECT_EQ(c.line_count(), 1u);
    EXPECT_EQ(c.get_line(0), "part whole");
}

TEST(ConsoleOutput, LimitKeepsOneLessThanMax) {
    Console c(256);
    for (int i = 0; i < 300; ++i) *c.get_stream() << "line " << i << std::endl;
    EXPECT_EQ(c.line_count(), 255u);
    EXPECT_EQ(c.get_line(0), "line 299");
    EXPECT_EQ(c.get_line(254), "line 45");
    EXPECT_EQ(c.get_line(255), "");
    EXPECT_EQ(c.get_line(100000), "");
}

TEST(ConsoleOutput, ZeroLimitActsAsOne) {
    Console zero(0), one(1);
    for (Console* c : {&zero, &one}) {
        *c->get_stream() << "a" << std::endl;
        // A capacity of 0 behaves like 1, which keeps no lines, yet the printed line still counts
        // one recent row.
        EXPECT_EQ(c->line_count(), 0u);
        EXPECT_EQ(c->get_recent_rows(), 1.0);
    }
}

TEST(ConsoleOutput, OutOfRangeAccessorsGiveDefaults) {
    Console c(8);
    EXPECT_EQ(c.get_kind(0), 0);
    EXPECT_EQ(c.get_kind(99), 0);
    EXPECT_EQ(c.get_line_class(5), 0u);
    EXPECT_EQ(c.get_line(3), "");
}

TEST(ConsoleOutput, RecentRowsAndClasses) {
    Console c(16);
    *c.get_stream() << std::string(152, 'x') << std::endl;
    EXPECT_EQ(c.get_recent_rows(), 3.0);
    *c.get_stream() << "\n" << std::flush; // one empty line
    EXPECT_EQ(c.get_recent_rows(), 4.0);
    *c.get_stream() << std::string(75, 'x') << std::endl;
    *c.get_stream() << std::string(76, 'x') << std::endl;
    EXPECT_EQ(c.get_recent_rows(), 7.0);
    c.set_recent_rows(0.5);
    EXPECT_EQ(c.get_recent_rows(), 0.5);

    // A class applies to lines printed after it is set, so the older line "chat" at index 1 has
    // class 1.
    c.set_line_class(1);
    *c.get_stream() << "chat" << std::endl;
    c.set_line_class(0);
    *c.get_stream() << "plain" << std::endl;
    EXPECT_EQ(c.get_line_class(1), 1u);
    EXPECT_EQ(c.get_line_class(0), 0u);
}

TEST(ConsoleOutput, FailedStreamRecovers) {
    Console c(16);
    {
        auto out = c.get_stream();
        // An error state set on one stream does not carry into the next stream, whose text still
        // prints.
        out->setstate(std::ios::badbit);
    }
    *c.get_stream() << "still printed" << std::endl;
    EXPECT_EQ(c.get_line(0), "still printed");
}

TEST(ConsoleOutput, ScrollFollowsAddedLines) {
    Console c(64);
    for (int i = 0; i < 5; ++i) *c.get_stream() << i << std::endl;
    EXPECT_EQ(c.get_scroll(), 0u);
    *c.get_stream() << "x" << std::endl;
    EXPECT_EQ(c.get_scroll(), 0u);
    // Key code 141 scrolls back one line per press and 140 forward one. At offset 0 a new line
    // leaves the offset alone, but when scrolled back each new line adds one so the view stays on
    // the same lines.
    for (int i = 0; i < 3; ++i) c.key_input(141, 0, 0, true); // pgup
    EXPECT_EQ(c.get_scroll(), 3u);
    *c.get_stream() << "y" << std::endl;
    EXPECT_EQ(c.get_scroll(), 4u);
    c.key_input(140, 0, 0, true); // pgdn
    EXPECT_EQ(c.get_scroll(), 3u);
    c.reset_scroll();
    EXPECT_EQ(c.get_scroll(), 0u);
    // Scrolling forward at offset 0 stays at 0.
    c.key_input(140, 0, 0, true);
    EXPECT_EQ(c.get_scroll(), 0u);
}

TEST(ConsoleOutput, ConstreamFactoryPrintsFromThreads) {
    Console c(4096);
    // The factory is copied into threads and makes streams from there. 4 threads of 200 lines give
    // 800 lines, and each starts with "thread ", so no lines were interleaved. The capacity of
    // 4096 keeps all of them.
    auto factory = c.constream_factory();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([factory, t] {
            for (int i = 0; i < 200; ++i) {
                auto out = factory();
                *out << "thread " << t << " line " << i << std::endl;
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(c.line_count(), 800u);
    for (uint32_t i = 0; i < 800; ++i) EXPECT_EQ(c.get_line(i).rfind("thread ", 0), 0u);
}

TEST(ConsoleDraw, WrapsAndPlacesPieces) {
    Console c(16);
    const std::string long_line = std::string(76, 'a') + std::string(76, 'b') + std::string(48, 'c');
    *c.get_stream() << long_line << std::endl;
    FakeRenderer r;
    // With width 76, the 200-character line wraps into 76, 76 and 48 characters. Its pieces are
    // drawn top to bottom ending at row 10, and each carries tag 7.
    c.draw(r, 10, 10, 76, 7);
    ASSERT_EQ(r.lines.size(), 3u);
    EXPECT_EQ(r.lines[0], (Drawn{8, std::string(76, 'a'), 0, 0, 7}));
    EXPECT_EQ(r.lines[1], (Drawn{9, std::string(76, 'b'), 0, 0, 7}));
    EXPECT_EQ(r.lines[2], (Drawn{10, std::string(48, 'c'), 0, 0, 7}));
    ASSERT_EQ(r.inputs.size(), 1u);

    FakeRenderer top;
    // With the bottom at row 2 the pieces would fill rows 0 to 2, but row 0 is not drawn.
    c.draw(top, 2, 10, 76, 0);
    ASSERT_EQ(top.lines.size(), 2u);
    EXPECT_EQ(top.lines[0].row, 1);
    EXPECT_EQ(top.lines[0].piece, std::string(76, 'b'));
    EXPECT_EQ(top.lines[1].row, 2);

    // A width of 0, or one at least as long as the line, draws the line whole.
    for (uint64_t width : {uint64_t(0), uint64_t(200), ~uint64_t(0)}) {
        FakeRenderer uncut;
        c.draw(uncut, 10, 10, width, 0);
        ASSERT_EQ(uncut.lines.size(), 1u) << width;
        EXPECT_EQ(uncut.lines[0], (Drawn{10, long_line, 0, 0, 0}));
    }
}

TEST(ConsoleDraw, StacksLinesUpwardsAndStopsAtMaxRows) {
    Console c(16);
    *c.get_stream() << "old\n\nnew" << std::endl;
    c.set_line_class(1);
    *c.get_stream() << "chat" << std::endl;
    c.set_input("typed");
    FakeRenderer r;
    // Lines go upward from row 5, newest first, and stop after three rows, leaving "old" undrawn.
    // Each piece keeps its own line's class, and the input gets the cursor at its end (5) with
    // insert on.
    c.draw(r, 5, 3, 76, 1);
    ASSERT_EQ(r.lines.size(), 3u);
    EXPECT_EQ(r.lines[0], (Drawn{5, "chat", 0, 1, 1}));
    EXPECT_EQ(r.lines[1], (Drawn{4, "new", 0, 0, 1}));
    EXPECT_EQ(r.lines[2], (Drawn{3, "", 0, 0, 1}));
    ASSERT_EQ(r.inputs.size(), 1u);
    EXPECT_EQ(r.inputs[0], std::make_tuple(std::string("typed"), size_t(5), true, 1));
}

TEST(ConsoleDraw, ScrolledPastTheEndDrawsOnlyInput) {
    Console c(16);
    *c.get_stream() << "a\nb" << std::endl;
    // Scrolling back is not capped at the line count: five presses over two lines give an offset
    // of 5, which leaves nothing to draw.
    for (int i = 0; i < 5; ++i) c.key_input(141, 0, 0, true);
    FakeRenderer r;
    c.draw(r, 10, 10, 76, 0);
    EXPECT_TRUE(r.lines.empty());
    EXPECT_EQ(r.inputs.size(), 1u);

    c.key_input(140, 0, 0, true);
    c.key_input(140, 0, 0, true);
    c.key_input(140, 0, 0, true);
    c.key_input(140, 0, 0, true); // scroll 1: "a" at the bottom
    FakeRenderer s;
    c.draw(s, 10, 10, 76, 0);
    ASSERT_EQ(s.lines.size(), 1u);
    EXPECT_EQ(s.lines[0].piece, "a");
    EXPECT_EQ(s.lines[0].row, 10);
}

TEST(ConsoleDraw, EchoedInputHasKindOne) {
    Console c(16);
    c.set_input("hello");
    // Key code 10 submits the input: it is echoed as a kind 1 line and then run, which adds the
    // newer unknown-command line below it.
    c.key_input(10, 10, 0, true);
    FakeRenderer r;
    c.draw(r, 4, 4, 76, 0);
    ASSERT_EQ(r.lines.size(), 2u);
    EXPECT_EQ(r.lines[1], (Drawn{3, "hello", 1, 0, 0}));
    EXPECT_EQ(r.lines[0], (Drawn{4, "Unknown command 'hello'.", 0, 0, 0}));
}
