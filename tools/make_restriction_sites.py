#!/usr/bin/env python3
"""Writes data/restriction_sites.csv from the REBASE enzyme table that Biopython ships.

Run by hand (needs Debian's python3-biopython); the build never runs it:
    /usr/bin/python3 tools/make_restriction_sites.py > data/restriction_sites.csv

Keeps the commercially available enzymes (at least one supplier) whose cut is
known and that cut each strand once, leaving out the few that cut only
cytosine-modified DNA. Each row holds the recognition sequence
with "/" at the top-strand cut, padded with N where the cut lies outside the
site, then the enzyme name and the orientation.

The site finder reads the forward strand only, so every enzyme whose site is
not its own reverse complement is listed a second time, under the same name,
with the reverse complement of its site and the top-strand cut of that
orientation. Without this row a non-palindromic enzyme (BsaI, BsmBI, SapI ...)
would miss every site that lies on the reverse strand.
"""
import sys

import Bio
from Bio.Restriction.Restriction_Dictionary import rest_dict

# IUPAC complements: R (A/G) pairs with Y (C/T), K with M, B with V, D with H;
# S, W and N are their own complements.
COMPLEMENT = str.maketrans("ACGTRYKMBVDHSWN", "TGCAYRMKVBHDSWN")


def reverse_complement(site):
    return site.translate(COMPLEMENT)[::-1]


def with_cut(site, cut):
    """The site with "/" before the base at 0-based offset `cut` of the site,
    padded with N when the cut lies before the site or past its end."""
    if cut < 0:
        return "/" + "N" * -cut + site
    if cut > len(site):
        return site + "N" * (cut - len(site)) + "/"
    return site[:cut] + "/" + site[cut:]


# These cut only DNA carrying modified cytosines (5-hmC, 5-mC), which plasmids
# grown in E. coli do not have; their one- to four-base "sites" would put
# thousands of cuts on every map that never happen in a tube.
MODIFICATION_DEPENDENT = {"AbaSI", "FspEI", "LpnPI", "MspJI", "SgeI"}


def rows():
    for name, enzyme in rest_dict.items():  # the table is in name order
        if not enzyme["suppl"] or enzyme["fst5"] is None or enzyme["scd5"] is not None:
            continue
        if name in MODIFICATION_DEPENDENT:
            continue
        site = enzyme["site"]
        # fst5: top-strand cut from the start of the site; the bottom-strand
        # cut lies fst3 past the end of the site, so read on the forward strand
        # the reverse orientation is cut -fst3 bases from the start of its site.
        yield with_cut(site, enzyme["fst5"]), name, "forward"
        reverse = reverse_complement(site)
        if reverse != site:
            yield with_cut(reverse, -enzyme["fst3"]), name, "reverse"


def main():
    out = sys.stdout
    out.write("# Restriction enzymes: recognition sequence with / at the top-strand cut, name, orientation\n")
    out.write(f"# Commercially available single-cut enzymes of REBASE (emboss files version 205) as shipped in Biopython {Bio.__version__}\n")
    out.write("# Non-palindromic enzymes appear twice: their site as listed and its reverse complement\n")
    for pattern, name, orientation in rows():
        out.write(f"{pattern},{name},{orientation}\n")


if __name__ == "__main__":
    main()
