// `kwbdisc dump`: a disc image taken apart into a disc description script and the source
// files that rebuild it with kwbpre32.
//
// The script gives what the image records: per session its type, system area, tracks (from
// the image's records or sheet, refined by the builder's RTI file when one lies beside the
// image), the volume descriptors with their identifiers and dates, every directory and file
// with its dates, attributes, XA permissions, owner and file number, every file at the LSN
// its record names (`BeginTimeS`, in extents `BeginTimeE` with the records' unit and gap),
// Mode 2 files as sources that carry their own subheaders (so that file numbers, channels,
// submodes, coding and markers come back as they were), and CD-DA tracks with their audio
// and, where the image holds any, their subcode (`SubSource`).
//
// What the script cannot say is named, one line each, on the report: the rebuild then is not
// byte for byte the image.
//
// Results: dump_image returns kDumpExact (0), kDumpInexact (2) with every difference named,
// or kDumpError (1) when the script or a source cannot be written (the cause on `err`).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "image/image.h"
#include "iso/iso_volume.h"

namespace kwbdisc {

enum : int { kDumpExact = 0, kDumpError = 1, kDumpInexact = 2 };

struct DumpOptions {
  std::string rtiPath;  // the builder's RTI file; empty: one beside the image, if any
};

// Writes DIR/disc.scr and the sources below DIR (created when missing), and prints a line for
// each thing the script cannot express on `out`.
int dump_image(const DiscImage& image, const std::vector<IsoVolume>& volumes,
               const std::string& dir, const DumpOptions& options, std::FILE* out,
               std::FILE* err);

}  // namespace kwbdisc
