/*
 * Tests pin down how Parameters keeps every setting as text: how set and init format each value
 * type, when triggers run and what they see, how entries order, copy and merge, and the byte
 * encoding that write produces and read consumes. The encoding tests build expected bytes with
 * u32, cat and text, and readError turns a failed read into its message so that tables of cases
 * can compare it. parseBool and the bound triggers are checked through tables of input and
 * expected text, which the triggers rewrite in place.
 */
#include "core/Parameters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <locale>
#include <random>
#include <sstream>
#include <limits>
#include <string>
#include <vector>

namespace {

// One trigger invocation as the trigger received it: key, stored text before the write, and the
// new text.
struct Call {
    std::string key, oldValue, value;
};

// Records every call and optionally rewrites the value.
struct RecordingTrigger : Parameters::Trigger {
    std::vector<Call> calls;
    // Records the value before any rewrite; this trigger leaves it unchanged, so the recorded
    // value is also what gets stored.
    void operator()(const std::string& key, const std::string& oldValue, std::string& value) override {
        calls.push_back({key, oldValue, value});
    }
};

TEST(Parameters, SetFormatsEachType) {
    Parameters p;
    // Three bytes with a NUL in the middle, so set must keep the whole string and not stop at the
    // NUL.
    p.set("s", std::string("a\0b", 3));
    p.set("c", "text");
    const char* cs = "cstr";
    p.set("cp", cs);
    p.set("t", true);
    p.set("f", false);
    p.set("i", -7);
    // 4000000000 is above the int range, so it must be formatted as unsigned to come back without
    // a minus sign.
    p.set("u", 4000000000u);
    p.set("d", 2.50);
    EXPECT_EQ(p.get("s"), std::string("a\0b", 3));
    EXPECT_EQ(p.get("c"), "text");
    EXPECT_EQ(p.get("cp"), "cstr");
    EXPECT_EQ(p.get("t"), "1");
    EXPECT_EQ(p.get("f"), "0");
    EXPECT_EQ(p.get("i"), "-7");
    EXPECT_EQ(p.get("u"), "4000000000");
    EXPECT_EQ(p.get("d"), "2.5");
}

// formatDouble is held to a default stream's output: six significant digits, trailing zeros
// dropped, exponent form for very large or small values, so 1234567.0 rounds to 1.23457e+06 and
// 0.00001 becomes 1e-05.
TEST(Parameters, DoubleTextIsStreamDefault) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double v;
        const char* text;
    } cases[] = {{1.0, "1"},        {0.1, "0.1"},     {0.9, "0.9"},    {1234567.0, "1.23457e+06"},
                 {0.00001, "1e-05"}, {1e9, "1e+09"},   {-2.25, "-2.25"}, {0.123456789, "0.123457"},
                 {inf, "inf"},      {-inf, "-inf"},   {0.0, "0"},      {std::nan(""), "nan"}};
    for (const auto& c : cases)
        EXPECT_EQ(Parameters::formatDouble(c.v), c.text) << c.v;
    // The sign of a NaN shows in the text.
    EXPECT_EQ(Parameters::formatDouble(-std::nan("")), "-nan");
}

// The stream is imbued with the classic locale so that the global locale cannot change the
// reference text.
TEST(Parameters, DoubleTextMatchesAFreshClassicStream) {
    // Random bit patterns and rounded decimals, against what a default output
    // stream in the classic locale writes.
    std::mt19937_64 random(7);
    for (int i = 0; i < 20000; ++i) {
        const std::uint64_t bits = random();
        double v;
        // Odd rounds reinterpret raw bits, which reaches subnormals, infinities and NaNs; even
        // rounds scale a 53-bit integer by a power of two from -70 to 29, and every fourth of
        // those is rounded to four decimals so that six-digit rounding meets short decimals.
        if (i % 2) {
            std::memcpy(&v, &bits, sizeof v);
        } else {
            v = std::ldexp(static_cast<double>(bits >> 11), static_cast<int>(random() % 100) - 70);
            if (i % 4 == 0) v = std::round(v * 1e4) / 1e4;
        }
        std::ostringstream stream;
        stream.imbue(std::locale::classic());
        stream << v;
        // ASSERT stops at the first mismatch so one fault does not print thousands of failures.
        ASSERT_EQ(Parameters::formatDouble(v), stream.str()) << i;
    }
}

TEST(Parameters, ExplicitTypeArgumentAndLiteral) {
    Parameters p;
    // An explicit template argument picks the overload; the string one takes a const char* that
    // becomes a std::string.
    p.set<int>("a", 12);
    p.set<std::string>("b", "x y");
    p.set("c", "lit\0eral");  // a literal stops at its first NUL
    EXPECT_EQ(p.get("a"), "12");
    EXPECT_EQ(p.get("b"), "x y");
    EXPECT_EQ(p.get("c"), "lit");
}

// get on a missing key returns empty text and, unlike std::map's operator[], inserts no entry.
TEST(Parameters, GetAbsentKeyCreatesNothing) {
    Parameters p;
    EXPECT_EQ(p.get("nope"), "");
    EXPECT_EQ(p.find("nope"), p.end());
    EXPECT_TRUE(p.empty());
}

// Keys sort as unsigned bytes: 'B' (0x42) before '_' (0x5f) before 'a' (0x61), a prefix "a" before
// "ab", and "\xff" last even where char is signed.
TEST(Parameters, IterationInByteOrder) {
    Parameters p;
    for (const char* k : {"b", "B", "a", "\xff", "ab", "_"})
        p.set(k, 1);
    std::vector<std::string> keys;
    for (const auto& [k, e] : p)
        keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"B", "_", "a", "ab", "b", "\xff"}));
}

// set makes an entry with no trigger; a later init on that key throws with the key in the message
// and changes neither value nor trigger.
TEST(Parameters, SetOnAbsentKeyCallsNothingAndInitThenThrows) {
    Parameters p;
    RecordingTrigger t;
    p.set("x", 3);
    EXPECT_THROW(p.init("x", 1, &t), Parameters::Exception);
    try {
        p.init("x", 1, &t);
    } catch (const Parameters::Exception& e) {
        EXPECT_STREQ(e.what(), "init called on existing key x");
    }
    // The existing entry is untouched: still no trigger, same value.
    EXPECT_EQ(p.get("x"), "3");
    EXPECT_EQ(p.find("x")->second.trigger, nullptr);
    p.set("x", 4);
    EXPECT_TRUE(t.calls.empty());
}

// init fires the trigger once with an empty old value; each later set fires it even when the text
// does not change, so two writes of "same" make three calls in all.
TEST(Parameters, InitCallsTriggerOnceThenOnEveryWrite) {
    Parameters p;
    RecordingTrigger t;
    p.init("v", std::string("def"), &t);
    ASSERT_EQ(t.calls.size(), 1u);
    EXPECT_EQ(t.calls[0].key, "v");
    EXPECT_EQ(t.calls[0].oldValue, "");
    EXPECT_EQ(t.calls[0].value, "def");
    p.set("v", "same");
    p.set("v", "same");
    ASSERT_EQ(t.calls.size(), 3u);
    EXPECT_EQ(t.calls[2].oldValue, "same");
    EXPECT_EQ(t.calls[2].value, "same");
}

// The string case leaves out the trigger argument, which init therefore accepts.
TEST(Parameters, InitTakesEveryDefaultType) {
    Parameters p;
    p.init("b", true, nullptr);
    p.init("i", -3, nullptr);
    p.init("u", 7u, nullptr);
    p.init("d", 0.5, nullptr);
    p.init("l", "lit", nullptr);
    p.init("s", std::string("str"));
    EXPECT_EQ(p.get("b"), "1");
    EXPECT_EQ(p.get("i"), "-3");
    EXPECT_EQ(p.get("u"), "7");
    EXPECT_EQ(p.get("d"), "0.5");
    EXPECT_EQ(p.get("l"), "lit");
    EXPECT_EQ(p.get("s"), "str");
}

TEST(Parameters, InitWithRangeClampsDefault) {
    Parameters p;
    ParamRange<int> r(0, 3);
    // The trigger runs on the default too, so 5 is stored as the upper bound 3.
    p.init("n", 5, &r);
    EXPECT_EQ(p.get("n"), "3");
}

// The trigger rewrites the text and then throws; the exception leaves init and set, and in both
// cases the stored text ends as "changed".
TEST(Parameters, TriggerExceptionReachesCallerWithTextKept) {
    LambdaTrigger t([](const std::string&, const std::string&, std::string& v) {
        v = "changed";
        throw std::runtime_error("no");
    });
    Parameters q;
    EXPECT_THROW(q.init("k", "x", &t), std::runtime_error);
    EXPECT_EQ(q.get("k"), "changed");
    EXPECT_THROW(q.set("k", "y"), std::runtime_error);
    EXPECT_EQ(q.get("k"), "changed");
}

// The copy keeps its own values but the same trigger pointer, so b's write is the second call on
// a's trigger while a still holds "1". merge writes other's entries into a: x fires the trigger,
// "new" arrives without one, and keys absent from other stay.
TEST(Parameters, CopyIsValueAndMergeFiresTriggers) {
    Parameters a;
    RecordingTrigger t;
    a.init("x", 1, &t);
    a.set("keep", "k");
    Parameters b = a;
    b.set("x", 2);  // the copy shares the trigger pointer
    EXPECT_EQ(a.get("x"), "1");
    EXPECT_EQ(t.calls.size(), 2u);

    Parameters other;
    other.set("x", 9);
    other.set("new", "n");
    a.merge(other);
    EXPECT_EQ(a.get("x"), "9");
    EXPECT_EQ(a.get("new"), "n");
    EXPECT_EQ(a.get("keep"), "k");
    EXPECT_EQ(t.calls.size(), 3u);
    a.merge(a);  // merging a set into itself rewrites each value unchanged
    EXPECT_EQ(a.get("x"), "9");
    EXPECT_EQ(t.calls.size(), 4u);
}

// Surrounding white space is trimmed and yes/true/on or no/false/off match in any case; otherwise
// a leading decimal integer decides, true when it is not zero, so " 7x" is true while "0x10" reads
// 0 and "abc" false.
TEST(ParseBool, Table) {
    struct Case {
        const char* text;
        bool result;
    } cases[] = {
        {" Yes ", true},  {"TRUE", true},   {"on", true},      {"\tOn\n", true},  {"off", false},
        {"No", false},    {"FALSE", false}, {"2", true},       {"-1", true},      {"", false},
        {"abc", false},   {"0x10", false},  {"o n", false},    {"yes please", false}, {"  ", false},
        {"0", false},     {" 7x", true},    {"00", false},
        // The whole number counts: these have zero low 32 bits but are not zero.
        {"4294967296", true}, {"-4294967296", true}, {"99999999999999999999999", true},
        // Bytes above 127 are no white space and no letters of the words.
        {"\xa0yes", false}, {"\xff", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseBool(c.text), c.result) << '"' << c.text << '"';
}

// Each bound trigger parses the text, clamps it and writes it back in its type's format: ints
// truncate ("3.9" gives 3), unparsable text counts as 0 before clamping, and 4294967297 saturates
// to the int maximum, where wrapping would give 1 and stay inside 1..8. A value below the lower
// bound takes it, otherwise one above the upper bound takes that, so the inverted range turns 4
// into 5 but 5 and 100 into 2.
TEST(Triggers, BoundsTable) {
    ParamLowerBound<int> lowInt(0);
    ParamRange<int> rangeInt(1, 8);
    ParamRange<int> inverted(5, 2);
    ParamLowerBound<double> lowDouble(0.5);
    ParamRange<double> rangeDouble(0, 10);
    ParamRange<double> unit(0, 1);
    struct Case {
        Parameters::Trigger* trigger;
        const char* in;
        const char* out;
    } cases[] = {
        {&lowInt, "-5", "0"},
        {&lowInt, "7", "7"},
        {&lowInt, "007", "7"},
        {&lowInt, "abc", "0"},
        {&rangeInt, "3.9", "3"},
        {&rangeInt, "12", "8"},
        {&rangeInt, "-3", "1"},
        // Beyond int: saturated first, so no wrap into the range.
        {&rangeInt, "4294967297", "8"},
        {&rangeInt, "-4294967295", "1"},
        {&lowInt, "-4294967296", "0"},
        {&lowInt, "4294967295", "2147483647"},
        {&inverted, "4", "5"},
        {&inverted, "5", "2"},
        {&inverted, "100", "2"},
        {&rangeDouble, "5.000", "5"},
        {&rangeDouble, "abc", "0"},
        {&rangeDouble, "1e3", "10"},
        {&rangeDouble, "1e999", "10"},
        {&unit, "1.5", "1"},
        {&unit, "-0.25", "0"},
        {&unit, "0.123456789", "0.123457"},
        {&lowDouble, "0.1", "0.5"},
        {&lowDouble, "3", "3"},
        // Not-a-number cannot stay inside a bounded setting.
        {&unit, "nan", "0"},
        {&lowDouble, "-nan", "0.5"},
    };
    for (const auto& c : cases) {
        std::string v = c.in;
        (*c.trigger)("k", "", v);
        EXPECT_EQ(v, c.out) << c.in;
    }
}

// The range trigger runs first and the lambda sees its result on the same text, so the set of 9
// reaches the lambda as "3" with old value "1".
TEST(Triggers, ComposeRunsInOrderOnSameText) {
    ParamRange<int> range(0, 3);
    std::vector<Call> seen;
    LambdaTrigger fn([&](const std::string& k, const std::string& o, std::string& v) { seen.push_back({k, o, v}); });
    ComposeTriggers both(&range, &fn);
    Parameters p;
    p.init("n", 1, &both);
    p.set("n", 9);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].key, "n");
    EXPECT_EQ(seen[1].oldValue, "1");
    EXPECT_EQ(seen[1].value, "3");
    EXPECT_EQ(p.get("n"), "3");
}

// A null member of the composition is skipped; an empty LambdaTrigger throws
// std::bad_function_call when called.
TEST(Triggers, ComposeSkipsNullAndEmptyLambdaThrows) {
    ParamRange<int> range(0, 3);
    ComposeTriggers onlySecond(nullptr, &range);
    std::string v = "9";
    onlySecond("k", "", v);
    EXPECT_EQ(v, "3");
    LambdaTrigger empty(nullptr);
    EXPECT_THROW(empty("k", "", v), std::bad_function_call);
}

// One trigger object serves two entries: a's default of 1 is raised to 10 while b's 20 stays. The
// trigger is deleted through a base pointer and the entries are not used afterwards.
TEST(Triggers, SharedByEntriesAndDeletableThroughBase) {
    Parameters p;
    auto* t = new ParamLowerBound<int>(10);
    p.init("a", 1, t);
    p.init("b", 20, t);
    EXPECT_EQ(p.get("a"), "10");
    EXPECT_EQ(p.get("b"), "20");
    Parameters::Trigger* base = t;
    delete base;
}

}  // namespace

namespace {

using Bytes = std::vector<unsigned char>;

// Prefilled with 0xcd so that any byte write leaves untouched shows as a mismatch, and size must
// give the exact length write fills.
Bytes encode(const Parameters& p) {
    Bytes out(p.size(), 0xcd);
    p.write(out.data());
    return out;
}

// Least significant byte first.
Bytes u32(std::uint32_t v) {
    return {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v >> 16),
            static_cast<unsigned char>(v >> 24)};
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& b : parts)
        out.insert(out.end(), b.begin(), b.end());
    return out;
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Returns empty text when read succeeds.
std::string readError(const Bytes& bytes, Parameters& into) {
    try {
        into.read(bytes.data(), bytes.size());
    } catch (const Parameters::Exception& e) {
        return e.what();
    }
    return "";
}

const std::string corrupted = "Parameters::read called with corrupted data";
const std::string extra = "Parameters::read ended with extra bytes";

// An empty set is a zero count alone; reading it leaves existing entries, so read adds to a set
// and does not clear it. One entry takes 14 bytes: count, key length, value length, then key 'a'
// and value '1'.
TEST(ParametersEncoding, EmptySetAndSingleEntryBytes) {
    Parameters empty;
    EXPECT_EQ(empty.size(), 4u);
    EXPECT_EQ(encode(empty), (Bytes{0, 0, 0, 0}));
    Parameters p;
    p.set("keep", "me");
    p.read(Bytes{0, 0, 0, 0}.data(), 4);
    EXPECT_EQ(p.get("keep"), "me");

    Parameters one;
    one.set("a", 1);
    EXPECT_EQ(one.size(), 14u);  // 4 + 8 + 1 + 1
    EXPECT_EQ(encode(one), (Bytes{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0x61, 0x31}));
}

// Keys and values may hold NUL and 0xff bytes; the empty key sorts first, so the first entry
// starts with key length 0 and value length 9, the length of "empty key", and re-encoding the read
// set gives the same bytes.
TEST(ParametersEncoding, RoundTripKeepsRawBytesAndKeyOrder) {
    Parameters p;
    p.set("z", std::string("v\0al\xff", 5));
    p.set(std::string("k\0ey", 4), "");
    p.set("", "empty key");
    p.set("m", std::string(300, 'x'));
    Bytes bytes = encode(p);
    EXPECT_EQ(bytes.size(), p.size());
    // Entries in key order: "" first, then "k\0ey", "m", "z".
    EXPECT_EQ(Bytes(bytes.begin() + 4, bytes.begin() + 12), cat({u32(0), u32(9)}));

    Parameters q;
    q.read(bytes.data(), bytes.size());
    EXPECT_EQ(q.get("z"), std::string("v\0al\xff", 5));
    EXPECT_EQ(q.get(std::string("k\0ey", 4)), "");
    EXPECT_NE(q.find(std::string("k\0ey", 4)), q.end());
    EXPECT_EQ(q.get(""), "empty key");
    EXPECT_EQ(q.get("m"), std::string(300, 'x'));
    EXPECT_EQ(encode(q), bytes);
}

// Fewer than four bytes, a cut length field or a length beyond the remaining bytes is corrupted;
// bytes left after the counted entries are extra. A count of 0xffffffff with one entry present
// fails once the data runs out.
TEST(ParametersEncoding, ReadFailures) {
    const Bytes entryA = cat({u32(1), u32(1), text("a1")});
    struct Case {
        const char* what;
        Bytes bytes;
        std::string error;
    } cases[] = {
        {"nothing", {}, corrupted},
        {"three bytes", {0, 0, 0}, corrupted},
        {"extra byte", {0, 0, 0, 0, 7}, extra},
        {"extra after entry", cat({u32(1), entryA, Bytes{0}}), extra},
        {"key length cut", cat({u32(1), Bytes{1, 0}}), corrupted},
        {"value length cut", cat({u32(1), u32(1), Bytes{1, 0, 0}}), corrupted},
        {"key too long", cat({u32(1), u32(2), u32(0), text("a")}), corrupted},
        {"value too long", cat({u32(1), u32(1), u32(2), text("a1")}), corrupted},
        // Lengths near 2^32 must not wrap the remaining count or size a buffer.
        {"huge key length", cat({u32(1), u32(0xffffffff), u32(0), text("abcd")}), corrupted},
        {"huge value length", cat({u32(1), u32(1), u32(0xfffffffe), text("ab")}), corrupted},
        {"key fills rest, value does not", cat({u32(1), u32(2), u32(1), text("ab")}), corrupted},
        {"huge count", cat({u32(0xffffffff), entryA}), corrupted},
    };
    for (const auto& c : cases) {
        Parameters p;
        EXPECT_EQ(readError(c.bytes, p), c.error) << c.what;
    }
}

// Entries are stored one by one, so the first stays after the second proves cut.
TEST(ParametersEncoding, EntriesBeforeFailureStayWritten) {
    Parameters p;
    Bytes bytes = cat({u32(2), u32(1), u32(1), text("a1")});
    EXPECT_EQ(readError(bytes, p), corrupted);
    EXPECT_EQ(p.get("a"), "1");
}

// read stores through set: the range trigger clamps 9 to 3, the later of two "x" entries wins, and
// keys not in the data stay.
TEST(ParametersEncoding, ReadWritesThroughSetterAndLastDuplicateWins) {
    Parameters p;
    ParamRange<int> range(0, 3);
    p.init("n", 1, &range);
    p.set("other", "stays");
    Bytes bytes = cat({u32(3), u32(1), u32(1), text("n9"), u32(1), u32(1), text("xa"), u32(1), u32(1), text("xb")});
    p.read(bytes.data(), bytes.size());
    EXPECT_EQ(p.get("n"), "3");  // the range trigger ran
    EXPECT_EQ(p.get("x"), "b");
    EXPECT_EQ(p.get("other"), "stays");
}

}  // namespace
