#pragma once
// Assertion reporter: the handlers of BOOST_ASSERT and BOOST_ASSERT_MSG (the
// build defines BOOST_ENABLE_ASSERT_HANDLER). Each prints what failed, where,
// and the calling thread's stack to standard error, then returns: the code
// after the failed check decides what happens next.
//
//   void boost::assertion_failed(const char* expr, const char* function, const char* file, long line);
//   void boost::assertion_failed_msg(const char* expr, const char* msg, const char* function,
//                                    const char* file, long line);

#include <boost/assert.hpp>
