#pragma once

// File, folder and process helpers of the fiscal-document code. Paths use "/"; a folder returned
// here ends with "/" unless it is empty. Byte strings are raw bytes in a std::string; texts are
// UTF-8.

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "dfe/system/compression.h"

namespace orv {

class IniFile;

// ---- Folders and file names ----

// Folder of the running executable, ending with "/" (empty when it cannot be found).
std::string ProgramFolder();
// Trimmed; "/" appended when missing; an empty text stays empty.
std::string WithTrailingBackslash(std::string_view folder);
// Trimmed; every trailing "\" and "/" removed.
std::string WithoutTrailingDelimiters(std::string_view path);

struct FileNameParts {
  std::string Folder;     // up to the last "/", through WithTrailingBackslash; empty when none
  std::string Name;       // without the extension
  std::string Extension;  // from the last "." of the name, with the dot; empty when none
};
FileNameParts SplitFileName(std::string_view fileName);

// The one door for file names from outside (a reply, a document, a row): the name taken from the
// folder, or an absolute name lying in it. A name whose resolved path (links of the existing part
// followed) leaves the folder ("..", another absolute folder, a link out) raises EOrvDFeException
// "Nome de arquivo fora da pasta de destino: " + the name. An empty folder is the current one.
std::string PathInsideFolder(std::string_view folder, std::string_view name);

// The document name (trimmed) or else the default name in the folder (the current folder when
// empty); its own extension stays, or "." and the default extension are added. The name may hold
// a folder of its own only inside the folder: a relative one is taken from the folder, an absolute
// one must lie in it. A name that would lead out of the folder ("..", another absolute folder)
// raises EOrvDFeException "Nome de arquivo fora da pasta de destino: " + the name.
std::string BuildOutputFileName(std::string_view folder, std::string_view defaultFileName,
                                std::string_view documentName, std::string_view defaultExtension);

// ---- Listing, copying and deleting by mask ----

// Masks are a folder and a name pattern with "*" (any run of characters) and "?" (one character,
// whatever its UTF-8 length); any other character, "[" included, stands for itself. Names are
// compared as the file system does, with case.

enum class SortDirection { Ascending = 1, Descending = 2 };
enum class FileSort { None = 0, ByDate = 1, ByName = 2 };

// Clears the list and fills it with the entries (files and folders) matching the mask, preceded
// by the mask's folder when withFolder is set. ByDate sorts by modification time to the second,
// then by name; ByName by name; both ascending in byte order unless Descending.
void ListFilesByMask(std::string_view mask, std::vector<std::string>& list, bool withFolder = false,
                     SortDirection direction = SortDirection::Ascending,
                     FileSort sort = FileSort::None);
bool FilesExistByMask(std::string_view mask);
// The same, for a path whose last part may hold "*" and "?".
bool FileMaskExists(std::string_view pathMask);
// Deletes the matching entries; with raiseOnError the first failure raises EOrvDFeException
// "Erro ao apagar: " + folder + name (entries deleted before stay deleted).
void DeleteFilesByMask(std::string_view mask, bool raiseOnError);
// True on success; with failIfExists an existing target is an error, else it is replaced.
bool CopyFileTo(std::string_view source, std::string_view target, bool failIfExists);

// ---- Writing files ----

// Nothing for an empty file name, nor for empty bytes when the file exists. Appends to an existing
// file when append is set, else creates the file anew; createFolder creates the missing folders of
// a new file; addLineBreak writes CR LF after the bytes. Failures raise EOrvDFeException naming
// the file and the reason.
void WriteBytesToFile(std::string_view fileName, std::string_view bytes, bool append,
                      bool createFolder, bool addLineBreak);
void WriteTextToFile(std::string_view fileName, std::string_view bytes, bool createFolder);
// Appends the bytes and CR LF; with translate, control and 8-bit bytes are written as tags first.
// Never raises.
void AppendLogLine(std::string_view fileName, std::string_view bytes, bool translate);
// Bytes 32-126 as they are; the others as "[NUL]", "[CR]" ... or "[" + decimal value + "]".
std::string TranslateControlChars(std::string_view bytes);

// ---- INI content ----

// Fills the INI from INI text (LooksLikeIniText; "\xHH" escapes name bytes) or from a file name.
// Raises EOrvDFeException "String INI informada não é válida." or "Arquivo: %s não encontrado.";
// the INI is left unchanged on failure.
void LoadIniFromTextOrFile(std::string_view textOrFileName, IniFile& ini);
bool LooksLikeIniText(std::string_view text);
bool LooksLikeXmlText(std::string_view text);
bool LooksLikeFileName(std::string_view text);
bool LooksLikePdf(std::string_view text);

// ---- Content, versions and checksums ----

// The whole file when it holds at most maxSize bytes; nothing more is read. A missing file raises
// EOrvDFeException "Arquivo: <name> não encontrado", a larger one "Arquivo: <name> maior que o
// limite de <maxSize> bytes", a read failure the reason.
std::string ReadFileLimited(const std::string& fileName, std::uint64_t maxSize);

// gzip, zlib or the first entry of a zip archive; more than maxSize bytes of output raise
// EOrvDFeException (dfe/system/compression.h).
std::string InflateText(std::string_view bytes, std::uint64_t maxSize = kMaxDecompressedSize);
std::string InflateStream(std::iostream& stream, std::uint64_t maxSize = kMaxDecompressedSize);

// Positive when a is the newer version, negative when older, 0 when equal; each part weighs ten
// times the next ("1.1.0" against "1.0.2" gives 9).
double CompareVersions(std::string_view a, std::string_view b, char separator = '.');

std::uint64_t ByteSum(std::string_view bytes);
// CRC-16/ARC: reflected polynomial A001, initial 0.
std::uint16_t Crc16Arc(std::string_view bytes);
// Most significant bit first, no reflection; 0xFFFF and 0x1021 give CRC-16/CCITT-FALSE.
std::uint16_t Crc16Msb(std::string_view bytes, std::uint16_t initial, std::uint16_t polynomial);

// XOR with the cyclic key, a byte equal to its key byte being kept; applying it twice restores
// input without zero bytes. An empty input or key is returned unchanged.
std::string ScrambleWithKey(std::string_view bytes, std::string_view key);

// ---- Libraries and processes ----

// Loads the shared library (it stays loaded) and looks the function up; false and a null pointer
// when either fails.
bool LoadLibraryFunction(std::string_view libraryName, std::string_view functionName,
                         void*& function);
// Releases one load of the library; true for an empty name or a library that is not loaded.
bool UnloadLibrary(std::string_view libraryName);

// Keyboard and mouse blocking of the device code, looked up once per process. This platform has
// no such function, so the result is null.
using BlockInputFunction = int (*)(int block);
BlockInputFunction LoadBlockInput();

// Runs the trimmed command with the trimmed parameters (split at blanks; double quotes group, a
// doubled quote inside quotes stands for one). With wait the call returns when the program ends;
// without it the program runs on its own and a command that is not a program (a document, an
// address) is opened with the desktop's opener. True when the program was started. showWindow is
// accepted for the callers and has no meaning here.
bool RunProgram(std::string_view command, std::string_view parameters, bool wait,
                int showWindow = 1);

// Flushes the file system holding the path (every file system for an empty path); true on
// success.
bool FlushDriveBuffers(std::string_view path);
// Executables carry no version resource here: always empty.
std::string FileVersionText(std::string_view fileName);
// The code (0: the calling thread's errno) as 8 upper-case hexadecimal digits.
std::string WindowsErrorText(int errorCode = 0);
// Sets the variable in the running process; returns false because there is no persistent
// per-user or per-machine environment store to write.
bool SetPersistentEnvironmentVariable(std::string_view name, std::string_view value, bool user);

}  // namespace orv
