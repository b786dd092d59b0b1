// libFuzzer target: arbitrary bytes through the SnapGene reader and the converter.
// Both may refuse the input with SnapGeneError; anything else escaping, a crash or
// a sanitizer report is a finding.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "analysis/snapgene_convert.hpp"
#include "analysis/snapgene_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    const tavrel::analysis::ParsedMap map = tavrel::analysis::parse_snapgene_to_tavrel(tavrel::analysis::read_snapgene(bytes));
    // Touch the result so the conversion cannot be optimised away.
    volatile std::size_t sink = map.sequence.size() + map.features.size() + map.name.size();
    (void)sink;
  } catch (const tavrel::analysis::SnapGeneError&) {
  }
  return 0;
}
