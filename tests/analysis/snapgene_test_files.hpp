#pragma once
// Small SnapGene files built packet by packet, and the fixtures of tests/data/snapgene.
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "support/test_service.hpp"

namespace tavrel::testing {

// One packet: kind byte, four-byte big-endian length, payload.
inline std::string snapgene_packet(unsigned char kind, std::string_view payload) {
  const auto length = static_cast<std::uint32_t>(payload.size());
  std::string packet(1, static_cast<char>(kind));
  for (int shift = 24; shift >= 0; shift -= 8) packet.push_back(static_cast<char>((length >> shift) & 0xFF));
  packet.append(payload);
  return packet;
}

inline std::string snapgene_cookie() { return snapgene_packet(0x09, std::string("SnapGene\x00\x01\x00\x0e\x00\x10", 14)); }

// The DNA packet: flags byte (bit 0 circular, bit 1 double-stranded), then the sequence.
inline std::string snapgene_dna(std::string_view sequence, unsigned char flags = 0x03) {
  return snapgene_packet(0x00, std::string(1, static_cast<char>(flags)) + std::string(sequence));
}
inline std::string snapgene_notes(std::string_view xml) { return snapgene_packet(0x06, xml); }
inline std::string snapgene_features(std::string_view xml) { return snapgene_packet(0x0A, xml); }

inline std::string read_binary_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string snapgene_fixture(const char* name) { return read_binary_file(test_data_dir() / "snapgene" / name); }

}  // namespace tavrel::testing
