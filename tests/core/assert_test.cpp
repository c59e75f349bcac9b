/*
 * Checks the assertion reporter's text on std::cerr: the expression, an optional message, the
 * function, file and line fields, then a numbered stack trace. Each test captures the stream.
 * Because the reporter returns, each test carries on after a report, including after
 * BOOST_ASSERT_MSG and after a report of null texts.
 */
#include "core/Assert.h"

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>

namespace {

// Captures what the reporter writes to std::cerr.
class CerrCapture {
public:
    CerrCapture() : old_(std::cerr.rdbuf(buffer_.rdbuf())) {}
    // Restoring the old buffer before buffer_ is destroyed keeps std::cerr from pointing at a
    // destroyed buffer.
    ~CerrCapture() { std::cerr.rdbuf(old_); }
    std::string text() const { return buffer_.str(); }

private:
    // Declared before old_ so that it is constructed first, because old_'s initializer already
    // hands its buffer to std::cerr.
    std::ostringstream buffer_;
    std::streambuf* old_;
};

bool startsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

TEST(Assert, ReportWithoutMessage) {
    std::string out;
    {
        CerrCapture capture;
        boost::assertion_failed("x > 0", "f", "a", 12);
        out = capture.text();
    }
    const std::string head =
        "assertion failed: expression = x > 0\n   function = f\n   file = a\n   line = 12\n   stacktrace:\n";
    ASSERT_TRUE(startsWith(out, head)) << out;
    std::string trace = out.substr(head.size());
    // Frames are numbered from 0, each line led by " N# ", and at least two frames are expected.
    EXPECT_TRUE(startsWith(trace, " 0# ")) << trace;
    EXPECT_NE(trace.find(" 1# "), std::string::npos) << trace;
    EXPECT_EQ(out.back(), '\n');
}

TEST(Assert, ReportWithMessageAndMacros) {
    std::string out;
    {
        CerrCapture capture;
        boost::assertion_failed_msg("ok", "why", "g", "b.cpp", -3);
        out = capture.text();
    }
    EXPECT_TRUE(startsWith(out, "assertion failed: expression = ok\n   msg = why\n   function = g\n   file = b.cpp\n"
                                "   line = -3\n   stacktrace:\n"))
        << out;

    int value = 0;
    {
        CerrCapture capture;
        BOOST_ASSERT_MSG(value == 1, "value must be one");
        out = capture.text();
    }
    // The reporter returns: the program carries on after the check.
    EXPECT_TRUE(startsWith(out, "assertion failed: expression = value == 1\n   msg = value must be one\n")) << out;
    // The macro fills the file field from this source file's name.
    EXPECT_NE(out.find("assert_test.cpp"), std::string::npos);
}

TEST(Assert, NullTextsDoNotBreakTheStream) {
    {
        CerrCapture capture;
        boost::assertion_failed_msg(nullptr, nullptr, nullptr, nullptr, 1);
        EXPECT_TRUE(startsWith(capture.text(), "assertion failed: expression = (null)\n   msg = (null)\n"
                                               "   function = (null)\n   file = (null)\n"));
    }
    // Null texts print as (null) and leave std::cerr usable for later tests.
    EXPECT_TRUE(std::cerr.good());
}

}  // namespace
