// SPDX-License-Identifier: MIT
// Runs a fuzz entry point over files and folders of inputs without libFuzzer, so that every
// build replays the corpus and each past finding as an ordinary test.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

namespace fs = std::filesystem;

// The inputs a command-line argument names: the file itself, or a folder's regular files in
// name order so that a failure is reproducible.
std::vector<fs::path> InputsOf(const fs::path& arg) {
  if (!fs::is_directory(arg)) return {arg};
  std::vector<fs::path> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(arg)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<uint8_t> ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::system_error(errno, std::generic_category(), path.string());
  std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  if (in.bad()) throw std::system_error(errno, std::generic_category(), path.string());
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE_OR_FOLDER...\n", argv[0]);
    return 2;
  }
  size_t replayed = 0;
  try {
    for (int i = 1; i < argc; ++i) {
      for (const fs::path& input : InputsOf(argv[i])) {
        const std::vector<uint8_t> bytes = ReadAll(input);
        // Named before the run, so that a crash report says which input caused it.
        std::fprintf(stderr, "replaying %s\n", input.c_str());
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
        ++replayed;
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: cannot read input: %s\n", argv[0], e.what());
    return 1;
  }
  // An empty or misspelt corpus folder would otherwise pass without testing anything.
  if (replayed == 0) {
    std::fprintf(stderr, "%s: no inputs found\n", argv[0]);
    return 1;
  }
  std::printf("replayed %zu inputs\n", replayed);
  return 0;
}
