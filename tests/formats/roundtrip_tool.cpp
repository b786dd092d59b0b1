// Helper of the GenBank round-trip comparison (genbank_roundtrip.py):
//   roundtrip_tool snapgene FILE.dna     prints the parsed map of the SnapGene import
//   roundtrip_tool library DOCUMENT.json saves the document to a fresh library through
//                                        POST /api/plasmids/save and prints it as
//                                        GET /api/plasmids/<id> reopens it
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "analysis/snapgene_convert.hpp"
#include "analysis/snapgene_reader.hpp"
#include "support/test_service.hpp"

namespace {

namespace t = tavrel::testing;

// Binary mode keeps the bytes of a .dna file unchanged. A file that cannot be opened throws, which
// main turns into a message and exit code 1.
std::string read_file(const char* path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error(std::string("cannot read ") + path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

int print_parsed_map(const char* path) {
  const auto map = tavrel::analysis::parse_snapgene_to_tavrel(tavrel::analysis::read_snapgene(read_file(path)));
  std::cout << tavrel::analysis::parsed_map_json(map).dump() << '\n';
  return 0;
}

int save_and_reopen(const char* path) {
  // Declared before the service so that it is destroyed after it, as the service works on this
  // folder.
  t::TempDir dir;
  t::InProcessService service(t::make_test_context(dir.path()));
  const auto client = service.client();
  const t::Answer saved = t::post_json(*client, "/api/plasmids/save", read_file(path));
  if (saved.status != 200) {
    // Errors go to the error stream, so standard output carries nothing but the reopened document.
    std::cerr << "save answered " << saved.status << ": " << saved.body << '\n';
    return 1;
  }
  // A reply without an id, or one that is not JSON, throws here and ends in main's handler.
  const auto id = nlohmann::json::parse(saved.body).at("id").get<long long>();
  const t::Answer opened = t::get(*client, "/api/plasmids/" + std::to_string(id));
  if (opened.status != 200) {
    std::cerr << "open answered " << opened.status << ": " << opened.body << '\n';
    return 1;
  }
  // The body is printed as the service sent it, without parsing and writing it again.
  std::cout << opened.body << '\n';
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    // Any other number of arguments leaves the mode empty, so it matches neither command and ends
    // at the usage text with exit code 2; failures while running give 1.
    const std::string mode = argc == 3 ? argv[1] : "";
    if (mode == "snapgene") return print_parsed_map(argv[2]);
    if (mode == "library") return save_and_reopen(argv[2]);
    std::cerr << "usage: roundtrip_tool snapgene FILE.dna | library DOCUMENT.json\n";
    return 2;
  } catch (const std::exception& error) {
    std::cerr << error.what() << '\n';
    return 1;
  }
}
