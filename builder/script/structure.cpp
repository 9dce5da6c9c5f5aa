// The block statements: checking their values, creating and linking their records when they
// open, and the checks made when they close.
#include <bitset>

#include "base/geometry.h"
#include "script/parse_state.h"

namespace kwb {
namespace {

// A location argument of a volume descriptor or an extent: the msf form (valid; not before
// `minFrames`, else `tooEarly`) converted to an LSN, or the integer form as it stands.
bool location_of(ParseState& ps, const Statement& st, std::int64_t minFrames, int tooEarly,
                 TimeValue& out) {
  // The kind is set before the argument count is looked at, so a statement with neither five
  // arguments nor one succeeds with a given location of 0.
  out.kind = TimeValue::kGiven;
  out.value = 0;
  if (st.arguments() == 5) {
    const Msf msf = msf_at(st, 1);
    if (!msf_valid(msf)) {
      ps.report(kDiagOffset);
      return false;
    }
    // The lower bound is tested on the full frame count, the upper one on the count less
    // kPregapFrames. A time beyond either bound gets the same diagnostic, the one passed in
    // `tooEarly`.
    if (msf_frames(msf) < minFrames || msf_frames(msf) - kPregapFrames > kMaxTimeValue) {
      ps.report(tooEarly);
      return false;
    }
    out.value = msf_lsn(msf);
  } else if (st.arguments() == 1) {
    // An LSN is held in signed 32 bits.
    if (st.integer(1) > kMaxTimeValue) {
      // The integer form is held to the upper limit only; `minFrames` applies to the msf form
      // alone.
      ps.report(tooEarly);
      return false;
    }
    out.value = static_cast<std::int32_t>(st.integer(1));
  }
  return true;
}

// True while the session being read has no data track. CD-DA tracks follow every data track
// of their session, so a CD-DA track read then belongs to a session of CD-DA tracks only,
// which has no volume.
bool in_audio_session(const ParseState& ps) {
  // The last session in the list is the one being read. A session without tracks of any sort also
  // answers true, so the question makes sense only while a CD-DA track is at hand, which is when
  // both callers ask it.
  if (!ps.disc || ps.disc->sessions.empty()) return false;
  const Session& s = *ps.disc->sessions.back();
  return !s.firstTrack && s.tracks.empty();
}

}  // namespace

// Serves the directories named in the script as well as the unnamed roots that directory_for
// makes.
std::unique_ptr<Directory> new_directory(ParseState& ps) {
  auto d = std::make_unique<Directory>();
  d->recordingDate = record_date(ps);
  return d;
}

// A CD-DA track must not hold file sources (diagnostic 37), nor files in a session without a
// volume to list them (diagnostic 20).
Directory* directory_for(ParseState& ps, const OpenBlock* parent) {
  if (Directory* d = record_of<Directory>(parent)) return d;
  if (Track* t = record_of<Track>(parent)) {
    // The root is made when the first file, directory or extent asks for it, and later ones share
    // it. A track that never gets one keeps a null root, which close_track takes as missing
    // content. A date or system use fields given before the root existed wait in the track and
    // replace the defaults here.
    if (!t->root) {
      t->root = new_directory(ps);
      if (t->rootDateGiven) t->root->recordingDate = t->rootDate;
      if (t->rootSysGiven) static_cast<SystemUseFields&>(*t->root) = t->rootSys;
    }
    return t->root.get();
  }
  if (CddaTrack* c = record_of<CddaTrack>(parent)) {
    // A sourceKind of 0 means undecided: the first thing put in the track settles whether it holds
    // file sources or directories, and the other sort is refused from then on.
    if (c->sourceKind != 0 && c->sourceKind != CddaTrack::kDirectories) {
      ps.report(kDiagCddaSourceKind);
      return nullptr;
    }
    if (in_audio_session(ps)) {
      ps.report(kDiagCddaFirstTrack);
      return nullptr;
    }
    // Set only once both checks have passed, so a refused file leaves the track's choice open.
    c->sourceKind = CddaTrack::kDirectories;
    if (!c->root) {
      c->root = new_directory(ps);
      if (c->rootDateGiven) c->root->recordingDate = c->rootDate;
    }
    return c->root.get();
  }
  // Any other parent gives null. The callers then return before they set the block's record, and
  // the new record is not linked anywhere.
  return nullptr;
}

namespace {

// The counter stops at 255 and does not wrap to 0, which open_track would read as no track yet.
// The track that exceeds the limit is reported but still built.
void count_track(ParseState& ps) {
  if (ps.trackCount >= 255) {
    ps.report(kDiagTrackNumber);
  } else {
    ++ps.trackCount;
  }
}

// The type of the session's last track, or kTrackNone.
TrackType last_track_type(const Session& s) {
  // The lists are searched from the end of the session backwards: CD-DA tracks come after the data
  // tracks, and `firstTrack` comes before those in `tracks`.
  if (!s.cddaTracks.empty()) return kTrackCdda;
  if (!s.tracks.empty()) return s.tracks.back()->trackType;
  if (s.firstTrack) return s.firstTrack->trackType;
  return kTrackNone;
}

void open_disc(ParseState& ps, const Statement& st) {
  // The arguments are checked ahead of building(), here and in the other open functions, so they
  // are examined even when no record is to be made.
  if (!dos_name_ok(ps, st.text(1)) || !ps.building()) return;
  if (ps.disc) {
    ps.report(kDiagDiscDefined);
    return;
  }
  ps.disc = std::make_unique<Disc>();
  ps.disc->imageFile = st.text(1);
  // The tree owns the record and the open block only points to it. The same holds for the blocks
  // below: the owner is a unique_ptr, so the pointer stays good when the list holding it grows.
  ps.innermost()->record = ps.disc.get();
}

void open_session(ParseState& ps, const Statement& st) {
  if (st.arguments() == 2 && !dos_name_ok(ps, st.text(2))) return;
  const int type = word_arg(ps, kDiscTypeWords, st.text(1), kDiagDiscType);
  if (type < 0) return;
  Disc* disc = record_of<Disc>(ps.enclosing());
  if (!ps.building() || disc == nullptr) return;
  auto s = std::make_unique<Session>();
  s->discType = static_cast<DiscType>(type);
  if (st.arguments() == 2) s->sessionImageFile = st.text(2);
  // The pointer has to be taken before the move, which leaves `s` null.
  ps.innermost()->record = s.get();
  disc->sessions.push_back(std::move(s));
}

void open_lead_in(ParseState& ps, const Statement& st) {
  const int type = word_arg(ps, kTrackTypeWords, st.text(1), kDiagTrackType);
  if (type < 0) return;
  // The other track types are known words but not allowed here, hence a diagnostic different from
  // that for an unknown word.
  if (type != kTrackMode1) {
    ps.report(kDiagLeadInType);
    return;
  }
  Session* s = record_of<Session>(ps.enclosing());
  if (!ps.building() || s == nullptr) return;
  if (s->leadInType != kTrackNone) {
    ps.report(kDiagLeadInDefined);
    return;
  }
  // A lead-in has no record, only this type in its session. While it is kTrackNone the lead-in
  // counts as not defined, which open_track and close_session test.
  s->leadInType = kTrackMode1;
}

void open_lead_out(ParseState& ps, const Statement& st) {
  const int type = word_arg(ps, kTrackTypeWords, st.text(1), kDiagTrackType);
  if (type < 0) return;
  Session* s = record_of<Session>(ps.enclosing());
  if (!ps.building() || s == nullptr) return;
  if (s->leadOutType != kTrackNone) {
    ps.report(kDiagLeadOutDefined);
    return;
  }
  // The lead-out must have the type of the track before it: a session with a MODE1 track followed
  // by CD-DA tracks needs a CD-DA lead-out. Without any track the lead-in's type stands in, so
  // that the type is still checked after the report.
  TrackType last = last_track_type(*s);
  if (last == kTrackNone) {
    ps.report(kDiagNoTrackBeforeLeadOut);
    last = s->leadInType;
  }
  if (type != last) {
    // Since leadOutType stays kTrackNone, closing the session reports the LeadOut as undefined
    // too.
    ps.report(kDiagLeadOutType);
    return;
  }
  s->leadOutType = static_cast<TrackType>(type);
}

// The disc's first track: MODE1, or MODE2 in a CD-ROM XA or CD-i session (the volume of a
// Video CD or CD-i Bridge disc lies in Mode 2 Form 1 sectors).
bool first_track_type_ok(const Session& s, int type) {
  if (type == kTrackMode1) return true;
  return type == kTrackMode2 && (s.discType == kDiscRomxa || s.discType == kDiscCdi);
}

void open_track(ParseState& ps, const Statement& st) {
  const int type = word_arg(ps, kTrackTypeWords, st.text(1), kDiagTrackType);
  if (type < 0) return;
  Session* s = record_of<Session>(ps.enclosing());
  if (!ps.building() || s == nullptr) return;
  // The reports in this function do not stop it: the track is built all the same, so the
  // statements inside it find their parent.
  if (s->leadInType == kTrackNone) ps.report(kDiagLeadInUndefined);
  if (type == kTrackCdda) {
    count_track(ps);
    auto t = std::make_unique<CddaTrack>();
    ps.innermost()->record = t.get();
    s->cddaTracks.push_back(std::move(t));
    return;
  }
  if (!s->cddaTracks.empty()) ps.report(kDiagCddaTrackDefined);
  if (s->discType == kDiscCdrom && type == kTrackMode2) ps.report(kDiagTrackTypeOnCdrom);
  auto t = std::make_unique<Track>();
  t->trackType = static_cast<TrackType>(type);
  ps.innermost()->record = t.get();
  // The count covers the whole disc and CD-DA tracks too, so `firstTrack` is filled only when no
  // track came before. In a second session the first data track goes to `tracks` and `firstTrack`
  // stays null, which is why a test for data tracks must look at both.
  if (ps.trackCount > 0) {
    s->tracks.push_back(std::move(t));
  } else {
    // A MODE2 first track in a kDiscCdrom session gets two reports, the one above for the disc
    // type and this one.
    if (!first_track_type_ok(*s, type)) ps.report(kDiagFirstTrackType);
    s->firstTrack = std::move(t);
  }
  // Counted only now, because the choice above needs the number of tracks before this one.
  count_track(ps);
}

void open_volume(ParseState& ps, const Statement& st) {
  const int type = word_arg(ps, kVolumeTypeWords, st.text(1), kDiagVolumeType);
  if (type < 0) return;
  if (!dos_name_ok(ps, st.text(2)) || !ps.building() || !ps.disc || ps.disc->sessions.empty()) {
    return;
  }
  // The volume is a member of its session, so nothing is allocated, and it is reached through the
  // disc's last session instead of the enclosing block. A further Volume block in the session
  // writes to the same record and keeps the descriptors already there.
  Volume& v = ps.disc->sessions.back()->volume;
  v.volumeType = static_cast<std::uint8_t>(type);
  v.volumeFile = st.text(2);
  ps.innermost()->record = &v;
}

void open_descriptor(ParseState& ps, const Statement& st, DescriptorKind kind) {
  TimeValue location;
  if (!location_of(ps, st, kFramesAt0216, kDiagDescriptorLocation, location)) return;
  Volume* v = record_of<Volume>(ps.enclosing());
  if (!ps.building() || v == nullptr) return;
  auto d = std::make_unique<VolumeDescriptor>();
  d->kind = kind;
  d->location = location;
  // Only these two kinds get default dates. The date is fetched once and copied, so creation and
  // modification start out equal.
  if (kind == kPrimaryVolume || kind == kSupplementaryVolume) {
    d->creationDate = record_date(ps);
    d->modificationDate = d->creationDate;
  }
  ps.innermost()->record = d.get();
  v->descriptors.push_back(std::move(d));
}

void open_directory(ParseState& ps, const Statement& st) {
  if (!is_directory_name(st.text(1))) {
    ps.report(kDiagDirectoryName, st.text(1));
    return;
  }
  if (!ps.building()) return;
  // When the parent is a track this may create its root, so the call comes after the name check
  // and building().
  Directory* parent = directory_for(ps, ps.enclosing());
  if (parent == nullptr) return;
  auto d = new_directory(ps);
  d->name = st.text(1);
  ps.innermost()->record = d.get();
  parent->children.push_back(std::move(d));
}

void open_extent(ParseState& ps, const Statement& st) {
  TimeValue location;
  // The earliest time for an extent is one frame later than that for a descriptor.
  if (!location_of(ps, st, kFramesAt0216 + 1, kDiagExtentTime, location)) return;
  if (!ps.building()) return;
  Directory* parent = directory_for(ps, ps.enclosing());
  if (parent == nullptr) return;
  auto e = std::make_unique<Extent>();
  e->location = location;
  ps.innermost()->record = e.get();
  // Extents and files go into the same list, which keeps them in script order.
  parent->contents.emplace_back(std::move(e));
}

void open_file_interleave(ParseState& ps, const Statement& st) {
  // The unit and gap sizes are held in 16 bits; the unit may not be 0.
  if (st.integer(1) == 0 || st.integer(1) > 0xFFFF || st.integer(2) > 0xFFFF) {
    ps.report(kDiagInterleaveUnitSize);
    return;
  }
  Extent* e = record_of<Extent>(ps.enclosing());
  if (!ps.building() || e == nullptr) return;
  auto fi = std::make_unique<FileInterleave>();
  // Both values have passed the 0xFFFF test, so the casts lose nothing. A gap of 0 is accepted.
  fi->unitSize = static_cast<std::uint16_t>(st.integer(1));
  fi->gapSize = static_cast<std::uint16_t>(st.integer(2));
  ps.innermost()->record = fi.get();
  e->fileInterleaves.push_back(std::move(fi));
}

void open_file(ParseState& ps, const Statement& st) {
  const bool hasDosName = st.arguments() == 2;
  if (hasDosName && !dos_name_ok(ps, st.text(2))) return;
  std::string isoName;
  if (!complete_iso_file_name(st.text(1), isoName)) {
    ps.report(kDiagIsoName, st.text(1));
    return;
  }
  if (!ps.building()) return;
  auto f = std::make_unique<File>();
  f->isoName = std::move(isoName);
  if (hasDosName) f->edit_extras().dosName = st.text(2);
  // The numbers are drawn before the file is linked, so a file refused below has used its pair up.
  // They rise in script order but may have gaps.
  f->serial = ps.fileSerial++;
  f->ordinal = ps.fileOrdinal++;
  f->recordingDate = record_date(ps);
  File* file = f.get();
  OpenBlock* parent = ps.enclosing();
  // An interleave holds exactly one file and is tried first; any other parent must lead to a
  // directory.
  if (FileInterleave* fi = record_of<FileInterleave>(parent)) {
    if (fi->file) {
      ps.report(kDiagInterleaveFileTwice);
      return;
    }
    fi->file = std::move(f);
  } else {
    Directory* d = directory_for(ps, parent);
    if (d == nullptr) return;
    d->contents.emplace_back(std::move(f));
  }
  // Set last, when the tree owns the file. On the refusals above the File is destroyed on return,
  // and a pointer set earlier would dangle.
  ps.innermost()->record = file;
}

// Records where the statement that made `record` lies, for the reports of the build. A
// record that is not linked into the tree after all keeps a place that is never asked for.
void note_place(ParseState& ps, const void* record) {
  if (!ps.disc) return;
  const ScriptPosition at = reader_position(ps.reader);
  // Line ends passed before the statement: its line, counted from 1, is one more.
  ps.disc->places.add(record, at.fileName, at.lineNumber < 0 ? -1 : at.lineNumber + 1);
}

void open_file_source(ParseState& ps, const Statement& st) {
  if (!dos_name_ok(ps, st.text(1)) || !ps.building()) return;
  auto src = std::make_unique<FileSource>();
  src->name = st.text(1);
  FileSource* source = src.get();
  OpenBlock* parent = ps.enclosing();
  // The first content fixes what a file, channel or CD-DA track holds. More sources may follow in
  // order, but content of another sort is refused.
  if (File* f = record_of<File>(parent)) {
    if (f->sourceKind != kContentNone && f->sourceKind != kContentSources) {
      ps.report(kDiagFileSourceType);
      return;
    }
    f->sourceKind = kContentSources;
    f->sources.push_back(std::move(src));
  } else if (Channel* c = record_of<Channel>(parent)) {
    if (c->sourceKind != kContentNone && c->sourceKind != kContentSources) {
      ps.report(kDiagChannelSourceType);
      return;
    }
    c->sourceKind = kContentSources;
    c->sources.push_back(std::move(src));
  } else if (CddaTrack* t = record_of<CddaTrack>(parent)) {
    if (t->sourceKind != 0 && t->sourceKind != CddaTrack::kFileSources) {
      ps.report(kDiagCddaSourceKind);
      return;
    }
    t->sourceKind = CddaTrack::kFileSources;
    t->sources.push_back(std::move(src));
  } else {
    return;
  }
  // Reached only when a parent has taken the source, so the address noted is that of a record in
  // the tree.
  note_place(ps, source);
  ps.innermost()->record = source;
}

void open_multiplex(ParseState& ps, const Statement& st) {
  const bool named = st.arguments() == 1;
  if (named && !dos_name_ok(ps, st.text(1))) return;
  if (!ps.building()) return;
  OpenBlock* parent = ps.enclosing();
  FileContent* kind = nullptr;
  std::unique_ptr<MpegMultiplex>* slot = nullptr;
  // `kind` and `slot` point into the file or channel, so the checks below are written once for
  // both; only the diagnostic for other content differs.
  int otherKind = kDiagFileSourceType;
  if (File* f = record_of<File>(parent)) {
    kind = &f->sourceKind;
    slot = &f->edit_extras().multiplex;
  } else if (Channel* c = record_of<Channel>(parent)) {
    kind = &c->sourceKind;
    slot = &c->multiplex;
    otherKind = kDiagChannelSourceType;
  } else {
    return;
  }
  // A multiplex must be the sole content, so unlike file sources a second one is refused, with a
  // diagnostic of its own.
  if (*kind != kContentNone) {
    ps.report(*kind == kContentMultiplex ? kDiagMultiplexTwice : otherKind);
    return;
  }
  *kind = kContentMultiplex;
  *slot = std::make_unique<MpegMultiplex>();
  note_place(ps, slot->get());
  if (named) (*slot)->name = st.text(1);
  ps.innermost()->record = slot->get();
}

void open_stream(ParseState& ps, const Statement& st) {
  if (!dos_name_ok(ps, st.text(1))) return;
  const int type = word_arg(ps, kStreamTypeWords, st.text(2), kDiagStreamType);
  if (type < 0) return;
  // Kept on the open block, ahead of the building() test, so the type is known there even when no
  // MpegStream record is made.
  ps.innermost()->streamType = static_cast<std::uint8_t>(type);
  MpegMultiplex* m = record_of<MpegMultiplex>(ps.enclosing());
  if (!ps.building() || m == nullptr) return;
  auto s = std::make_unique<MpegStream>();
  s->name = st.text(1);
  s->streamType = static_cast<StreamType>(type);
  ps.innermost()->record = s.get();
  m->streams.push_back(std::move(s));
}

void open_channel(ParseState& ps, const Statement& st) {
  // Channel numbers are held in 8 bits; 0 is allowed.
  if (st.integer(1) > 255) {
    ps.report(kDiagChannelNumber);
    return;
  }
  File* f = record_of<File>(ps.enclosing());
  if (!ps.building() || f == nullptr) return;
  if (f->sourceKind != kContentNone && f->sourceKind != kContentChannels) {
    ps.report(kDiagFileSourceType);
    return;
  }
  f->sourceKind = kContentChannels;
  const auto number = static_cast<std::uint8_t>(st.integer(1));
  // Numbers are unique within a file, so the list has at most 256 entries and a linear search will
  // do.
  std::vector<std::unique_ptr<Channel>>& channels = f->edit_extras().channels;
  for (const auto& c : channels) {
    if (c->number == number) {
      ps.report(kDiagChannelTwice);
      return;
    }
  }
  auto c = std::make_unique<Channel>();
  c->number = number;
  ps.innermost()->record = c.get();
  channels.push_back(std::move(c));
}

// --- Closing checks -----------------------------------------------------------------------

void report_missing(ParseState& ps, const char* block) { ps.report(kDiagBlockUndefined, block); }

void close_session(ParseState& ps, const Session& s) {
  if (s.leadInType == kTrackNone) report_missing(ps, "LeadIn");
  if (s.leadOutType == kTrackNone) report_missing(ps, "LeadOut");
  // A session of CD-DA tracks only is an audio session: it has no volume.
  const bool audioOnly = !s.firstTrack && s.tracks.empty() && !s.cddaTracks.empty();
  // Audio only requires at least one CD-DA track. A session closed with nothing in it is therefore
  // reported for LeadIn, LeadOut, Volume and Track, one after the other.
  if (s.volume.descriptors.empty() && !audioOnly) report_missing(ps, "Volume");
  if (!s.firstTrack && s.tracks.empty() && s.cddaTracks.empty()) report_missing(ps, "Track");
}

// A directory's lists are complete when its block (or, for a root, its track) ends: the
// spare capacity left by their growth is given back, as a disc may have thousands of them.
void trim_directory(Directory& d) {
  d.children.shrink_to_fit();
  d.contents.shrink_to_fit();
}

// A track other than the disc's first must have content: files or directories in a data
// track, files or file sources in a CD-DA track. The track checked is the one being closed.
void close_track(ParseState& ps, const OpenBlock& closed) {
  // A root has no block of its own to end, so it is trimmed with its track, and before the early
  // return below so that the disc's first track is included.
  if (CddaTrack* c = record_of<CddaTrack>(&closed); c && c->root) trim_directory(*c->root);
  if (Track* t = record_of<Track>(&closed); t && t->root) trim_directory(*t->root);
  if (const CddaTrack* c = record_of<CddaTrack>(&closed)) {
    // Also as the disc's first track: only a data track may hold the volume alone.
    if (c->sourceKind == kContentNone) {
      // In an audio session directory_for refuses files, so only a FileSource is named as the
      // remedy.
      report_missing(ps, in_audio_session(ps) ? "FileSource" : "File or FileSource");
    }
  } else if (ps.trackCount == 1) {
    // The count is 1 only while no track after the disc's first has been opened, so this data
    // track is the first and may hold the volume alone.
    return;
  } else if (const Track* t = record_of<Track>(&closed)) {
    if (!t->root) report_missing(ps, "File");
  }
}

void close_volume(ParseState& ps, const Volume& v) {
  // The other descriptor kinds are optional. A volume with only a supplementary descriptor is
  // reported here, but not as a missing Volume when the session closes.
  for (const auto& d : v.descriptors) {
    if (d->kind == kPrimaryVolume) return;
  }
  report_missing(ps, "PrimaryVolume");
}

// Gives the files of an extent their subheader file numbers: all given (and distinct), or
// none given and numbered 1, 2, 3, ... in order.
void settle_file_numbers(ParseState& ps, Extent& e) {
  // The first file decides between the two schemes. If its interleave is empty nothing is
  // numbered; that gap was reported when the interleave closed.
  if (e.fileInterleaves.empty() || !e.fileInterleaves.front()->file) return;
  if (e.fileInterleaves.front()->file->fileNo != 0) {
    std::bitset<256> seen;
    bool missing = false;
    bool twice = false;
    // Each fault is reported once per extent, however often it occurs: the numbers 5, 0, 5 give
    // one report for the missing number and one for the repeated one.
    for (const auto& fi : e.fileInterleaves) {
      if (!fi->file) continue;
      const std::uint16_t n = fi->file->fileNo;
      if (n == 0) {
        missing = true;
      } else if (seen.test(n & 0xFF)) {
        twice = true;
      } else {
        seen.set(n & 0xFF);
      }
    }
    if (missing) ps.report(kDiagFileNoMissing);
    if (twice) ps.report(kDiagFileNoTwice);
    return;
  }
  std::uint16_t next = 0;
  bool reported = false;
  for (const auto& fi : e.fileInterleaves) {
    if (!fi->file) continue;
    // 255 is the highest number handed out. The 256th file is reported, and it and those after it
    // are left as they are.
    if (++next == 256) {
      ps.report(kDiagTooManyFiles);
      return;
    }
    // A number given after an unnumbered first file is reported once and then overwritten: 0, 7, 0
    // becomes 1, 2, 3.
    if (fi->file->fileNo != 0 && !reported) {
      ps.report(kDiagFileNoMissing);
      reported = true;
    }
    fi->file->fileNo = next;
  }
}

void close_file(ParseState& ps, File& f) {
  if (f.sourceKind == kContentNone) report_missing(ps, "FileSource");
  f.settle_times();
}

// Each case asks for the record again, because a block refused when it opened has none, and then
// no follow-up report is made. Lead-ins, lead-outs, descriptors and channels have no closing check
// and reach the default.
void close_block_record(ParseState& ps, const OpenBlock& closed) {
  switch (closed.kind) {
    case kBlockDisc:
      if (const Disc* d = record_of<Disc>(&closed); d != nullptr && d->sessions.empty()) {
        report_missing(ps, "Session");
      }
      break;
    case kBlockSession:
      if (const Session* s = record_of<Session>(&closed)) close_session(ps, *s);
      break;
    case kBlockTrack:
      close_track(ps, closed);
      break;
    case kBlockDirectory:
      if (Directory* d = record_of<Directory>(&closed)) trim_directory(*d);
      break;
    case kBlockVolume:
      if (const Volume* v = record_of<Volume>(&closed)) close_volume(ps, *v);
      break;
    case kBlockExtent:
      if (Extent* e = record_of<Extent>(&closed)) {
        if (e->fileInterleaves.empty()) report_missing(ps, "FileInterleave");
        // Comes after the interleaves have closed, so their files and any given numbers are in
        // place. An empty list returns at once.
        settle_file_numbers(ps, *e);
      }
      break;
    case kBlockFileInterleave:
      if (const FileInterleave* fi = record_of<FileInterleave>(&closed); fi && !fi->file) {
        report_missing(ps, "File");
      }
      break;
    case kBlockFile:
      if (File* f = record_of<File>(&closed)) close_file(ps, *f);
      break;
    case kBlockFileSource:
      if (FileSource* s = record_of<FileSource>(&closed)) s->settle_times();
      break;
    case kBlockMpegMultiplex:
      if (const MpegMultiplex* m = record_of<MpegMultiplex>(&closed); m && m->streams.empty()) {
        report_missing(ps, "MpegStream");
      }
      break;
    case kBlockMpegStream:
      if (const MpegStream* s = record_of<MpegStream>(&closed); s && s->bitRate == 0) {
        // A bit rate still 0 at the end of the block counts as not given.
        ps.report(kDiagBitRateUndefined);
      }
      break;
    default:
      break;
  }
}

}  // namespace

// A statement either closes a block or opens one. When it opens one, the caller must already have
// entered the new block: the open functions store the record in ps.innermost() and look for the
// parent in ps.enclosing(). When it closes one, `closed` is the block that has ended, with the
// record set at its opening.
void run_block_statement(ParseState& ps, const StatementRule& rule, const Statement& st,
                         const OpenBlock& closed) {
  if (rule.closes != kBlockNone) {
    // Closing checks need the records, so they are skipped when none are built; the opening
    // functions below run regardless, for their argument checks.
    if (ps.building()) close_block_record(ps, closed);
    return;
  }
  switch (rule.opens) {
    case kBlockDisc: open_disc(ps, st); break;
    case kBlockSession: open_session(ps, st); break;
    case kBlockLeadIn: open_lead_in(ps, st); break;
    case kBlockLeadOut: open_lead_out(ps, st); break;
    case kBlockTrack: open_track(ps, st); break;
    case kBlockVolume: open_volume(ps, st); break;
    case kBlockPrimaryVolume: open_descriptor(ps, st, kPrimaryVolume); break;
    case kBlockSupplementaryVolume: open_descriptor(ps, st, kSupplementaryVolume); break;
    case kBlockBootRecord: open_descriptor(ps, st, kBootRecord); break;
    case kBlockVolumePartition: open_descriptor(ps, st, kVolumePartition); break;
    case kBlockDirectory: open_directory(ps, st); break;
    case kBlockExtent: open_extent(ps, st); break;
    case kBlockFileInterleave: open_file_interleave(ps, st); break;
    case kBlockFile: open_file(ps, st); break;
    case kBlockFileSource: open_file_source(ps, st); break;
    case kBlockMpegMultiplex: open_multiplex(ps, st); break;
    case kBlockMpegStream: open_stream(ps, st); break;
    case kBlockChannel: open_channel(ps, st); break;
    default: break;
  }
}

}  // namespace kwb
