// Captures what code writes to standard output and standard error (both the C streams and the file
// descriptors), for tests that check messages.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>

namespace test_support {

struct Captured {
    std::string out;
    std::string err;
};

enum class Streams { both, out, err };

// Runs f with the chosen streams captured and returns what they received. Captures do not nest.
template <class F>
Captured capture_output(F&& f, Streams streams = Streams::both) {
    const bool out = streams != Streams::err, err = streams != Streams::out;
    std::fflush(stdout);
    std::fflush(stderr);
    if (out) ::testing::internal::CaptureStdout();
    if (err) ::testing::internal::CaptureStderr();
    std::forward<F>(f)();
    std::fflush(stdout);
    std::fflush(stderr);
    Captured c;
    if (err) c.err = ::testing::internal::GetCapturedStderr();
    if (out) c.out = ::testing::internal::GetCapturedStdout();
    return c;
}

inline std::string captured_stdout(auto&& f) { return capture_output(f, Streams::out).out; }
inline std::string captured_stderr(auto&& f) { return capture_output(f, Streams::err).err; }

}  // namespace test_support
