// libFuzzer target: arbitrary JSON records through the converter, to reach the
// shapes a `.dna` file never gives (numbers as text, fractions, colour lists,
// names as lists). The converter may refuse a record with SnapGeneError only.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "analysis/snapgene_convert.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const nlohmann::json record = nlohmann::json::parse(data, data + size, nullptr, false);
  if (record.is_discarded()) return 0;
  try {
    const tavrel::analysis::ParsedMap map = tavrel::analysis::parse_snapgene_to_tavrel(record);
    volatile std::size_t sink = map.sequence.size() + map.features.size() + map.name.size();
    (void)sink;
  } catch (const tavrel::analysis::SnapGeneError&) {
  }
  return 0;
}
