/*
 * Compresses and expands data held in memory or in seekable streams, as gzip, zlib or single-entry
 * zip, and computes CRC-32 and Adler-32 sums. The text functions wrap their bytes in string
 * streams and pass them to the stream functions, which build or parse the container framing here
 * and leave the deflate data itself to zlib through two shared loops, one per direction. Output
 * streams must start empty, and the main stream functions rewind them when done. Errors raise
 * EOrvDFeException, while a wrong gzip or zlib sum is reported through a false result and a wrong
 * zip CRC raises.
 */
#include "dfe/system/compression.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <ctime>
#include <istream>
#include <limits>
#include <ostream>
#include <sstream>
#include <vector>

#include "dfe/text/exceptions.h"

namespace orv {
namespace {

constexpr std::size_t kCompressBlock = 1048576;  // input copied into the deflater
constexpr std::size_t kInflateBlock = 65535;     // output taken from the inflater
constexpr std::size_t kReadBlock = 65536;        // input read for the inflater and checksums
// Must fit zlib's uInt length argument, which can be narrower than size_t.
constexpr std::size_t kSumBlock = 1 << 30;       // bytes handed to one checksum call
// Doubles as "up to the end" for SumStream and as "no input limit" for InflateOnto.
constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t kFourGiB = 0x100000000ULL;

// ---------------------------------------------------------------------------------------------
// Checksums

// The standard sums, computed by zlib (which gives the same values as a table-driven byte loop,
// only faster).
template <uLong (*Sum)(uLong, const Bytef*, uInt), uLong kStart>
class ZlibSum {
 public:
  // The start value can be an earlier result, so a sum can go on over data that arrives in pieces.
  explicit ZlibSum(uLong start = kStart) : state_(start) {}
  void Add(const char* data, std::size_t size) {
    while (size > 0) {
      // The length is capped before the cast, so a buffer above 4 GiB is summed in several calls
      // instead of having its size cut to 32 bits.
      const auto block = static_cast<uInt>(std::min<std::size_t>(size, kSumBlock));
      state_ = Sum(state_, reinterpret_cast<const Bytef*>(data), block);
      data += block;
      size -= block;
    }
  }
  std::uint32_t Value() const { return static_cast<std::uint32_t>(state_); }

 private:
  uLong state_;
};

using Crc32Sum = ZlibSum<crc32, 0>;
using Adler32Sum = ZlibSum<adler32, 1>;

// ---------------------------------------------------------------------------------------------
// Stream access

[[noreturn]] void Fail(const std::string& message) {
  throw EOrvDFeException(message);
}

[[noreturn]] void FailTruncated() {
  Fail("Dados compactados truncados");
}

std::string TooLargeMessage(std::uint64_t maxSize) {
  return "Dados descompactados maiores que o limite de " + std::to_string(maxSize) + " bytes";
}

// Reads up to size bytes and returns how many came; reaching the end is not an error.
std::size_t ReadSome(std::istream& s, char* data, std::size_t size) {
  s.read(data, static_cast<std::streamsize>(size));
  const auto got = static_cast<std::size_t>(s.gcount());
  if (got < size) {
    // A short read sets eofbit and failbit just as the end of data does, so only badbit tells a
    // real read error apart. It has to be tested before clear() wipes it.
    if (s.bad()) Fail("Erro de leitura do fluxo de dados");
    s.clear();
  }
  return got;
}

void WriteBytes(std::ostream& s, const char* data, std::size_t size) {
  s.write(data, static_cast<std::streamsize>(size));
  // A stream reports a failed write only through its state, so without this test a full disk would
  // leave a short container unnoticed.
  if (!s) Fail("Erro de gravação do fluxo de dados");
}

void WriteBytes(std::ostream& s, std::string_view bytes) {
  WriteBytes(s, bytes.data(), bytes.size());
}

std::uint64_t ToOffset(std::streampos pos) {
  // tellg and tellp return -1 on a stream that has failed or cannot seek. Cast to unsigned, that
  // would pass for a huge valid offset.
  if (pos == std::streampos(-1)) Fail("Fluxo de dados sem posicionamento");
  return static_cast<std::uint64_t>(static_cast<std::streamoff>(pos));
}

void SeekRead(std::istream& s, std::uint64_t pos) {
  // seekg does nothing while failbit is set, so the state left by an earlier short read is cleared
  // first.
  s.clear();
  s.seekg(static_cast<std::streamoff>(pos));
  if (!s) Fail("Fluxo de dados sem posicionamento");
}

std::uint64_t InputSize(std::istream& s) {
  s.clear();
  const std::uint64_t pos = ToOffset(s.tellg());
  s.seekg(0, std::ios::end);
  const std::uint64_t size = ToOffset(s.tellg());
  // Puts the read position back, so callers can ask for the size at any point, even between reads.
  SeekRead(s, pos);
  return size;
}

// Rewinds an output stream, which must be empty: a container always starts at position 0 and a
// generic stream cannot be cut short, so leftovers of earlier content would corrupt it.
void PrepareOutput(std::ostream& out) {
  out.clear();
  out.seekp(0, std::ios::end);
  // After the seek to the end, the write position equals the stream's length, so anything but 0
  // means earlier content.
  if (ToOffset(out.tellp()) != 0) Fail("O fluxo de saída da compactação deve estar vazio");
}

// Leaves both positions at the start, so the caller can read the result at once.
void Rewind(std::iostream& s) {
  s.clear();
  s.seekg(0);
  s.seekp(0);
}

// Bytes of the input at an absolute position; fewer than size available means truncated data.
std::string ReadAt(std::istream& s, std::uint64_t pos, std::size_t size) {
  SeekRead(s, pos);
  std::string bytes(size, '\0');
  if (ReadSome(s, bytes.data(), size) != size) FailTruncated();
  return bytes;
}

// Feeds the checksums with count bytes from the current position (kNoLimit = up to the end).
template <typename Sum>
std::uint32_t SumStream(std::istream& s, std::uint64_t count, Sum sum) {
  s.clear();
  // The start position is saved and restored below, so that summing a stream does not disturb a
  // caller that goes on to compress it.
  const std::streampos start = s.tellg();
  ToOffset(start);
  std::vector<char> buffer(kReadBlock);
  while (count > 0) {
    // A count of 70000 is read as 65536 bytes and then 4464. With kNoLimit the loop ends through
    // the short read below, not through count.
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), count));
    const std::size_t got = ReadSome(s, buffer.data(), want);
    sum.Add(buffer.data(), got);
    if (got < want) break;
    count -= got;
  }
  s.clear();
  s.seekg(start);
  return sum.Value();
}

// Works from the highest byte down, so the bytes 50 4B 03 04 give 0x04034B50. Size may be at most
// 4, and the caller must make sure that at + size lies within bytes, because the indexing is
// unchecked.
std::uint32_t LittleEndian(std::string_view bytes, std::size_t at, std::size_t size) {
  std::uint32_t value = 0;
  for (std::size_t i = size; i-- > 0;)
    value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

std::uint64_t LittleEndian64(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint64_t>(LittleEndian(bytes, at + 4, 4)) << 32 |
         LittleEndian(bytes, at, 4);
}

// Appends the low size bytes and drops the rest, so a value that does not fit a two-byte field is
// cut silently. Callers check or escape large values first. Size may be at most 4, the width of
// the value.
void PutLittleEndian(std::string& bytes, std::uint32_t value, int size) {
  for (int i = 0; i < size; ++i) bytes.push_back(static_cast<char>(value >> (8 * i) & 0xFF));
}

// ---------------------------------------------------------------------------------------------
// zlib

struct ZlibErrorName {
  int code;
  const char* name;
};

// Codes outside this table appear in the message as plain numbers.
constexpr ZlibErrorName kZlibErrors[] = {
    {Z_NEED_DICT, "Z_NEED_DICT"},         {Z_ERRNO, "Z_ERRNO"},
    {Z_STREAM_ERROR, "Z_STREAM_ERROR"},   {Z_DATA_ERROR, "Z_DATA_ERROR"},
    {Z_MEM_ERROR, "Z_MEM_ERROR"},         {Z_BUF_ERROR, "Z_BUF_ERROR"},
    {Z_VERSION_ERROR, "Z_VERSION_ERROR"},
};

[[noreturn]] void FailZlib(const char* action, int code, const char* detail) {
  std::string message = std::string(action) + " (zlib ";
  const auto* known = std::find_if(std::begin(kZlibErrors), std::end(kZlibErrors),
                                   [code](const ZlibErrorName& e) { return e.code == code; });
  message += known != std::end(kZlibErrors) ? known->name : std::to_string(code);
  // zlib leaves msg null when it has nothing to add, and building a string from null is undefined.
  if (detail != nullptr) message += std::string(": ") + detail;
  Fail(message + ")");
}

constexpr char kDeflateError[] = "Erro ao compactar dados";
constexpr char kInflateError[] = "Erro ao descompactar dados";

class Deflater {
 public:
  Deflater(int level, int windowBits) {
    // windowBits selects the framing: positive values make zlib write its own header and Adler-32
    // trailer, negative ones give bare deflate data for containers framed here.
    const int rc = deflateInit2(&z_, level, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
    if (rc != Z_OK) FailZlib(kDeflateError, rc, z_.msg);
  }
  ~Deflater() { deflateEnd(&z_); }
  // zlib's internal state belongs to this one z_stream. A copy would share it, and it would then
  // be freed twice.
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;
  z_stream& operator*() { return z_; }

 private:
  // Zeroed so that zlib finds null allocator pointers, which select its default allocator, and a
  // null msg.
  z_stream z_{};
};

class Inflater {
 public:
  explicit Inflater(int windowBits) {
    const int rc = inflateInit2(&z_, windowBits);
    if (rc != Z_OK) FailZlib(kInflateError, rc, z_.msg);
  }
  // Runs on the error paths too, so the raising calls in InflateOnto do not leak zlib's state.
  ~Inflater() { inflateEnd(&z_); }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
  z_stream& operator*() { return z_; }

 private:
  z_stream z_{};
};

struct Deflated {
  std::uint64_t size = 0;  // input bytes
  std::uint32_t crc32 = 0;
};

// Deflates the input from its current position to the end onto the output, summing the input.
Deflated DeflateOnto(std::istream& in, std::ostream& out, int level, int windowBits,
                     const std::function<void()>& aCadaBloco = {}) {
  Deflater deflater(level, windowBits);
  z_stream& z = *deflater;
  // Allocated on the heap, since a megabyte would be a heavy load for the stack.
  std::vector<char> input(kCompressBlock);
  std::vector<char> output(kReadBlock);
  Crc32Sum crc;
  Deflated result;
  int flush = Z_NO_FLUSH;
  while (flush != Z_FINISH) {
    // Runs before each block is read, so at least once even for empty input. If it throws, the
    // work stops and the output keeps what was written so far.
    if (aCadaBloco) aCadaBloco();
    const std::size_t got = ReadSome(in, input.data(), input.size());
    // Only a short read marks the end. Input of exactly 1048576 bytes therefore takes a second
    // pass with 0 bytes and Z_FINISH, and empty input still yields a valid, empty deflate stream.
    flush = got < input.size() ? Z_FINISH : Z_NO_FLUSH;
    crc.Add(input.data(), got);
    result.size += got;
    z.next_in = reinterpret_cast<Bytef*>(input.data());
    z.avail_in = static_cast<uInt>(got);
    do {
      z.next_out = reinterpret_cast<Bytef*>(output.data());
      z.avail_out = static_cast<uInt>(output.size());
      const int rc = deflate(&z, flush);
      // Z_BUF_ERROR is let through: it only says that this call had nothing to do, as can happen
      // when the previous call filled the output buffer exactly.
      if (rc == Z_STREAM_ERROR) FailZlib(kDeflateError, rc, z.msg);
      WriteBytes(out, output.data(), output.size() - z.avail_out);
    } while (z.avail_out == 0);
  }
  result.crc32 = crc.Value();
  return result;
}

struct Inflated {
  std::uint64_t size = 0;
  std::uint32_t crc32 = 0;
  // 1 is the Adler-32 of no data, as 0 is the CRC-32 of none.
  std::uint32_t adler32 = 1;
};

// Inflates from the input's current position up to the end of the deflate stream, reading at most
// inputLimit bytes and producing at most outputLimit bytes. Input that ends before the stream does
// raises, as does output beyond the limit (with overflowMessage).
Inflated InflateOnto(std::istream& in, std::ostream& out, int windowBits, std::uint64_t inputLimit,
                     std::uint64_t outputLimit, const std::string& overflowMessage) {
  Inflater inflater(windowBits);
  z_stream& z = *inflater;
  std::vector<char> input(kReadBlock);
  std::vector<char> output(kInflateBlock);
  Crc32Sum crc;
  Adler32Sum adler(1);
  Inflated result;
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    if (z.avail_in == 0) {
      // The limit keeps reads inside a zip entry, so that the directory records after it never
      // reach the inflater.
      const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(input.size(), inputLimit));
      const std::size_t got = want > 0 ? ReadSome(in, input.data(), want) : 0;
      if (got == 0) FailTruncated();
      inputLimit -= got;
      z.next_in = reinterpret_cast<Bytef*>(input.data());
      z.avail_in = static_cast<uInt>(got);
    }
    z.next_out = reinterpret_cast<Bytef*>(output.data());
    z.avail_out = static_cast<uInt>(output.size());
    rc = inflate(&z, Z_NO_FLUSH);
    // Z_BUF_ERROR means no progress was possible in this call, so the loop goes on. Z_NEED_DICT
    // ends up here as an error, because no preset dictionary is supported.
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) FailZlib(kInflateError, rc, z.msg);
    const std::size_t produced = output.size() - z.avail_out;
    // Written as a subtraction so that it cannot overflow, even with the largest limit;
    // result.size never exceeds outputLimit. With a limit of 100000, a first block of 65535 leaves
    // 34465, and a second block of 40000 raises before any of it is written.
    if (produced > outputLimit - result.size) Fail(overflowMessage);
    crc.Add(output.data(), produced);
    // Both sums are kept because this loop serves several containers: gzip and zip compare the
    // CRC-32, zlib the Adler-32.
    adler.Add(output.data(), produced);
    WriteBytes(out, output.data(), produced);
    result.size += produced;
  }
  result.crc32 = crc.Value();
  result.adler32 = adler.Value();
  return result;
}

int ZlibLevel(int level) {
  constexpr int kLevels[] = {0, 1, Z_DEFAULT_COMPRESSION, 9};
  // The level is used as an index, so the range accepted here has to stay within the four entries
  // of kLevels. Values outside it fall back to zlib's default instead of raising.
  return level >= kLevelNone && level <= kLevelMaximum ? kLevels[level] : Z_DEFAULT_COMPRESSION;
}

// ---------------------------------------------------------------------------------------------
// gzip header fields

constexpr unsigned char kGzipFlagHeaderCrc = 2;
constexpr unsigned char kGzipFlagExtra = 4;
constexpr unsigned char kGzipFlagName = 8;
constexpr unsigned char kGzipFlagComment = 16;

void SkipBytes(std::istream& in, std::uint64_t count, std::uint64_t inputSize) {
  in.clear();
  const std::uint64_t target = ToOffset(in.tellg()) + count;
  // Checked against the known size because a seek beyond the end succeeds on some streams, and the
  // loss would show up only later.
  if (target > inputSize) FailTruncated();
  SeekRead(in, target);
}

void SkipPastZero(std::istream& in) {
  char c = '\0';
  do {
    // A name or comment without its closing zero would run to the end of the input, which counts
    // as truncation.
    if (ReadSome(in, &c, 1) != 1) FailTruncated();
  } while (c != '\0');
}

// ---------------------------------------------------------------------------------------------
// zip archive

constexpr std::uint32_t kZipLocalSignature = 0x04034B50;
constexpr std::uint32_t kZipCentralSignature = 0x02014B50;
constexpr std::uint32_t kZipEndSignature = 0x06054B50;
constexpr std::uint32_t kZip64EndSignature = 0x06064B50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064B50;
constexpr std::size_t kZipLocalSize = 30;
constexpr std::size_t kZipCentralSize = 46;
constexpr std::size_t kZipEndSize = 22;
constexpr std::size_t kZip64EndSize = 56;
constexpr std::size_t kZip64LocatorSize = 20;
constexpr std::uint32_t kZipMaxComment = 65535;
// In a 32-bit size or offset field, this value says that the real number is in a zip64 record.
constexpr std::uint32_t kZip32Escape = 0xFFFFFFFF;
constexpr std::uint32_t kZipVersion = 20;
constexpr std::uint32_t kZip64Version = 45;
constexpr std::uint32_t kZip64ExtraTag = 0x0001;
constexpr std::uint32_t kZipTimeExtraTag = 0x5455;  // modification time, UTC
constexpr std::uint32_t kZipDosDate = 0x0021;  // 1980-01-01, the earliest date the format holds
constexpr std::uint32_t kZipFlagEncrypted = 1;
constexpr std::uint32_t kZipFlagUtf8Name = 0x0800;
constexpr std::uint32_t kZipStored = 0;
constexpr std::uint32_t kZipDeflated = 8;

[[noreturn]] void FailZip(const std::string& reason) {
  Fail("Arquivo zip inválido: " + reason);
}

std::uint32_t Signature(std::string_view bytes, std::size_t at) {
  return LittleEndian(bytes, at, 4);
}

struct ZipEntry {
  std::uint32_t flags = 0;
  std::uint32_t method = 0;
  std::uint32_t crc32 = 0;
  std::uint64_t compressedSize = 0;
  std::uint64_t size = 0;
  std::uint64_t localOffset = 0;
};

struct ZipDirectory {
  std::uint64_t entries = 0;
  std::uint64_t offset = 0;
};

ZipDirectory FindZipDirectory(std::istream& in, std::uint64_t inputSize) {
  if (inputSize < kZipEndSize) FailZip("fim do diretório central não encontrado");
  // The end record is followed by a comment of up to 65535 bytes, so it must start somewhere in
  // the last 65557 bytes of the archive.
  const auto tailSize =
      static_cast<std::size_t>(std::min<std::uint64_t>(inputSize, kZipEndSize + kZipMaxComment));
  const std::uint64_t tailStart = inputSize - tailSize;
  const std::string tail = ReadAt(in, tailStart, tailSize);
  // Starts one too high because the loop decrements before it looks. A tail of 122 bytes gives
  // 101, so offset 100 is tried first, the place of a record without a comment, and the search
  // goes back to offset 0 before it gives up. The top offset leaves room for all 22 bytes, which
  // keeps the field reads below in range.
  std::size_t at = tailSize - kZipEndSize + 1;
  do {
    if (at-- == 0) FailZip("fim do diretório central não encontrado");
  } while (Signature(tail, at) != kZipEndSignature);

  ZipDirectory directory{LittleEndian(tail, at + 10, 2), LittleEndian(tail, at + 16, 4)};
  if (directory.entries == 0xFFFF || directory.offset == kZip32Escape) {
    const std::uint64_t endPos = tailStart + at;
    // The locator sits directly before the end record. This check keeps the subtraction below from
    // wrapping around.
    if (endPos < kZip64LocatorSize) FailZip("localizador zip64 ausente");
    const std::string locator = ReadAt(in, endPos - kZip64LocatorSize, kZip64LocatorSize);
    if (Signature(locator, 0) != kZip64LocatorSignature) FailZip("localizador zip64 ausente");
    // The locator's bytes 8 to 15 hold the absolute position of the zip64 end record.
    const std::string end64 = ReadAt(in, LittleEndian64(locator, 8), kZip64EndSize);
    if (Signature(end64, 0) != kZip64EndSignature) FailZip("fim zip64 inválido");
    directory = {LittleEndian64(end64, 32), LittleEndian64(end64, 48)};
  }
  if (directory.entries == 0) FailZip("nenhuma entrada");
  return directory;
}

// Replaces the 32-bit fields escaped as FFFFFFFF by the zip64 extra field, in the format's order.
void ApplyZip64Extra(std::string_view extra, ZipEntry& entry) {
  // The order matters: the zip64 field holds only the values that were escaped, without saying
  // which. If size and localOffset are escaped but compressedSize is not, the first 8 bytes belong
  // to size and the next 8 to localOffset.
  std::uint64_t* escaped[3] = {&entry.size, &entry.compressedSize, &entry.localOffset};
  std::size_t at = 0;
  while (at + 4 <= extra.size()) {
    const std::uint32_t tag = LittleEndian(extra, at, 2);
    const std::size_t size = LittleEndian(extra, at + 2, 2);
    // A block that claims more bytes than remain ends the search, which then raises below as a
    // missing zip64 field.
    if (at + 4 + size > extra.size()) break;
    if (tag == 1) {
      std::size_t field = at + 4;
      for (std::uint64_t* value : escaped) {
        if (*value != kZip32Escape) continue;
        // Needs the full 8 bytes inside this block, so that a short field does not read into the
        // one after it.
        if (field + 8 > at + 4 + size) FailZip("campo zip64 incompleto");
        *value = LittleEndian64(extra, field);
        field += 8;
      }
      return;
    }
    at += 4 + size;
  }
  // Reached only for an entry with an escaped value, so without the zip64 field its true size or
  // position is unknown.
  FailZip("campo zip64 ausente");
}

// Takes sizes and CRC from the central directory rather than the local header, where an archive
// written in one pass may hold zeros. Only the first entry is read; others are ignored.
ZipEntry ReadFirstZipEntry(std::istream& in, std::uint64_t inputSize) {
  const ZipDirectory directory = FindZipDirectory(in, inputSize);
  const std::string header = ReadAt(in, directory.offset, kZipCentralSize);
  if (Signature(header, 0) != kZipCentralSignature) FailZip("diretório central corrompido");
  ZipEntry entry;
  entry.flags = LittleEndian(header, 8, 2);
  entry.method = LittleEndian(header, 10, 2);
  entry.crc32 = LittleEndian(header, 16, 4);
  entry.compressedSize = LittleEndian(header, 20, 4);
  entry.size = LittleEndian(header, 24, 4);
  entry.localOffset = LittleEndian(header, 42, 4);
  if (entry.size == kZip32Escape || entry.compressedSize == kZip32Escape ||
      entry.localOffset == kZip32Escape) {
    const std::size_t nameSize = LittleEndian(header, 28, 2);
    const std::size_t extraSize = LittleEndian(header, 30, 2);
    // The extra field follows the name. The temporary string lives until the call returns, so the
    // view passed on stays valid.
    ApplyZip64Extra(ReadAt(in, directory.offset + kZipCentralSize + nameSize, extraSize), entry);
  }
  return entry;
}

void CopyStored(std::istream& in, std::ostream& out, std::uint64_t count, Crc32Sum& crc) {
  std::vector<char> buffer(kReadBlock);
  while (count > 0) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), count));
    // The entry's length is known, so a short read here is an error and not the normal end of
    // data.
    if (ReadSome(in, buffer.data(), want) != want) FailTruncated();
    crc.Add(buffer.data(), want);
    WriteBytes(out, buffer.data(), want);
    count -= want;
  }
}

// Decides whether an entry name gets the UTF-8 flag; plain ASCII reads the same without it.
bool HasNonAscii(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

void PutLittleEndian64(std::string& bytes, std::uint64_t value) {
  PutLittleEndian(bytes, static_cast<std::uint32_t>(value), 4);
  PutLittleEndian(bytes, static_cast<std::uint32_t>(value >> 32), 4);
}

struct DosTime {
  std::uint32_t time = 0;
  std::uint32_t date = kZipDosDate;
};

// Local time in the format's two-second steps, held to the years it can carry (1980-2107).
DosTime ToDosTime(std::time_t moment) {
  std::tm tm{};
  // Times that cannot be converted or fall before 1980 become midnight on 1980-01-01, the defaults
  // of DosTime.
  if (localtime_r(&moment, &tm) == nullptr || tm.tm_year + 1900 < 1980) return {};
  // Later years do not fit the seven bits for the year and become 2107-12-31 23:59:58.
  if (tm.tm_year + 1900 > 2107) return {23u << 11 | 59u << 5 | 29u, 127u << 9 | 12u << 5 | 31u};
  const auto field = [](int value) { return static_cast<std::uint32_t>(value); };
  // 2024-03-15 14:30:45 packs to time 14 << 11 | 30 << 5 | 22 = 0x73D6 and date 44 << 9 | 3 << 5 |
  // 15 = 0x586F. The odd second is lost.
  return {field(tm.tm_hour) << 11 | field(tm.tm_min) << 5 | field(tm.tm_sec / 2),
          field(tm.tm_year + 1900 - 1980) << 9 | field(tm.tm_mon + 1) << 5 | field(tm.tm_mday)};
}

// The entry as both its local header and its central-directory record describe it.
struct ZipHeader {
  // Only a view, so the caller's name must outlive the header.
  std::string_view name;
  std::uint32_t flags = 0;
  std::uint32_t crc = 0;
  std::uint64_t size = 0;
  std::uint64_t compressedSize = 0;
  bool zip64 = false;  // sizes in the zip64 extra field
  std::time_t modified = 0;
};

// The zip64 sizes (when used) and the UTC modification time (when it fits the field).
std::string ZipExtra(const ZipHeader& h) {
  // The length depends on zip64 and modified alone, not on the sizes. ZipStream relies on this to
  // overwrite its provisional local header in place.
  std::string extra;
  if (h.zip64) {
    PutLittleEndian(extra, kZip64ExtraTag, 2);
    // Payload length without the four bytes of tag and length: two 64-bit sizes.
    PutLittleEndian(extra, 16, 2);
    PutLittleEndian64(extra, h.size);
    PutLittleEndian64(extra, h.compressedSize);
  }
  if (h.modified >= 0 && static_cast<std::uint64_t>(h.modified) <= 0xFFFFFFFFULL) {
    PutLittleEndian(extra, kZipTimeExtraTag, 2);
    // One flag byte and four bytes of time.
    PutLittleEndian(extra, 5, 2);
    extra.push_back(1);  // modification time only
    PutLittleEndian(extra, static_cast<std::uint32_t>(h.modified), 4);
  }
  return extra;
}

// The fields shared by the local header and the central-directory entry, from "version needed".
std::string ZipCommonFields(const ZipHeader& h, std::size_t extraSize) {
  const DosTime when = ToDosTime(h.modified);
  std::string fields;
  PutLittleEndian(fields, h.zip64 ? kZip64Version : kZipVersion, 2);
  PutLittleEndian(fields, h.flags, 2);
  PutLittleEndian(fields, kZipDeflated, 2);
  PutLittleEndian(fields, when.time, 2);
  PutLittleEndian(fields, when.date, 2);
  PutLittleEndian(fields, h.crc, 4);
  // With zip64 both sizes are escaped, however small they are, because the extra field carries the
  // two of them.
  PutLittleEndian(fields, h.zip64 ? kZip32Escape : static_cast<std::uint32_t>(h.compressedSize), 4);
  PutLittleEndian(fields, h.zip64 ? kZip32Escape : static_cast<std::uint32_t>(h.size), 4);
  PutLittleEndian(fields, static_cast<std::uint32_t>(h.name.size()), 2);
  PutLittleEndian(fields, static_cast<std::uint32_t>(extraSize), 2);
  return fields;
}

// Gives 30 fixed bytes, the name and the extra field. A five-letter name with a time but no zip64
// takes 30 + 5 + 9 = 44 bytes.
std::string ZipLocalHeader(const ZipHeader& h) {
  const std::string extra = ZipExtra(h);
  std::string local;
  PutLittleEndian(local, kZipLocalSignature, 4);
  local += ZipCommonFields(h, extra.size());
  local += h.name;
  return local + extra;
}

// Describes the same entry as ZipLocalHeader and must get the same final values, since readers
// such as ReadFirstZipEntry go by this copy.
std::string ZipCentralRecord(const ZipHeader& h) {
  const std::string extra = ZipExtra(h);
  std::string central;
  PutLittleEndian(central, kZipCentralSignature, 4);
  PutLittleEndian(central, h.zip64 ? kZip64Version : kZipVersion, 2);  // made by
  central += ZipCommonFields(h, extra.size());
  PutLittleEndian(central, 0, 2);  // comment length
  PutLittleEndian(central, 0, 2);  // disk
  PutLittleEndian(central, 0, 2);  // internal attributes
  PutLittleEndian(central, 0, 4);  // external attributes
  PutLittleEndian(central, 0, 4);  // local header offset: the entry opens the archive
  central += h.name;
  return central + extra;
}

// The end records of a one-entry archive whose directory starts at `offset`: with a zip64 entry,
// the zip64 end record and its locator come first.
std::string ZipEndRecords(bool zip64, std::uint64_t offset, std::uint64_t directorySize) {
  std::string end;
  if (zip64) {
    // The zip64 end record comes right after the directory, so its position follows from the two
    // arguments. The locator needs it.
    const std::uint64_t end64Offset = offset + directorySize;
    PutLittleEndian(end, kZip64EndSignature, 4);
    // The format leaves the signature and this length field out of the count, which gives 56 - 12
    // = 44.
    PutLittleEndian64(end, kZip64EndSize - 12);  // size of the rest of the record
    PutLittleEndian(end, kZip64Version, 2);      // made by
    PutLittleEndian(end, kZip64Version, 2);      // needed
    PutLittleEndian(end, 0, 4);                  // this disk
    PutLittleEndian(end, 0, 4);                  // directory disk
    // Entries on this disk, then entries in total; the 32-bit record below repeats the pair in two
    // bytes each.
    PutLittleEndian64(end, 1);
    PutLittleEndian64(end, 1);
    PutLittleEndian64(end, directorySize);
    PutLittleEndian64(end, offset);
    PutLittleEndian(end, kZip64LocatorSignature, 4);
    PutLittleEndian(end, 0, 4);  // disk of the zip64 end record
    PutLittleEndian64(end, end64Offset);
    PutLittleEndian(end, 1, 4);  // disks
  }
  PutLittleEndian(end, kZipEndSignature, 4);
  PutLittleEndian(end, 0, 4);  // this disk, directory disk
  PutLittleEndian(end, 1, 2);
  PutLittleEndian(end, 1, 2);
  PutLittleEndian(end, static_cast<std::uint32_t>(directorySize), 4);
  // Escaped only when the offset does not fit. A zip64 archive that compressed well keeps its real
  // offset here, and FindZipDirectory then has no need of the zip64 records.
  PutLittleEndian(end, offset >= kZip32Escape ? kZip32Escape : static_cast<std::uint32_t>(offset),
                  4);
  PutLittleEndian(end, 0, 2);  // comment length
  return end;
}

// Whether deflating `size` bytes may give sizes or offsets that need the zip64 fields: zlib's
// worst-case growth with room for the headers.
bool NeedsZip64(std::uint64_t size) {
  // 4293000000 bytes fit in 32 bits, but their bound is 4295358821, above 4294967295, so zip64 is
  // used. The extra megabyte covers the headers, as the entry name is at most 65535 bytes long.
  const std::uint64_t bound = size + (size >> 12) + (size >> 14) + (size >> 25) + (1 << 20);
  return size >= kZip32Escape || bound >= kZip32Escape;
}

std::stringstream ByteStream(std::string_view bytes) {
  // Copies the bytes, so the stream does not depend on the caller's buffer. Binary mode keeps line
  // ends untouched where text mode would convert them.
  return std::stringstream(std::string(bytes), std::ios::in | std::ios::out | std::ios::binary);
}

std::stringstream EmptyStream() {
  return std::stringstream(std::ios::in | std::ios::out | std::ios::binary);
}

}  // namespace

// -----------------------------------------------------------------------------------------------

std::uint32_t Crc32(std::string_view bytes) {
  Crc32Sum sum;
  sum.Add(bytes.data(), bytes.size());
  return sum.Value();
}

std::uint32_t Adler32(std::string_view bytes, std::uint32_t start) {
  // Passing the sum of one piece as start for the next gives the sum of the joined pieces; a fresh
  // sum starts at 1.
  Adler32Sum sum(start);
  sum.Add(bytes.data(), bytes.size());
  return sum.Value();
}

std::uint32_t StreamCrc32(std::istream& s, std::uint64_t count) {
  // A count of 0 stands for everything from the current position, so it cannot be used to sum
  // nothing.
  return SumStream(s, count == 0 ? kNoLimit : count, Crc32Sum());
}

std::uint32_t StreamAdler32(std::istream& s, std::uint64_t count, std::uint32_t start) {
  return SumStream(s, count == 0 ? kNoLimit : count, Adler32Sum(start));
}

// Looks at the start of the stream wherever the caller has got to, and puts the read position back
// afterwards.
int DetectContainer(std::istream& s) {
  s.clear();
  const std::streampos pos = s.tellg();
  ToOffset(pos);
  SeekRead(s, 0);
  std::array<char, 4> head{};
  const std::size_t got = ReadSome(s, head.data(), head.size());
  s.clear();
  s.seekg(pos);
  // Goes through unsigned char because a signed char of 0x8B is negative and would never equal the
  // constant.
  const auto byte = [&head](std::size_t i) { return static_cast<unsigned char>(head[i]); };
  if (got == 4 && std::string_view(head.data(), 4) == "PK\x03\x04") return kContainerZip;
  if (got >= 3 && byte(0) == 0x1F && byte(1) == 0x8B && byte(2) == Z_DEFLATED) {
    return kContainerGzip;
  }
  // A zlib header has method 8 in the low half of its first byte, a window code of at most 7 above
  // it, and two bytes that form a multiple of 31: 78 9C is 30876 = 31 * 996. The count in got
  // keeps the zero filling of a short input from being tested.
  const bool zlibHeader = got >= 2 && (byte(0) & 0x0F) == Z_DEFLATED && (byte(0) >> 4) <= 7 &&
                          (byte(0) << 8 | byte(1)) % 31 == 0;
  return zlibHeader ? kContainerZlib : kContainerUnknown;
}

bool WriteCompressedContainer(std::iostream& in, std::iostream& out, int level, int format) {
  // Compresses the whole input, whatever its read position was.
  SeekRead(in, 0);
  PrepareOutput(out);
  std::string trailer;
  if (format == kFormatGzip) {
    // gzip's extra-flags byte: 2 for the strongest compression, 4 for the fastest.
    const unsigned char extraFlags = level == kLevelFastest ? 4 : level == kLevelMaximum ? 2 : 0;
    // With no flags set, the header ends after these 10 bytes. The modification time stays zero,
    // so equal input gives equal output.
    const char header[] = {'\x1F', '\x8B', Z_DEFLATED, 0, 0, 0, 0, 0, static_cast<char>(extraFlags),
                           '\xFF'};
    WriteBytes(out, header, sizeof header);
    // Summed in a separate pass before compression. StreamCrc32 and InputSize both restore the
    // read position, so DeflateOnto still starts at 0.
    PutLittleEndian(trailer, StreamCrc32(in), 4);
    // gzip keeps the size modulo 2^32, so 5 GiB is stored as 1 GiB.
    PutLittleEndian(trailer, static_cast<std::uint32_t>(InputSize(in)), 4);
  } else if (format == kFormatZlib) {
    // The length comes from the literal's terminating zero, which works because neither header
    // byte is zero.
    WriteBytes(out, "\x78\x9C");
    const std::uint32_t adler = StreamAdler32(in);
    // zlib stores its sum with the high byte first, unlike gzip: 0x11E60398 is written as 11 E6 03
    // 98.
    for (int shift = 24; shift >= 0; shift -= 8) {
      trailer.push_back(static_cast<char>(adler >> shift & 0xFF));
    }
  }
  out.seekp(0, std::ios::end);
  const bool headerWritten = ToOffset(out.tellp()) > 0;
  // Once a header has been written, zlib must give bare deflate data. For other formats nothing
  // has been written and trailer is empty, so zlib adds its own header and checksum.
  DeflateOnto(in, out, ZlibLevel(level), headerWritten ? -MAX_WBITS : MAX_WBITS);
  out.seekp(0, std::ios::end);
  WriteBytes(out, trailer);
  out.flush();
  Rewind(out);
  return false;
}

bool ReadCompressedContainer(std::iostream& in, std::iostream& out, std::uint64_t maxSize) {
  PrepareOutput(out);
  const std::uint64_t inputSize = InputSize(in);
  SeekRead(in, 0);
  std::array<char, 4> head{};
  ReadSome(in, head.data(), head.size());
  // Loaded low byte first, so the gzip bytes 1F 8B 08 with flags 00 give 0x00088B1F. Input shorter
  // than four bytes leaves zeros at the top.
  const std::uint32_t x = LittleEndian(std::string_view(head.data(), head.size()), 0, 4);

  enum class Check { kNone, kGzip, kZlib } check = Check::kNone;
  std::uint64_t offset = 0;
  std::uint32_t storedSum = 0;
  std::uint32_t storedSize = 0;
  if ((x & 0x088B1F) == 0x088B1F) {
    check = Check::kGzip;
    const auto flags = static_cast<unsigned char>(head[3]);
    if (inputSize < 10) FailTruncated();
    SeekRead(in, 10);  // after modification time, extra flags and operating system
    // The optional fields have no position of their own and must be skipped in the format's order:
    // extra, name, comment, header checksum.
    if ((flags & kGzipFlagExtra) != 0) {
      char length[2];
      if (ReadSome(in, length, 2) != 2) FailTruncated();
      SkipBytes(in, LittleEndian(std::string_view(length, 2), 0, 2), inputSize);
    }
    if ((flags & kGzipFlagName) != 0) SkipPastZero(in);
    if ((flags & kGzipFlagComment) != 0) SkipPastZero(in);
    if ((flags & kGzipFlagHeaderCrc) != 0) SkipBytes(in, 2, inputSize);
    offset = ToOffset(in.tellg());
    if (inputSize >= 8) {
      // The trailer is taken from the last 8 bytes of the input, not from the place where the
      // deflate stream ends.
      const std::string trailer = ReadAt(in, inputSize - 8, 8);
      storedSum = LittleEndian(trailer, 0, 4);
      storedSize = LittleEndian(trailer, 4, 4);
    }
  } else if ((x & 0x9C78) == 0x9C78) {
    check = Check::kZlib;
    offset = 2;
    if (inputSize >= 4) {
      const std::string trailer = ReadAt(in, inputSize - 4, 4);
      // High byte first, matching the trailer loop in WriteCompressedContainer.
      for (char c : trailer) storedSum = storedSum << 8 | static_cast<unsigned char>(c);
    }
  }

  bool verdict = false;
  // Empty input gives empty output and a false result instead of an error.
  if (inputSize > 0) {
    SeekRead(in, offset);
    // A header skipped by hand leaves bare deflate data. With offset 0 zlib reads its own framing
    // and raises on a bad checksum itself, yet the result stays false because check is kNone. The
    // trailer may be read into the input buffer, but inflate stops before it.
    const Inflated inflated = InflateOnto(in, out, offset > 0 ? -MAX_WBITS : MAX_WBITS, kNoLimit,
                                          maxSize, TooLargeMessage(maxSize));
    if (check == Check::kGzip) {
      // The trailer holds only 32 bits of the size, so output of 4 GiB or more gives false
      // whatever it says. By now the data has been written, and a false result does not undo that.
      verdict =
          inflated.crc32 == storedSum && inflated.size < kFourGiB && inflated.size == storedSize;
    } else if (check == Check::kZlib) {
      verdict = inflated.adler32 == storedSum;
    }
  }
  out.flush();
  Rewind(in);
  Rewind(out);
  return verdict;
}

std::string CompressToGzip(std::string_view bytes) {
  std::stringstream in = ByteStream(bytes);
  return CompressStreamToGzipText(in);
}

std::string CompressStreamToGzipText(std::iostream& in) {
  std::stringstream out = EmptyStream();
  CompressStreamGzip(in, out);
  // As an rvalue, the stream can hand over its buffer without a copy where the library supports it
  // (C++20).
  return std::move(out).str();
}

void CompressStreamGzip(std::iostream& in, std::iostream& out) {
  WriteCompressedContainer(in, out, kLevelDefault, kFormatGzip);
}

std::string DecompressText(std::string_view bytes, std::uint64_t maxSize) {
  std::stringstream in = ByteStream(bytes);
  return DecompressStreamToText(in, maxSize);
}

std::string DecompressStreamToText(std::iostream& in, std::uint64_t maxSize) {
  std::stringstream out = EmptyStream();
  DecompressStream(in, out, maxSize);
  return std::move(out).str();
}

bool DecompressStream(std::iostream& in, std::iostream& out, std::uint64_t maxSize) {
  if (DetectContainer(in) == kContainerZip) {
    UnzipStream(in, out, maxSize);
    // A zip needs no further verdict: UnzipStream raises when the size or CRC does not match.
    return true;
  }
  return ReadCompressedContainer(in, out, maxSize);
}

std::string ZipText(std::string_view bytes, std::string_view entryName,
                    std::optional<std::time_t> modified) {
  std::stringstream in = ByteStream(bytes);
  std::stringstream out = EmptyStream();
  ZipStream(in, out, entryName, modified);
  return std::move(out).str();
}

std::string UnzipText(std::string_view zip, std::uint64_t maxSize) {
  std::stringstream in = ByteStream(zip);
  std::stringstream out = EmptyStream();
  UnzipStream(in, out, maxSize);
  return std::move(out).str();
}

void ZipStream(std::iostream& in, std::iostream& out, std::string_view entryName,
               std::optional<std::time_t> modified, const std::function<void()>& aCadaBloco) {
  // The name's length is stored in two bytes, so a longer name would be cut in the header.
  if (entryName.empty() || entryName.size() > 0xFFFF) {
    Fail("Nome de entrada inválido para o arquivo zip");
  }
  SeekRead(in, 0);
  PrepareOutput(out);
  ZipHeader header;
  header.name = entryName;
  header.flags = HasNonAscii(entryName) ? kZipFlagUtf8Name : 0;
  // Settled before the sizes are known, because it adds 20 bytes to the local header and the data
  // follows directly after it.
  header.zip64 = NeedsZip64(InputSize(in));
  // Read once and kept, so that both writes of the local header and the central record carry the
  // same time.
  header.modified = modified ? *modified : std::time(nullptr);
  const std::size_t headerSize = ZipLocalHeader(header).size();
  // A provisional header with zero CRC and sizes, which holds the place until the data has been
  // deflated.
  WriteBytes(out, ZipLocalHeader(header));

  const Deflated deflated = DeflateOnto(in, out, Z_DEFAULT_COMPRESSION, -MAX_WBITS, aCadaBloco);
  out.seekp(0, std::ios::end);
  const std::uint64_t directoryOffset = ToOffset(out.tellp());
  header.crc = deflated.crc32;
  header.size = deflated.size;
  // The output started empty, so everything before the directory that is not header is compressed
  // data.
  header.compressedSize = directoryOffset - headerSize;
  // The choice of zip64 rested on the size measured at the start. If the input has grown past it
  // since, for instance through aCadaBloco, the 32-bit fields could be too small.
  if (!header.zip64 && NeedsZip64(deflated.size)) {
    Fail("O conteúdo cresceu durante a compactação do arquivo zip");
  }
  out.seekp(0);
  // Overwrites the provisional header with the real values. It has the same length, so the
  // compressed data after it is untouched.
  WriteBytes(out, ZipLocalHeader(header));
  out.seekp(0, std::ios::end);
  const std::string central = ZipCentralRecord(header);
  WriteBytes(out, central + ZipEndRecords(header.zip64, directoryOffset, central.size()));
  out.flush();
  Rewind(out);
}

void UnzipStream(std::iostream& in, std::iostream& out, std::uint64_t maxSize) {
  PrepareOutput(out);
  const std::uint64_t inputSize = InputSize(in);
  const ZipEntry entry = ReadFirstZipEntry(in, inputSize);
  if ((entry.flags & kZipFlagEncrypted) != 0) FailZip("entrada criptografada não suportada");
  // Refuses on the declared size before anything is written; the limit given to InflateOnto then
  // holds the data to that size.
  if (entry.size > maxSize) Fail(TooLargeMessage(maxSize));

  const std::string local = ReadAt(in, entry.localOffset, kZipLocalSize);
  if (Signature(local, 0) != kZipLocalSignature) FailZip("cabeçalho local corrompido");
  // The name and extra lengths are read from the local header because its extra field may differ
  // in length from the one in the central directory.
  const std::uint64_t dataOffset =
      entry.localOffset + kZipLocalSize + LittleEndian(local, 26, 2) + LittleEndian(local, 28, 2);
  // The first test guards the subtraction in the second from wrapping below zero.
  if (dataOffset > inputSize || entry.compressedSize > inputSize - dataOffset) FailTruncated();
  SeekRead(in, dataOffset);

  Crc32Sum storedCrc;
  std::uint32_t crc = 0;
  if (entry.method == kZipStored) {
    // Stored data is copied as it is, so the two sizes must agree; entry.size then serves as the
    // number of bytes to copy.
    if (entry.compressedSize != entry.size) FailZip("tamanhos da entrada não conferem");
    CopyStored(in, out, entry.size, storedCrc);
    crc = storedCrc.Value();
  } else if (entry.method == kZipDeflated) {
    // The declared size is the output limit, so longer data raises while inflating, and shorter
    // data is caught by the comparison below.
    const Inflated inflated = InflateOnto(in, out, -MAX_WBITS, entry.compressedSize, entry.size,
                                          "Dados descompactados maiores que o tamanho declarado");
    if (inflated.size != entry.size) FailZip("tamanho da entrada não confere");
    crc = inflated.crc32;
  } else {
    FailZip("método de compactação " + std::to_string(entry.method) + " não suportado");
  }
  // Known only after the whole entry has been written, so when this raises, out already holds the
  // unpacked data and must not be used.
  if (crc != entry.crc32) FailZip("CRC da entrada não confere");
  out.flush();
  Rewind(in);
  Rewind(out);
}

}  // namespace orv
