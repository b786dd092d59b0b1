#pragma once
// One registration function per subsystem, called in route-table order.
#include "http/frame.hpp"
#include "http/service.hpp"

namespace tavrel::http {

void register_page_routes(Router& router, const ServiceContext& context);         // GET /
void register_snapgene_routes(Router& router, const ServiceContext& context);     // /api/parse-snapgene
void register_feature_routes(Router& router, const ServiceContext& context);      // /api/detect-features-fasta
void register_sequence_analysis_routes(Router& router, const ServiceContext& context);  // sites, ORFs, translation, GenBank
void register_plasmid_routes(Router& router, const ServiceContext& context);      // /api/plasmids/...
void register_aligner_routes(Router& router, const ServiceContext& context);      // alignments, launch
void register_primer_routes(Router& router, const ServiceContext& context);       // /api/primers..., binding search
void register_primer_tool_routes(Router& router, const ServiceContext& context);  // analysis, design, /api/pcr
void register_tfbs_routes(Router& router, const ServiceContext& context);         // /api/search-tfbs
void register_cloning_routes(Router& router, const ServiceContext& context);      // /api/assemble
void register_exit_route(Router& router, const ServiceContext& context);          // /api/exit

}  // namespace tavrel::http
