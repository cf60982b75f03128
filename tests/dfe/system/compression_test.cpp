/*
 * Exercises gzip, zlib and zip packing and unpacking, along with the checksums and container
 * detection they depend on. Output is compared byte for byte with zlib's own results, read back
 * through the matching readers, and exchanged with gzip, unzip, zip and Python in both directions
 * through temporary files. Damaged, truncated and oversized inputs are then fed in to pin down
 * which faults raise an exception and which merely turn the returned verdict false. Most cases sit
 * in tables whose label goes to SCOPED_TRACE, so a failure names its row.
 */
#include "dfe/system/compression.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>

#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "dfe/system/file_utils.h"
#include "dfe/text/exceptions.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace orv {
namespace {

using test::ProgramOutput;
using test::RunCommand;
using test::ShellQuote;
using test::TempDir;
namespace fs = std::filesystem;

constexpr auto kBinaryInOut = std::ios::in | std::ios::out | std::ios::binary;

// ---------------------------------------------------------------------------------------------
// Helpers

struct Payload {
  // Label for failure traces; a raw pointer is enough because the table fills it from string
  // literals.
  const char* name;
  std::string bytes;
};

// A fixed seed makes mt19937 repeat the same bytes on each run, so a failure can be reproduced.
// Random bytes barely compress, which also keeps the packed form about as long as the input.
std::string RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 engine(seed);
  std::uniform_int_distribution<int> byte(0, 255);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(byte(engine));
  return bytes;
}

std::string AllByteValues() {
  std::string bytes;
  // Gives 40 * 256 = 10240 bytes. Each round starts one value later than the round before: round 0
  // runs 00 to FF, round 1 runs 01 to FF and then 00, so the rounds are not identical copies.
  for (int round = 0; round < 40; ++round) {
    for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<char>((b + round) & 0xFF));
  }
  return bytes;
}

// Appends whole lines until the minimum is reached, so the result can exceed minimumSize by up to
// one line less a byte. It never ends in the middle of a line or of a multi-byte UTF-8 character.
// A minimum of 0 gives an empty string.
std::string RepeatedText(std::size_t minimumSize) {
  const std::string line = "<det nItem=\"1\"><prod><xProd>Ação nº 5 — São Paulo</xProd></prod>\n";
  std::string text;
  while (text.size() < minimumSize) text += line;
  return text;
}

const std::vector<Payload>& Payloads() {
  // Built once on first use and then shared by reference, so the tests that loop over it do not
  // regenerate the megabytes. A test that needs extra rows copies the vector first.
  static const std::vector<Payload> payloads = {
      {"empty", ""},
      {"one byte", "x"},
      {"text", RepeatedText(5000)},
      {"all byte values", AllByteValues()},
      {"random", RandomBytes(300000, 12345)},
      {"beyond one copy block", RepeatedText(2621440)},
  };
  return payloads;
}

// Without the ate flag both positions start at 0 even though the stream already holds data. A
// stream made here therefore reads from its first byte, and a write to it would overwrite rather
// than append.
std::stringstream Bytes(const std::string& bytes) {
  return std::stringstream(bytes, kBinaryInOut);
}
std::stringstream Empty() {
  return std::stringstream(kBinaryInOut);
}

// Reference deflate from zlib itself (windowBits -15 raw, 15 zlib).
std::string ZlibDeflate(const std::string& bytes, int level, int windowBits) {
  // Zeroed fields leave zalloc, zfree and opaque null, which makes zlib use its default allocator.
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  // deflateBound gives the worst-case size for these settings, so a single deflate call with
  // Z_FINISH can complete the stream. That is why any result other than Z_STREAM_END counts as an
  // error instead of a reason to loop.
  std::string out(deflateBound(&z, bytes.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&z, Z_FINISH);
  // Cuts the worst-case buffer down to the bytes produced. The total is read before deflateEnd,
  // and the result code is checked only after it, so the zlib state is released on the failing
  // path too.
  out.resize(z.total_out);
  deflateEnd(&z);
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate");
  return out;
}

std::uint32_t ZlibCrc(const std::string& b) {
  return static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(b.data()), static_cast<uInt>(b.size())));
}

// An Adler-32 run starts from 1, so empty input gives 1 and not 0. Passing an earlier result as
// start continues that run over further bytes.
std::uint32_t ZlibAdler(const std::string& b, std::uint32_t start = 1) {
  return static_cast<std::uint32_t>(
      adler32(start, reinterpret_cast<const Bytef*>(b.data()), static_cast<uInt>(b.size())));
}

// Byte order of the gzip trailer, lowest byte first: 0x12345678 becomes 78 56 34 12.
std::string LittleEndian32(std::uint32_t v) {
  std::string s;
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i) & 0xFF));
  return s;
}

// Byte order of the zlib trailer, highest byte first: 0x12345678 becomes 12 34 56 78.
std::string BigEndian32(std::uint32_t v) {
  std::string s;
  for (int i = 3; i >= 0; --i) s.push_back(static_cast<char>(v >> (8 * i) & 0xFF));
  return s;
}

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  // The loop variable must be unsigned: a plain char of 0x80 or more may be negative, and c >> 4
  // would then index before the digit table.
  for (unsigned char c : bytes) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  return hex;
}

std::string Container(const std::string& bytes, int level, int format) {
  std::stringstream in = Bytes(bytes);
  std::stringstream out = Empty();
  // The writer's return value is dropped here. str() returns the whole buffer whatever the stream
  // position, so the rewind that the writer does afterwards does not shorten the result.
  WriteCompressedContainer(in, out, level, format);
  return out.str();
}

struct Unpacked {
  // Whatever was inflated, kept beside the verdict because data can come out complete while the
  // check on it fails.
  std::string bytes;
  bool verdict;
};

Unpacked Unpack(const std::string& container) {
  std::stringstream in = Bytes(container);
  std::stringstream out = Empty();
  const bool verdict = DecompressStream(in, out);
  return {out.str(), verdict};
}

// The standard output of a Python script run with the given arguments.
std::string Python(const std::string& script, const std::vector<std::string>& arguments,
                   std::chrono::milliseconds limit = std::chrono::seconds(120)) {
  // Python puts whatever follows the -c script into sys.argv from index 1, so the first element of
  // arguments is sys.argv[1] in the scripts below.
  std::vector<std::string> words = {"-c", script};
  words.insert(words.end(), arguments.begin(), arguments.end());
  return ProgramOutput(test::PythonCommand(words), limit);
}

// gzip.decompress raises if the trailer's CRC or length disagrees with the data, so getting the
// text back also confirms the trailer.
constexpr char kPyGunzip[] =
    "import gzip, sys\n"
    "sys.stdout.buffer.write(gzip.decompress(open(sys.argv[1], 'rb').read()))\n";
constexpr char kPyGzipCompress[] =
    "import gzip, sys\n"
    "sys.stdout.buffer.write(gzip.compress(open(sys.argv[1], 'rb').read()))\n";
// zlib.decompress verifies the Adler-32 trailer before it returns, so output from this script
// means that the check value was right.
constexpr char kPyZlibDecompress[] =
    "import zlib, sys\n"
    "sys.stdout.buffer.write(zlib.decompress(open(sys.argv[1], 'rb').read()))\n";
constexpr char kPyZlibCompress[] =
    "import zlib, sys\n"
    "data = open(sys.argv[1], 'rb').read()\n"
    "sys.stdout.buffer.write(zlib.compress(data, int(sys.argv[2])))\n";

// Starts at the highest byte and shifts it up: bytes 34 12 give 0x12, then 0x1234. The cast to
// unsigned char stops bytes of 0x80 and above from being sign-extended over the bits already
// gathered. The value has 32 bits, so size must not exceed 4.
std::uint32_t ReadLittleEndian(const std::string& b, std::size_t at, int size) {
  std::uint32_t v = 0;
  for (int i = size - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + i]);
  return v;
}

// Overwrites in place and never grows the string; the caller must make sure that at + size lies
// within it.
void PutLittleEndianAt(std::string& b, std::size_t at, std::uint32_t v, int size) {
  for (int i = 0; i < size; ++i) b[at + i] = static_cast<char>(v >> (8 * i) & 0xFF);
}

// Offsets of the first central-directory entry and of the local header of our one-entry archives.
std::size_t CentralOffset(const std::string& zip) {
  // The end record is 22 bytes when it carries no comment, and its 4 bytes at offset 16 hold the
  // start of the central directory. An archive with a trailing comment, or one whose offset is
  // kept in zip64 fields, would give a wrong answer here.
  return ReadLittleEndian(zip, zip.size() - 22 + 16, 4);
}

// Sets a field in both the local header and the central entry (offsets relative to each record's
// "version needed" field, which is where they share their layout).
std::string PatchZipField(std::string zip, std::size_t field, std::uint32_t value, int size) {
  // The version field sits at byte 4 of the local header and at byte 6 of the central entry, which
  // has an extra version field before it. The CRC, field 10, is thus written at 14 locally and at
  // 16 centrally. Both copies change together, so the reader meets the altered value and not a
  // disagreement between the two records.
  PutLittleEndianAt(zip, 4 + field, value, size);
  PutLittleEndianAt(zip, CentralOffset(zip) + 6 + field, value, size);
  return zip;
}

// Distances from the version field. The 4 bytes between the method, at 4 and 5, and the CRC at 10
// hold the entry's time and date.
constexpr std::size_t kZipFieldFlags = 2;
constexpr std::size_t kZipFieldMethod = 4;
constexpr std::size_t kZipFieldCrc = 10;
constexpr std::size_t kZipFieldCompressedSize = 14;
constexpr std::size_t kZipFieldSize = 18;

// ---------------------------------------------------------------------------------------------
// Checksums

TEST(Checksums, PublishedCheckValues) {
  struct Case {
    std::string bytes;
    std::uint32_t crc;
    std::uint32_t adler;
  };
  // For empty input the CRC is 0 and the Adler value is 1, its starting value. The CRC of the
  // third row is taken from zlib at run time instead of being written out.
  const Case cases[] = {
      {"", 0x00000000, 0x00000001},
      {"123456789", 0xCBF43926, 0x091E01DE},
      {"Wikipedia", ZlibCrc("Wikipedia"), 0x11E60398},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339, 0x5BDC0FDA},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("input: " + c.bytes);
    EXPECT_EQ(Crc32(c.bytes), c.crc);
    EXPECT_EQ(Adler32(c.bytes), c.adler);
  }
}

TEST(Checksums, AgreeWithZlibOnLargeInputsAndChainedStartValues) {
  std::vector<Payload> inputs = Payloads();
  // FF is the largest byte value and makes the Adler sums grow fastest. An implementation that
  // puts off the modulo for too many bytes would overflow 32 bits on this input first.
  inputs.push_back({"bytes FF beyond the reduction block", std::string(100000, '\xFF')});
  for (const Payload& p : inputs) {
    SCOPED_TRACE(p.name);
    EXPECT_EQ(Crc32(p.bytes), ZlibCrc(p.bytes));
    EXPECT_EQ(Adler32(p.bytes), ZlibAdler(p.bytes));
    // Checks that two chained calls equal one call over the whole. For empty and one-byte payloads
    // half is 0, so the first call must return the plain starting value 1 for the chain to hold.
    const std::size_t half = p.bytes.size() / 2;
    const std::string head = p.bytes.substr(0, half);
    EXPECT_EQ(Adler32(p.bytes.substr(half), Adler32(head)), ZlibAdler(p.bytes));
  }
}

TEST(StreamChecksums, CountFromCurrentPositionAndPositionRestored) {
  const std::string data = RandomBytes(200000, 7);
  struct Case {
    std::uint64_t start;
    std::uint64_t count;
    std::string expectedRange;
  };
  // A count of 0 means up to the end of the stream, and a count past the end stops there: start 5
  // with count 1000000 covers the same bytes as start 5 with count 0. Starting at the very end
  // gives the checksum of nothing.
  const Case cases[] = {
      {0, 0, data},
      {5, 0, data.substr(5)},
      {5, 10, data.substr(5, 10)},
      {1000, 150000, data.substr(1000, 150000)},
      {5, 1000000, data.substr(5)},
      {data.size(), 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("start " + std::to_string(c.start) + " count " + std::to_string(c.count));
    std::istringstream s(data, std::ios::binary);
    s.seekg(static_cast<std::streamoff>(c.start));
    EXPECT_EQ(StreamCrc32(s, c.count), ZlibCrc(c.expectedRange));
    // tellg returns -1 on a failed stream, so this also requires that a read which ran into the
    // end leaves no error state behind. The next checksum depends on it, since it starts from this
    // same position without another seek.
    EXPECT_EQ(s.tellg(), static_cast<std::streamoff>(c.start));
    EXPECT_EQ(StreamAdler32(s, c.count), ZlibAdler(c.expectedRange));
    EXPECT_EQ(StreamAdler32(s, c.count, 0x12345678), ZlibAdler(c.expectedRange, 0x12345678));
    EXPECT_EQ(s.tellg(), static_cast<std::streamoff>(c.start));
  }
}

// ---------------------------------------------------------------------------------------------
// Container detection

TEST(DetectContainer, KindFromFirstBytesWithPositionRestored) {
  const std::string text = RepeatedText(100);
  struct Case {
    const char* name;
    std::string bytes;
    int kind;
  };
  // Zlib streams are recognised at levels 1 and 9 too, whose second header byte is not 9C.
  // Signatures that are too short, such as the bare two gzip bytes, count as unknown, and so does
  // raw deflate, which has no header to recognise.
  const Case cases[] = {
      {"our gzip", CompressToGzip(text), kContainerGzip},
      {"our zlib", Container(text, kLevelDefault, kFormatZlib), kContainerZlib},
      {"zlib level 1", ZlibDeflate(text, 1, 15), kContainerZlib},
      {"zlib level 9", ZlibDeflate(text, 9, 15), kContainerZlib},
      {"our zip", ZipText(text, "a.xml"), kContainerZip},
      {"raw deflate", ZlibDeflate(text, 6, -15), kContainerUnknown},
      {"plain xml", "<?xml version=\"1.0\"?>", kContainerUnknown},
      {"zip signature cut short", "PK\x03", kContainerUnknown},
      {"gzip magic only", "\x1F\x8B", kContainerUnknown},
      {"empty", "", kContainerUnknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::istringstream s(c.bytes, std::ios::binary);
    // Starting at byte 2 proves that detection looks at the start of the stream and not at the
    // current position. The empty case has no byte 2 and stays at 0.
    const std::streamoff position = c.bytes.size() >= 2 ? 2 : 0;
    s.seekg(position);
    EXPECT_EQ(DetectContainer(s), c.kind);
    EXPECT_EQ(s.tellg(), position);
  }
}

// ---------------------------------------------------------------------------------------------
// Writer

TEST(GzipContainer, EmptyInputIsHeaderEmptyDeflateAndZeroTrailer) {
  // The explicit length is needed because the literal contains zero bytes, at which the plain
  // constructor would stop. The 8 zero bytes expected at the end are the CRC and the length of
  // empty input.
  const std::string header("\x1F\x8B\x08\x00\x00\x00\x00\x00\x00\xFF", 10);
  EXPECT_EQ(Hex(CompressToGzip("")),
            Hex(header + ZlibDeflate("", Z_DEFAULT_COMPRESSION, -15) + std::string(8, '\0')));
}

TEST(GzipContainer, HeaderPerLevelTrailerAndReadableByPython) {
  struct Case {
    int level;
    char extraFlags;
    int zlibLevel;
  };
  // The ninth header byte depends on the level: 04 for the fastest, 02 for the maximum and 00 for
  // the other two.
  const Case cases[] = {
      {kLevelNone, '\x00', 0},
      {kLevelFastest, '\x04', 1},
      {kLevelDefault, '\x00', Z_DEFAULT_COMPRESSION},
      {kLevelMaximum, '\x02', 9},
  };
  const TempDir dir;
  const std::string text = RepeatedText(20000);
  for (const Case& c : cases) {
    SCOPED_TRACE("level " + std::to_string(c.level));
    const std::string gz = Container(text, c.level, kFormatGzip);
    const std::string header =
        std::string("\x1F\x8B\x08\x00\x00\x00\x00\x00", 8) + c.extraFlags + '\xFF';
    // 18 is the 10-byte header plus the 8-byte trailer. It must be an ASSERT: with a shorter
    // result, gz.size() - 18 below would wrap round to a huge unsigned number.
    ASSERT_GT(gz.size(), 18u);
    EXPECT_EQ(Hex(gz.substr(0, 10)), Hex(header));
    // Requires the same deflate bytes as zlib gives for this level, not merely data that inflates
    // to the same text. A change of window, memory level or strategy in the writer can fail here
    // even though its output stays readable.
    EXPECT_EQ(Hex(gz.substr(10, gz.size() - 18)), Hex(ZlibDeflate(text, c.zlibLevel, -15)));
    EXPECT_EQ(Hex(gz.substr(gz.size() - 8)),
              Hex(LittleEndian32(ZlibCrc(text)) +
                  LittleEndian32(static_cast<std::uint32_t>(text.size()))));
    EXPECT_EQ(Python(kPyGunzip, {dir.Write("level.gz", gz)}), text);
  }
}

TEST(ZlibContainer, FixedHeaderAdlerTrailerAndReadableByPython) {
  const TempDir dir;
  const std::string text = RepeatedText(20000);
  // Steps through the levels as consecutive integers from kLevelNone to kLevelMaximum, so it
  // relies on the constants being numbered in that order.
  for (int level = kLevelNone; level <= kLevelMaximum; ++level) {
    SCOPED_TRACE("level " + std::to_string(level));
    const std::string z = Container(text, level, kFormatZlib);
    ASSERT_GT(z.size(), 6u);
    // With kFormatZlib the header is 78 9C at each level tested, although zlib itself would write
    // 78 01 or 78 DA for some of them. The round-trip and verdict tests build on this pair.
    EXPECT_EQ(Hex(z.substr(0, 2)), "789C");
    EXPECT_EQ(Hex(z.substr(z.size() - 4)), Hex(BigEndian32(ZlibAdler(text))));
    EXPECT_EQ(Python(kPyZlibDecompress, {dir.Write("level.z", z)}), text);
  }
}

TEST(ZlibContainer, OtherFormatsWriteAPlainZlibStream) {
  const std::string text = RepeatedText(20000);
  // These values are neither kFormatGzip nor kFormatZlib, and the writer does not reject them: it
  // produces exactly zlib's own stream, including the header that zlib picks for the level.
  for (int format : {0, 1, 4, -1}) {
    SCOPED_TRACE("format " + std::to_string(format));
    EXPECT_EQ(Hex(Container(text, kLevelMaximum, format)), Hex(ZlibDeflate(text, 9, 15)));
  }
}

TEST(Containers, RoundTripEveryFormatLevelAndPayload) {
  // A zlib stream whose second byte is not 9C is inflated without a verdict.
  struct Case {
    int format;
    int level;
    bool verdict;
  };
  // In the format 1 rows zlib writes the header itself: 78 01 for none and fastest, 78 DA for
  // maximum and 78 9C for default. Only the default row can therefore give a true verdict, while
  // the kFormatZlib rows give true at each level.
  const Case cases[] = {
      {kFormatGzip, kLevelNone, true},
      {kFormatGzip, kLevelFastest, true},
      {kFormatGzip, kLevelDefault, true},
      {kFormatGzip, kLevelMaximum, true},
      {kFormatZlib, kLevelNone, true},
      {kFormatZlib, kLevelFastest, true},
      {kFormatZlib, kLevelDefault, true},
      {kFormatZlib, kLevelMaximum, true},
      {1, kLevelNone, false},
      {1, kLevelFastest, false},
      {1, kLevelDefault, true},
      {1, kLevelMaximum, false},
  };
  for (const Payload& p : Payloads()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(p.name) + ", format " + std::to_string(c.format) + ", level " +
                   std::to_string(c.level));
      std::stringstream in = Bytes(p.bytes);
      std::stringstream packed = Empty();
      // False is the writer's normal result here, not a sign of failure: the same rows go on to
      // unpack to the original bytes.
      EXPECT_FALSE(WriteCompressedContainer(in, packed, c.level, c.format));
      EXPECT_EQ(packed.tellp(), 0);
      std::stringstream unpacked = Empty();
      EXPECT_EQ(ReadCompressedContainer(packed, unpacked), c.verdict);
      EXPECT_EQ(packed.tellg(), 0);
      EXPECT_EQ(unpacked.tellg(), 0);
      // Compared inside EXPECT_TRUE, so a mismatch does not print payloads of up to several
      // megabytes.
      EXPECT_TRUE(unpacked.str() == p.bytes);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Interoperability with the system's tools

TEST(Interop, OurContainersReadByExternalTools) {
  const TempDir dir;
  for (const Payload& p : Payloads()) {
    SCOPED_TRACE(p.name);
    const std::string gz = dir.Write("ours.gz", CompressToGzip(p.bytes));
    EXPECT_TRUE(ProgramOutput({"gzip", "-dc", gz}) == p.bytes);
    EXPECT_TRUE(Python(kPyGunzip, {gz}) == p.bytes);
    const std::string z = dir.Write("ours.z", Container(p.bytes, kLevelDefault, kFormatZlib));
    EXPECT_TRUE(Python(kPyZlibDecompress, {z}) == p.bytes);
    const std::string zip = dir.Write("ours.zip", ZipText(p.bytes, "nota.xml"));
    EXPECT_TRUE(ProgramOutput({"unzip", "-p", zip, "nota.xml"}) == p.bytes);
    EXPECT_NO_THROW(ProgramOutput({"unzip", "-tq", zip}));
  }
}

TEST(Interop, ZipEntryNamesAsStoredByOurWriter) {
  const TempDir dir;
  const char* const names[] = {"nota.xml", "35240112345678000199550010000000011000000017-nfe.xml",
                               "pasta/ação-ç.xml"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    const std::string zip = dir.Write("named.zip", ZipText("conteúdo", name));
    // Python decodes an entry name as UTF-8 only when the entry's UTF-8 flag is set and falls back
    // to code page 437 otherwise. The accented name can come back unchanged only if the writer
    // sets that flag.
    EXPECT_EQ(Python("import sys, zipfile\n"
                     "z = zipfile.ZipFile(sys.argv[1])\n"
                     "i = z.infolist()\n"
                     "assert len(i) == 1 and i[0].compress_type == zipfile.ZIP_DEFLATED\n"
                     "sys.stdout.buffer.write(i[0].filename.encode() + b'|' + z.read(i[0]))\n",
                     {zip}),
              std::string(name) + "|conteúdo");
  }
}

TEST(Interop, ExternalContainersReadByOurs) {
  const TempDir dir;
  const std::string text = RepeatedText(70000);
  const std::string source = dir.Write("nota-original.xml", text);
  const std::string other = dir.Write("outra.xml", "segunda entrada");
  const std::string storedZip = dir.File("stored.zip");
  const std::string pairZip = dir.File("pair.zip");
  // The -j option drops directories from the entry names, and the order of the arguments makes the
  // original note the first entry, the one the reader is expected to return.
  ProgramOutput({"zip", "-q", "-j", pairZip, source, other});
  ProgramOutput({"zip", "-q", "-j", "-0", storedZip, source});
  // Zip cannot seek back in a pipe to fill in sizes and CRC, so it sets flag bit 3 and writes them
  // in a data descriptor after the data. The reader has to find the sizes without relying on the
  // local header.
  const std::string pipedZip = RunCommand("cat " + ShellQuote(source) + " | zip -q - - | cat");
  struct Case {
    const char* name;
    std::string container;
    bool verdict;
  };
  const Case cases[] = {
      {"gzip with stored name", ProgramOutput({"gzip", "-c", "-N", source}), true},
      {"gzip without name", ProgramOutput({"gzip", "-c", "-n", "-9", source}), true},
      {"zlib level 6 (78 9C)", Python(kPyZlibCompress, {source, "6"}), true},
      {"zlib level 9 (78 DA)", Python(kPyZlibCompress, {source, "9"}), false},
      {"zlib level 1 (78 01)", Python(kPyZlibCompress, {source, "1"}), false},
      {"zip, first of two entries", dir.Read("pair.zip"), true},
      {"zip, stored entry", dir.Read("stored.zip"), true},
      {"zip through a pipe (data descriptor)", pipedZip, true},
      {"gzip from Python", Python(kPyGzipCompress, {source}), true},
  };
  // Confirms that the external tools really produced the variants meant to be tested; otherwise
  // those rows could pass without covering them. Bit 8 in gzip byte 3 marks a stored name, and bit
  // 8 in zip byte 6 marks a data descriptor. The indexes 0 and 7 follow the table's order, so they
  // must move with it when rows are added.
  ASSERT_NE(static_cast<unsigned char>(cases[0].container.at(3)) & 8, 0) << "no FNAME field";
  ASSERT_NE(static_cast<unsigned char>(cases[7].container.at(6)) & 8, 0) << "no data descriptor";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Unpacked unpacked = Unpack(c.container);
    EXPECT_TRUE(unpacked.bytes == text);
    EXPECT_EQ(unpacked.verdict, c.verdict);
    EXPECT_TRUE(DecompressText(c.container) == text);
  }
  EXPECT_EQ(UnzipText(dir.Read("pair.zip")), text);
}

// ---------------------------------------------------------------------------------------------
// Reader

TEST(GzipHeader, OptionalFieldsAreSkipped) {
  const std::string text = RepeatedText(3000);
  const std::string gz = CompressToGzip(text);
  // Everything after the fixed 10-byte header: the deflate data and also the trailer, so each
  // variant keeps a valid CRC and length and can earn a true verdict.
  const std::string body = gz.substr(10);
  struct Case {
    const char* name;
    unsigned char flags;
    std::string fields;
  };
  // Fields must appear in the order extra, name, comment, header CRC. The extra field starts with
  // its length, 05 00, followed by 5 bytes; name and comment end at a zero byte. The header CRC
  // bytes are fixed literals, not computed from the header, and the verdict must be true all the
  // same. Splitting the literals keeps letters such as "cd" from being read as part of the hex
  // escape before them.
  const Case cases[] = {
      {"extra field", 4,
       std::string("\x05\x00"
                   "ab\x00"
                   "cd",
                   7)},
      {"name", 8, std::string("nota.xml\0", 9)},
      {"comment", 16, std::string("comentário\0", 12)},
      {"header crc", 2, std::string("\x12\x34", 2)},
      {"all", 2 | 4 | 8 | 16,
       std::string("\x02\x00zz"
                   "n\0"
                   "c\0"
                   "\x01\x02",
                   10)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string variant = gz.substr(0, 10) + c.fields + body;
    variant[3] = static_cast<char>(c.flags);
    const Unpacked unpacked = Unpack(variant);
    EXPECT_TRUE(unpacked.verdict);
    EXPECT_TRUE(unpacked.bytes == text);
  }
}

TEST(Verdict, AlteredTrailerStillInflatesButReportsFalse) {
  const std::string text = RepeatedText(3000);
  const std::string gz = CompressToGzip(text);
  const std::string z = Container(text, kLevelDefault, kFormatZlib);
  struct Case {
    const char* name;
    std::string container;
    std::size_t byteFromEnd;  // 0 = unaltered
    bool verdict;
  };
  // The gzip trailer is 4 CRC bytes followed by 4 length bytes, so 8 from the end hits the CRC and
  // 1 from the end hits the length. For zlib, 1 from the end is the last Adler byte.
  const Case cases[] = {
      {"gzip unaltered", gz, 0, true},     {"gzip crc altered", gz, 8, false},
      {"gzip size altered", gz, 1, false}, {"zlib unaltered", z, 0, true},
      {"zlib adler altered", z, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string container = c.container;
    // XOR with a non-zero value is certain to change the byte, whatever it held before.
    if (c.byteFromEnd > 0) container[container.size() - c.byteFromEnd] ^= 0x5A;
    EXPECT_TRUE(DecompressText(container) == text);
    EXPECT_EQ(Unpack(container).verdict, c.verdict);
  }
}

TEST(CorruptData, RaisesWithTheReason) {
  const std::string text = RandomBytes(50000, 99);
  const std::string gz = CompressToGzip(text);
  const std::string zip = ZipText(text, "nota.xml");
  std::string garbageBody = gz;
  // The first deflate byte becomes FF, whose low bits announce a last block of type 3. That type
  // is reserved, so inflate has to reject it at once.
  for (std::size_t i = 10; i < 40; ++i) garbageBody[i] = '\xFF';
  // Level 9 gives the header 78 DA. With that header a wrong check value raises Z_DATA_ERROR,
  // whereas the 78 9C stream of the previous test returns its data with a false verdict.
  std::string badAdler = ZlibDeflate(text, 9, 15);
  badAdler.back() ^= 1;
  // Bit 0 of the flags marks an encrypted entry. Only the flag is altered; the data itself stays
  // plain.
  std::string encrypted = PatchZipField(zip, kZipFieldFlags, 1, 2);
  std::string unknownMethod = PatchZipField(zip, kZipFieldMethod, 12, 2);
  std::string badCrc = PatchZipField(zip, kZipFieldCrc, ZlibCrc(text) ^ 1, 4);
  // About 3.75 GiB, chosen below 0xFFFFFFFF because that value means the size is to be looked up
  // in the zip64 fields.
  std::string hugeSize = PatchZipField(zip, kZipFieldSize, 0xF0000000, 4);
  std::string smallSize = PatchZipField(zip, kZipFieldSize, 1000, 4);
  std::string hugeCompressed = PatchZipField(zip, kZipFieldCompressedSize, 0xC0000000, 4);
  struct Case {
    const char* name;
    std::string bytes;
    const char* reason;
  };
  // Each reason is a fragment of the exception's text, so rewording those messages means updating
  // this column. Plain text is refused as bad data and not passed through unchanged, and a gzip
  // name with no closing zero byte counts as truncated input.
  const Case cases[] = {
      {"gzip with invalid deflate blocks", garbageBody, "Z_DATA_ERROR"},
      {"gzip cut in the middle", gz.substr(0, gz.size() / 2), "truncados"},
      {"gzip header only", gz.substr(0, 10), "truncados"},
      {"gzip name without end", std::string("\x1F\x8B\x08\x08\0\0\0\0\0\xFFnota", 14), "truncados"},
      {"zlib with wrong check value", badAdler, "Z_DATA_ERROR"},
      {"not compressed", "texto comum, sem compactação", "Z_DATA_ERROR"},
      {"zip cut in the middle", zip.substr(0, zip.size() / 2), "zip"},
      {"zip without the end record", zip.substr(0, zip.size() - 22), "zip"},
      {"zip entry encrypted", encrypted, "criptografada"},
      {"zip unknown method", unknownMethod, "método"},
      {"zip crc mismatch", badCrc, "CRC"},
      {"zip claims gigabytes", hugeSize, "limite de 67108864 bytes"},
      {"zip claims fewer bytes", smallSize, "tamanho"},
      {"zip compressed size beyond the archive", hugeCompressed, "truncados"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      DecompressText(c.bytes);
      ADD_FAILURE() << "no exception";
    } catch (const EOrvDFeException& e) {
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
    }
  }
  // DecompressText works out the container kind for itself, but UnzipText accepts zip only and
  // must refuse a perfectly valid gzip.
  EXPECT_THROW(UnzipText(gz), EOrvDFeException);
}

// The containers of `size` zero bytes, made by zlib itself (a large input costs no time here).
struct Bomb {
  const char* name;
  std::string bytes;
};
std::vector<Bomb> ZeroBombs(std::size_t size) {
  const std::string zeros(size, '\0');
  const std::string raw = ZlibDeflate(zeros, 9, -15);
  const std::string gzip = std::string("\x1F\x8B\x08\0\0\0\0\0\x02\xFF", 10) + raw +
                           LittleEndian32(ZlibCrc(zeros)) +
                           LittleEndian32(static_cast<std::uint32_t>(size));
  // Level 1 makes zlib write 78 01 instead of 78 9C, so zlib streams of both verdict kinds are
  // held to the limit. Callers pick rows by index, gzip at 0 and zip at 3, so the order matters.
  return {{"gzip", gzip},
          {"zlib", ZlibDeflate(zeros, 9, 15)},
          {"zlib without the usual header", ZlibDeflate(zeros, 1, 15)},
          {"zip", ZipText(zeros, "zeros.xml")}};
}

TEST(Bounds, OutputStopsAtTheLimitWithAClearError) {
  constexpr std::uint64_t kLimit = 1 << 20;
  // The limit is inclusive: 1048576 bytes must pass and 1048577 must fail.
  for (const auto& [size, fits] : {std::pair{kLimit, true}, std::pair{kLimit + 1, false}}) {
    for (const Bomb& bomb : ZeroBombs(size)) {
      SCOPED_TRACE(std::string(bomb.name) + (fits ? " at the limit" : " one byte beyond"));
      std::stringstream in = Bytes(bomb.bytes);
      std::stringstream out = Empty();
      if (fits) {
        DecompressStream(in, out, kLimit);
        EXPECT_EQ(out.str().size(), size);
        continue;
      }
      try {
        DecompressStream(in, out, kLimit);
        ADD_FAILURE() << "no exception";
      } catch (const EOrvDFeException& e) {
        EXPECT_STREQ(e.what(), "Dados descompactados maiores que o limite de 1048576 bytes");
      }
      // Never more than the limit was kept.
      out.seekp(0, std::ios::end);
      EXPECT_LE(static_cast<std::uint64_t>(out.tellp()), kLimit);
    }
  }
}

TEST(Bounds, EveryEntryPointHasTheDefaultLimit) {
  // 64 MiB and one byte of zeros: about 64 KiB compressed.
  const std::vector<Bomb> bombs = ZeroBombs((64 << 20) + 1);
  const std::string& gzip = bombs[0].bytes;
  const std::string& zip = bombs[3].bytes;
  using Entry = std::function<void()>;
  const std::pair<const char*, Entry> entries[] = {
      {"DecompressText", [&] { DecompressText(gzip); }},
      {"InflateText", [&] { InflateText(zip); }},
      {"DecompressStreamToText",
       [&] {
         std::stringstream in = Bytes(gzip);
         DecompressStreamToText(in);
       }},
      {"ReadCompressedContainer",
       [&] {
         std::stringstream in = Bytes(gzip);
         std::stringstream out = Empty();
         ReadCompressedContainer(in, out);
       }},
      {"UnzipText", [&] { UnzipText(zip); }},
  };
  for (const auto& [name, entry] : entries) {
    SCOPED_TRACE(name);
    try {
      entry();
      ADD_FAILURE() << "no exception";
    } catch (const EOrvDFeException& e) {
      EXPECT_STREQ(e.what(), "Dados descompactados maiores que o limite de 67108864 bytes");
    }
  }
}

TEST(Bounds, ZipDeclaringMoreThanTheLimitIsRefusedBeforeUnpacking) {
  // A tiny entry that claims 2 MiB: refused from its header, under a 1 MiB limit.
  const std::string zip = PatchZipField(ZipText("abc", "a.txt"), kZipFieldSize, 2 << 20, 4);
  try {
    UnzipText(zip, 1 << 20);
    ADD_FAILURE() << "no exception";
  } catch (const EOrvDFeException& e) {
    EXPECT_STREQ(e.what(), "Dados descompactados maiores que o limite de 1048576 bytes");
  }
}

// Empty input is not an error, unlike other input that is no container: nothing is written and the
// verdict is false.
TEST(Reader, EmptyInputGivesEmptyOutputWithoutVerdict) {
  const Unpacked unpacked = Unpack("");
  EXPECT_EQ(unpacked.bytes, "");
  EXPECT_FALSE(unpacked.verdict);
}

// ---------------------------------------------------------------------------------------------
// Stream forms

TEST(StreamForms, StartFromPositionZeroAndRewind) {
  const std::string text = RepeatedText(10000);
  std::stringstream in = Bytes(text);
  // Moves away from the start on purpose. The full text must still come back, so the operations
  // rewind their input themselves and callers cannot use the position to pack only a part.
  in.seekg(100);
  const std::string gz = CompressStreamToGzipText(in);
  EXPECT_TRUE(DecompressText(gz) == text);

  std::stringstream packed = Bytes(gz);
  packed.seekg(7);
  EXPECT_TRUE(DecompressStreamToText(packed) == text);

  std::stringstream zipIn = Bytes(text);
  zipIn.seekg(3);
  std::stringstream zip = Empty();
  ZipStream(zipIn, zip, "nota.xml");
  EXPECT_EQ(zip.tellp(), 0);
  zip.seekg(11);
  std::stringstream unzipped = Empty();
  UnzipStream(zip, unzipped);
  EXPECT_EQ(unzipped.tellg(), 0);
  EXPECT_TRUE(unzipped.str() == text);
}

TEST(StreamForms, FilesThroughFstreams) {
  const TempDir dir;
  const std::string text = RandomBytes(1500000, 3) + RepeatedText(1000000);
  // Without trunc, a stream opened for both reading and writing needs an existing file and keeps
  // its contents. Passing trunc creates or empties the file, so outputs use it and the archives
  // opened for reading do not.
  const auto open = [&dir](const std::string& name, std::ios::openmode extra) {
    return std::fstream(dir.File(name), kBinaryInOut | extra);
  };
  {
    std::fstream in = open("nota.xml", std::ios::trunc);
    in << text;
    std::fstream gz = open("nota.xml.gz", std::ios::trunc);
    // The input was just written through the same stream, and a file stream needs a seek between
    // writing and reading. The rewind inside the call provides it, and ZipStream below rewinds
    // again to read the text a second time. The enclosing block closes the streams, and so flushes
    // them, before the external programs open the files.
    CompressStreamGzip(in, gz);
    EXPECT_EQ(gz.tellp(), 0);
    std::fstream zip = open("nota.zip", std::ios::trunc);
    ZipStream(in, zip, "nota.xml");
  }
  EXPECT_TRUE(ProgramOutput({"gzip", "-dc", dir.File("nota.xml.gz")}) == text);
  EXPECT_TRUE(ProgramOutput({"unzip", "-p", dir.File("nota.zip")}) == text);

  for (const char* container : {"nota.xml.gz", "nota.zip"}) {
    SCOPED_TRACE(container);
    std::fstream in = open(container, {});
    std::fstream out = open("unpacked.xml", std::ios::trunc);
    EXPECT_TRUE(DecompressStream(in, out));
    EXPECT_EQ(out.tellp(), 0);
    // Closing flushes what is still buffered; the file is read back separately on the next line
    // and could otherwise look cut short.
    out.close();
    EXPECT_TRUE(dir.Read("unpacked.xml") == text);
  }
}

TEST(StreamForms, OutputMustBeEmpty) {
  const std::string gz = CompressToGzip("abc");
  const std::string zip = ZipText("abc", "a.txt");
  using Operation = void (*)(std::iostream&, std::iostream&);
  struct Case {
    const char* name;
    std::string input;
    Operation operation;
  };
  // Operation is a plain function pointer, so these lambdas can convert to it only while they
  // capture nothing.
  const Case cases[] = {
      {"write container", "abc",
       [](std::iostream& in, std::iostream& out) {
         WriteCompressedContainer(in, out, kLevelDefault, kFormatGzip);
       }},
      {"read container", gz,
       [](std::iostream& in, std::iostream& out) { ReadCompressedContainer(in, out); }},
      {"decompress zip", zip,
       [](std::iostream& in, std::iostream& out) { DecompressStream(in, out); }},
      {"zip", "abc", [](std::iostream& in, std::iostream& out) { ZipStream(in, out, "a"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::stringstream in = Bytes(c.input);
    // The stream holds text but its write position is 0, so the emptiness test has to look at the
    // length and not at the position. The old text must survive, which means the refusal comes
    // before any write.
    std::stringstream out = Bytes("conteúdo anterior");
    EXPECT_THROW(c.operation(in, out), EOrvDFeException);
    EXPECT_EQ(out.str(), "conteúdo anterior");
  }
}

TEST(ZipWriter, RejectsUnusableEntryNames) {
  EXPECT_THROW(ZipText("abc", ""), EOrvDFeException);
  // A zip entry stores its name length in 16 bits, so 65535 bytes is the most it can describe and
  // 70000 cannot be written.
  EXPECT_THROW(ZipText("abc", std::string(70000, 'a')), EOrvDFeException);
}

// ---------------------------------------------------------------------------------------------
// Large entries and entry times

// A local time as a moment, so the archive's local date fields are known whatever the zone.
std::time_t LocalMoment(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  // The tm structure counts years from 1900 and months from 0. A tm_isdst of -1 lets mktime work
  // out whether summer time applied on that date; a fixed 0 could shift the moment by an hour.
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

// "name|size|zip64 version|date_time" of each entry, as Python's zipfile reads it.
constexpr char kPyZipInfo[] =
    "import sys, zipfile\n"
    "for i in zipfile.ZipFile(sys.argv[1]).infolist():\n"
    "    print(i.filename, i.file_size, i.extract_version, i.date_time, sep='|')\n";

// A sparse 5 GiB input: marks at the start, across the 4 GiB boundary and at the end, zeros
// between (no disk used for them). The archive of it holds the zip64 fields, stays small, and
// unzip and Python's zipfile find the whole content with its CRC; our reader
// takes the size from the zip64 fields.
TEST(Zip64, FiveGiBSparseInputReadInOnePassAndCheckedByUnzipAndPython) {
  const TempDir dir;
  constexpr std::uint64_t kSize = 5ULL << 30;
  const struct {
    std::uint64_t at;
    const char* mark;
  } marks[] = {{0, "início"}, {(4ULL << 30) - 3, "fronteira"}, {kSize - 3, "fim"}};
  const std::string input = dir.File("grande.fbk");
  {
    const int fd = ::open(input.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    // Extends the new file to its full length as a hole, so the marks written next do not change
    // its size.
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(kSize)), 0);
    for (const auto& m : marks) {
      const std::size_t n = std::strlen(m.mark);
      ASSERT_EQ(::pwrite(fd, m.mark, n, static_cast<off_t>(m.at)), static_cast<ssize_t>(n));
    }
    ::close(fd);
  }
  const std::string zip = dir.File("grande.zip");
  {
    std::fstream in(input, std::ios::in | std::ios::binary);
    std::fstream out(zip, kBinaryInOut | std::ios::trunc);
    // The seconds are even because the zip date fields store them in steps of two; an odd value
    // would not come back as given.
    ZipStream(in, out, "grande.fbk", LocalMoment(2024, 6, 12, 10, 30, 4));
  }
  // Deflate shrinks long runs of zeros by roughly a thousand to one, so about 5 MB is expected.
  // The 16 MiB bound leaves room while still catching data that was stored rather than compressed.
  EXPECT_LT(fs::file_size(zip), 16u << 20);

  // Reading 5 GiB back takes minutes on a loaded machine: the limits only catch a hang.
  constexpr std::chrono::minutes kLimit{15};
  EXPECT_NE(ProgramOutput({"unzip", "-t", zip}, kLimit).find("No errors detected"),
            std::string::npos);
  // Version 45 stands for 4.5, the level a reader needs for zip64; small archives show 20 instead.
  EXPECT_EQ(Python(kPyZipInfo, {zip}), "grande.fbk|5368709120|45|(2024, 6, 12, 10, 30, 4)\n");
  // Reading to the end checks the CRC; the non-zero runs give the marks back at their offsets
  // (24 MiB reads, so no read ends inside the mark across 4 GiB).
  EXPECT_EQ(Python("import sys, zipfile\n"
                   "z = zipfile.ZipFile(sys.argv[1])\n"
                   "pos, found = 0, []\n"
                   "with z.open('grande.fbk') as f:\n"
                   "    while chunk := f.read(3 << 23):\n"
                   "        if chunk.count(0) != len(chunk):\n"
                   "            for part in chunk.split(b'\\0'):\n"
                   "                if part: found.append(f'{pos + chunk.index(part)}:' + "
                   "part.decode())\n"
                   "        pos += len(chunk)\n"
                   "print(pos, *found)\n",
                   {zip}, kLimit),
            "5368709120 0:início 4294967293:fronteira 5368709117:fim\n");
  std::fstream packed(zip, std::ios::in | std::ios::binary);
  std::stringstream sink = Empty();
  try {
    // One byte less than the real size. A 32-bit size field cannot express more than 4294967295,
    // which is below this limit, so the refusal depends on the 64-bit size being read and
    // compared.
    UnzipStream(packed, sink, kSize - 1);
    ADD_FAILURE() << "no exception";
  } catch (const EOrvDFeException& e) {
    EXPECT_STREQ(e.what(), "Dados descompactados maiores que o limite de 5368709119 bytes");
  }
}

// Small archives keep the classic fields and carry the entry's time: the local date fields and
// the UTC time that unzip puts back on the extracted file.
TEST(Zip64, SmallEntriesKeepTheClassicFieldsAndTheirTime) {
  const TempDir dir;
  const std::time_t moment = LocalMoment(2025, 11, 30, 23, 59, 58);
  const std::string zip = dir.Write("nota.zip", ZipText("conteúdo", "nota.xml", moment));
  // The text has 8 letters but 9 bytes, since the accented one takes two in UTF-8.
  EXPECT_EQ(Python(kPyZipInfo, {zip}), "nota.xml|9|20|(2025, 11, 30, 23, 59, 58)\n");
  ProgramOutput({"unzip", "-q", zip, "-d", dir.File("extraido")});
  struct stat st {};
  ASSERT_EQ(::stat(dir.File("extraido/nota.xml").c_str(), &st), 0);
  // The extracted file carries the exact moment, which must survive the trip from local time to
  // UTC and back.
  EXPECT_EQ(st.st_mtime, moment);
  EXPECT_TRUE(UnzipText(test::ReadFile(zip)) == "conteúdo");

  // Moments the date fields cannot hold are held to their first and last days.
  const struct {
    std::time_t moment;
    // The year is stored in 7 bits counted from 1980, so 1980 + 127 = 2107 is the last one, and
    // the two-second steps make 58 the last second. Earlier and later moments are clamped to these
    // ends, not rejected. The year 2110 needs a time_t wider than 32 bits.
    const char* dateTime;
  } limits[] = {{LocalMoment(1975, 5, 1, 8, 0, 0), "(1980, 1, 1, 0, 0, 0)"},
                {LocalMoment(2110, 1, 1, 0, 0, 0), "(2107, 12, 31, 23, 59, 58)"}};
  for (const auto& l : limits) {
    SCOPED_TRACE(l.dateTime);
    const std::string other = dir.Write("limite.zip", ZipText("x", "x.txt", l.moment));
    EXPECT_EQ(Python(kPyZipInfo, {other}), std::string("x.txt|1|20|") + l.dateTime + "\n");
  }
}

}  // namespace
}  // namespace orv
