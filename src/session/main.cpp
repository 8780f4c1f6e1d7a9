// VOREK: the message reader and editor door.
#include <string>
#include <vector>

#include "platform/process.h"
#include "session/startup.h"

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv, argv + argc);
  platform::SetProgramInvocation(argc > 0 ? argv[0] : "vorek");
  return session::RunVorek(arguments);
}
