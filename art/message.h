// The scroller's text.
#pragma once

#include <string>

namespace art {

// The board's name, then its networks, software and credits; aborts unless
// it has the length and shape the scroller expects.
std::string make_message();

}  // namespace art
