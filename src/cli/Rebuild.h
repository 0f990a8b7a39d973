#pragma once
// --rebuild: a version of the game written back, every archive with its
// selected entries taken from the files extraction wrote (or the database
// of -d) where they were edited, every other entry copied as it is stored.
#include "cli/RunState.h"

namespace arkvane {

// The report on standard output, every refusal on standard error; the exit
// code: 0 when NEW was written, 1 when a failure was told and nothing was
// written, 255 when nothing was done.
int RunRebuild(RunState& run);

}  // namespace arkvane
