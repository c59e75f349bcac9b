#include "core/Assert.h"

#include <boost/stacktrace.hpp>

#include <iostream>

namespace {

// A null text would put std::cerr into a failed state for the rest of the run.
const char* text(const char* s) { return s ? s : "(null)"; }

void report(const char* expr, const char* msg, const char* function, const char* file, long line) {
    std::cerr << "assertion failed: expression = " << text(expr);
    if (msg)
        std::cerr << "\n   msg = " << msg;
    std::cerr << "\n   function = " << text(function) << "\n   file = " << text(file) << "\n   line = " << line
              << "\n   stacktrace:\n"
              << boost::stacktrace::stacktrace() << std::endl;
}

}  // namespace

namespace boost {

void assertion_failed(char const* expr, char const* function, char const* file, long line) {
    report(expr, nullptr, function, file, line);
}

void assertion_failed_msg(char const* expr, char const* msg, char const* function, char const* file, long line) {
    report(expr, text(msg), function, file, line);
}

}  // namespace boost
