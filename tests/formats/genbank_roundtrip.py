#!/usr/bin/python3
"""GenBank and SnapGene round trip through the editor, checked with Biopython.

For each GenBank record: the editor's import and export (node), read back by
Biopython, must give what Biopython reads from the original: the same sequence,
topology and header, the same features in order with their type, location
(parts, strands, fuzzy ends, remote parts, join or order) and qualifiers (keys
and values, line wrapping aside). Reading the export must raise no parser
warning. The same holds after the map is saved to the plasmid library and
reopened. For each SnapGene file: the service's import, then the editor's
GenBank export, against Biopython's SnapGene reader.

Prints one line of counts per record; exits 1 when any record differs.
"""
import argparse
import json
import re
import subprocess
import sys
import tempfile
import warnings
from pathlib import Path

from Bio import BiopythonParserWarning, SeqIO
from Bio.SeqFeature import AfterPosition, BeforePosition, BetweenPosition, OneOfPosition, WithinPosition

# (file, record index) of the GenBank records compared.
GENBANK_RECORDS = [
    ("NC_000932.gb", 0),         # chloroplast, trans-spliced rps12, 154 kb
    ("NC_005816.gb", 0),         # plasmid with order() and between-base (^) sites
    ("extra_keywords.gb", 0),    # BAC with remote locations (AL121804.2:...)
    ("arab1.gb", 0),             # BAC, 86 kb
    ("pBAD30.gb", 0),            # plasmid
    ("addgene-plasmid-39296.gbk", 0),
    ("addgene-plasmid-11664.gbk", 0),  # linear record with a feature across its end
    ("iro.gb", 0),               # mRNA
    ("noref.gb", 0),
    ("cor6_6.gb", 0),            # a file of six records: the first and the last
    ("cor6_6.gb", 5),
]
SNAPGENE_FILES = ["pFA-KanMX4.dna", "sample-d.dna", "sample-e.dna", "sample-f.dna"]

COLOR_KEYS = {"ApEinfo_fwdcolor", "ApEinfo_revcolor"}
SEQUENCE_KEYS = {"translation"}
HEADER_ANNOTATIONS = ["molecule_type", "topology", "data_file_division", "date", "accessions", "sequence_version",
                      "keywords", "source", "organism", "taxonomy", "comment", "structured_comment"]


def fuzzy_kind(position):
    for kind in (BeforePosition, AfterPosition, BetweenPosition, WithinPosition, OneOfPosition):
        if isinstance(position, kind):
            return kind.__name__
    return "exact"


def location_form(location):
    if location is None:
        return None
    parts = [(int(p.start), int(p.end), p.strand, fuzzy_kind(p.start), fuzzy_kind(p.end), p.ref) for p in location.parts]
    return {"operator": getattr(location, "operator", ""), "parts": parts}


def clean_value(key, value):
    text = str(value)
    return re.sub(r"\s+", "", text) if key in SEQUENCE_KEYS else re.sub(r"\s+", " ", text).strip()


def qualifier_form(qualifiers, ignore=()):
    return {key: [clean_value(key, v) for v in values] for key, values in qualifiers.items() if key not in ignore}


def read_genbank(path, index):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        records = list(SeqIO.parse(path, "genbank"))
    return records[index], [str(w.message) for w in caught]


def read_export(path):
    with warnings.catch_warnings():
        warnings.simplefilter("error", BiopythonParserWarning)
        return SeqIO.read(path, "genbank")


def original_location(feature, raw_location, length):
    """The original's location; where Biopython could not place a range written
    across the end of a linear record, the two pieces the editor keeps."""
    if feature.location is not None:
        return location_form(feature.location)
    start, end = (int(x) for x in re.findall(r"\d+", raw_location)[:2])
    strand = -1 if raw_location.startswith("complement") else 1
    parts = [(start - 1, length, strand, "exact", "exact", None), (0, end, strand, "exact", "exact", None)]
    return {"operator": "join", "parts": parts if strand == 1 else parts[::-1]}


def raw_locations(path, index):
    """Location texts of the features of record `index`, in order."""
    text = Path(path).read_text()
    records = re.split(r"(?m)^(?=LOCUS)", text)
    records = [r for r in records if r.startswith("LOCUS")]
    body = records[index].split("\nFEATURES", 1)[1].split("\nORIGIN", 1)[0]
    locations = []
    for entry in re.split(r"\n(?=     \S)", body)[1:]:
        lines = entry.split("\n")
        location = lines[0][21:].strip()
        for line in lines[1:]:
            if location.endswith(",") or location.count("(") > location.count(")"):
                location += line.strip()
        locations.append(location)
    return locations


def compare_records(original, exported, raw, ignore_original=(), header_keys=HEADER_ANNOTATIONS):
    """Differences between two Biopython records, and counts."""
    differences = []
    if str(original.seq).upper() != str(exported.seq).upper():
        differences.append("sequence")
    for key in header_keys:
        want = original.annotations.get(key, "linear" if key == "topology" else None)
        got = exported.annotations.get(key, "linear" if key == "topology" else None)
        if key == "molecule_type":
            # Biopython keeps the strandedness (ds-DNA) on a LOCUS line in the
            # format's columns but drops it on one that it reads by words.
            want, got = (re.sub(r"^[a-z]{2}-", "", value or "") for value in (want, got))
        if key in original.annotations and want != got:
            differences.append(f"header {key}: {want!r} became {got!r}")
    if header_keys is HEADER_ANNOTATIONS and original.description != exported.description:
        differences.append(f"definition: {original.description!r} became {exported.description!r}")
    references = lambda record: [(r.authors, r.title, r.journal) for r in record.annotations.get("references", [])]
    if header_keys is HEADER_ANNOTATIONS and references(original) != references(exported):
        differences.append("references")
    want_features = [f for f in original.features if f.type not in ignore_original]
    if len(want_features) != len(exported.features):
        differences.append(f"features: {len(want_features)} became {len(exported.features)}")
    qualifiers = 0
    added_colors = 0
    length = len(original.seq)
    for number, (want, got) in enumerate(zip(want_features, exported.features), 1):
        where = f"feature {number} ({want.type})"
        if want.type != got.type:
            differences.append(f"{where}: type became {got.type}")
        want_location = original_location(want, raw[number - 1] if raw else "", length)
        if want_location != location_form(got.location):
            differences.append(f"{where}: location {want_location} became {location_form(got.location)}")
        added = [key for key in got.qualifiers if key in COLOR_KEYS and key not in want.qualifiers]
        added_colors += len(added)
        want_qualifiers = qualifier_form(want.qualifiers)
        got_qualifiers = qualifier_form(got.qualifiers, ignore=added)
        qualifiers += sum(len(values) for values in want_qualifiers.values())
        if want_qualifiers != got_qualifiers:
            for key in sorted(set(want_qualifiers) | set(got_qualifiers)):
                if want_qualifiers.get(key) != got_qualifiers.get(key):
                    differences.append(f"{where}: /{key} {want_qualifiers.get(key)!r} became {got_qualifiers.get(key)!r}")
    return differences, len(want_features), qualifiers, added_colors


def run(command, **kwargs):
    result = subprocess.run(command, capture_output=True, text=True, **kwargs)
    if result.returncode != 0:
        raise RuntimeError(f"{' '.join(map(str, command))} failed: {result.stderr.strip()}")
    return result.stdout


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--node", required=True)
    parser.add_argument("--web", required=True)
    parser.add_argument("--data", required=True)
    args = parser.parse_args()
    script = (Path(args.web) / "tools" / "genbank_roundtrip.mjs").resolve()
    data = Path(args.data).resolve()
    failed = False
    print(f"{'record':34} {'path':9} {'features':>8} {'qualifiers':>10} {'colours added':>13} {'differences':>11}")
    with tempfile.TemporaryDirectory() as work:
        work = Path(work)

        def report(name, path, differences, features, qualifiers, colors):
            nonlocal failed
            print(f"{name:34} {path:9} {features:8} {qualifiers:10} {colors:13} {len(differences):11}")
            for difference in differences[:20]:
                print(f"    {difference}")
            failed = failed or bool(differences)

        for file, index in GENBANK_RECORDS:
            source = data / "genbank" / file
            original, _ = read_genbank(source, index)
            raw = raw_locations(source, index)
            exported, document = work / f"{file}.{index}.gb", work / f"{file}.{index}.json"
            run([args.node, script, "genbank", source, str(index), exported, document], cwd=args.web)
            reopened = work / f"{file}.{index}.reopened.json"
            reopened.write_text(run([args.tool, "library", document]))
            from_library = work / f"{file}.{index}.library.gb"
            run([args.node, script, "document", reopened, "0", from_library], cwd=args.web)
            name = f"{original.name} ({file}#{index + 1})"
            for label, path in (("export", exported), ("library", from_library)):
                try:
                    report(name, label, *compare_records(original, read_export(path), raw))
                except Exception as error:  # a parser warning or error on the export
                    report(name, label, [f"Biopython could not read the export: {error}"], 0, 0, 0)

        for file in SNAPGENE_FILES:
            source = data / "snapgene" / file
            original = SeqIO.read(source, "snapgene")
            parsed = work / f"{file}.json"
            parsed.write_text(run([args.tool, "snapgene", source]))
            exported = work / f"{file}.gb"
            run([args.node, script, "snapgene", parsed, "0", exported], cwd=args.web)
            # Biopython names segments in a `parts` qualifier of its own; primers are
            # left out of the import by its rule.
            for feature in original.features:
                feature.qualifiers.pop("parts", None)
            try:
                report(f"{original.name} ({file})", "snapgene",
                       *compare_records(original, read_export(exported), None, ignore_original=("primer_bind",),
                                       header_keys=["topology"]))
            except Exception as error:
                report(file, "snapgene", [f"Biopython could not read the export: {error}"], 0, 0, 0)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
