/*
 * Runs the demo generator on the temporary directory's sf folder and throws with its error output
 * if the generator exits with a non-zero code.
 */
#include "demo_bbs.h"

#include <stdexcept>

#include "run_program.h"

namespace testsupport {

DemoBbs::DemoBbs() : root_(dir_.Path().string() + "/sf/") {
  RunOptions options;
  options.Arguments = {dir_.Path().string() + "/sf"};
  RunResult result = RunProgram(MKDEMO_BIN, options);
  if (result.ExitCode != 0) throw std::runtime_error("vorek-mkdemo failed: " + result.Err);
}

}  // namespace testsupport
