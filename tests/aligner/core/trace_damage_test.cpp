// Damaged, truncated and hostile traces: every copy is read in a child process
// with a memory and time limit, so a crash or runaway allocation shows up as a
// count instead of ending the test program.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include <io_lib/Read.h>

#include "aligner/core/sequence_input.hpp"
#include "support/test_service.hpp"

namespace {
namespace fs = std::filesystem;
using tavrel::aligner::InputError;
using tavrel::testing::TempDir;

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void write_bytes(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

fs::path trace_path(const char* name) { return tavrel::testing::test_data_dir() / "abi" / name; }

std::uint32_t get32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

void put32(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * (3 - i)));
}

void put16(std::string& bytes, std::size_t at, std::uint16_t value) {
  bytes[at] = static_cast<char>(value >> 8);
  bytes[at + 1] = static_cast<char>(value);
}

// Where the directory entry of `name` `number` lies in an ABIF file.
std::size_t abi_entry_at(const std::string& bytes, const char* name, std::uint32_t number) {
  const std::size_t directory = get32(bytes, 26), entries = get32(bytes, 18);
  for (std::size_t i = 0; i < entries; ++i) {
    const std::size_t at = directory + 28 * i;
    if (bytes.compare(at, 4, name) == 0 && get32(bytes, at + 4) == number) return at;
  }
  throw std::runtime_error(std::string("no entry ") + name);
}

// A value a damaged or hostile file might hold in place of `original`.
std::uint32_t damaged_value(std::mt19937& random, std::uint32_t original, std::size_t file_size) {
  std::uniform_int_distribution<int> kind(0, 9);
  std::uniform_int_distribution<std::uint32_t> any;
  switch (kind(random)) {
    case 0: return 0;
    case 1: return 0xffffffffu;  // -1
    case 2: return 0x7fffffffu;
    case 3: return original + 1;
    case 4: return original - 1;
    case 5: return original * 16;
    case 6: return static_cast<std::uint32_t>(file_size);
    case 7: return static_cast<std::uint32_t>(file_size) - 2;
    case 8: return 0x80000000u;
    default: return any(random);
  }
}

// Damages one to three fields of directory entries (or of the directory's
// own entry) of an ABIF file, mostly of the entries a trace reader decodes.
std::string damage_abi_directory(std::mt19937& random, std::string bytes) {
  const std::size_t directory = get32(bytes, 26), entries = get32(bytes, 18);
  std::vector<std::size_t> decoded = {6};  // the directory's own entry
  for (const auto& [name, number] : std::vector<std::pair<const char*, std::uint32_t>>{
           {"DATA", 9}, {"DATA", 10}, {"DATA", 11}, {"DATA", 12}, {"PBAS", 1}, {"PBAS", 2}, {"PLOC", 1},
           {"PLOC", 2}, {"PCON", 1}, {"PCON", 2}, {"FWO_", 1}}) {
    decoded.push_back(abi_entry_at(bytes, name, number));
  }
  std::uniform_int_distribution<std::size_t> pick_any(0, entries - 1), pick_decoded(0, decoded.size() - 1);
  std::bernoulli_distribution decoded_entry(0.75);
  std::uniform_int_distribution<int> pick_count(1, 3);
  // Fields of an entry after its name: number, type and element size (16
  // bits each), element count, data size, data offset.
  struct Field {
    std::size_t at;
    bool sixteen_bits;
  };
  static const Field kFields[] = {{4, false}, {8, true}, {10, true}, {12, false}, {16, false}, {20, false}};
  std::uniform_int_distribution<std::size_t> pick_field(0, std::size(kFields) - 1);
  for (int n = pick_count(random); n > 0; --n) {
    const std::size_t entry = decoded_entry(random) ? decoded[pick_decoded(random)] : directory + 28 * pick_any(random);
    const Field field = kFields[pick_field(random)];
    const std::size_t at = entry + field.at;
    if (field.sixteen_bits) {
      put16(bytes, at, static_cast<std::uint16_t>(damaged_value(random, get32(bytes, at) >> 16, bytes.size())));
    } else {
      put32(bytes, at, damaged_value(random, get32(bytes, at), bytes.size()));
    }
  }
  return bytes;
}

// Damages one to three header fields of an SCF file.
std::string damage_scf_header(std::mt19937& random, std::string bytes) {
  std::uniform_int_distribution<std::size_t> pick_field(1, 13);
  std::uniform_int_distribution<int> pick_count(1, 3);
  for (int n = pick_count(random); n > 0; --n) {
    const std::size_t at = 4 * pick_field(random);
    put32(bytes, at, damaged_value(random, get32(bytes, at), bytes.size()));
  }
  return bytes;
}

struct ChildOutcome {
  bool crashed = false;       // ended by a signal or an unexpected status
  bool runaway = false;       // hit the time or memory limit
  bool refused = false;       // refused with a message naming the file
  long peak_kilobytes = 0;
};

constexpr rlim_t kChildMemoryLimit = rlim_t{1} << 30;
constexpr long kRunawayKilobytes = 512 * 1024;

// Reads `path` in a child process limited to 1 GiB of address space and 10 s,
// as the program opens a file, or (`as_trace`) straight as trace bytes.
ChildOutcome read_in_child(const fs::path& path, bool as_trace = false) {
  const pid_t pid = fork();
  if (pid == 0) {
    const rlimit memory{kChildMemoryLimit, kChildMemoryLimit};
    setrlimit(RLIMIT_AS, &memory);
    alarm(10);
    int status = 0;
    try {
      if (as_trace) tavrel::aligner::read_trace_bytes(read_bytes(path), path);
      else tavrel::aligner::read_sequence_file(path);
    } catch (const InputError& error) {
      status = std::string(error.what()).find(path.string()) != std::string::npos ? 3 : 4;
    } catch (const std::bad_alloc&) {
      status = 5;
    } catch (...) {
      status = 6;
    }
    _exit(status);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  ChildOutcome outcome;
  outcome.peak_kilobytes = usage.ru_maxrss;
  const bool timed_out = WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM;
  outcome.runaway = timed_out || (WIFEXITED(status) && WEXITSTATUS(status) == 5) || usage.ru_maxrss > kRunawayKilobytes;
  outcome.crashed = !timed_out && !(WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 3 ||
                                                          WEXITSTATUS(status) == 5));
  outcome.refused = WIFEXITED(status) && WEXITSTATUS(status) == 3;
  return outcome;
}

std::string scf_copy_of(const fs::path& abi, const fs::path& scf) {
  std::string abi_name = abi.string(), scf_name = scf.string();
  Read* read = read_reading(abi_name.data(), TT_ABI);
  if (read == nullptr || write_reading(scf_name.data(), read, TT_SCF) != 0) throw std::runtime_error("cannot write SCF");
  read_deallocate(read);
  return read_bytes(scf);
}

TEST(DamagedTraces, FourHundredDamagedDirectoriesNeitherCrashNorRunAway) {
  TempDir dir;
  std::mt19937 random(18'2026'1221);
  const std::string originals[] = {read_bytes(trace_path("3730.ab1")), read_bytes(trace_path("310.ab1"))};
  int crashes = 0, runaways = 0, refused = 0;
  long peak = 0;
  for (int copy = 0; copy < 400; ++copy) {
    const fs::path path = dir.path() / ("damaged-" + std::to_string(copy) + ".ab1");
    write_bytes(path, damage_abi_directory(random, originals[copy % 2]));
    const ChildOutcome outcome = read_in_child(path);
    crashes += outcome.crashed ? 1 : 0;
    runaways += outcome.runaway ? 1 : 0;
    refused += outcome.refused ? 1 : 0;
    peak = std::max(peak, outcome.peak_kilobytes);
    if (outcome.crashed || outcome.runaway) fs::copy_file(path, dir.path() / ("finding-" + std::to_string(copy) + ".ab1"));
  }
  EXPECT_EQ(crashes, 0);
  EXPECT_EQ(runaways, 0);
  // Most damage is caught by the checks; damage to a field nothing reads is harmless.
  EXPECT_GT(refused, 200);
  std::cout << "400 damaged ABI copies: " << refused << " refused, peak " << peak / 1024 << " MiB\n";
}

TEST(DamagedTraces, DamagedScfHeadersNeitherCrashNorRunAway) {
  TempDir dir;
  std::mt19937 random(18'2026'1222);
  const std::string original = scf_copy_of(trace_path("3730.ab1"), dir.path() / "3730.scf");
  int crashes = 0, runaways = 0;
  for (int copy = 0; copy < 100; ++copy) {
    const fs::path path = dir.path() / ("damaged-" + std::to_string(copy) + ".scf");
    write_bytes(path, damage_scf_header(random, original));
    const ChildOutcome outcome = read_in_child(path);
    crashes += outcome.crashed ? 1 : 0;
    runaways += outcome.runaway ? 1 : 0;
  }
  EXPECT_EQ(crashes, 0);
  EXPECT_EQ(runaways, 0);
}

// Each refusal names the file and says what is wrong with it.
TEST(DamagedTraces, RefusalsGiveTheReason) {
  TempDir dir;
  const std::string trace = read_bytes(trace_path("3730.ab1"));
  struct Case {
    const char* name;
    std::string bytes;
    const char* reason;
  };
  std::string wrong_count = trace;
  put32(wrong_count, abi_entry_at(trace, "PLOC", 2) + 12, 1000);
  put32(wrong_count, abi_entry_at(trace, "PLOC", 2) + 16, 2000);
  std::string outside = trace;
  put32(outside, abi_entry_at(trace, "DATA", 9) + 20, static_cast<std::uint32_t>(trace.size() - 100));
  std::string huge_directory = trace;
  put32(huge_directory, 18, 0x7fffffff);
  std::string bad_order = trace;
  put32(bad_order, abi_entry_at(trace, "FWO_", 1) + 20, 0x47414741);  // "GAGA"
  std::string size_mismatch = trace;
  put32(size_mismatch, abi_entry_at(trace, "PBAS", 2) + 12, 5000);
  const std::vector<Case> cases = {
      {"one-letter.ab1", "A", "not an ABI or SCF trace"},
      {"header-only.ab1", trace.substr(0, 20), "ends inside its header"},
      {"truncated.ab1", trace.substr(0, trace.size() / 2), "lies outside the file"},
      {"wrong-count.ab1", wrong_count, "differ in count"},
      {"outside.ab1", outside, "DATA 9 points outside the file"},
      {"huge-directory.ab1", huge_directory, "entries"},
      {"bad-order.ab1", bad_order, "base order"},
      {"size-mismatch.ab1", size_mismatch, "PBAS 2 holds 5000 elements"},
      {"short.scf", ".scf" + std::string(60, '\0'), "ends inside its header"},
  };
  for (const Case& c : cases) {
    const fs::path path = dir.path() / c.name;
    write_bytes(path, c.bytes);
    try {
      tavrel::aligner::read_sequence_file(path);
      ADD_FAILURE() << c.name << " was accepted";
    } catch (const InputError& error) {
      const std::string message = error.what();
      EXPECT_NE(message.find(path.string()), std::string::npos) << message;
      EXPECT_NE(message.find(c.reason), std::string::npos) << c.name << ": " << message;
    }
  }
}

// The fuzz corpus of the trace reader, replayed through the normal build.
TEST(DamagedTraces, FuzzCorpusReplaysWithoutFindings) {
  const fs::path corpus = tavrel::testing::test_data_dir().parent_path().parent_path() / "fuzz" / "corpus-trace";
  ASSERT_TRUE(fs::is_directory(corpus));
  std::size_t inputs = 0;
  for (const auto& entry : fs::directory_iterator(corpus)) {
    const ChildOutcome outcome = read_in_child(entry.path(), true);
    EXPECT_FALSE(outcome.crashed) << entry.path();
    EXPECT_FALSE(outcome.runaway) << entry.path();
    ++inputs;
  }
  EXPECT_GT(inputs, 2u);
}

}  // namespace
