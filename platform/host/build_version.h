// The version a program of this build says it is: the project's version,
// followed by what `git describe` said when the build was made from a git
// checkout ("1.0.0 (git 9687bb5-dirty)"). The header behind it is looked at
// again at every build and rewritten only when it changes, so a new commit
// relinks the programs that say it and nothing else. The build-time tools
// say the project's version alone, so that a commit does not make them
// generate their sources again.
#pragma once

namespace platform {

const char* build_version();

}  // namespace platform
