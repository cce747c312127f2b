// The board's details, shown both on the exit screen and in the scroller's
// text.
#pragma once

#include <string>
#include <vector>

namespace art {

inline const std::vector<std::string> AFFILIATIONS = {"HarbourNet", "WaveLink", "Fogline", "Driftwood Relay"};
inline const std::string SOFTWARE = "Beacon BBS";
inline const std::string STORAGE = "2.1 GB";
inline const std::string HUB = "SaltNet East Coast Hub";
inline const std::string OTHER_NET = "Quayside Net";
inline const std::string PHONE1 = "555.0142.7731", PHONE2 = "555.0142.7732";
inline const std::string SYSOP = "Tidewalker", COSYSOP = "Mistral", CODER = "Kestrel", ARTIST = "Lumen";

}  // namespace art
