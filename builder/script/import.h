// The names that `Import` gives the host's files and directories on the disc.
//
// A host name becomes an ISO 9660 level 1 name: the letters a to z in upper case, every
// other character that is no d-character (A-Z 0-9 _) replaced by `_` (a UTF-8 character as
// one), a file's name split at its last `.` into a base of at most 8 characters and an
// extension of at most 3 (cut there), a directory's name cut to 8 characters without an
// extension. A name taken already in its directory (by a file or a directory) gets the
// suffix `_1`, `_2` ... at the end of its base, cut so that the base stays 8 characters long:
// the first of the host names in byte order keeps the plain name.
//
// The rules are written once, in base/iso_names.h (import_plain_name, import_unique_name),
// which `kwbdisc script` uses too. Results: names without a version (`README.TXT`, `DOCS`);
// never empty.
#pragma once

#include "base/iso_names.h"
