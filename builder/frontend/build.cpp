#include "build.h"

namespace kwb {

int build_disc(BuildEnv& env, const Disc& /*disc*/) {
  print_text(env.con, "the disc build is not part of this build yet\n");
  return 0;
}

}  // namespace kwb
