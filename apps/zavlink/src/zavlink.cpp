// The program's entry point.
#include <string>
#include <vector>

#include "app/entry_points.hpp"
#include "main/startup.hpp"
#include "zavc/platform/qt_dialogs.hpp"

int main(int argc, char** argv) {
  // A start that ends before its windows (another copy holds the data
  // folder and does not answer) reports in an error box.
  zavc::macos::install_qt_dialogs();
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return zavc::main::run(args, zavc::app::entry_points());
}
