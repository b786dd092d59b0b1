#!/usr/bin/env python3
"""Writes data/enzyme_details.csv: both cuts of every enzyme of
data/restriction_sites.csv, from the same REBASE table that Biopython ships.

Run by hand (needs Debian's python3-biopython); the build never runs it:
    /usr/bin/python3 tools/make_enzyme_details.py > data/enzyme_details.csv

One row per enzyme name, in the order of restriction_sites.csv (the same
selection: tools/make_restriction_sites.py decides which enzymes ship).
Columns, with Biopython's conventions kept as they are:
    name      enzyme name
    site      recognition sequence in IUPAC codes, 5' to 3', as published
    size      length of the site
    fst5      top-strand cut: the cut lies after this many bases from the
              first base of the site (negative: before the site)
    fst3      bottom-strand cut, counted from the last base of the site: on
              top-strand coordinates the bottom strand is cut after
              size + fst3 bases from the first base of the site
    ovhg      fst5 - (size + fst3) (computed: see `overhang`): negative for a 5' overhang of that many
              bases, positive for a 3' overhang, 0 for blunt ends
    ovhgseq   the overhang's bases as the top strand reads them (N where they
              lie outside the site); empty for blunt ends
    type_iis  "true" when the site is not its own reverse complement and a
              strand is cut outside the site (BsaI, SapI, BsrDI), else "false"
    suppliers commercial suppliers' names, ";" between them (the cell is
              quoted, as some names hold a comma)
"""
import csv
import sys

import Bio
from Bio.Restriction.Restriction_Dictionary import rest_dict, suppliers

from make_restriction_sites import reverse_complement, rows

HEADER = ["name", "site", "size", "fst5", "fst3", "ovhg", "ovhgseq", "type_iis", "suppliers"]


def shipped_names():
    seen = []
    for _pattern, name, _orientation in rows():
        if name not in seen:
            seen.append(name)
    return seen


def is_type_iis(enzyme):
    size = enzyme["size"]
    bottom_cut = size + enzyme["fst3"]
    outside = not (0 <= enzyme["fst5"] <= size) or not (0 <= bottom_cut <= size)
    return outside and reverse_complement(enzyme["site"]) != enzyme["site"]


def supplier_names(enzyme):
    return ";".join(suppliers[code][0] for code in enzyme["suppl"])


def overhang(name, enzyme):
    """fst5 - (size + fst3). The table's own ovhg disagrees with its cuts and
    its ovhgseq for TscAI and TspRI (10 against a 9-base NNCASTGNN): the cuts win."""
    derived = enzyme["fst5"] - (enzyme["size"] + enzyme["fst3"])
    if derived != enzyme["ovhg"]:
        print(f"{name}: ovhg {enzyme['ovhg']} written as {derived}, from its cuts", file=sys.stderr)
    if len(enzyme["ovhgseq"]) != abs(derived):
        sys.exit(f"{name}: ovhgseq {enzyme['ovhgseq']} does not fit the cuts")
    return derived


def row(name):
    enzyme = rest_dict[name]
    cells = [
        name,
        enzyme["site"],
        str(enzyme["size"]),
        str(enzyme["fst5"]),
        str(enzyme["fst3"]),
        str(overhang(name, enzyme)),
        enzyme["ovhgseq"],
        "true" if is_type_iis(enzyme) else "false",
        supplier_names(enzyme),
    ]
    return cells


def main():
    out = sys.stdout
    out.write("# Restriction enzymes with both cuts: the enzymes of restriction_sites.csv, one row each\n")
    out.write(f"# REBASE (emboss files version 205) as shipped in Biopython {Bio.__version__}; columns: tools/make_enzyme_details.py\n")
    writer = csv.writer(out, lineterminator="\n")
    writer.writerow(HEADER)
    for name in shipped_names():
        writer.writerow(row(name))


if __name__ == "__main__":
    main()
