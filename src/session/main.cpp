// VOREK: the message reader and editor door.
#include <string>
#include <vector>

#include "session/startup.h"

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv, argv + argc);
  return session::RunVorek(arguments);
}
