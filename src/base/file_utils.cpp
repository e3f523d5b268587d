/*
 * Opens files, writes large buffers in pieces, reads single little-endian fields and reads blocks
 * at a given offset. A failed open is logged and returned as -1, the piecewise writes and
 * pread_fully report failure by their result alone, and a field that cannot be read in full ends
 * the run through fatal. The integer and float readers share one path: read_le gets its bytes from
 * read_field and assembles them.
 */
#include "base/file_utils.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/log.h"

int fopen_checked(FILE** out, const char* path, const char* mode) {
  *out = std::fopen(path, mode);
  if (*out) return 0;
  std::snprintf(logbuf, MAX_LINE_BUF, err_fopen, path);
  logprintb();
  const std::string hint = prefix_hint(path);
  if (!hint.empty()) logprint(hint.c_str());
  return -1;
}

namespace {

bool ends_with(const std::string& text, const char* suffix) {
  const std::size_t n = std::strlen(suffix);
  // The strict > keeps a name that is nothing but the suffix from matching, so the prefix
  // suggested by prefix_hint is never empty.
  return text.size() > n && text.compare(text.size() - n, n, suffix) == 0;
}

}  // namespace

std::string prefix_hint(const std::string& path) {
  struct SetKind {
    const char* name;
    const char* members[3];
  };
  static const SetKind kinds[] = {{"BOD", {".bod", ".oii", ".opi"}},
                                  {"PLINK", {".bed", ".bim", ".fam"}},
                                  {"BESD", {".besd", ".esi", ".epi"}}};
  for (const SetKind& kind : kinds)
    for (const char* opened : kind.members) {
      if (!ends_with(path, opened)) continue;
      const std::string given = path.substr(0, path.size() - std::strlen(opened));
      for (const char* member : kind.members)
        if (ends_with(given, member))
          return "Error: " + given + " is a file of a " + kind.name +
                 " set, not its prefix: give the prefix " +
                 given.substr(0, given.size() - std::strlen(member)) + ".\n";
    }
  return "";
}

int fwrite_in_pieces(const void* data, std::size_t length, FILE* stream, std::size_t piece) {
  const char* p = static_cast<const char*>(data);
  // With length 10 and piece 4 this writes 4 and 4 bytes and leaves 2 for the last call. piece
  // must be above zero, or length would never shrink.
  while (length > piece) {
    std::fwrite(p, 1, piece, stream);
    p += piece;
    length -= piece;
  }
  if (length > 0) std::fwrite(p, 1, length, stream);
  return std::ferror(stream);
}

int fwrite_checked(const void* data, std::size_t length, FILE* stream) {
  return fwrite_in_pieces(data, length, stream, MAX_WRITE_PIECE);
}

namespace {

// Reads exactly `n` bytes of a binary field or ends the run.
void read_field(FILE* stream, unsigned char* bytes, int n) {
  // Taken before the read, so that both messages name where the field starts, not where reading
  // stopped.
  long long offset = std::ftell(stream);
  std::size_t got = std::fread(bytes, 1, static_cast<std::size_t>(n), stream);
  if (got == static_cast<std::size_t>(n)) return;
  if (std::ferror(stream))
    fatal("Error: failed to read a %d-byte binary field at byte %lld.\n", n, offset);
  fatal("Error: unexpected end of file at byte %lld: a %d-byte binary field was expected, "
        "only %zu bytes remain.\n",
        offset, n, got);
}

template <typename T>
T read_le(FILE* stream) {
  unsigned char bytes[sizeof(T)];
  read_field(stream, bytes, static_cast<int>(sizeof(T)));
  T value = 0;
  // Goes from the last byte to the first, so the result does not depend on the machine's byte
  // order: bytes 01 02 00 00 give 0x0201, which is 513.
  for (std::size_t i = sizeof(T); i-- > 0;) value = static_cast<T>((value << 8) | bytes[i]);
  return value;
}

}  // namespace

uint32_t readuint32(FILE* stream) { return read_le<uint32_t>(stream); }

uint64_t readuint64(FILE* stream) { return read_le<uint64_t>(stream); }

float readfloat(FILE* stream) {
  uint32_t bits = read_le<uint32_t>(stream);
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

bool pread_fully(int fd, char* dst, uint64_t bytes, uint64_t offset) {
  while (bytes > 0) {
    const ssize_t got = pread(fd, dst, static_cast<std::size_t>(std::min<uint64_t>(bytes, 1 << 30)),
                              static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    // Zero is the end of the file with bytes still wanted, so it is a failure too; dst may already
    // hold part of the data.
    if (got <= 0) return false;
    dst += got;
    bytes -= static_cast<uint64_t>(got);
    offset += static_cast<uint64_t>(got);
  }
  return true;
}
