#include "parser.h"

namespace kwb {

std::unique_ptr<Disc> parse_script(const std::string& /*scriptName*/, Console& con) {
  print_text(con, "\nthe script parser is not part of this build yet\n");
  return nullptr;
}

}  // namespace kwb
