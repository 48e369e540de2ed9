// Prints the user agent the viewer makes of the engine's one given, for the table of what sites'
// detection libraries and web players make of it (user_agent_table.js).
#include <iostream>

#include "browser/user_agent.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: print_user_agent ENGINE_USER_AGENT\n";
    return 2;
  }
  std::cout << browser::ViewerUserAgent(argv[1]) << '\n';
}
