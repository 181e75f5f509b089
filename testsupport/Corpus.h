// Test and benchmark corpus: real files of the machine plus synthetic extremes.
//
// LoadCorpus(binaryBudget) returns, in a fixed order: two licence texts, Windows DLLs
// that Wine installs (as many as fit in binaryBudget bytes, from a fixed list of
// names, skipped when absent), 64 KiB of zeros, 64 KiB of seeded random bytes, a
// repetitive record table, one byte and an empty file. Deterministic on a given
// machine; unit tests keep the budget to a few MB, the benchmarks pass more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct TCorpusFile {
  std::string Name;
  std::vector<uint8_t> Data;
};

constexpr size_t DefaultBinaryBudget = 2u << 20;

std::vector<TCorpusFile> LoadCorpus(size_t BinaryBudget = DefaultBinaryBudget);

// Whole file content; empty when the file cannot be read.
std::vector<uint8_t> ReadFileBytes(const std::string &Path);
