#!/usr/bin/env python3
"""Writes tests/data/analysis/biopython_sites.json: a seeded random sequence
and, for every enzyme of data/restriction_sites.csv, the top-strand cut
positions that Biopython's Restriction search reports on it as a linear
sequence. The tests compare the site finder against it without Python.

Run by hand (needs Debian's python3-biopython):
    /usr/bin/python3 tools/make_restriction_fixture.py > tests/data/analysis/biopython_sites.json
"""
import csv
import json
import pathlib
import random
import sys

import Bio
from Bio.Restriction import Restriction
from Bio.Seq import Seq

SEED = 20260321
LENGTH = 12000


def shipped_enzyme_names():
    path = pathlib.Path(__file__).resolve().parent.parent / "data" / "restriction_sites.csv"
    names = []
    with path.open(newline="") as handle:
        for row in csv.reader(handle):
            if row and not row[0].startswith("#") and row[1] not in names:
                names.append(row[1])
    return names


def main():
    rng = random.Random(SEED)
    sequence = "".join(rng.choice("ACGT") for _ in range(LENGTH))
    dna = Seq(sequence)
    cuts = {name: sorted(getattr(Restriction, name).search(dna, linear=True)) for name in shipped_enzyme_names()}
    json.dump({"biopython": Bio.__version__, "seed": SEED, "sequence": sequence, "cuts": cuts},
              sys.stdout, separators=(",", ":"))
    sys.stdout.write("\n")


if __name__ == "__main__":
    main()
