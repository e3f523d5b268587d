// Checked file operations and readers of single little-endian binary fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// Message of a file that cannot be opened; the path takes the place of %s.
inline constexpr char err_fopen[] = "Error: Failed to open %s.\n";

// Opens `path` with the stdio `mode` and stores the stream (or null) in *out.
// 0 on success; on failure reports err_fopen (and the prefix_hint of the
// path) and returns -1 (the caller ends the run).
int fopen_checked(FILE** out, const char* path, const char* mode);

// For a file of a BOD, PLINK or BESD set that cannot be opened: when its
// path is a member's suffix added to a name that already ends in a member's
// suffix of the same kind of set ("x.bod.oii", "g.bed.fam"), a file of the
// set was given where its prefix belongs, and this is the line that says
// so ("Error: x.bod is a file of a BOD set, not its prefix: give the prefix
// x.\n"); empty otherwise.
std::string prefix_hint(const std::string& path);

// Largest single write of fwrite_checked.
inline constexpr std::size_t MAX_WRITE_PIECE = 2147352576;

// Writes `length` bytes in pieces of at most MAX_WRITE_PIECE bytes and
// returns the stream's error indicator (non-zero when this or an earlier
// write to the stream failed). Reports nothing.
int fwrite_checked(const void* data, std::size_t length, FILE* stream);
// The same with pieces of at most `piece` bytes.
int fwrite_in_pieces(const void* data, std::size_t length, FILE* stream, std::size_t piece);

// The next 4 or 8 bytes of the stream as a little-endian unsigned integer,
// or as a little-endian IEEE 754 single. A stream that ends (or fails)
// before the field is complete ends the run with an error naming the byte
// offset of the field.
uint32_t readuint32(FILE* stream);
uint64_t readuint64(FILE* stream);
float readfloat(FILE* stream);

// Reads `bytes` at `offset` of the open file `fd` into `dst`, however many
// reads that takes (each at most 1 GiB; an interrupted read is retried).
// False on an error or the end of the file. Reports nothing.
bool pread_fully(int fd, char* dst, uint64_t bytes, uint64_t offset);
