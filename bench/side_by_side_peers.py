#!/usr/bin/env python3
"""The plain-Python peers of bench/side_by_side.py, each run there as a whole process:

    side_by_side_peers.py reindex FOLDER DATABASE     plasmid folder into a fresh index
    side_by_side_peers.py tfbs MOTIF_FILE SEQUENCE_FILE OUTPUT
    side_by_side_peers.py restriction ENZYME_CSV SEQUENCE_FILE OUTPUT

The re-index does what the service's folder indexing does (same acceptance rule, same
row, same table and indexes), the plain way: json.loads per file, every row inserted
with one executemany in one transaction."""
import csv
import json
import os
import sqlite3
import sys
import time

SCHEMA = """
CREATE TABLE IF NOT EXISTS plasmids (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  filepath TEXT NOT NULL UNIQUE,
  name TEXT DEFAULT '',
  description TEXT DEFAULT '',
  sequence TEXT DEFAULT '',
  sequence_length INTEGER DEFAULT 0,
  updated_at REAL);
CREATE INDEX IF NOT EXISTS idx_plasmids_name ON plasmids(name);
CREATE INDEX IF NOT EXISTS idx_plasmids_filepath ON plasmids(filepath);
"""

UPSERT = """
INSERT INTO plasmids (filepath, name, description, sequence, sequence_length, updated_at)
VALUES (?, ?, ?, ?, ?, ?)
ON CONFLICT(filepath) DO UPDATE SET name = excluded.name, description = excluded.description,
  sequence = excluded.sequence, sequence_length = excluded.sequence_length, updated_at = excluded.updated_at
"""


def is_set(value):
    if value is None or value is False:
        return False
    if isinstance(value, (int, float)) and not isinstance(value, bool):
        return value != 0
    if isinstance(value, (str, list, dict)):
        return len(value) > 0
    return True


def as_text(value):
    return value if isinstance(value, str) else json.dumps(value)


def is_plasmid_document(document):
    if is_set(document.get("tavrel")):
        return True
    header = document.get("plasmid")
    if not is_set(header):
        return False
    return document.get("sequence") is not None or is_set(header.get("sequenceLength"))


def index_row(filepath, document):
    header = document.get("plasmid") if is_set(document.get("plasmid")) else {}
    name = as_text(header["name"]).strip() if is_set(header.get("name")) else ""
    description = as_text(header["description"]).strip() if is_set(header.get("description")) else ""
    sequence = document.get("sequence") if is_set(document.get("sequence")) else ""
    if isinstance(sequence, list):
        sequence = "".join(as_text(piece) for piece in sequence)
    sequence = as_text(sequence).upper().replace(" ", "").replace("\n", "")
    return (filepath, name, description, sequence, len(sequence), time.time())


def reindex(folder, database):
    connection = sqlite3.connect(database)
    connection.executescript(SCHEMA)
    connection.execute("DELETE FROM plasmids")
    connection.commit()
    rows, skipped = [], []
    for entry in os.scandir(folder):
        if not entry.name.lower().endswith(".json") or not entry.is_file():
            continue
        try:
            with open(entry.path, encoding="utf-8") as handle:
                text = handle.read()
        except OSError:
            skipped.append((entry.name, "could not read file"))
            continue
        if not text.strip():
            skipped.append((entry.name, "empty file"))
            continue
        try:
            document = json.loads(text)
        except ValueError:
            skipped.append((entry.name, "invalid JSON"))
            continue
        if not isinstance(document, dict):
            skipped.append((entry.name, "invalid structure"))
        elif not is_plasmid_document(document):
            skipped.append((entry.name, "not a Tavrel plasmid"))
        else:
            rows.append(index_row(entry.name, document))
    with connection:
        connection.executemany(UPSERT, rows)
    connection.close()
    print(f"Indexed {len(rows)} plasmids from {folder}")
    for filename, reason in skipped:
        print(f"  Skipped {filename}: {reason}")


def read_sequence(path):
    with open(path) as handle:
        return "".join(line.strip() for line in handle if not line.startswith(">"))


def tfbs(motif_file, sequence_file, output):
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import tfbs_side_by_side

    hits = tfbs_side_by_side.biopython_search(motif_file, 0.9)(read_sequence(sequence_file))
    with open(output, "w") as handle:
        print(hits, file=handle)


def restriction(enzyme_csv, sequence_file, output):
    from Bio import Restriction
    from Bio.Seq import Seq

    names = []
    with open(enzyme_csv, newline="") as handle:
        for record in csv.reader(handle):
            if len(record) >= 2 and record[0].strip() and not record[0].strip().startswith("#"):
                name = record[1].strip()
                if name not in names and hasattr(Restriction, name):
                    names.append(name)
    batch = Restriction.RestrictionBatch(names)
    found = batch.search(Seq(read_sequence(sequence_file)), linear=True)
    with open(output, "w") as handle:
        json.dump({str(enzyme): positions for enzyme, positions in found.items()}, handle)


def main():
    jobs = {"reindex": reindex, "tfbs": tfbs, "restriction": restriction}
    if len(sys.argv) < 2 or sys.argv[1] not in jobs:
        raise SystemExit(__doc__)
    jobs[sys.argv[1]](*sys.argv[2:])


if __name__ == "__main__":
    main()
