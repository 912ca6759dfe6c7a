/* The steps that the floors, the stand-in archiver and the bench itself
 * share: CRC-32, the ZIP's end read from the end of the file, ZIP records,
 * the copy of a bundle and the start of an archiver as a run starts it. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The CRC-32 of ZIP (table-driven, eight bytes at a time) of `size` bytes,
 * continuing from `crc` (0 to begin). */
uint32_t Crc32(uint32_t crc, const void* data, size_t size);

/* A ZIP's central directory as its end record places it. */
struct ZipTail {
  uint64_t directory_offset;
  uint32_t entries;
  unsigned char* directory; /* its bytes, malloc'd */
  size_t directory_size;
};

/* Reads the end record and the central directory of the ZIP open at `fd`,
 * `file_size` bytes long, from the end of the file: no more than the last
 * 64 KiB and the directory. 0 where it is a ZIP that can be read. */
int ReadZipTail(int fd, uint64_t file_size, struct ZipTail* tail);
void FreeZipTail(struct ZipTail* tail);

/* Whether the directory holds an entry of the file `name` (directories
 * aside, ASCII case ignored) and, where `size_and_crc`, of that size and
 * CRC-32. */
int ZipHolds(const struct ZipTail* tail, const char* name, int size_and_crc, uint64_t size,
             uint32_t crc);

/* The records of a stored entry, written into `out`; their lengths. */
size_t ZipLocalHeader(unsigned char* out, const char* name, uint32_t size, uint32_t crc);
size_t ZipDirectoryEntry(unsigned char* out, const char* name, uint32_t size, uint32_t crc,
                         uint32_t local_offset);
size_t ZipEndRecord(unsigned char* out, uint32_t entries, uint32_t directory_size,
                    uint32_t directory_offset);
enum { kZipLocalHeaderSize = 30, kZipDirectoryEntrySize = 46, kZipEndRecordSize = 22 };

/* Copies `size` bytes of the file open at `from` into the new file open at
 * `to` the system's fastest way: a clone that shares blocks where the file
 * system has one, else copy_file_range over the data segments (holes stay
 * holes), else reads and writes. 0 on success. */
int CopyFileData(int from, int to, uint64_t size);

/* Starts `argv` (argv[0] with its path) as a run starts its archiver
 * (clone with CLONE_VM and CLONE_VFORK, then execve; a session of its own, a
 * parent-death signal, input on /dev/null, output and error into a pipe read
 * to its end, no other descriptor), the caller being the subreaper of what
 * it starts, and waits for it. Its exit code, or -1. */
int RunArchiver(char** argv);

/* The bytes of a small file, malloc'd and ending with a NUL not counted in
 * `size`; NULL where it cannot be read. */
char* ReadSmallFile(const char* path, size_t* size);

#ifdef __cplusplus
}
#endif
