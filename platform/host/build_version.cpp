#include "build_version.h"

#include "build_version_text.h"

namespace platform {

const char* build_version() { return build_version_text; }

}  // namespace platform
