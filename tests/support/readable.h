// What a descriptor has to read now (a pipe's, a socket's or a terminal's
// other end), without waiting: for tests that play a terminal or a caller.
#pragma once

#include <string>

namespace test_support {

// Everything readable from `fd` at once, until a read would wait or the
// other end has closed.
std::string read_available(int fd);

}  // namespace test_support
