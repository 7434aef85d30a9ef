// The program's entry point.
#include <string>
#include <vector>

#include "app/entry_points.hpp"
#include "main/startup.hpp"
#include "zavc/core/large_objects.hpp"

int main(int argc, char** argv) {
  zavc::core::large_objects::limit_arenas();
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return zavc::main::run(args, zavc::app::entry_points());
}
