#include "main/entry_points.hpp"

namespace zavc::main {

EntryPoints entry_points() {
  EntryPoints e;
  return e;
}

}  // namespace zavc::main
