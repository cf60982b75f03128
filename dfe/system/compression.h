#pragma once

// The compressed containers of the fiscal-document code: gzip, zlib and a one-entry zip archive,
// with the CRC-32 and Adler-32 checksums they carry. Byte strings are std::string holding raw
// bytes. The stream forms take seekable streams opened in binary mode (std::stringstream, or
// std::fstream with in | out | binary); an output stream must be empty when handed in, since a
// container always starts at position 0. Inflater failures, truncated data and corrupt zip
// archives raise EOrvDFeException.
//
// Every decompression stops with EOrvDFeException "Dados descompactados maiores que o limite de N
// bytes" once its output would pass maxSize (kMaxDecompressedSize unless the caller says
// otherwise): a small hostile input cannot fill the memory.

#include <cstdint>
#include <ctime>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

namespace orv {

// Kinds returned by DetectContainer.
inline constexpr int kContainerUnknown = 0;
inline constexpr int kContainerZlib = 1;
inline constexpr int kContainerGzip = 2;
inline constexpr int kContainerZip = 3;

// Format argument of WriteCompressedContainer; any other value writes a plain zlib stream.
inline constexpr int kFormatZlib = 2;
inline constexpr int kFormatGzip = 3;

// Default bound of the output of a decompression.
inline constexpr std::uint64_t kMaxDecompressedSize = 64ULL << 20;

// Level argument of WriteCompressedContainer.
inline constexpr int kLevelNone = 0;
inline constexpr int kLevelFastest = 1;
inline constexpr int kLevelDefault = 2;
inline constexpr int kLevelMaximum = 3;

// Standard CRC-32 (reflected polynomial EDB88320) and Adler-32 of a byte string; the Adler-32
// start value lets a sum continue over several pieces.
std::uint32_t Crc32(std::string_view bytes);
std::uint32_t Adler32(std::string_view bytes, std::uint32_t start = 1);

// Checksums of count bytes from the current position (0 = up to the end); the position is
// restored. A count beyond the end stops at the end.
std::uint32_t StreamCrc32(std::istream& s, std::uint64_t count = 0);
std::uint32_t StreamAdler32(std::istream& s, std::uint64_t count = 0, std::uint32_t start = 1);

// Container kind from the first four bytes of the stream; the position is restored.
int DetectContainer(std::istream& s);

// Writes the whole input as a container of the given format and level onto the (empty) output
// and rewinds the output. Always returns false.
bool WriteCompressedContainer(std::iostream& in, std::iostream& out, int level, int format);

// Inflates a gzip container, a zlib stream or bare zlib data onto the (empty) output and rewinds
// both streams. True when the stored checksum (and, for gzip, the size) matches the output.
bool ReadCompressedContainer(std::iostream& in, std::iostream& out,
                             std::uint64_t maxSize = kMaxDecompressedSize);

// gzip container at the default level.
std::string CompressToGzip(std::string_view bytes);
std::string CompressStreamToGzipText(std::iostream& in);
void CompressStreamGzip(std::iostream& in, std::iostream& out);

// Unpacks gzip, zlib or the first entry of a zip archive. DecompressStream returns the check
// verdict (always true for zip, whose entry CRC is checked and raises on mismatch); the text forms
// ignore it.
std::string DecompressText(std::string_view bytes, std::uint64_t maxSize = kMaxDecompressedSize);
std::string DecompressStreamToText(std::iostream& in, std::uint64_t maxSize = kMaxDecompressedSize);
bool DecompressStream(std::iostream& in, std::iostream& out,
                      std::uint64_t maxSize = kMaxDecompressedSize);

// A zip archive holding one deflated entry of the given name (UTF-8) and modification time (now
// when not given), and the content of the first entry of an archive (stored or deflated). The
// writer reads its input once in bounded memory; content whose sizes may pass 4 GiB gets the zip64
// fields. An entry declaring more than maxSize bytes is refused before anything is unpacked; one
// unpacking to more than it declares raises.
std::string ZipText(std::string_view bytes, std::string_view entryName,
                    std::optional<std::time_t> modified = std::nullopt);
std::string UnzipText(std::string_view zip, std::uint64_t maxSize = kMaxDecompressedSize);
// `aCadaBloco`, when given, runs before each block of the input is read and may raise to give the
// archive up.
void ZipStream(std::iostream& in, std::iostream& out, std::string_view entryName,
               std::optional<std::time_t> modified = std::nullopt,
               const std::function<void()>& aCadaBloco = {});
void UnzipStream(std::iostream& in, std::iostream& out,
                 std::uint64_t maxSize = kMaxDecompressedSize);

}  // namespace orv
