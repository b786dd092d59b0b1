#!/usr/bin/env python3
"""Writes tests/data/analysis/biopython_digests.json: three real plasmids and,
for single and double digests with common enzymes, the fragment lengths that
Biopython's Restriction catalyse gives on each plasmid as a circle and as a
linear molecule. The digest tests compare against it without Python.

A double digest is catalysed in turn: the first enzyme cuts the molecule, the
second enzyme cuts every piece; a circle that the first enzyme leaves uncut
stays a circle for the second.

Run by hand (needs Debian's python3-biopython):
    /usr/bin/python3 tools/make_digest_fixture.py > tests/data/analysis/biopython_digests.json
"""
import json
import pathlib
import sys
import warnings

import Bio
from Bio import BiopythonParserWarning, SeqIO
from Bio.Restriction import Restriction

ROOT = pathlib.Path(__file__).resolve().parent.parent
PLASMIDS = [
    ("pBAD30", "tests/data/genbank/pBAD30.gb", "genbank"),
    ("addgene-plasmid-11664", "tests/data/genbank/addgene-plasmid-11664.gbk", "genbank"),
    ("pFA-KanMX4", "tests/data/snapgene/pFA-KanMX4.dna", "snapgene"),
]
# Common cloning enzymes, Type IIS ones among them (BsaI, BsmBI, BbsI, SapI).
SINGLE = ["EcoRI", "BamHI", "HindIII", "PstI", "XhoI", "NcoI", "NdeI", "SalI", "KpnI", "SacI",
          "XbaI", "SmaI", "EcoRV", "NotI", "PvuII", "SphI", "ClaI", "BglII", "NheI", "ApaLI",
          "BsaI", "BsmBI", "BbsI", "SapI", "AatII", "HaeIII", "MspI", "AluI", "ScaI", "DraI"]
DOUBLE = [("EcoRI", "HindIII"), ("NcoI", "HindIII"), ("EcoRI", "PstI"), ("BamHI", "XhoI"),
          ("PvuII", "ScaI"), ("NheI", "SalI"), ("BsaI", "EcoRI"), ("SphI", "KpnI"), ("DraI", "PstI")]


def fragment_lengths(seq, enzymes, linear):
    pieces = [(seq, not linear)]  # (bases, still a circle)
    for enzyme in [getattr(Restriction, name) for name in enzymes]:
        cut = []
        for piece, circle in pieces:
            if enzyme.search(piece, linear=not circle):
                cut += [(part, False) for part in enzyme.catalyse(piece, linear=not circle)]
            else:
                cut.append((piece, circle))
        pieces = cut
    return sorted(len(piece) for piece, _ in pieces)


def main():
    warnings.simplefilter("ignore", BiopythonParserWarning)
    plasmids = []
    for name, path, kind in PLASMIDS:
        seq = SeqIO.read(ROOT / path, kind).seq.upper()
        digests = []
        for enzymes in [[single] for single in SINGLE] + [list(pair) for pair in DOUBLE]:
            for linear in (False, True):
                digests.append({"enzymes": enzymes, "circular": not linear,
                                "lengths": fragment_lengths(seq, enzymes, linear)})
        plasmids.append({"name": name, "source": path, "sequence": str(seq), "digests": digests})
    json.dump({"biopython": Bio.__version__, "plasmids": plasmids}, sys.stdout, separators=(",", ":"))
    sys.stdout.write("\n")


if __name__ == "__main__":
    main()
