// The value commands: each checks and converts its arguments and, while building, stores the
// value in the record of the innermost block.
#include "base/geometry.h"
#include "script/parse_state.h"

namespace kwb {
namespace {

// Guards commands that only make sense in a Mode 2 track. It reports on refusal, so a caller just
// stops. Callers put it after the checks on their own arguments, and `&&` or an early return keeps
// a statement to one diagnostic.
bool mode2_ok(ParseState& ps) {
  if (ps.currentTrackType == kTrackMode2) return true;
  ps.report(kDiagMode2Only);
  return false;
}

// Argument positions count from 1 and include the punctuation between the numbers, which is why 2,
// 4, 7, 9, 11 and 13 are skipped; no position lies between year and hour. `out` may be used only
// when the result is true.
bool date_arg(ParseState& ps, const Statement& st, DateTime& out) {
  DateFields f;
  f.day = st.integer(1);
  f.month = st.integer(3);
  f.year = st.integer(5);
  f.hour = st.integer(6);
  f.minute = st.integer(8);
  f.second = st.integer(10);
  f.hundredths = st.integer(12);
  // A minus sign takes a position of its own and moves the offset along by one. With a minus at 14
  // and 4 at 15, `negativeOffset` is true and `offset` is 4; without the minus the number is read
  // from 14.
  f.negativeOffset = st.kind(14) == kTokMinus;
  f.offset = st.integer(f.negativeOffset ? 15 : 14);
  if (make_date(f, out)) return true;
  ps.report(kDiagDate);
  return false;
}

// A frame count: the msf form (valid, else 133) or the integer form. A count that the signed
// 32 bits of a time cannot hold is reported as 161 naming the command `what`.
bool frames_arg(ParseState& ps, const Statement& st, TimeValue& out, const char* what) {
  out.kind = TimeValue::kGiven;
  // The count is kept in 64 bits until it has been compared, so that a large one is refused
  // instead of turning negative: 3000000000 fits here but not in the signed 32 bits of
  // `out.value`.
  std::int64_t frames = 0;
  // Five arguments mean the msf form, three numbers with a separator between each two; otherwise
  // the first argument is the frame count itself.
  if (st.arguments() == 5) {
    const Msf msf = msf_at(st, 1);
    if (!msf_valid(msf)) {
      ps.report(kDiagOffset);
      return false;
    }
    frames = msf_frames(msf);
  } else {
    frames = st.integer(1);
  }
  if (frames > kMaxTimeValue) {
    ps.report(kDiagValueRange, what);
    return false;
  }
  out.value = static_cast<std::int32_t>(frames);
  return true;
}

// --- Disc, session, lead-in, lead-out and tracks ------------------------------------------

void run_track_command(ParseState& ps, const Statement& st, Keyword kw) {
  OpenBlock* in = ps.innermost();
  // Converted before the range test below, but used only by the four commands which that test
  // covers. For 40000 the conversion would give -25536; the statement is refused before that value
  // can be stored.
  const auto n16 = static_cast<std::int16_t>(st.integer(1));
  // Gap and pause lengths are held in signed 16 bits: a larger one is refused, never cut.
  if ((kw == kKwEmpty || kw == kKwPostGap || kw == kKwPregap || kw == kKwPause) &&
      st.integer(1) > 0x7FFF) {
    return ps.report(kDiagValueRange, keyword_word(kw));
  }
  switch (kw) {
    case kKwCatalogNo: {
      std::string digits;
      if (!catalog_number(st.text(1), digits)) {
        ps.report(kDiagCatalogNumber);
        return;
      }
      if (Disc* d = record_of<Disc>(in); d != nullptr && ps.building()) {
        // `std::string::copy` writes no terminating zero, so the next line adds it. That write
        // relies on `catalog_number` giving no more characters than `catalogNo` holds besides the
        // zero.
        digits.copy(d->catalogNo, sizeof d->catalogNo - 1);
        d->catalogNo[digits.size()] = '\0';
      }
      return;
    }
    case kKwSystemArea:
      if (!dos_name_ok(ps, st.text(1))) return;
      if (Session* s = record_of<Session>(in); s != nullptr && ps.building()) {
        s->systemAreaFile = st.text(1);
      }
      return;
    case kKwEmpty:
      // The lead-in and lead-out lengths are kept in the session's record, so the record comes
      // from the enclosing block while the innermost block's kind selects the field.
      if (Session* s = record_of<Session>(ps.enclosing()); s != nullptr && ps.building()) {
        (in->kind == kBlockLeadIn ? s->leadInEmpty : s->leadOutEmpty) = n16;
      }
      return;
    case kKwPostGap:
      if (!ps.building()) return;
      // The same keyword serves a track and a lead-in. The track's own record is tried first;
      // failing that, the value goes to the enclosing session, and only when the innermost block
      // is a lead-in.
      if (Track* t = record_of<Track>(in)) {
        t->postGap = n16;
      } else if (Session* s = record_of<Session>(ps.enclosing()); s && in->kind == kBlockLeadIn) {
        s->leadInPostGap = n16;
      }
      return;
    case kKwPregap:
      if (Track* t = record_of<Track>(in); t != nullptr && ps.building()) t->pregap = n16;
      return;
    default:
      break;
  }
  // The CD-DA track commands.
  int value = 0;
  if (kw == kKwPreemphasis || kw == kKwCopy) {
    // A negative result means that the word is not in the table. 0 is a valid value, so the test
    // must be for less than zero.
    value = word_arg(ps, kSwitchWords, st.text(1), kDiagSwitch);
    if (value < 0) return;
  } else if (kw == kKwChannels && st.integer(1) != 2 && st.integer(1) != 4) {
    ps.report(kDiagChannelCount);
    return;
  }
  // A null record is no error here: the arguments have been checked by now, and there is simply
  // nowhere to store them.
  CddaTrack* c = record_of<CddaTrack>(in);
  if (c == nullptr || !ps.building()) return;
  if (kw == kKwPause) c->pause = n16;
  if (kw == kKwPreemphasis) c->preemphasis = static_cast<std::uint8_t>(value);
  if (kw == kKwChannels) c->channels = static_cast<std::uint16_t>(st.integer(1));
  if (kw == kKwCopy) c->copy = static_cast<std::uint8_t>(value);
}

// --- Volume descriptors -------------------------------------------------------------------

struct IdentifierField {
  // One row ties a keyword to the characters its text may hold and to the member that receives it.
  // Rows are found by keyword, so their order is free, but a keyword needs exactly one row: the
  // search stops at the first match. A new identifier command also needs its code inside the range
  // that `run_value_command` sends to `run_descriptor_command`.
  Keyword keyword;
  IdentifierSet set;
  std::string VolumeDescriptor::*field;
};

constexpr IdentifierField kIdentifierFields[] = {
    {kKwSystemIdentifier, kIdACharacters, &VolumeDescriptor::systemIdentifier},
    {kKwVolumeIdentifier, kIdDCharacters, &VolumeDescriptor::volumeIdentifier},
    {kKwVolumeSetIdentifier, kIdDCharacters, &VolumeDescriptor::volumeSetIdentifier},
    {kKwPublisherIdentifier, kIdACharacters, &VolumeDescriptor::publisherIdentifier},
    {kKwDataPreparerIdentifier, kIdACharacters, &VolumeDescriptor::dataPreparerIdentifier},
    {kKwApplicationIdentifier, kIdACharacters, &VolumeDescriptor::applicationIdentifier},
    {kKwCopyrightFileIdentifier, kIdFileCharacters, &VolumeDescriptor::copyrightFileIdentifier},
    {kKwAbstractFileIdentifier, kIdFileCharacters, &VolumeDescriptor::abstractFileIdentifier},
    {kKwBibliographicFileIdentifier, kIdFileCharacters,
     &VolumeDescriptor::bibliographicFileIdentifier},
    {kKwBootSystemIdentifier, kIdACharacters, &VolumeDescriptor::bootSystemIdentifier},
    {kKwBootIdentifier, kIdACharacters, &VolumeDescriptor::bootIdentifier},
    {kKwVolumePartitionIdentifier, kIdDCharacters, &VolumeDescriptor::volumePartitionIdentifier},
};

// These commands name a file. Only the name is checked and stored here; the file itself is not
// opened.
struct FileField {
  Keyword keyword;
  std::string VolumeDescriptor::*field;
};

constexpr FileField kDescriptorFileFields[] = {
    {kKwApplicationUse, &VolumeDescriptor::applicationUseFile},
    {kKwBootSystemUse, &VolumeDescriptor::bootSystemUseFile},
    {kKwSystemUse, &VolumeDescriptor::systemUseFile},
    {kKwVolumePartitionData, &VolumeDescriptor::volumePartitionDataFile},
};

struct DateField {
  Keyword keyword;
  DateTime VolumeDescriptor::*field;
};

constexpr DateField kDescriptorDateFields[] = {
    {kKwVolumeCreationDate, &VolumeDescriptor::creationDate},
    {kKwVolumeModificationDate, &VolumeDescriptor::modificationDate},
    {kKwVolumeExpirationDate, &VolumeDescriptor::expirationDate},
    {kKwVolumeEffectiveDate, &VolumeDescriptor::effectiveDate},
};

// These commands carry no value: being present in the script sets the member to 1, and nothing
// here sets it back to 0.
struct FlagField {
  Keyword keyword;
  std::uint8_t VolumeDescriptor::*field;
};

constexpr FlagField kDescriptorFlags[] = {
    {kKwLpath, &VolumeDescriptor::lpath},
    {kKwMpath, &VolumeDescriptor::mpath},
    {kKwOptionalLPath, &VolumeDescriptor::optionalLPath},
    {kKwOptionalMPath, &VolumeDescriptor::optionalMPath},
};

// Searches the four tables in turn and returns at the first row with this keyword, then handles
// the two commands that fit no table. `d` is null when not building, so each branch checks its
// argument first and tests `d` only before storing; wrong arguments are thus reported in either
// case.
void run_descriptor_command(ParseState& ps, const Statement& st, Keyword kw) {
  OpenBlock* in = ps.innermost();
  VolumeDescriptor* d = ps.building() ? record_of<VolumeDescriptor>(in) : nullptr;
  for (const IdentifierField& f : kIdentifierFields) {
    if (f.keyword != kw) continue;
    // The last argument tells the check whether the block is a supplementary volume, so the same
    // text may be judged differently there than in another descriptor.
    if (!is_identifier(st.text(1), f.set, in->kind == kBlockSupplementaryVolume)) {
      ps.report(kDiagIdentifier, st.text(1));
    } else if (d != nullptr) {
      d->*f.field = st.text(1);
    }
    return;
  }
  for (const FileField& f : kDescriptorFileFields) {
    if (f.keyword != kw) continue;
    if (dos_name_ok(ps, st.text(1)) && d != nullptr) d->*f.field = st.text(1);
    return;
  }
  for (const DateField& f : kDescriptorDateFields) {
    if (f.keyword != kw) continue;
    DateTime date;
    if (date_arg(ps, st, date) && d != nullptr) d->*f.field = date;
    return;
  }
  for (const FlagField& f : kDescriptorFlags) {
    if (f.keyword != kw) continue;
    if (d != nullptr) d->*f.field = 1;
    return;
  }
  if (kw == kKwLogicalBlockSize) {
    const std::uint32_t n = st.integer(1);
    if (n != 512 && n != 1024 && n != 2048) {
      ps.report(kDiagLogicalBlockSize);
    } else if (d != nullptr) {
      // The narrowing loses nothing, since the accepted sizes end at 2048.
      d->logicalBlockSize = static_cast<std::uint16_t>(n);
    }
  } else if (kw == kKwEscapeSequences) {
    const int v = word_arg(ps, kEscapeSequenceWords, st.text(1), kDiagEscapeSequence);
    if (v >= 0 && d != nullptr) d->escapeSequences = static_cast<std::uint8_t>(v);
  }
}

// --- Directories and files ----------------------------------------------------------------

// The fields that `Directory` and `File` share. A file keeps its minimum length and
// supplementary name among its rare fields, which are made only when one of them is set.
struct NodeFields {
  // Pointers into the record being filled, so that one command routine serves both kinds of node.
  // A null pointer means that there is nothing to store into, and callers must test for it; a
  // default `NodeFields` therefore turns every store into a no-op. The pointers are meant for the
  // length of one command and own nothing.
  std::uint8_t* attributes = nullptr;
  DateTime* recordingDate = nullptr;
  SystemUseFields* sys = nullptr;
  Directory* directory = nullptr;
  File* file = nullptr;

  // For a file this call itself creates the rare fields, so it should be made only once the value
  // has passed its checks.
  std::uint16_t* minLength() const {
    if (file != nullptr) return &file->edit_extras().minLength;
    return directory != nullptr ? &directory->minLength : nullptr;
  }
  ShortText* sameName() const {
    if (file != nullptr) return &file->edit_extras().sameName;
    return directory != nullptr ? &directory->sameName : nullptr;
  }
};

NodeFields node_fields(Directory* d) {
  if (d == nullptr) return {};
  // The values follow the declaration order of `NodeFields`. The directory is passed twice: first
  // converted to its `SystemUseFields` base for `sys`, then as itself for `directory`. Reordering
  // the members means changing both overloads.
  return NodeFields{&d->attributes, &d->recordingDate, d, d, nullptr};
}

NodeFields node_fields(File* f) {
  if (f == nullptr) return {};
  return NodeFields{&f->attributes, &f->recordingDate, f, nullptr, f};
}

// Only the disc's first session is searched, whichever session the current block belongs to.
// Without a disc or a session the answer is false.
bool first_session_has_supplementary(const ParseState& ps) {
  if (!ps.disc || ps.disc->sessions.empty()) return false;
  for (const auto& d : ps.disc->sessions.front()->volume.descriptors) {
    if (d->kind == kSupplementaryVolume) return true;
  }
  return false;
}

// A data track's own system use fields go to its root directory when that is made already.
void mirror_root_sys(ParseState& ps, OpenBlock* in) {
  if (!ps.building() || in->kind != kBlockTrack) return;
  Track* t = record_of<Track>(in);
  // The cast limits the assignment to the `SystemUseFields` part, so the root directory's other
  // fields, such as its dates and attributes, stay as they are.
  if (t != nullptr && t->root) static_cast<SystemUseFields&>(*t->root) = t->rootSys;
}

// Works for a file, a directory or a data track. `node` gathers the places to store into and stays
// all null when not building, so the cases below can check their arguments first and then store
// through whichever pointers are set.
void run_node_command(ParseState& ps, const Statement& st, Keyword kw) {
  OpenBlock* in = ps.innermost();
  const bool isFile = in->kind == kBlockFile;
  NodeFields node;
  if (ps.building()) {
    node = isFile ? node_fields(record_of<File>(in)) : node_fields(record_of<Directory>(in));
    // In a data track itself: the system use fields of its root directory, kept until the
    // root is made (and set on it when it is made already).
    if (Track* t = in->kind == kBlockTrack ? record_of<Track>(in) : nullptr) {
      // Marks that the track has system use fields of its own. They are written to `rootSys`
      // first, and `mirror_root_sys` then copies them to a root that already exists.
      t->rootSysGiven = true;
      node.sys = &t->rootSys;
    }
  }
  switch (kw) {
    case kKwAttributes: {
      const int v = word_arg(ps, kAttributeWords, st.text(1), kDiagAttribute);
      // Attributes add up: each statement sets its bits in the byte and leaves those of earlier
      // statements standing.
      if (v >= 0 && node.attributes) *node.attributes |= static_cast<std::uint8_t>(v);
      return;
    }
    case kKwMinLength:
      // A minimum length is held in 16 bits: a larger one is refused, never cut.
      if (st.integer(1) > 0xFFFF) return ps.report(kDiagMinLength);
      if (std::uint16_t* n = node.minLength()) *n = static_cast<std::uint16_t>(st.integer(1));
      return;
    case kKwRecordingDate: {
      DateTime date;
      if (date_arg(ps, st, date) && node.recordingDate) *node.recordingDate = date;
      return;
    }
    case kKwSysOwnerID:
      if (node.sys) node.sys->sysOwnerId = st.integer(1);
      mirror_root_sys(ps, in);
      return;
    case kKwSysReadAttributes:
    case kKwSysExecuteAttributes: {
      // The three arguments are owner, group and world in that order, each with its own word
      // table. All three are converted before any is stored, so a wrong third word leaves the
      // first two fields unchanged.
      const std::span<const WordValue> tables[] = {kOwnerWords, kGroupWords, kWorldWords};
      int v[3];
      for (int i = 0; i < 3; ++i) {
        v[i] = word_arg(ps, tables[i], st.text(i + 1), kDiagAttribute);
        if (v[i] < 0) return;
      }
      if (!node.sys) return;
      const bool read = kw == kKwSysReadAttributes;
      (read ? node.sys->sysReadOwner : node.sys->sysExecuteOwner) = static_cast<std::uint8_t>(v[0]);
      (read ? node.sys->sysReadGroup : node.sys->sysExecuteGroup) = static_cast<std::uint8_t>(v[1]);
      (read ? node.sys->sysReadWorld : node.sys->sysExecuteWorld) = static_cast<std::uint8_t>(v[2]);
      mirror_root_sys(ps, in);
      return;
    }
    case kKwSameName: {
      std::string name;
      // For a file the check also produces the completed name in `name`. For a directory it is
      // only a check, so the text is copied into `name` further down.
      const bool ok = isFile ? complete_secondary_file_name(st.text(1), name)
                             : is_secondary_directory_name(st.text(1));
      if (!ok) {
        ps.report(kDiagIsoName, st.text(1));
        return;
      }
      if (!isFile) name = st.text(1);
      // This return must come before the search for a supplementary volume: the search reads the
      // disc record and answers false when there is none, which would report a block as undefined.
      if (!ps.building()) return;
      if (!first_session_has_supplementary(ps)) {
        ps.report(kDiagBlockUndefined, "SupplementaryVolume");
        return;
      }
      if (ShortText* n = node.sameName()) *n = std::move(name);
      return;
    }
    default:
      return;
  }
}

// A begin or end time of a pair (S, E or F times): at most one of the two may be given.
bool pair_ok(ParseState& ps, OpenBlock* block, std::uint8_t mine, std::uint8_t other,
             bool begin) {
  // The flags live in the open block, not in the record, so a clash is found even when nothing is
  // being built. A refused time does not set its own flag, and repeating the same command is
  // accepted because only the opposite flag is tested.
  if ((block->timesGiven & other) != 0) {
    ps.report(begin ? kDiagBeginWithEnd : kDiagEndWithBegin);
    return false;
  }
  block->timesGiven |= mine;
  return true;
}

// S times are stored as a sector number, E times as a frame count or a relative marker. Both kinds
// follow the same order: check the value, check where the command stands, register it with
// `pair_ok`, and only then touch the record. `f` may be null; the checks still run.
void run_file_time(ParseState& ps, const Statement& st, Keyword kw, File* f) {
  OpenBlock* in = ps.innermost();
  if (kw == kKwBeginTimeS || kw == kKwEndTimeS) {
    const bool begin = kw == kKwBeginTimeS;
    TimeValue t;
    t.kind = TimeValue::kGiven;
    if (st.arguments() == 5) {
      const Msf msf = msf_at(st, 1);
      if (!msf_valid(msf)) return ps.report(kDiagOffset);
      // The limit itself is refused too: a time must lie beyond `kFramesAt0216`. The next line
      // then makes sure that the count less `kPregapFrames` fits a time before `msf_lsn` is
      // stored.
      if (msf_frames(msf) <= kFramesAt0216) return ps.report(kDiagBeginTimeS);
      if (msf_frames(msf) - kPregapFrames > kMaxTimeValue) return ps.report(kDiagBeginTimeS);
      t.value = msf_lsn(msf);
    } else {
      // An LSN is held in signed 32 bits.
      if (st.integer(1) > kMaxTimeValue) return ps.report(kDiagBeginTimeS);
      t.value = static_cast<std::int32_t>(st.integer(1));
    }
    // `pair_ok` stands to the left of `||` so that it runs even with a null `f`. Swapping the
    // operands would lose both the flag and the diagnostic when not building.
    if (!pair_ok(ps, in, begin ? kGivenBeginS : kGivenEndS, begin ? kGivenEndS : kGivenBeginS,
                 begin) || f == nullptr) {
      return;
    }
    FileExtras& x = f->edit_extras();
    (begin ? x.beginTimeS : x.endTimeS) = t;
    return;
  }
  // BeginTimeE, EndTimeE: only for a file of a file interleave.
  const bool begin = kw == kKwBeginTimeE;
  // A leading sign selects the relative form. It has no frame count to read, so `frames_arg` is
  // skipped and `t` stays unused.
  const bool relative = st.kind(1) == kTokPlus || st.kind(1) == kTokMinus;
  TimeValue t;
  if (!relative && !frames_arg(ps, st, t, begin ? "BeginTimeE" : "EndTimeE")) return;
  const OpenBlock* around = ps.enclosing();
  if (around == nullptr || around->kind != kBlockFileInterleave) {
    return ps.report(kDiagTimeEOutsideInterleave);
  }
  if (!pair_ok(ps, in, begin ? kGivenBeginE : kGivenEndE, begin ? kGivenEndE : kGivenBeginE,
               begin) || f == nullptr) {
    return;
  }
  FileExtras& x = f->edit_extras();
  // The relative form has a field of its own, holding 1 for a begin time and 255 for an end time;
  // the absolute field is left untouched.
  if (relative) {
    (begin ? x.beginTimeERelative : x.endTimeERelative) = begin ? 1 : 255;
  } else {
    (begin ? x.beginTimeE : x.endTimeE) = t;
  }
}

void run_file_command(ParseState& ps, const Statement& st, Keyword kw) {
  File* f = ps.building() ? record_of<File>(ps.innermost()) : nullptr;
  switch (kw) {
    case kKwBeginTimeS:
    case kKwEndTimeS:
    case kKwBeginTimeE:
    case kKwEndTimeE:
      run_file_time(ps, st, kw, f);
      return;
    case kKwTrigger:
    case kKwEors: {
      TimeValue t;
      // The operands run from left to right and stop at the first failure: the count is checked,
      // then the track mode, and a missing record ends the command silently.
      if (!frames_arg(ps, st, t, kw == kKwTrigger ? "Trigger" : "Eors") || !mode2_ok(ps) ||
          f == nullptr) {
        return;
      }
      FileExtras& x = f->edit_extras();
      (kw == kKwTrigger ? x.trigger : x.eors) = t;
      return;
    }
    case kKwFileNo:
      if (st.integer(1) < 1 || st.integer(1) > 255) return ps.report(kDiagFileNo);
      if (mode2_ok(ps) && f != nullptr) f->fileNo = static_cast<std::uint16_t>(st.integer(1));
      return;
    case kKwSectorRate: {
      // The rate used when the statement has no argument; an explicit one must be from 1 to 65535,
      // the nonzero range of the 16-bit field.
      std::uint32_t rate = 150;
      if (st.arguments() == 1) {
        rate = st.integer(1);
        if (rate < 1 || rate > 65535) return ps.report(kDiagSectorRate);
      }
      if (f != nullptr) f->edit_extras().sectorRate = static_cast<std::uint16_t>(rate);
      return;
    }
    case kKwPack:
      if (f != nullptr) f->pack = 1;
      return;
    default:
      return;
  }
}

// --- Sources, MPEG streams and multiplexes, channels --------------------------------------

bool in_channel(ParseState& ps) {
  const OpenBlock* around = ps.enclosing();
  return around != nullptr && around->kind == kBlockChannel;
}

// The counterpart of the E times in `run_file_time` for a source: here the enclosing block must be
// a channel, and the flags are the F pair. The flags belong to the source's own block, so each
// source in a channel has its own pair.
void run_source_time(ParseState& ps, const Statement& st, Keyword kw, FileSource* s) {
  const bool begin = kw == kKwBeginTimeF;
  const bool relative = st.kind(1) == kTokPlus || st.kind(1) == kTokMinus;
  TimeValue t;
  if (!relative && !frames_arg(ps, st, t, begin ? "BeginTimeF" : "EndTimeF")) return;
  if (!in_channel(ps)) return ps.report(kDiagOutsideChannel, "BeginTimeF and EndTimeF");
  if (!pair_ok(ps, ps.innermost(), begin ? kGivenBeginF : kGivenEndF,
               begin ? kGivenEndF : kGivenBeginF, begin) ||
      s == nullptr) {
    return;
  }
  FileSourceExtras& x = s->edit_extras();
  if (relative) {
    (begin ? x.beginTimeFRelative : x.endTimeFRelative) = begin ? 1 : 255;
  } else {
    (begin ? x.beginTimeF : x.endTimeF) = t;
  }
}

void run_source_command(ParseState& ps, const Statement& st, Keyword kw) {
  FileSource* s = ps.building() ? record_of<FileSource>(ps.innermost()) : nullptr;
  switch (kw) {
    case kKwSourceType: {
      const int v = word_arg(ps, kSourceTypeWords, st.text(1), kDiagSourceType);
      // A Mode 2 sector has no form for CD-DA audio or an ISO 11172 system stream: such a
      // source would give no sector.
      if ((v == kSourceCdda || v == kSourceIso11172) && ps.currentTrackType == kTrackMode2) {
        return ps.report(kDiagSourceType, st.text(1));
      }
      if (v >= 0 && s != nullptr) s->sourceType = static_cast<SourceType>(v);
      return;
    }
    case kKwBeginTimeF:
    case kKwEndTimeF:
      run_source_time(ps, st, kw, s);
      return;
    case kKwUnitSize:
      // The unit size is held in 16 bits and may not be 0.
      if (st.integer(1) == 0 || st.integer(1) > 0xFFFF) return ps.report(kDiagUnitSize);
      [[fallthrough]];
    case kKwGapSize:
      // The gap size is held in 16 bits too.
      if (st.integer(1) > 0xFFFF) return ps.report(kDiagUnitSize);
      if (!in_channel(ps)) return ps.report(kDiagOutsideChannel, "UnitSize & GapSize");
      if (s == nullptr) return;
      {
        FileSourceExtras& x = s->edit_extras();
        (kw == kKwUnitSize ? x.unitSize : x.gapSize) = static_cast<std::uint16_t>(st.integer(1));
      }
      return;
    case kKwSubHeader:
      if (s != nullptr) s->subHeader = 1;
      return;
    case kKwOffset:
      if (s != nullptr) {
        s->offset = st.integer(1);
        s->length = st.integer(2);
      }
      return;
    case kKwCodingInformation:
      if (st.integer(1) > 255) return ps.report(kDiagCodingInformation);
      if (mode2_ok(ps) && s != nullptr) {
        s->codingInformation = static_cast<std::uint8_t>(st.integer(1));
      }
      return;
    case kKwSubSource:
      if (dos_name_ok(ps, st.text(1)) && s != nullptr) s->edit_extras().subSource = st.text(1);
      return;
    case kKwSubEmpty:
      if (st.integer(1) > 0xFFFF) return ps.report(kDiagValueRange, "SubEmpty");
      if (s != nullptr) s->edit_extras().subEmpty = static_cast<std::uint16_t>(st.integer(1));
      return;
    default:
      return;
  }
}

// BitRate, DataType and MpegFlush (FileSource or MpegStream); AutoEOR and Realtime
// (FileSource or MpegMultiplex); Schedule and VideoCD (MpegMultiplex).
void run_stream_command(ParseState& ps, const Statement& st, Keyword kw) {
  OpenBlock* in = ps.innermost();
  // Each command stores into whichever of the three records was found, so one routine serves
  // several kinds of block. All three are null when not building, while the argument and mode
  // checks still run.
  FileSource* s = ps.building() ? record_of<FileSource>(in) : nullptr;
  MpegStream* m = ps.building() ? record_of<MpegStream>(in) : nullptr;
  MpegMultiplex* x = ps.building() ? record_of<MpegMultiplex>(in) : nullptr;
  switch (kw) {
    case kKwBitRate: {
      // The checks compare the rate as a whole number of bit/s in 32 bits; the stream
      // number is held in a byte.
      if (st.real(1) == 0 || st.real(1) > kMaxBitRate) return ps.report(kDiagBitRate);
      if (st.arguments() == 2 && st.integer(2) > 0xFF) {
        return ps.report(kDiagValueRange, "BitRate");
      }
      // The second argument is optional and counts as 0 when absent. The narrowing is exact
      // because values above 255 were refused just before.
      const auto argument = static_cast<std::uint8_t>(st.arguments() == 2 ? st.integer(2) : 0);
      if (s != nullptr) {
        FileSourceExtras& rare = s->edit_extras();
        rare.bitRate = st.real(1);
        rare.bitRateArgument = argument;
      } else if (m != nullptr) {
        m->bitRate = st.real(1);
        m->bitRateArgument = argument;
      }
      return;
    }
    case kKwDataType: {
      const int v = word_arg(ps, kDataTypeWords, st.text(1), kDiagDataType);
      if (v < 0) return;
      // The stream type is read from the open block and not from its record, so this check works
      // without a record. It concerns only MPEG stream blocks; a file source passes it.
      if (in->kind == kBlockMpegStream && in->streamType != kStreamData) {
        return ps.report(kDiagDataType, "FORM");
      }
      if (!mode2_ok(ps)) return;
      if (s != nullptr) s->dataType = static_cast<DataType>(v);
      if (m != nullptr) m->dataType = static_cast<DataType>(v);
      return;
    }
    case kKwMpegFlush:
      if (s != nullptr) s->mpegFlush = 1;
      if (m != nullptr) m->mpegFlush = 1;
      return;
    case kKwAutoEOR:
    case kKwRealtime: {
      if (!mode2_ok(ps)) return;
      const bool eor = kw == kKwAutoEOR;
      if (s != nullptr) (eor ? s->autoEor : s->realtime) = 1;
      if (x != nullptr) (eor ? x->autoEor : x->realtime) = 1;
      return;
    }
    case kKwPacksOnly:
      if (x != nullptr) x->packsOnly = 1;
      return;
    case kKwSchedule: {
      const int v = word_arg(ps, kScheduleWords, st.text(1), kDiagSchedule);
      if (v >= 0 && x != nullptr) x->schedule = static_cast<MuxSchedule>(v);
      return;
    }
    case kKwVideoCD:
      if (!mode2_ok(ps)) return;
      if (x != nullptr) x->videoCd = 1;
      return;
    default:
      return;
  }
}

// `RootRecordingDate`: the recording date of the track's root directory, whether the root
// exists already or is made by a later `Directory`, `File` or `Extent`.
void run_root_date(ParseState& ps, const Statement& st) {
  DateTime date;
  if (!date_arg(ps, st, date) || !ps.building()) return;
  OpenBlock* in = ps.innermost();
  // The date is kept in the track along with its flag, for a root that is made later, and is also
  // written to the root if there is one. Data and CD-DA tracks have separate record types, hence
  // the two branches.
  if (Track* t = record_of<Track>(in)) {
    t->rootDateGiven = true;
    t->rootDate = date;
    if (t->root) t->root->recordingDate = date;
  } else if (CddaTrack* c = record_of<CddaTrack>(in)) {
    c->rootDateGiven = true;
    c->rootDate = date;
    if (c->root) c->root->recordingDate = date;
  }
}

}  // namespace

// Picks the handler by ranges of keyword codes, so the numeric order of `Keyword` matters: a
// group's codes must stay together between the two ends named here. A keyword added outside its
// group's range goes to another handler or, when nothing matches, is passed over without a
// diagnostic.
void run_value_command(ParseState& ps, const StatementRule& rule, const Statement& st) {
  const Keyword kw = rule.keyword;
  if (kw >= kKwCatalogNo && kw <= kKwCopy) {
    run_track_command(ps, st, kw);
  } else if (kw >= kKwSystemIdentifier && kw <= kKwVolumePartitionData) {
    run_descriptor_command(ps, st, kw);
  } else if (kw >= kKwAttributes && kw <= kKwSameName) {
    run_node_command(ps, st, kw);
  } else if (kw >= kKwBeginTimeS && kw <= kKwPack) {
    run_file_command(ps, st, kw);
  } else if (kw >= kKwSourceType && kw <= kKwSubEmpty) {
    run_source_command(ps, st, kw);
  } else if (kw >= kKwBitRate && kw <= kKwVideoCD) {
    run_stream_command(ps, st, kw);
  } else if (kw == kKwSessionAddressing) {
    const int v = word_arg(ps, kSessionAddressingWords, st.text(1), kDiagSessionAddressing);
    // The word has been checked by this point, so an unknown one is reported even when there is no
    // disc record to store into.
    if (Disc* d = record_of<Disc>(ps.innermost()); v >= 0 && d != nullptr && ps.building()) {
      d->sessionAddressing = static_cast<SessionAddressing>(v);
    }
  } else if (kw == kKwReallocation) {
    if (Channel* c = record_of<Channel>(ps.innermost()); c != nullptr && ps.building()) {
      c->reallocation = 1;
    }
  } else if (kw == kKwRootRecordingDate) {
    run_root_date(ps, st);
  } else if (kw == kKwImport) {
    run_import(ps, st);
  }
}

}  // namespace kwb
