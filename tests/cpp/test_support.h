#ifndef BPT_TESTS_TEST_SUPPORT_H
#define BPT_TESTS_TEST_SUPPORT_H

#include <stdexcept>
#include <string>

// Runs a callable that is expected to fail and returns the what() text of the std::runtime_error
// it raises, or "<no error>" when it returns normally. Other exceptions pass through and fail the test.
template <typename Callable>
std::string errorMessageOf(Callable&& callable) {
    try {
        callable();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "<no error>";
}

#endif
