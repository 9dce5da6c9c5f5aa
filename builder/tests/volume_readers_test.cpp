// The ISO 9660 volume structures of a built disc, read back by independent readers: xorriso,
// isoinfo (genisoimage), iso-info (libcdio) and bsdtar (libarchive), and, where no reader
// shows a field, by bytes against values worked out by hand from the layout rules.
//
// The reference disc: one ROMXA session; a Mode 1 first track holding the volume (primary,
// supplementary, boot record and volume partition descriptors at LSNs 16 to 19), files in
// unsorted script order, hidden and record attributes, two sibling directories with
// supplementary names, and a chain of directories D1 to D8 (one at every depth to 8); a
// Mode 2 track whose files and directory carry CD-ROM XA fields and merge into the root.
//
// Layout by hand: terminator 20; primary path tables L 21, M 22, optional L 23, optional M
// 24 (126 bytes each); primary extents in pre-order of the sorted tree: root 25, ALPHA 26,
// D1..D8 27..34, XA 35, ZETA 36; supplementary path tables L 37, M 38, optional M 39;
// supplementary extents: root 40, D1..D8 41..48, OMEGA (ZETA) 49, XA 50, ZULU (ALPHA) 51.
// Files in script order from 52; the first track is padded to LSN 315; the Mode 2 track
// starts at 316 and holds 300 sectors, so the lead-out begins at 616.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>

#include "tests/disc_fixture.h"
#include "tests/image_walker.h"

namespace kwbtest {
namespace {

// A test input, stored as src/<name>.bin. Its bytes are not kept here: source_bytes() makes them
// from the size and the entry's place in kSources, so the writer of the inputs and the checks of
// the extracted files cannot disagree.
struct Source {
  const char* name;
  std::size_t size;
};

// The order fixes the content, as an entry's place is its pattern seed: an entry put in the middle
// changes the bytes of those after it. The sizes fix the layout: 3000 bytes take two sectors of
// 2048, while 5000 bytes as Form 2 take three of 2324 (2324 + 2324 + 352). f1 to f8 hold 100 + k
// bytes, which the listings below compute instead of looking up.
const Source kSources[] = {
    {"readme", 1000}, {"ab", 10},      {"a", 5},         {"hidden", 7},   {"rec", 9},
    {"z", 11},        {"inalpha", 13}, {"xaroot", 3000}, {"form1", 1000}, {"form2", 5000},
    {"mix1", 100},    {"mix2", 3000},  {"f1", 101},      {"f2", 102},     {"f3", 103},
    {"f4", 104},      {"f5", 105},     {"f6", 106},      {"f7", 107},     {"f8", 108},
};

// Finds the seed by counting entries up to the name, so readme gets seed 1 and f8 seed 20; the
// side files of the disc use seeds 90 to 93 and cannot be mistaken for them. A name not in the
// table gives an empty string, so a misspelt one shows up as a content mismatch, not as an error
// of its own.
std::string source_bytes(const std::string& name) {
  std::uint32_t seed = 1;
  for (const Source& s : kSources) {
    if (name == s.name) return pattern(s.size, seed);
    ++seed;
  }
  return {};
}

// Script text of one File block with a single source; `extra` holds further commands of the block,
// which go before its date. A RecordingDate is given for each file because the expected listings
// contain fixed dates. `src` is a name from kSources, and its path is written with a backslash
// although the file is stored with a slash.
std::string file_block(const std::string& indent, const std::string& iso, const std::string& src,
                       const std::string& date, const std::vector<std::string>& extra = {}) {
  std::string s = indent + "File " + iso + "\n";
  for (const std::string& e : extra) s += indent + "  " + e + "\n";
  s += indent + "  RecordingDate " + date + "\n";
  s += indent + "  FileSource src\\" + src + ".bin\n" + indent + "  EndFileSource\n";
  return s + indent + "EndFile\n";
}

// The partition location and size the volume partition descriptor repeats: LSN 600, 10
// blocks, both byte orders.
std::string partition_data() {
  // Two fields of 8 bytes, each little-endian and then big-endian.
  std::string d(16, '\0');
  const std::uint32_t loc = 600;
  const std::uint32_t size = 10;
  // Each step writes one byte of the value from both ends of its field. For 600 (0x258), i = 0
  // puts 0x58 at bytes 0 and 7 and i = 1 puts 0x02 at bytes 1 and 6, which gives 58 02 00 00 00 00
  // 02 58.
  for (int i = 0; i < 4; ++i) {
    d[static_cast<std::size_t>(i)] = static_cast<char>(loc >> (8 * i));
    d[static_cast<std::size_t>(7 - i)] = static_cast<char>(loc >> (8 * i));
    d[static_cast<std::size_t>(8 + i)] = static_cast<char>(size >> (8 * i));
    d[static_cast<std::size_t>(15 - i)] = static_cast<char>(size >> (8 * i));
  }
  return d;
}

// Writes the sources, the side files and the script vol.scr into a workspace. The fixture and the
// /p test both call it, so that their two builds have the same input. The LSNs expected throughout
// the tests follow from this script: a file, directory or optional path table added here moves
// those laid out after it.
void put_reference_disc(const Workspace& ws) {
  for (const Source& s : kSources)
    ws.put(std::string("src/") + s.name + ".bin", source_bytes(s.name));
  // The lengths are set against the room in the volume. 100 bytes leave most of the system area to
  // be filled with zeros, 600 exceed the 512 of the application use field, 2000 exceed the 1977
  // after the boot identifiers, and 1960 fill the partition's system use exactly (2048 - 88).
  ws.put("sysarea.bin", pattern(100, 90));
  ws.put("appuse.bin", pattern(600, 91));
  ws.put("bootuse.bin", pattern(2000, 92));
  ws.put("partdata.bin", partition_data());
  ws.put("partuse.bin", pattern(1960, 93));

  // The descriptors' places are given both as minute:second:frame and as a plain LSN: 00:02:16 is
  // 2 * 75 + 16 - 150 = LSN 16, and the partition says 19 directly. The last number of a date is
  // its offset from GMT in quarters of an hour, so 36 means +09:00 and -8 means -02:00.
  std::string s =
      "; reference disc of the volume structure tests\n"
      "Disc vol.img\n"
      "  Session ROMXA\n"
      "    SystemArea sysarea.bin\n"
      "    LeadIn MODE1\n"
      "    EndLeadIn\n"
      "    Track MODE1\n"
      "      Volume ISO9660 vol.tr0\n"
      "        PrimaryVolume 00:02:16\n"
      "          SystemIdentifier \"KWB SYSTEM\"\n"
      "          VolumeIdentifier \"PRIMARY_VOL\"\n"
      "          VolumeSetIdentifier \"SET_1\"\n"
      "          PublisherIdentifier \"PUBLISHER\"\n"
      "          DataPreparerIdentifier \"PREPARER\"\n"
      "          ApplicationIdentifier \"APPLICATION\"\n"
      "          CopyrightFileIdentifier \"COPY.TXT;1\"\n"
      "          AbstractFileIdentifier \"ABST.TXT;1\"\n"
      "          BibliographicFileIdentifier \"BIBL.TXT;1\"\n"
      "          VolumeCreationDate 01/02/1995 03:04:05:06:36\n"
      "          VolumeModificationDate 02/03/1996 04:05:06:07:-8\n"
      "          VolumeExpirationDate 03/04/2030 05:06:07:08:0\n"
      "          VolumeEffectiveDate 04/05/1994 06:07:08:09:4\n"
      "          ApplicationUse appuse.bin\n"
      "          OptionalLPath\n"
      "          OptionalMPath\n"
      "        EndPrimaryVolume\n"
      "        SupplementaryVolume 00:02:17\n"
      "          SystemIdentifier \"KWB SYSTEM\"\n"
      "          VolumeIdentifier \"SUPPLEMENTARY\"\n"
      "          VolumeCreationDate 05/06/1995 07:08:09:10:0\n"
      "          VolumeModificationDate 06/07/1995 08:09:10:11:0\n"
      "          OptionalMPath\n"
      "        EndSupplementaryVolume\n"
      "        BootRecord 00:02:18\n"
      "          BootSystemIdentifier \"BOOT SYSTEM\"\n"
      "          BootIdentifier \"BOOT ID\"\n"
      "          BootSystemUse bootuse.bin\n"
      "        EndBootRecord\n"
      "        VolumePartition 19\n"
      "          SystemIdentifier \"PART SYSTEM\"\n"
      "          VolumePartitionIdentifier \"PARTITION\"\n"
      "          VolumePartitionData partdata.bin\n"
      "          SystemUse partuse.bin\n"
      "        EndVolumePartition\n"
      "      EndVolume\n";
  // The indent of an entry directly inside a Track; deeper blocks add two spaces per level.
  const std::string in = "      ";
  // First in the script, so it gets the first file sector, LSN 52, although it sorts after A, A.B
  // and HIDDEN.DAT in the directory. The next files take one sector each: A.B 53, A 54, HIDDEN.DAT
  // 55, REC.DAT 56. SameName sets the identifier for the supplementary tree and has to spell out
  // the version itself.
  s += file_block(in, "README.TXT", "readme", "10/01/1990 01:01:01:00:0",
                  {"SameName \"READ_ME_FIRST.TEXT;1\""});
  s += file_block(in, "A.B", "ab", "11/01/1990 01:01:02:00:0");
  s += file_block(in, "A", "a", "12/01/1990 01:01:03:00:0");
  s += file_block(in, "HIDDEN.DAT", "hidden", "13/01/1990 01:01:04:00:0", {"Attributes HIDDEN"});
  s += file_block(in, "REC.DAT", "rec", "14/01/1990 01:01:05:00:0", {"Attributes RECORD"});
  // ZETA stands before ALPHA here, and the supplementary names turn their sorted order round:
  // ALPHA, ZETA in the primary tree, but OMEGA (ZETA), ZULU (ALPHA) in the supplementary one. A
  // builder that kept script order, or reused the primary order for the second tree, would give
  // other extents and path tables.
  s += in + "Directory ZETA\n" + in + "  SameName \"OMEGA\"\n" + in + "  Attributes HIDDEN\n" + in +
       "  RecordingDate 01/03/1991 02:00:00:00:0\n";
  s += file_block(in + "  ", "Z.TXT", "z", "02/03/1991 02:00:00:00:0");
  s += in + "EndDirectory\n";
  s += in + "Directory ALPHA\n" + in + "  SameName \"ZULU\"\n" + in +
       "  RecordingDate 03/03/1991 02:00:00:00:0\n";
  s += file_block(in + "  ", "IN_ALPHA.TXT", "inalpha", "04/03/1991 02:00:00:00:0");
  s += in + "EndDirectory\n";
  std::string indent = in;
  // Opens D1 to D8 inside one another and leaves them open. Fk comes before D(k+1) is opened, so
  // F1 to F8 take LSNs 59 to 66. The dates put a "0" before k and need it to stay a single digit.
  for (int k = 1; k <= 8; ++k) {
    const std::string n = std::to_string(k);
    s += indent + "Directory D" + n + "\n" + indent + "  RecordingDate 0" + n +
         "/04/1992 03:00:00:00:0\n";
    s += file_block(indent + "  ", "F" + n + ".TXT", "f" + n, "0" + n + "/05/1992 03:00:00:00:0");
    indent += "  ";
  }
  // Closes the directories from the innermost out. After the loop above, the indent is one level
  // deeper than D8's own, so it is cut before the line is written.
  for (int k = 8; k >= 1; --k) {
    indent.resize(indent.size() - 2);
    s += indent + "EndDirectory\n";
  }
  s += "    EndTrack\n"
       "    Track MODE2\n";
  // First file of the Mode 2 track, whose files are laid out from LSN 316: XAROOT.DAT 316 and 317,
  // FORM1.DAT 318, FORM2.DAT 319 to 321, MIXED.DAT 322 to 324. It names an owner but no
  // attributes, so its record shows the default permissions.
  s += file_block(in, "XAROOT.DAT", "xaroot", "01/06/1993 04:00:00:00:0", {"SysOwnerID 7"});
  // 65538 is 0x00010002: with both halves of the owner ID different from zero and from each other,
  // a wrong byte order or a cut to 16 bits shows in the record.
  s += in + "Directory XA\n" + in + "  RecordingDate 02/06/1993 04:00:00:00:0\n" + in +
       "  SysOwnerID 65538\n" + in + "  SysReadAttributes OWNER NOTGROUP WORLD\n" + in +
       "  SysExecuteAttributes OWNER NOTGROUP NOTWORLD\n";
  s += file_block(in + "  ", "FORM1.DAT", "form1", "03/06/1993 04:00:00:00:0",
                  {"FileNo 3", "SysOwnerID 65538", "SysReadAttributes OWNER NOTGROUP WORLD",
                   "SysExecuteAttributes OWNER NOTGROUP NOTWORLD"});
  // Written out by hand because DataType belongs inside the FileSource block, where file_block()
  // cannot put it, and because MIXED.DAT has two sources. The 100 bytes of mix1 fill one Form 1
  // sector and the 3000 of mix2 two Form 2 sectors (2324 + 676). The record counts those three
  // sectors as 3 * 2048 = 6144 bytes.
  s += "        File FORM2.DAT\n"
       "          FileNo 4\n"
       "          RecordingDate 04/06/1993 04:00:00:00:0\n"
       "          FileSource src\\form2.bin\n"
       "            DataType FORM2\n"
       "          EndFileSource\n"
       "        EndFile\n"
       "        File MIXED.DAT\n"
       "          RecordingDate 05/06/1993 04:00:00:00:0\n"
       "          FileSource src\\mix1.bin\n"
       "          EndFileSource\n"
       "          FileSource src\\mix2.bin\n"
       "            DataType FORM2\n"
       "          EndFileSource\n"
       "        EndFile\n"
       "      EndDirectory\n"
       "    EndTrack\n"
       "    LeadOut MODE2\n"
       "    EndLeadOut\n"
       "  EndSession\n"
       "EndDisc\n";
  // The tests pass the name as "vol", without its extension.
  ws.put("vol.scr", s);
}

// Replaces in `listing` the date text of the root directory (as its "." line in "/" shows
// it) by "@ROOT@": the root takes the time of parsing, which no script command sets.
std::string mark_root_date(std::string listing, const std::string& rootDotLine, std::size_t dateAt,
                           std::size_t dateLength) {
  // The line must reach at least to `dateAt`, or substr() throws; the callers check that it exists
  // before they index it. The script's own dates lie in 1990 to 1993 for files and directories, so
  // they do not match the time of parsing and stay in the text.
  const std::string date = rootDotLine.substr(dateAt, dateLength);
  // The search goes on from the place just replaced, which now holds the marker and not the date.
  // Besides the two records of the root itself, this reaches the \"..\" lines of its direct
  // subdirectories, which show the same date.
  for (std::size_t p = listing.find(date); p != std::string::npos; p = listing.find(date, p)) {
    listing.replace(p, date.size(), "@ROOT@");
  }
  return listing;
}

// Bytes of a both-byte-order field.
std::string both32(std::uint32_t v) {
  // Little-endian half first, then big-endian: 616 (0x268) gives 68 02 00 00 00 00 02 68.
  std::string b(8, '\0');
  for (int i = 0; i < 4; ++i) {
    b[static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
    b[static_cast<std::size_t>(7 - i)] = static_cast<char>(v >> (8 * i));
  }
  return b;
}
// The same order in 4 bytes: 2048 (0x0800) gives 00 08 08 00.
std::string both16(std::uint16_t v) {
  return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8),
                     static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)};
}

// Builds a string that may hold zero bytes, at which a plain literal turned into a std::string
// would end. The values are int so that 0xF8 or 255 can be written without a cast.
std::string bytes(std::initializer_list<int> values) {
  std::string b;
  for (int v : values) b += static_cast<char>(v);
  return b;
}

// A directory record as the layout rules make it (date: years since 1900, month, day, hour,
// minute, second, offset); `xa` empty for none.
std::string dir_record(std::uint32_t lsn, std::uint32_t size, const std::string& date, int flags,
                       const std::string& id, const std::string& xa) {
  std::string r;
  // The fixed part is 33 bytes, and an identifier of even length gets a zero byte after it to keep
  // the record's length even. \"XA\" with its 14-byte XA field gives 33 + 2 + 1 + 14 = 50;
  // \"FORM1.DAT;1\" with 11 characters needs no padding and gives 33 + 11 + 14 = 58.
  const std::size_t n = id.size();
  const std::size_t length = 33 + n + (n % 2 == 0 ? 1 : 0) + xa.size();
  r += static_cast<char>(length);
  // Length of the extended attribute record: none.
  r += '\0';
  // `date` must be exactly 7 bytes. Nothing checks it, and a shorter one would shift the flags and
  // all that follows.
  r += both32(lsn) + both32(size) + date;
  r += static_cast<char>(flags);
  // File unit size and interleave gap, both zero for a file that is not interleaved, and then
  // volume sequence number 1.
  r += std::string(2, '\0') + both16(1);
  r += static_cast<char>(n);
  r += id;
  // The padding goes before the XA field, not at the end of the record, so that the field starts
  // at an even offset.
  if (n % 2 == 0) r += '\0';
  return r + xa;
}

// The 14 bytes of the CD-ROM XA system use field. Unlike the numbers of the directory record,
// which appear in both byte orders, owner and attributes are big-endian only: owner 65538 gives 00
// 01 00 02. The signature \"XA\", the file number and five reserved zero bytes follow.
std::string xa_field(std::uint32_t owner, std::uint16_t attributes, int fileNumber) {
  std::string x;
  for (int i = 3; i >= 0; --i) x += static_cast<char>(owner >> (8 * i));
  x += static_cast<char>(attributes >> 8);
  x += static_cast<char>(attributes & 0xFF);
  x += "XA";
  x += static_cast<char>(fileNumber);
  return x + std::string(5, '\0');
}

// The records of the directory extent at `lsn` (one sector), each as its bytes.
std::vector<std::string> records_of(const std::string& volume, int lsn) {
  const std::string sector = volume.substr(static_cast<std::size_t>(lsn) * 2048, 2048);
  std::vector<std::string> out;
  std::size_t p = 0;
  // A zero length byte marks the end of the records in a sector; the size test covers a sector
  // filled to its last byte.
  while (p < sector.size() && sector[p] != 0) {
    // Through unsigned char, as a length above 127 would otherwise be negative where char is
    // signed and turn into a huge size.
    const std::size_t len = static_cast<unsigned char>(sector[p]);
    out.push_back(sector.substr(p, len));
    p += len;
  }
  return out;
}

// Takes the identifier as it is stored, so a file needs its version (\"FORM1.DAT;1\") and a
// directory has none. When nothing matches it returns an empty string, which equals no
// dir_record() result, so a missing entry fails the comparison that uses it.
std::string record_named(const std::string& volume, int lsn, const std::string& id) {
  for (const std::string& r : records_of(volume, lsn)) {
    const std::size_t n = static_cast<unsigned char>(r[32]);
    if (r.substr(33, n) == id) return r;
  }
  return {};
}

// A path table as the rules make it: (identifier, location, parent) in table order.
struct PathRow {
  std::string id;  // empty: the root
  std::uint32_t lsn;
  // Number of the parent's row in the same table, counted from 1; the root is its own parent. A
  // row added or moved in a table therefore changes the parent numbers of rows further down.
  std::uint16_t parent;
};
// Type L stores location and parent little-endian, type M big-endian; the rest is the same. A row
// takes 8 bytes plus the identifier made even: 10 for the root or D1, 12 for ZETA, 14 for ALPHA.
// The primary rows add up to 10 + 14 + 10 + 10 + 12 + 7 * 10 = 126, the size the descriptors give.
std::string path_table(const std::vector<PathRow>& rows, bool typeM) {
  std::string t;
  for (const PathRow& row : rows) {
    // On disc the root's identifier is one zero byte, not an empty one, so it also gets a padding
    // byte below.
    const std::string id = row.id.empty() ? std::string(1, '\0') : row.id;
    t += static_cast<char>(id.size());
    t += '\0';
    for (int i = 0; i < 4; ++i) {
      // For LSN 25, type L writes 19 00 00 00 and type M 00 00 00 19 (hex).
      t += static_cast<char>(row.lsn >> (8 * (typeM ? 3 - i : i)));
    }
    t += typeM ? static_cast<char>(row.parent >> 8) : static_cast<char>(row.parent & 0xFF);
    t += typeM ? static_cast<char>(row.parent & 0xFF) : static_cast<char>(row.parent >> 8);
    t += id;
    if (id.size() % 2 == 1) t += '\0';
  }
  // Filled to a whole sector, so a comparison also demands zeros after the last row. A table of
  // more than 2048 bytes would be cut here.
  t.resize(2048, '\0');
  return t;
}

// Path tables are ordered by depth, then by parent, then by name, while the extents follow the
// tree in pre-order. So D2 at LSN 28 stands after ZETA at LSN 36. D1 is row 3, hence D2's parent
// 3; D2 is row 6, hence D3's parent 6, and so on down the chain.
const std::vector<PathRow> kPrimaryPaths = {
    {"", 25, 1},   {"ALPHA", 26, 1}, {"D1", 27, 1}, {"XA", 35, 1}, {"ZETA", 36, 1}, {"D2", 28, 3},
    {"D3", 29, 6}, {"D4", 30, 7},    {"D5", 31, 8}, {"D6", 32, 9}, {"D7", 33, 10},  {"D8", 34, 11},
};
// With ALPHA renamed to ZULU, D1 moves up to row 2, so D2 has parent 2 here. Five rows still stand
// before D2, so the parents from D3 on are the same as in the primary table.
const std::vector<PathRow> kSecondaryPaths = {
    {"", 40, 1},   {"D1", 41, 1}, {"OMEGA", 49, 1}, {"XA", 50, 1}, {"ZULU", 51, 1}, {"D2", 42, 2},
    {"D3", 43, 6}, {"D4", 44, 7}, {"D5", 45, 8},    {"D6", 46, 9}, {"D7", 47, 10},  {"D8", 48, 11},
};

// LSN times 2048 is the offset, because the volume holds user data alone, without the sync, header
// and error correction bytes of the image. An LSN past the end of the volume makes substr() throw;
// SetUp() checks the volume's size before a test runs.
std::string sector(const std::string& volume, int lsn) {
  return volume.substr(static_cast<std::size_t>(lsn) * 2048, 2048);
}

// Identifier fields in the descriptors are filled with spaces, not zeros; text longer than the
// field is cut.
std::string padded(const std::string& text, std::size_t width) {
  std::string t = text.substr(0, width);
  t.resize(width, ' ');
  return t;
}

// Builds the reference disc once and shares it among the tests, which read it in different ways.
// The image vol.img is walked sector by sector, its user data is joined into the volume, and that
// is saved as vol.iso for the tools and kept in memory for the byte checks. svd.iso is a copy
// changed to show the supplementary tree. The tests leave these files as they are and write
// elsewhere, so their order does not matter.
class VolumeReaders : public ::testing::Test {
 protected:
  // Runs before the first SetUp() and so before anything is known of the build's success. It makes
  // no assertions; it stores what it got, and SetUp() judges it for each test.
  static void SetUpTestSuite() {
    ws_ = new Workspace("volume-readers");
    put_reference_disc(*ws_);
    build_ = new testutil::RunResult(ws_->kwb({"vol"}));
    const std::string image = ws_->get("vol.img");
    walk_ = new WalkResult(walk_image(image));
    // The session is extracted only if the walk found exactly one. Otherwise the volume stays
    // empty, and SetUp() reports the number of sessions.
    volume_ = new std::string(walk_->sessions == 1 ? user_data_volume(image, *walk_, 0) : "");
    ws_->put("vol.iso", *volume_);
    // The copy needs the descriptors at LSN 16 and 17 to be present, which a volume longer than 18
    // sectors ensures; a shorter one gives an empty file.
    ws_->put("svd.iso", volume_->size() > 18 * 2048 ? supplementary_as_primary(*volume_, 17) : "");
  }
  // The suite owns the four objects. The pointers are not cleared, but SetUpTestSuite() sets them
  // anew before another run of the suite uses them.
  static void TearDownTestSuite() {
    delete ws_;
    delete build_;
    delete walk_;
    delete volume_;
  }
  // A fatal failure here keeps the test body from running. The order leads from cause to effect: a
  // failed build prints its own output instead of showing up as a wrong session count or size. 616
  // sectors are the 316 of the first track and the 300 of the second, and the byte checks index
  // into the volume on the strength of this.
  void SetUp() override {
    KWB_REQUIRE_TOOLS("xorriso", "isoinfo", "iso-info", "bsdtar");
    ASSERT_EQ(build_->exitCode, 0) << build_->out;
    ASSERT_EQ(walk_->sessions, 1);
    ASSERT_EQ(volume_->size(), 616u * 2048u);
  }

  // Static because GoogleTest makes a new fixture object for each test, while the disc must
  // outlive them.
  static Workspace* ws_;
  static testutil::RunResult* build_;
  static WalkResult* walk_;
  static std::string* volume_;
};

Workspace* VolumeReaders::ws_ = nullptr;
testutil::RunResult* VolumeReaders::build_ = nullptr;
WalkResult* VolumeReaders::walk_ = nullptr;
std::string* VolumeReaders::volume_ = nullptr;

TEST_F(VolumeReaders, EverySectorOfTheImageIsSound) {
  // The message is evaluated only if the expectation fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(walk_->errors.empty()) << walk_->errors.front();
  // 150 pregap sectors, LSN 0..315 Mode 1, 316..615 Mode 2 (no lead-out sectors).
  ASSERT_EQ(walk_->records.size(), 150u + 616u);
  for (const Record& r : walk_->records) {
    // LSNs 316 to 324 hold the files of the Mode 2 track in a mix of Form 1 and Form 2. They are
    // compared with their own kind, which leaves the kind open here; the Form bits of their
    // records are checked in the XA test. From 325 to 615 the track is empty padding.
    const RecordKind want = r.lsn < 0                      ? RecordKind::kPregap
                            : r.lsn < 316                  ? RecordKind::kMode1
                            : r.lsn >= 316 && r.lsn <= 324 ? r.kind
                                                           : RecordKind::kMode2Empty;
    ASSERT_EQ(r.kind, want) << "LSN " << r.lsn;
  }
}

// Compares the whole output, so an extra or missing field fails too. The size of 616 covers both
// tracks, not just the one that holds the volume. No Joliet is reported although there is a
// supplementary descriptor, because its escape sequence is not one of Joliet's.
TEST_F(VolumeReaders, IsoinfoDescribesThePrimaryVolume) {
  const auto r = run_tool("isoinfo", {"-d", "-i", "vol.iso"}, ws_->dir);
  EXPECT_EQ(r.out,
            "CD-ROM is in ISO 9660 format\n"
            "System id: KWB SYSTEM\n"
            "Volume id: PRIMARY_VOL\n"
            "Volume set id: SET_1\n"
            "Publisher id: PUBLISHER\n"
            "Data preparer id: PREPARER\n"
            "Application id: APPLICATION\n"
            "Copyright File id: COPY.TXT;1\n"
            "Abstract File id: ABST.TXT;1\n"
            "Bibliographic File id: BIBL.TXT;1\n"
            "Volume set size is: 1\n"
            "Volume set sequence number is: 1\n"
            "Logical block size is: 2048\n"
            "Volume size is: 616\n"
            "NO Joliet present\n"
            "NO Rock Ridge present\n");
}

// The brackets hold the extent's LSN and the flags byte in hex: 02 directory, 01 hidden, 08
// record, 03 a hidden directory. Entries are in sorted order while the file LSNs keep the script's
// order, such as A at 54 before A.B at 53. isoinfo goes through the tree level by level, so D2 and
// deeper come after ZETA, from nested_listing().
const char kPrimaryListing[] =
    "\n"
    "Directory listing of /\n"
    "d---------   0    0    0            2048 @ROOT@ [     25 02]  . \n"
    "d---------   0    0    0            2048 @ROOT@ [     25 02]  .. \n"
    "----------   0    0    0               5 Jan 12 1990 [     54 00]  A;1 \n"
    "----------   0    0    0              10 Jan 11 1990 [     53 00]  A.B;1 \n"
    "d---------   0    0    0            2048 Mar  3 1991 [     26 02]  ALPHA \n"
    "d---------   0    0    0            2048 Apr  1 1992 [     27 02]  D1 \n"
    "----------   0    0    0               7 Jan 13 1990 [     55 01]  HIDDEN.DAT;1 \n"
    "----------   0    0    0            1000 Jan 10 1990 [     52 00]  README.TXT;1 \n"
    "----------   0    0    0               9 Jan 14 1990 [     56 08]  REC.DAT;1 \n"
    "d---------   0    0    0            2048 Jun  2 1993 [     35 02]  XA \n"
    "----------   0    0    0            3000 Jun  1 1993 [    316 00]  XAROOT.DAT;1 \n"
    "d---------   0    0    0            2048 Mar  1 1991 [     36 03]  ZETA \n"
    "\n"
    "Directory listing of /ALPHA/\n"
    "d---------   0    0    0            2048 Mar  3 1991 [     26 02]  . \n"
    "d---------   0    0    0            2048 @ROOT@ [     25 02]  .. \n"
    "----------   0    0    0              13 Mar  4 1991 [     58 00]  IN_ALPHA.TXT;1 \n"
    "\n"
    "Directory listing of /D1/\n"
    "d---------   0    0    0            2048 Apr  1 1992 [     27 02]  . \n"
    "d---------   0    0    0            2048 @ROOT@ [     25 02]  .. \n"
    "d---------   0    0    0            2048 Apr  2 1992 [     28 02]  D2 \n"
    "----------   0    0    0             101 May  1 1992 [     59 00]  F1.TXT;1 \n"
    "\n"
    "Directory listing of /XA/\n"
    "d---------   0    0    0            2048 Jun  2 1993 [     35 02]  . \n"
    "d---------   0    0    0            2048 @ROOT@ [     25 02]  .. \n"
    "----------   0    0    0            1000 Jun  3 1993 [    318 00]  FORM1.DAT;1 \n"
    "----------   0    0    0            4448 Jun  4 1993 [    319 00]  FORM2.DAT;1 \n"
    "----------   0    0    0            6144 Jun  5 1993 [    322 00]  MIXED.DAT;1 \n"
    "\n"
    "Directory listing of /ZETA/\n"
    "d---------   0    0    0            2048 Mar  1 1991 [     36 03]  . \n"
    "d---------   0    0    0            2048 @ROOT@ [     25 02]  .. \n"
    "----------   0    0    0              11 Mar  2 1991 [     57 00]  Z.TXT;1 \n";

// The listings of /D1/D2 down to D8, computed because they differ only in k. Dk's extent is 26 +
// k, its parent's 25 + k, and Fk lies at 58 + k with 100 + k bytes: for k = 2 these are 28, 27, 60
// and 102. The column widths rely on k having one digit and the LSNs two.
std::string nested_listing() {
  std::string s;
  std::string path = "/D1";
  for (int k = 2; k <= 8; ++k) {
    path += "/D" + std::to_string(k);
    const std::string self = std::to_string(26 + k);
    const std::string parent = std::to_string(25 + k);
    s += "\nDirectory listing of " + path + "/\n";
    s += "d---------   0    0    0            2048 Apr  " + std::to_string(k) + " 1992 [     " +
         self + " 02]  . \n";
    s += "d---------   0    0    0            2048 Apr  " + std::to_string(k - 1) + " 1992 [     " +
         parent + " 02]  .. \n";
    // D8 is the end of the chain and holds its file but no further directory.
    if (k < 8) {
      s += "d---------   0    0    0            2048 Apr  " + std::to_string(k + 1) +
           " 1992 [     " + std::to_string(27 + k) + " 02]  D" + std::to_string(k + 1) + " \n";
    }
    s += "----------   0    0    0             10" + std::to_string(k) + " May  " +
         std::to_string(k) + " 1992 [     " + std::to_string(58 + k) + " 00]  F" +
         std::to_string(k) + ".TXT;1 \n";
  }
  return s;
}

TEST_F(VolumeReaders, IsoinfoListsEveryDirectoryInOrderWithFlagsDatesAndLocations) {
  const auto r = run_tool("isoinfo", {"-l", "-i", "vol.iso"}, ws_->dir);
  ASSERT_EQ(r.exitCode, 0);
  const std::vector<std::string> out = lines(r.out);
  ASSERT_GE(out.size(), 3u);
  // "d---------   0    0    0            2048 " is 41 characters; the date has 11.
  EXPECT_EQ(mark_root_date(r.out, out[2], 41, 11), kPrimaryListing + nested_listing());
}

// The columns are row number, parent row and LSN in hex: 19 is 25 and 24 is 36. isoinfo reads the
// type L table at block 21; the type M and optional tables are compared by bytes in a test of
// their own.
TEST_F(VolumeReaders, IsoinfoReadsThePathTableInIsoOrder) {
  const auto r = run_tool("isoinfo", {"-p", "-i", "vol.iso"}, ws_->dir);
  EXPECT_EQ(r.out,
            "Path table starts at block 21, size 126\n"
            "   1:    1 19 \n"
            "   2:    1 1a ALPHA\n"
            "   3:    1 1b D1\n"
            "   4:    1 23 XA\n"
            "   5:    1 24 ZETA\n"
            "   6:    3 1c D2\n"
            "   7:    6 1d D3\n"
            "   8:    7 1e D4\n"
            "   9:    8 1f D5\n"
            "  10:    9 20 D6\n"
            "  11:   10 21 D7\n"
            "  12:   11 22 D8\n");
}

TEST_F(VolumeReaders, XorrisoShowsTheIdentifiersDatesAndTree) {
  const auto r = run_tool(
      "xorriso", {"-indev", "vol.iso", "-pvd_info", "-find", "/", "-exec", "report_lba", "--"},
      ws_->dir);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // xorriso spreads its report over both output streams, so they are searched together.
  const std::string out = r.out + r.err;
  for (const char* line :
       {"Volume Id    : PRIMARY_VOL\n", "Volume Set Id: SET_1\n", "Publisher Id : PUBLISHER\n",
        "Preparer Id  : PREPARER\n", "App Id       : APPLICATION\n", "System Id    : KWB SYSTEM\n",
        "CopyrightFile: COPY.TXT;1\n", "Abstract File: ABST.TXT;1\n", "Biblio File  : BIBL.TXT;1\n",
        "Creation Time: 1995020103040506\n", "Cr. Time Zone: +09:00\n",
        "Modif. Time  : 1996030204050607\n", "Mo. Time Zone: -02:00\n",
        "Expir. Time  : 2030040305060708\n", "Eff. Time    : 1994050406070809\n",
        "Ef. Time Zone: +01:00\n", "Media summary: 1 session, 616 data blocks"}) {
    // The time zones test the sign and unit of the offset byte: 36 quarters of an hour are +09:00,
    // -8 are -02:00 and 4 are +01:00.
    EXPECT_TRUE(contains(out, line)) << line << "\n" << out;
  }
  // Every file with its first block, block count and size.
  for (const char* line :
       {"File data lba:  0 ,       54 ,        1 ,        5 , '/A'\n",
        "File data lba:  0 ,       53 ,        1 ,       10 , '/A.B'\n",
        "File data lba:  0 ,       58 ,        1 ,       13 , '/ALPHA/IN_ALPHA.TXT'\n",
        "File data lba:  0 ,       66 ,        1 ,      108 , "
        "'/D1/D2/D3/D4/D5/D6/D7/D8/F8.TXT'\n",
        "File data lba:  0 ,       59 ,        1 ,      101 , '/D1/F1.TXT'\n",
        "File data lba:  0 ,       55 ,        1 ,        7 , '/HIDDEN.DAT'\n",
        "File data lba:  0 ,       52 ,        1 ,     1000 , '/README.TXT'\n",
        "File data lba:  0 ,       56 ,        1 ,        9 , '/REC.DAT'\n",
        "File data lba:  0 ,      318 ,        1 ,     1000 , '/XA/FORM1.DAT'\n",
        "File data lba:  0 ,      319 ,        3 ,     4448 , '/XA/FORM2.DAT'\n",
        "File data lba:  0 ,      322 ,        3 ,     6144 , '/XA/MIXED.DAT'\n",
        "File data lba:  0 ,      316 ,        2 ,     3000 , '/XAROOT.DAT'\n",
        "File data lba:  0 ,       57 ,        1 ,       11 , '/ZETA/Z.TXT'\n"}) {
    // FORM2.DAT shows 4448 bytes and not its source's 5000, because its length is counted in
    // blocks of 2048: two full sectors and the 352 bytes left in the third.
    EXPECT_TRUE(contains(out, line)) << line << "\n" << out;
  }
}

TEST_F(VolumeReaders, IsoInfoListsTheSameTree) {
  const auto r = run_tool("iso-info", {"--no-header", "-f", "-i", "vol.iso"}, ws_->dir);
  ASSERT_EQ(r.exitCode, 0);
  // Lines "<size> <path>": every file and directory with its data length.
  std::map<std::string, long> listed;
  // Lines that do not start with a number, such as headings, fail the extraction and are passed
  // over. Reading the path up to the next space is enough, as no name on the disc contains one.
  for (const std::string& line : lines(r.out)) {
    std::istringstream in(line);
    long size = 0;
    std::string path;
    if (in >> size >> path) listed[path] = size;
  }
  // The names are in lower case and without version, as iso-info shows them.
  std::map<std::string, long> want = {{"/a", 5},
                                      {"/a.b", 10},
                                      {"/alpha", 2048},
                                      {"/alpha/in_alpha.txt", 13},
                                      {"/hidden.dat", 7},
                                      {"/readme.txt", 1000},
                                      {"/rec.dat", 9},
                                      {"/xa", 2048},
                                      {"/xa/form1.dat", 1000},
                                      {"/xa/form2.dat", 4448},
                                      {"/xa/mixed.dat", 6144},
                                      {"/xaroot.dat", 3000},
                                      {"/zeta", 2048},
                                      {"/zeta/z.txt", 11}};
  std::string dir;
  for (int k = 1; k <= 8; ++k) {
    dir += "/d" + std::to_string(k);
    want[dir] = 2048;
    want[dir + "/f" + std::to_string(k) + ".txt"] = 100 + k;
  }
  // Comparing whole maps also fails on an entry that should not be there.
  EXPECT_EQ(listed, want) << r.out;
  // The second listing adds what the first lacks, the LSN and the time of day, which isoinfo's
  // listing does not show either. A few lines are enough here, as the whole tree was compared
  // above.
  const auto l = run_tool("iso-info", {"--no-header", "-l", "vol.iso"}, ws_->dir);
  for (const char* line : {"  - [LSN     54]         5 Jan 12 1990 01:01:03  a\n",
                           "  - [LSN     55]         7 Jan 13 1990 01:01:04  hidden.dat\n",
                           "  d [LSN     36]      2048 Mar 01 1991 02:00:00  zeta\n",
                           "  - [LSN    319]      4448 Jun 04 1993 04:00:00  form2.dat\n"}) {
    EXPECT_TRUE(contains(l.out, line)) << line << "\n" << l.out;
  }
}

// Mode 1 and Form 1 files extract as their sources; of a Form 2 file a reader of 2048-byte
// blocks gets the first 2048 bytes of each sector's 2324, up to the data length.
TEST_F(VolumeReaders, XorrisoAndBsdtarExtractTheFiles) {
  // Path on the disc and name in kSources. The choice covers the root, a hidden file and a hidden
  // directory, depths 3 and 8 of the chain, and Form 1 files of the Mode 2 track.
  const std::map<std::string, std::string> files = {{"README.TXT", "readme"},
                                                    {"A.B", "ab"},
                                                    {"A", "a"},
                                                    {"HIDDEN.DAT", "hidden"},
                                                    {"REC.DAT", "rec"},
                                                    {"ZETA/Z.TXT", "z"},
                                                    {"ALPHA/IN_ALPHA.TXT", "inalpha"},
                                                    {"XAROOT.DAT", "xaroot"},
                                                    {"XA/FORM1.DAT", "form1"},
                                                    {"D1/D2/D3/D4/D5/D6/D7/D8/F8.TXT", "f8"},
                                                    {"D1/D2/D3/F3.TXT", "f3"}};
  std::string form2;
  const std::string src = source_bytes("form2");
  // The source is cut every 2324 bytes and 2048 are kept of each piece: at 0 and 2324 full pieces,
  // at 4648 the remaining 352. That makes 2048 + 2048 + 352 = 4448 bytes, so the resize below only
  // states the length and changes nothing.
  for (std::size_t at = 0; at < src.size(); at += 2324) form2 += src.substr(at, 2048);
  form2.resize(4448);

  // In this mode xorriso may write to the local file system; it puts the tree under xo.
  auto x =
      run_tool("xorriso", {"-osirrox", "on", "-indev", "vol.iso", "-extract", "/", "xo"}, ws_->dir);
  ASSERT_EQ(x.exitCode, 0) << x.err;
  // bsdtar unpacks into its working directory, so that has to exist first, and the volume is then
  // one level up.
  std::filesystem::create_directories(ws_->path("bt"));
  auto b = run_tool("bsdtar", {"-xf", "../vol.iso"}, ws_->path("bt"));
  ASSERT_EQ(b.exitCode, 0) << b.err;
  for (const char* root : {"xo/", "bt/"}) {
    for (const auto& [path, name] : files) {
      EXPECT_TRUE(same_bytes(ws_->get(root + path), source_bytes(name))) << root << path;
    }
    EXPECT_TRUE(same_bytes(ws_->get(std::string(root) + "XA/FORM2.DAT"), form2)) << root;
  }
}

// The root of the supplementary tree. Files keep the LSNs of the primary listing, since both trees
// point to the same data, while directories have extents of their own from 40 on. The order
// follows the supplementary names: OMEGA (ZETA) comes before READ_ME_FIRST.TEXT (README.TXT), and
// ZULU (ALPHA) is last.
const char kSupplementaryListing[] =
    "\n"
    "Directory listing of /\n"
    "d---------   0    0    0            2048 @ROOT@ [     40 02]  . \n"
    "d---------   0    0    0            2048 @ROOT@ [     40 02]  .. \n"
    "----------   0    0    0               5 Jan 12 1990 [     54 00]  A;1 \n"
    "----------   0    0    0              10 Jan 11 1990 [     53 00]  A.B;1 \n"
    "d---------   0    0    0            2048 Apr  1 1992 [     41 02]  D1 \n"
    "----------   0    0    0               7 Jan 13 1990 [     55 01]  HIDDEN.DAT;1 \n"
    "d---------   0    0    0            2048 Mar  1 1991 [     49 03]  OMEGA \n"
    "----------   0    0    0            1000 Jan 10 1990 [     52 00]  READ_ME_FIRST.TEXT;1 \n"
    "----------   0    0    0               9 Jan 14 1990 [     56 08]  REC.DAT;1 \n"
    "d---------   0    0    0            2048 Jun  2 1993 [     50 02]  XA \n"
    "----------   0    0    0            3000 Jun  1 1993 [    316 00]  XAROOT.DAT;1 \n"
    "d---------   0    0    0            2048 Mar  3 1991 [     51 02]  ZULU \n";

// isoinfo reads primary volumes only; given a copy whose descriptor at LSN 16 is the
// supplementary one, it lists the supplementary hierarchy and path table.
TEST_F(VolumeReaders, IsoinfoListsTheSupplementaryHierarchy) {
  const auto d = run_tool("isoinfo", {"-d", "-i", "svd.iso"}, ws_->dir);
  EXPECT_TRUE(contains(d.out, "Volume id: SUPPLEMENTARY\n")) << d.out;
  EXPECT_TRUE(contains(d.out, "Volume size is: 616\n")) << d.out;
  const auto l = run_tool("isoinfo", {"-l", "-i", "svd.iso"}, ws_->dir);
  const std::vector<std::string> out = lines(l.out);
  ASSERT_GE(out.size(), 3u);
  const std::string listing = mark_root_date(l.out, out[2], 41, 11);
  // Only the start of the listing is compared with the constant; of the subdirectories, OMEGA and
  // the deepest one are looked up below.
  EXPECT_EQ(listing.substr(0, std::string(kSupplementaryListing).size()), kSupplementaryListing);
  EXPECT_TRUE(
      contains(listing,
               "Directory listing of /OMEGA/\n"
               "d---------   0    0    0            2048 Mar  1 1991 [     49 03]  . \n"
               "d---------   0    0    0            2048 @ROOT@ [     40 02]  .. \n"
               "----------   0    0    0              11 Mar  2 1991 [     57 00]  Z.TXT;1 \n"))
      << listing;
  EXPECT_TRUE(contains(listing,
                       "Directory listing of /D1/D2/D3/D4/D5/D6/D7/D8/\n"
                       "d---------   0    0    0            2048 Apr  8 1992 [     48 02]  . \n"))
      << listing;
  // LSNs in hex again: 28 is 40, the supplementary root, and 31 is 49, OMEGA.
  const auto p = run_tool("isoinfo", {"-p", "-i", "svd.iso"}, ws_->dir);
  EXPECT_EQ(p.out,
            "Path table starts at block 37, size 126\n"
            "   1:    1 28 \n"
            "   2:    1 29 D1\n"
            "   3:    1 31 OMEGA\n"
            "   4:    1 32 XA\n"
            "   5:    1 33 ZULU\n"
            "   6:    2 2a D2\n"
            "   7:    6 2b D3\n"
            "   8:    7 2c D4\n"
            "   9:    8 2d D5\n"
            "  10:    9 2e D6\n"
            "  11:   10 2f D7\n"
            "  12:   11 30 D8\n");
}

TEST_F(VolumeReaders, SystemAreaAndDescriptorsByBytes) {
  const std::string& v = *volume_;
  // The file's 100 bytes, then zeros to the end of LSN 15.
  std::string sys = pattern(100, 90);
  sys.resize(16 * 2048, '\0');
  EXPECT_TRUE(same_bytes(v.substr(0, 16 * 2048), sys));

  // The offsets below are those of the fields in an ISO 9660 volume descriptor, counted from 0.
  const std::string pvd = sector(v, 16);
  EXPECT_EQ(pvd.substr(0, 8), bytes({1, 'C', 'D', '0', '0', '1', 1, 0}));
  EXPECT_EQ(pvd.substr(8, 32), padded("KWB SYSTEM", 32));
  EXPECT_EQ(pvd.substr(72, 8), std::string(8, '\0'));
  EXPECT_EQ(pvd.substr(80, 8), both32(616));
  EXPECT_EQ(pvd.substr(88, 32), std::string(32, '\0'));
  EXPECT_EQ(pvd.substr(120, 12), both16(1) + both16(1) + both16(2048));
  EXPECT_EQ(pvd.substr(132, 8), both32(126));
  // Four locations of 4 bytes: type L and optional L little-endian (21, 23), then type M and
  // optional M big-endian (22, 24).
  EXPECT_EQ(pvd.substr(140, 16), bytes({21, 0, 0, 0, 23, 0, 0, 0, 0, 0, 0, 22, 0, 0, 0, 24}));
  // The root record with its length byte 34 (the root has no XA field: Mode 1 track).
  EXPECT_EQ(pvd.substr(156, 18), bytes({34, 0}) + both32(25) + both32(2048));
  // Starts 25 bytes into the root record and so leaves out the 7 date bytes at 18 to 24, which
  // hold the time of parsing. It compares the flags, unit size, gap, volume sequence number and
  // the one-byte identifier.
  EXPECT_EQ(pvd.substr(156 + 25, 9), bytes({2, 0, 0}) + both16(1) + bytes({1, 0}));
  EXPECT_EQ(pvd.substr(190, 128), padded("SET_1", 128));
  EXPECT_EQ(pvd.substr(702, 37), padded("COPY.TXT;1", 37));
  // Sixteen digits, down to hundredths of a second, and then the offset as a signed byte; the next
  // date's -8 is therefore 0xF8.
  EXPECT_EQ(pvd.substr(813, 17), "1995020103040506" + bytes({36}));
  EXPECT_EQ(pvd.substr(830, 17), "1996030204050607" + bytes({0xF8}));
  EXPECT_EQ(pvd.substr(847, 17), "2030040305060708" + bytes({0}));
  EXPECT_EQ(pvd.substr(864, 17), "1994050406070809" + bytes({4}));
  EXPECT_EQ(pvd.substr(881, 2), bytes({1, 0}));
  EXPECT_TRUE(
      same_bytes(pvd.substr(883, 512), pattern(600, 91).substr(0, 512)));  // ROMXA application use
  // What follows the application use field: 883 + 512 = 1395, and 2048 - 1395 = 653.
  EXPECT_EQ(pvd.substr(1395), std::string(653, '\0'));

  const std::string svd = sector(v, 17);
  EXPECT_EQ(svd.substr(0, 8), bytes({2, 'C', 'D', '0', '0', '1', 1, 1}));
  EXPECT_EQ(svd.substr(40, 32), padded("SUPPLEMENTARY", 32));
  EXPECT_EQ(svd.substr(80, 8), both32(616));
  EXPECT_EQ(svd.substr(88, 32), bytes({0x24, 0x2B, 0x3A}) + std::string(29, '\0'));
  EXPECT_EQ(svd.substr(132, 8), both32(126));
  // The script asks for an optional M table here but no optional L, whose location therefore stays
  // 0.
  EXPECT_EQ(svd.substr(140, 16), bytes({37, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 38, 0, 0, 0, 39}));
  EXPECT_EQ(svd.substr(156, 18), bytes({34, 0}) + both32(40) + both32(2048));
  EXPECT_EQ(svd.substr(156 + 25, 9), bytes({2, 0, 0}) + both16(1) + bytes({1, 0}));
  EXPECT_EQ(svd.substr(318, 128), std::string(128, ' '));  // no publisher given
  EXPECT_EQ(svd.substr(813, 17), "1995060507080910" + bytes({0}));
  // The script gives no expiration date: a date not set is sixteen characters '0', not zero bytes,
  // with an offset byte of 0.
  EXPECT_EQ(svd.substr(847, 17), std::string(16, '0') + bytes({0}));

  const std::string boot = sector(v, 18);
  EXPECT_EQ(boot.substr(0, 7), bytes({0, 'C', 'D', '0', '0', '1', 1}));
  EXPECT_EQ(boot.substr(7, 64), padded("BOOT SYSTEM", 32) + padded("BOOT ID", 32));
  // The rest of the sector after byte 71 has room for 1977 of the file's 2000 bytes.
  EXPECT_TRUE(same_bytes(boot.substr(71), pattern(2000, 92).substr(0, 1977)));

  const std::string vpd = sector(v, 19);
  EXPECT_EQ(vpd.substr(0, 8), bytes({3, 'C', 'D', '0', '0', '1', 1, 0}));
  EXPECT_EQ(vpd.substr(8, 64), padded("PART SYSTEM", 32) + padded("PARTITION", 32));
  EXPECT_EQ(vpd.substr(72, 16), partition_data());
  // The file's 1960 bytes reach exactly to the end of the sector, so no filling is seen here.
  EXPECT_TRUE(same_bytes(vpd.substr(88), pattern(1960, 93)));

  EXPECT_TRUE(same_bytes(sector(v, 20),
                         bytes({255, 'C', 'D', '0', '0', '1', 1}) + std::string(2041, '\0')));
}

// An optional table must have the byte order of its type and the same rows. LSN 39 is the optional
// M table, as the supplementary volume has no optional L table between 37 and 39.
TEST_F(VolumeReaders, PathTablesByBytesOptionalOnesRepeatTheirType) {
  const std::string& v = *volume_;
  EXPECT_TRUE(same_bytes(sector(v, 21), path_table(kPrimaryPaths, false)));
  EXPECT_TRUE(same_bytes(sector(v, 22), path_table(kPrimaryPaths, true)));
  EXPECT_TRUE(same_bytes(sector(v, 23), path_table(kPrimaryPaths, false)));
  EXPECT_TRUE(same_bytes(sector(v, 24), path_table(kPrimaryPaths, true)));
  EXPECT_TRUE(same_bytes(sector(v, 37), path_table(kSecondaryPaths, false)));
  EXPECT_TRUE(same_bytes(sector(v, 38), path_table(kSecondaryPaths, true)));
  EXPECT_TRUE(same_bytes(sector(v, 39), path_table(kSecondaryPaths, true)));
}

TEST_F(VolumeReaders, XaFieldsAndSupplementaryRecordsByBytes) {
  const std::string& v = *volume_;
  const std::string d93 = bytes({93, 6, 0, 4, 0, 0, 0});
  // The entries of the Mode 2 track are all dated June 1993 at 04:00:00 and differ only in the
  // day, the third byte.
  auto date = [&](int day) {
    std::string d = d93;
    d[2] = static_cast<char>(day);
    return d;
  };
  // Entries of the Mode 2 track: owner ID, read and execute bits, Form bits, directory bit,
  // file number. FORM1.DAT: read owner and world (0x0101), execute owner (0x0004), Form 1.
  EXPECT_EQ(record_named(v, 35, "FORM1.DAT;1"),
            dir_record(318, 1000, date(3), 0, "FORM1.DAT;1", xa_field(65538, 0x0905, 3)));
  // With no attributes in the script, read is granted to owner, group and world (0x0111). 0x1000
  // marks Form 2, which gives 0x1111.
  EXPECT_EQ(record_named(v, 35, "FORM2.DAT;1"),
            dir_record(319, 4448, date(4), 0, "FORM2.DAT;1", xa_field(0, 0x1111, 4)));
  // One source of each form sets both Form bits: 0x0111 + 0x0800 + 0x1000 = 0x1911. No FileNo was
  // given, so the file number is 0.
  EXPECT_EQ(record_named(v, 35, "MIXED.DAT;1"),
            dir_record(322, 6144, date(5), 0, "MIXED.DAT;1", xa_field(0, 0x1911, 0)));
  const std::vector<std::string> xa = records_of(v, 35);
  // The directory's own record, its parent's, and the three files.
  ASSERT_EQ(xa.size(), 5u);
  EXPECT_EQ(xa[0],
            dir_record(35, 2048, date(2), 2, std::string(1, '\0'), xa_field(65538, 0x8105, 0)));
  // The parent record repeats the Mode 2 track's root block: default attributes, XA field.
  EXPECT_EQ(xa[1].size(), 48u);
  // The XA field follows the 34 bytes of a record with a one-byte identifier. 0x8111 is the
  // directory bit with the default read permissions.
  EXPECT_EQ(xa[1].substr(34), xa_field(0, 0x8111, 0));
  EXPECT_EQ(xa[1].substr(2, 16), both32(25) + both32(2048));

  // In the merged root: the root's own records have no XA field, the Mode 2 entries do.
  const std::vector<std::string> root = records_of(v, 25);
  // Own and parent record, then ten entries: eight from the first track and XA and XAROOT.DAT from
  // the second.
  ASSERT_EQ(root.size(), 12u);
  EXPECT_EQ(root[0].size(), 34u);
  EXPECT_EQ(root[1].size(), 34u);
  EXPECT_EQ(record_named(v, 25, "XA"),
            dir_record(35, 2048, date(2), 2, "XA", xa_field(65538, 0x8105, 0)));
  // Owner 7 comes from the script; 0x0911 is the default read permission with the Form 1 bit.
  EXPECT_EQ(record_named(v, 25, "XAROOT.DAT;1"),
            dir_record(316, 3000, date(1), 0, "XAROOT.DAT;1", xa_field(7, 0x0911, 0)));
  EXPECT_EQ(record_named(v, 25, "ZETA"),
            dir_record(36, 2048, bytes({91, 3, 1, 2, 0, 0, 0}), 3, "ZETA", ""));
  EXPECT_EQ(record_named(v, 25, "REC.DAT;1"),
            dir_record(56, 9, bytes({90, 1, 14, 1, 1, 5, 0}), 8, "REC.DAT;1", ""));

  // The supplementary root (LSN 40) and its records: the same bytes but for the identifier
  // and, for directories, the supplementary location; files share location and length.
  const std::vector<std::string> sroot = records_of(v, 40);
  ASSERT_EQ(sroot.size(), 12u);
  EXPECT_EQ(sroot[0].substr(0, 18), bytes({34, 0}) + both32(40) + both32(2048));
  EXPECT_EQ(sroot[1].substr(0, 18), bytes({34, 0}) + both32(40) + both32(2048));
  EXPECT_EQ(record_named(v, 40, "READ_ME_FIRST.TEXT;1"),
            dir_record(52, 1000, bytes({90, 1, 10, 1, 1, 1, 0}), 0, "READ_ME_FIRST.TEXT;1", ""));
  EXPECT_EQ(record_named(v, 40, "OMEGA"),
            dir_record(49, 2048, bytes({91, 3, 1, 2, 0, 0, 0}), 3, "OMEGA", ""));
  EXPECT_EQ(record_named(v, 40, "XA"),
            dir_record(50, 2048, date(2), 2, "XA", xa_field(65538, 0x8105, 0)));
  // XA's supplementary extent is at 50, but the file in it still points to LSN 319.
  EXPECT_EQ(record_named(v, 50, "FORM2.DAT;1"),
            dir_record(319, 4448, date(4), 0, "FORM2.DAT;1", xa_field(0, 0x1111, 4)));
  const std::vector<std::string> sxa = records_of(v, 50);
  ASSERT_EQ(sxa.size(), 5u);
  EXPECT_EQ(sxa[1].substr(2, 16), both32(40) + both32(2048));  // parent: supplementary root
}

// The same script with /p: no image, and the volume structure file holds the 2048-byte
// sectors of LSN 0 up to the end of the directory records, as the image's user data.
TEST_F(VolumeReaders, PreProcessWritesTheSameVolumeSectors) {
  // A workspace of its own, so that this run does not overwrite the files the other tests share.
  Workspace p("volume-readers-p");
  put_reference_disc(p);
  const auto r = p.kwb({"vol", "/p"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "\nvds, path table and directory records output to vol.tr0\n"));
  EXPECT_FALSE(p.has("vol.img"));
  const std::string tr0 = p.get("vol.tr0");
  // LSN 0 to 51: the last directory extent is ZULU's at 51, and file data would begin at 52.
  ASSERT_EQ(tr0.size(), 52u * 2048u);
  // Only the root directory's date (the time of parsing) may differ between the two runs.
  const std::string imageRoot = volume_->substr(16 * 2048 + 156 + 18, 7);
  // Byte 156 is the root record in the primary descriptor, and its 7-byte date starts 18 bytes in.
  const std::string preRoot = tr0.substr(16 * 2048 + 156 + 18, 7);
  std::string expected = volume_->substr(0, tr0.size());
  // Puts this run's root date wherever the image has its own: in the descriptors, the root's
  // records and the parent records of its subdirectories. The search moves on by 7 bytes after
  // each replacement, because two runs within the same second have equal dates and a search from
  // the same place would find that date again without end.
  for (std::size_t at = expected.find(imageRoot); at != std::string::npos;
       at = expected.find(imageRoot, at + 7)) {
    expected.replace(at, 7, preRoot);
  }
  // Compared sector by sector, so that a failure names the LSN and with it the structure that
  // differs.
  for (std::size_t lsn = 0; lsn < 52; ++lsn) {
    EXPECT_TRUE(same_bytes(tr0.substr(lsn * 2048, 2048), expected.substr(lsn * 2048, 2048)))
        << "LSN " << lsn;
  }
  // The REL table still names the disc image.
  EXPECT_TRUE(contains(p.get("vol.rti"), "CdImageFile\t\tvol.img\r\n"));
}

}  // namespace
}  // namespace kwbtest
