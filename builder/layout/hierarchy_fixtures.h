// Test helpers (never linked into a program): disc description trees made in code, as the
// parser would leave them, and consoles whose output a test can read.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "base/console.h"
#include "script/disc.h"
#include "testing/testutil.h"

namespace kwb::fixtures {

inline DateTime make_date(int year, int month, int day, int hour = 0, int minute = 0,
                          int second = 0, int gmtOffset = 0, int hundredths = 0) {
  DateTime d;
  d.year = static_cast<std::uint16_t>(year);
  d.month = static_cast<std::uint8_t>(month);
  d.day = static_cast<std::uint8_t>(day);
  d.hour = static_cast<std::uint8_t>(hour);
  d.minute = static_cast<std::uint8_t>(minute);
  d.second = static_cast<std::uint8_t>(second);
  d.gmtOffset = static_cast<std::int8_t>(gmtOffset);
  d.hundredths = static_cast<std::uint8_t>(hundredths);
  return d;
}

// The date every block made here carries unless a test sets another.
inline DateTime default_date() { return make_date(1996, 7, 14, 10, 20, 30, 0); }

// Builds the records of one disc as the parser does: every File gets the next serial and
// ordinal, every Directory and File the default date.
class TreeBuilder {
 public:
  DateTime date = default_date();

  std::unique_ptr<Session> session(DiscType type = kDiscCdrom) {
    auto s = std::make_unique<Session>();
    s->discType = type;
    s->leadInType = kTrackMode1;
    return s;
  }

  VolumeDescriptor& descriptor(Session& s, DescriptorKind kind, std::int32_t location) {
    auto vd = std::make_unique<VolumeDescriptor>();
    vd->kind = kind;
    vd->location.kind = TimeValue::kGiven;
    vd->location.value = location;
    vd->creationDate = date;
    vd->modificationDate = date;
    VolumeDescriptor& ref = *vd;
    s.volume.descriptors.push_back(std::move(vd));
    return ref;
  }

  // The disc's first track (MODE1) with its root directory.
  Directory& first_track(Session& s) {
    s.firstTrack = std::make_unique<Track>();
    s.firstTrack->trackType = kTrackMode1;
    s.firstTrack->root = new_directory("");
    return *s.firstTrack->root;
  }

  // A further data track with a root directory.
  Directory& data_track(Session& s, TrackType type) {
    auto t = std::make_unique<Track>();
    t->trackType = type;
    t->root = new_directory("");
    Directory& root = *t->root;
    s.tracks.push_back(std::move(t));
    return root;
  }

  // A CDDA track holding directories.
  Directory& cdda_track(Session& s) {
    auto t = std::make_unique<CddaTrack>();
    t->sourceKind = CddaTrack::kDirectories;
    t->root = new_directory("");
    Directory& root = *t->root;
    s.cddaTracks.push_back(std::move(t));
    return root;
  }

  Directory& dir(Directory& parent, const std::string& name,
                 const std::string& sameName = "") {
    parent.children.push_back(new_directory(name));
    parent.children.back()->sameName = sameName;
    return *parent.children.back();
  }

  File& file(Directory& d, const std::string& isoName, const std::string& sameName = "",
             DataType form = kForm1) {
    File& ref = *d.contents.emplace_back(new_file(isoName, sameName, form)).file();
    return ref;
  }

  Extent& extent(Directory& d) {
    Extent& ref = *d.contents.emplace_back(std::make_unique<Extent>()).extent();
    ref.location.kind = TimeValue::kGiven;
    return ref;
  }

  File& interleaved(Extent& e, const std::string& isoName, std::uint16_t unit,
                    std::uint16_t gap) {
    auto fi = std::make_unique<FileInterleave>();
    fi->unitSize = unit;
    fi->gapSize = gap;
    fi->file = new_file(isoName, "", kForm2);
    File& ref = *fi->file;
    e.fileInterleaves.push_back(std::move(fi));
    return ref;
  }

  std::unique_ptr<Directory> new_directory(const std::string& name) {
    auto d = std::make_unique<Directory>();
    d->name = name;
    d->recordingDate = date;
    return d;
  }

  std::unique_ptr<File> new_file(const std::string& isoName, const std::string& sameName,
                                 DataType form) {
    auto f = std::make_unique<File>();
    f->isoName = isoName;
    f->edit_extras().sameName = sameName;
    f->serial = nextSerial++;
    f->ordinal = nextOrdinal++;
    f->recordingDate = date;
    f->sourceKind = kContentSources;
    auto src = std::make_unique<FileSource>();
    src->name = isoName;
    src->dataType = form;
    f->sources.push_back(std::move(src));
    return f;
  }

  std::uint16_t nextSerial = 1;
  std::uint32_t nextOrdinal = 0;
};

// A console whose output goes to memory; text() returns all of it so far.
struct CapturedConsole {
  CapturedConsole() { con.out = stream.get(); }
  std::string text() { return stream.text(); }
  testutil::MemoryStream stream;
  Console con;
};

// Runs `body` in a child process that must end with exit code 1 (a fatal report) and returns
// what it printed on its console.
inline std::string fatal_output(const std::string& name,
                                const std::function<void(Console&)>& body) {
  const std::string path = testutil::scratch_dir(name) + "/console.txt";
  EXPECT_EXIT(
      {
        Console con;
        con.out = std::fopen(path.c_str(), "w");
        body(con);
        std::fflush(con.out);
        std::exit(0);
      },
      ::testing::ExitedWithCode(1), "");
  return testutil::read_file(path);
}

}  // namespace kwb::fixtures
