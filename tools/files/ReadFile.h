// The tool's reads of its input files: whole, their size, a range of them; refused for
// anything that is no regular file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The whole content of a file ("-": standard input); raises Exception "Cannot open file
// %s: reason" or "Cannot read file %s: reason", also for a directory, a device or a FIFO.
std::vector<unsigned char> ReadWholeFile(const std::string &Path);

// The size of a file that ReadWholeFile could read (not "-"); raises as it does.
uint64_t ReadableFileSize(const std::string &Path);

// Count bytes of a file from Offset, which with AtEnd must end it; raises as ReadWholeFile
// does, also when the file has changed size so that they are not there.
std::vector<unsigned char> ReadFileRange(const std::string &Path, uint64_t Offset, size_t Count, bool AtEnd);
