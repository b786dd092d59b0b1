#!/usr/bin/env python3
"""The service side by side with its peer programs, in one run: each row times one
workload of the built service against a program that does the same job, interleaved
(service, peer, service, peer, ...), and prints the medians and the ratio peer/service.

    unshare -n sh -c 'ip link set lo up && /usr/bin/python3 bench/side_by_side.py'
    bench/side_by_side.py [--build-dir build] [--rows features,frames6,...] [--runs 5] [--quick]

The service is timed end to end over HTTP on a keep-alive connection, warm (one untimed
request first, whose answer is checked); each peer as a whole process from start to exit,
also after one untimed run. The peers are Debian's (make bench-deps): blastn and
makeblastdb (ncbi-blast+), transeq and getorf (emboss), the sqlite3 shell, and Biopython.
When a row's peer is missing the script says so and exits with status 77.
Started as root it enters a network namespace of its own, so port 8080 is private to it."""
import argparse
import csv
import dataclasses
import http.client
import json
import os
import random
import resource
import shutil
import socket
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time
from typing import Callable, Optional

BENCH_DIR = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, BENCH_DIR)
import tfbs_side_by_side as tfbs  # noqa: E402  (service start-up, Biopython re-exec)

PYTHON = "/usr/bin/python3"
PEERS_SCRIPT = os.path.join(BENCH_DIR, "side_by_side_peers.py")
SKIPPED = 77  # ctest's SKIP_RETURN_CODE for the smoke test
IDLE_RECONNECT_SECONDS = 2.0  # below the service's keep-alive idle limit of 3 s
# Biopython's restriction search takes about 30 s per Mb here, its binding-site scan 200 s.
FULL_SIZES = {"bases": 2_097_152, "half": 1_048_576, "short": 10_000, "tfbs": 1_000_000, "sites": 100_000, "documents": 10_000}
QUICK_SIZES = {"bases": 20_000, "half": 10_000, "short": 2_000, "tfbs": 10_000, "sites": 10_000, "documents": 200}
# A peer slower than this is run once: its first run is its one sample.
SLOW_PEER_SECONDS = 30.0


class KeepAliveClient:
    """One HTTP connection to the service, reopened (untimed) only when the service
    would already have closed it for idleness."""

    def __init__(self):
        self.connection = http.client.HTTPConnection("127.0.0.1", 8080, timeout=1800)
        self.last_use = 0.0

    def ready(self):
        if time.monotonic() - self.last_use > IDLE_RECONNECT_SECONDS:
            self.connection.close()
            self.connection.connect()
            self.last_use = time.monotonic()

    def request(self, method, path, body=None):
        self.ready()
        headers = {"Content-Type": "application/json"} if body is not None else {}
        self.connection.request(method, path, body=body, headers=headers)
        answer = self.connection.getresponse()
        data = answer.read()
        self.last_use = 0.0 if answer.will_close else time.monotonic()
        if answer.status != 200:
            raise RuntimeError(f"{method} {path}: status {answer.status}: {data[:200]!r}")
        return data

    def close(self):
        self.connection.close()


def process_cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as handle:
        fields = handle.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def children_cpu_seconds():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def random_bases(length, seed=20260101):
    to_base = bytes(b"ACGT"[i & 3] for i in range(256))
    return random.Random(seed).randbytes(length).translate(to_base).decode()


def write_fasta(path, name, sequence):
    with open(path, "w") as handle:
        handle.write(f">{name}\n")
        for begin in range(0, len(sequence), 80):
            handle.write(sequence[begin:begin + 80] + "\n")


def write_fasta_library(feature_csv, fasta):
    """The feature library as the service reads it, one FASTA record per usable definition."""
    with open(feature_csv, encoding="utf-8-sig", newline="") as source, open(fasta, "w") as target:
        for index, record in enumerate(csv.reader(source)):
            if len(record) < 4 or not record[0] or record[0].strip().startswith("#"):
                continue
            bases = "".join(c for c in record[3].upper().replace("U", "T") if c in "ACGT")
            if bases:
                target.write(f">feature{index}\n{bases}\n")


def write_plasmid_documents(folder, count):
    """Documents as the editor saves them, about 5 kB each: header, 4,400 bases, four features."""
    os.makedirs(folder, exist_ok=True)
    for i in range(count):
        name = f"pGen{i:05d}"
        document = {"tavrel": {"version": 1},
                    "plasmid": {"name": name, "description": f"generated vector number {i}",
                                "sequenceLength": 4400, "topology": "circular"},
                    "sequence": random_bases(4400, seed=i),
                    "features": [{"start": 100 * f + 1, "end": 100 * f + 90, "name": "feature",
                                  "color": "#87ceeb", "strand": "+"} for f in range(4)]}
        with open(os.path.join(folder, name + ".json"), "w") as handle:
            json.dump(document, handle, indent=2)


def check_same_rows(service_db, peer_db):
    """The plain script must index what the service indexes, row for row."""
    connection = sqlite3.connect(f"file:{service_db}?mode=ro", uri=True)
    connection.execute("ATTACH DATABASE ? AS peer", (f"file:{peer_db}?mode=ro",))
    counts = connection.execute(
        "SELECT (SELECT count(*) FROM main.plasmids), (SELECT count(*) FROM peer.plasmids),"
        " (SELECT count(*) FROM main.plasmids s JOIN peer.plasmids p USING (filepath)"
        "  WHERE s.name = p.name AND s.description = p.description AND s.sequence = p.sequence"
        "  AND s.sequence_length = p.sequence_length)").fetchone()
    connection.close()
    if len(set(counts)) != 1:
        raise RuntimeError(f"the service and the plain script indexed different rows: {counts}")


def expect_key(key, count=None):
    """A check of the service's answer: the key is there (and holds `count` items)."""
    def check(answer):
        if key not in answer:
            return f"no {key!r} in the answer"
        if count is not None and len(answer[key]) != count:
            return f"{len(answer[key])} {key}, expected {count}"
        return None
    return check


@dataclasses.dataclass
class Row:
    """One workload: the service's request and the peer's command, both prepared untimed."""
    key: str
    workload: str
    size: int
    unit: str
    peer_name: str
    service_call: Callable[[], bytes]
    check: Callable[[dict], Optional[str]]
    peer_command: list
    peer_stdout: Optional[str] = None
    peer_once: bool = False

    def run_service(self, bench):
        """Wall and CPU seconds; the CPU of the service and of any program it was run as."""
        bench.client.ready()
        cpu = process_cpu_seconds(bench.service.pid) + children_cpu_seconds()
        begin = time.perf_counter()
        self.service_call()
        wall = time.perf_counter() - begin
        return wall, process_cpu_seconds(bench.service.pid) + children_cpu_seconds() - cpu

    def check_service(self):
        problem = self.check(json.loads(self.service_call()))
        if problem:
            raise RuntimeError(f"{self.key}: {problem}")

    def run_peer(self, work):
        stdout = open(self.peer_stdout, "w") if self.peer_stdout else subprocess.DEVNULL
        cpu = children_cpu_seconds()
        begin = time.perf_counter()
        finished = subprocess.run(self.peer_command, stdout=stdout, stderr=subprocess.PIPE, cwd=work)
        wall = time.perf_counter() - begin
        if self.peer_stdout:
            stdout.close()
        if finished.returncode != 0:
            raise RuntimeError(f"{self.key}: {' '.join(self.peer_command)} failed: "
                               f"{finished.stderr.decode(errors='replace')[-400:]}")
        return wall, children_cpu_seconds() - cpu


class Bench:
    """The started service, the work folder with the peers' inputs, and the rows."""

    def __init__(self, build_dir, sizes):
        self.build_dir = os.path.abspath(build_dir)
        self.run_dir = os.path.join(self.build_dir, "run")
        self.sizes = sizes
        self.work = tempfile.mkdtemp(prefix="tavrel-side-by-side-")
        self.service = None
        self.folder = None
        self.client = KeepAliveClient()
        self.bases = random_bases(sizes["bases"])
        self.library_ready = False
        documents = sizes["documents"]
        self.probe = f"pGen{documents * 7777 // 10000:05d}"

    def path(self, name):
        return os.path.join(self.work, name)

    def start(self):
        try:
            socket.create_connection(("127.0.0.1", 8080), timeout=1).close()
        except OSError:
            self.service, self.folder = tfbs.start_service(self.build_dir)
            return
        raise SystemExit("side_by_side: port 8080 is taken; run it in a network namespace of its own")

    def stop(self):
        if self.service is not None:
            self.client.close()
            try:
                tfbs.post("/api/exit", {})
            except OSError:
                pass
            self.service.wait(timeout=30)
            shutil.rmtree(self.folder, ignore_errors=True)
        shutil.rmtree(self.work, ignore_errors=True)

    def post_sequence(self, path, length, **extra):
        body = json.dumps(dict(sequence=self.bases[:length], **extra)).encode()
        return lambda: self.client.request("POST", path, body)

    def sequence_file(self, length):
        path = self.path(f"query-{length}.fa")
        if not os.path.exists(path):
            write_fasta(path, f"random{length}", self.bases[:length])
        return path

    def features(self, key, length):
        database = self.path("features")
        if not os.path.exists(database + ".fa"):
            write_fasta_library(os.path.join(self.run_dir, "feature_sequences.csv"), database + ".fa")
            subprocess.run(["makeblastdb", "-in", database + ".fa", "-dbtype", "nucl", "-out", database],
                           check=True, stdout=subprocess.DEVNULL)
        # The service's job as far as blastn can be told it: ungapped hits of at least 85 %
        # identity on both strands, nothing masked, every library entry reported, one thread.
        # megablast seeds on 28-base words, so it does less than the service's full scan.
        command = ["blastn", "-task", "megablast", "-query", self.sequence_file(length), "-db", database,
                   "-strand", "both", "-ungapped", "-perc_identity", "85", "-dust", "no",
                   "-max_target_seqs", "100000", "-num_threads", "1", "-outfmt", "6",
                   "-out", self.path(f"blastn-{length}.tsv")]
        return Row(key, "features", length, "bases", "blastn -task megablast",
                   self.post_sequence("/api/detect-features-fasta", length), expect_key("features"), command)

    def frames(self, key, length, six):
        frame = "6" if six else "1"
        command = ["transeq", "-auto", "-sequence", self.sequence_file(length), "-frame", frame,
                   "-outseq", self.path(f"transeq-{frame}.fa")]
        if six:
            call = self.post_sequence("/api/translate-frames", length)
            check = expect_key("translations", 6)
        else:
            call = self.post_sequence("/api/translate-frame", length, frame=0)
            check = expect_key("translation")
        return Row(key, "six frames, one request" if six else "one frame", length, "bases",
                   f"transeq -frame {frame}", call, check, command)

    def orfs(self, key, length):
        command = ["getorf", "-auto", "-sequence", self.sequence_file(length), "-find", "1", "-minsize", "100",
                   "-outseq", self.path("getorf.fa")]
        return Row(key, "ORFs, at least 100 bases", length, "bases", "getorf -find 1",
                   self.post_sequence("/api/detect-orfs", length, minLength=100), expect_key("orfs"), command)

    def sites(self, key, length, compact):
        command = [PYTHON, PEERS_SCRIPT, "restriction", os.path.join(self.run_dir, "restriction_sites.csv"),
                   self.sequence_file(length), self.path("restriction.json")]
        extra = {"format": "compact"} if compact else {}
        return Row(key, "restriction sites" + (", compact" if compact else ""), length, "bases",
                   "Biopython Restriction",
                   self.post_sequence("/api/detect-restriction-sites", length, **extra),
                   expect_key("enzymes" if compact else "sites"), command)

    def binding_sites(self, key, length):
        motifs = os.path.join(self.run_dir, "All Human TF PFMs.MEME.txt")
        command = [PYTHON, PEERS_SCRIPT, "tfbs", motifs, self.sequence_file(length), self.path("tfbs.txt")]
        return Row(key, "binding sites, 721 motifs", length, "bases", "Biopython PSSM search",
                   self.post_sequence("/api/search-tfbs", length), expect_key("hits"), command)

    def library(self):
        """The generated documents in the service's plasmid folder, indexed by the service
        and by the plain script into the database of the peers' searches."""
        if self.library_ready:
            return
        plasmids = os.path.join(self.folder, "Plasmid")
        shutil.rmtree(plasmids, ignore_errors=True)
        write_plasmid_documents(plasmids, self.sizes["documents"])
        self.client.request("POST", "/api/plasmids/index", b"{}")
        subprocess.run([PYTHON, PEERS_SCRIPT, "reindex", plasmids, self.path("search.db")], check=True,
                       stdout=subprocess.DEVNULL)
        check_same_rows(os.path.join(self.folder, "plasmids.db"), self.path("search.db"))
        # The search rows' own copy: the re-index row gives every row a new id under the name index.
        subprocess.run(["sqlite3", self.path("search.db")], check=True, input=(
            "CREATE VIRTUAL TABLE plasmids_name USING fts5(name, content='plasmids', content_rowid='id',"
            " tokenize='trigram'); INSERT INTO plasmids_name(plasmids_name) VALUES('rebuild');").encode())
        self.library_ready = True

    def reindex(self, key, command_line):
        self.library()
        documents = self.sizes["documents"]
        peer = [PYTHON, PEERS_SCRIPT, "reindex", os.path.join(self.folder, "Plasmid"), self.path("peer.db")]
        if command_line:
            # The service's own indexing command, a whole process like its peer; it
            # says how many it indexed, so its check is the untimed run's output.
            program = os.path.join(self.folder, "init_plasmids_db")

            def run_command():
                return json.dumps({"output": subprocess.run([program], check=True, capture_output=True,
                                                            cwd=self.folder).stdout.decode()}).encode()

            def check(answer):
                expected = f"Indexed {documents} plasmids"
                return None if answer["output"].startswith(expected) else f"not {expected!r}"
            return Row(key, "library re-index, command", documents, "documents", "Python json + sqlite3",
                       run_command, check, peer)

        def check(answer):
            return None if answer.get("indexed") == documents else f"indexed {answer.get('indexed')}"
        return Row(key, "library re-index", documents, "documents", "Python json + sqlite3",
                   lambda: self.client.request("POST", "/api/plasmids/index", b"{}"), check, peer)

    def search(self, key, by_name):
        self.library()
        documents = self.sizes["documents"]
        columns = ("p.id, p.filepath, p.name, substr(coalesce(p.description, ''), 1, 200) AS description,"
                   " p.sequence_length")
        if by_name:
            query = (f"SELECT {columns} FROM plasmids_name f JOIN plasmids p ON p.id = f.rowid"
                     f" WHERE f.name LIKE '%{self.probe}%' ORDER BY p.name")
            path, workload, peer, count = (f"/api/plasmids/search?name={self.probe}", "library search by name",
                                           "sqlite3 FTS5 trigram", 1)
        else:
            query = f"SELECT {columns} FROM plasmids p ORDER BY p.name"
            path, workload, peer, count = "/api/plasmids/search", "library list all", "sqlite3 SELECT", documents
        command = ["sqlite3", "-json", self.path("search.db"), query]
        return Row(key, workload, documents, "documents", peer, lambda: self.client.request("GET", path),
                   expect_key("plasmids", count), command, peer_stdout=self.path(f"sqlite-{key}.json"))

    def row(self, key):
        sizes = self.sizes
        builders = {
            "features": lambda: self.features(key, sizes["bases"]),
            "features-1m": lambda: self.features(key, sizes["half"]),
            "features-10k": lambda: self.features(key, sizes["short"]),
            "frames6": lambda: self.frames(key, sizes["bases"], six=True),
            "frame1": lambda: self.frames(key, sizes["bases"], six=False),
            "reindex": lambda: self.reindex(key, command_line=False),
            "reindex-cmd": lambda: self.reindex(key, command_line=True),
            "search": lambda: self.search(key, by_name=True),
            "list": lambda: self.search(key, by_name=False),
            "tfbs-10k": lambda: self.binding_sites(key, sizes["short"]),
            "tfbs-1m": lambda: self.binding_sites(key, sizes["tfbs"]),
            "sites": lambda: self.sites(key, sizes["sites"], compact=False),
            "sites-compact": lambda: self.sites(key, sizes["sites"], compact=True),
            "orfs": lambda: self.orfs(key, sizes["bases"]),
        }
        return builders[key]()


ROW_KEYS = ["features", "features-1m", "features-10k", "frames6", "frame1", "reindex", "reindex-cmd", "search", "list",
            "tfbs-10k", "tfbs-1m", "sites", "sites-compact", "orfs"]
PEER_PROGRAMS = {"features": ["blastn", "makeblastdb"], "features-1m": ["blastn", "makeblastdb"],
                 "features-10k": ["blastn", "makeblastdb"],
                 "frames6": ["transeq"], "frame1": ["transeq"], "orfs": ["getorf"],
                 "reindex": ["sqlite3"], "reindex-cmd": ["sqlite3"], "search": ["sqlite3"], "list": ["sqlite3"]}


def missing_peers(keys):
    missing = {program for key in keys for program in PEER_PROGRAMS.get(key, []) if not shutil.which(program)}
    try:
        import Bio  # noqa: F401
    except ImportError:
        missing.add("python3-biopython")
    return sorted(missing)


def measure(bench, row, runs, warm_peer):
    """Interleaved runs after one untimed run of each side: medians of wall and CPU seconds."""
    row.check_service()
    first_peer = row.run_peer(bench.work) if warm_peer else None
    row.peer_once = first_peer is not None and first_peer[0] > SLOW_PEER_SECONDS
    service, peer = [], [first_peer] if row.peer_once else []
    for _ in range(runs):
        service.append(row.run_service(bench))
        if not row.peer_once:
            peer.append(row.run_peer(bench.work))

    def medians(samples):
        return statistics.median(s[0] for s in samples), statistics.median(s[1] for s in samples)

    return medians(service), medians(peer)


COLUMNS = [("row", "<", 13), ("workload", "<", 26), ("size", ">", 19), ("Tavrel s", ">", 9), ("CPU s", ">", 6),
           ("peer", "<", 30), ("peer s", ">", 9), ("CPU s", ">", 6), ("peer/Tavrel", ">", 11)]


def table_line(cells):
    return "| " + " | ".join(f"{cell:{align}{width}}" for cell, (_, align, width) in zip(cells, COLUMNS)) + " |"


def source_revision():
    answer = subprocess.run(["git", "-C", BENCH_DIR, "log", "-1", "--format=%h %cd", "--date=iso-strict"],
                            capture_output=True, text=True)
    return answer.stdout.strip() if answer.returncode == 0 else "(not a git checkout)"


def print_peer_commands(rows, work):
    print("Peer command lines (files in the work folder):")
    for row in rows:
        words = [os.path.basename(word) if word.startswith(work) or word.startswith(BENCH_DIR) else word
                 for word in row.peer_command]
        quoted = " ".join(f'"{word}"' if " " in word else word for word in words)
        print(f"  {row.key}: {quoted}" + (f" > {os.path.basename(row.peer_stdout)}" if row.peer_stdout else ""))


def load_average():
    return " ".join(f"{value:.2f}" for value in os.getloadavg())


def print_header(runs, warm_peer):
    print(f"Side by side, {runs} interleaved run{'s' if runs > 1 else ''} per row (Tavrel, peer, Tavrel, peer, ...),"
          " medians; wall seconds and CPU seconds.")
    print("Tavrel: end to end over HTTP on a keep-alive connection, warm (one untimed request first);"
          " reindex-cmd: its indexing command, a whole process.")
    print("Peer: a whole process, start to exit" + (" (one untimed run first)" if warm_peer else "") +
          f"; a peer slower than {SLOW_PEER_SECONDS:.0f} s is run once.")
    print(f"Source {source_revision()}, {os.cpu_count()} CPUs; load average before: {load_average()}")
    print(table_line([name for name, _, _ in COLUMNS]))
    print("|" + "|".join(("-" * (width + 1) + ":" if align == ">" else "-" * (width + 2))
                         for _, align, width in COLUMNS) + "|")
    sys.stdout.flush()


def print_row(row, service, peer):
    ratio = peer[0] / service[0] if service[0] > 0 else float("inf")
    peer_name = row.peer_name + (" (1 run)" if row.peer_once else "")
    print(table_line([row.key, row.workload, f"{row.size:,} {row.unit}", f"{service[0]:.4f}", f"{service[1]:.2f}",
                      peer_name, f"{peer[0]:.4f}", f"{peer[1]:.2f}", f"{ratio:.2f}"]))
    sys.stdout.flush()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build-dir", default="build")
    parser.add_argument("--rows", default=",".join(ROW_KEYS), help="comma-separated, of: " + ",".join(ROW_KEYS))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--quick", action="store_true",
                        help="small sizes, one run, no untimed peer run: a smoke test")
    arguments = parser.parse_args()
    keys = [key for key in arguments.rows.split(",") if key]
    unknown = [key for key in keys if key not in ROW_KEYS]
    if unknown or not keys:
        parser.error("rows must be some of: " + ",".join(ROW_KEYS))
    try:
        tfbs.with_biopython()  # re-runs the script under Debian's python3 when this one lacks it
    except SystemExit:
        pass  # reported with the missing peers
    missing = missing_peers(keys)
    if missing:
        print("side_by_side: skipped, peer programs not installed: " + " ".join(missing) +
              " (make bench-deps installs them)")
        sys.exit(SKIPPED)
    tfbs.own_network_namespace()
    runs = 1 if arguments.quick else max(1, arguments.runs)
    warm_peer = not arguments.quick
    bench = Bench(arguments.build_dir, QUICK_SIZES if arguments.quick else FULL_SIZES)
    try:
        bench.start()
        print_header(runs, warm_peer)
        rows = []
        for key in keys:
            rows.append(bench.row(key))
            service, peer = measure(bench, rows[-1], runs, warm_peer)
            print_row(rows[-1], service, peer)
        print(f"load average after:  {load_average()}")
        print_peer_commands(rows, bench.work)
    finally:
        bench.stop()


if __name__ == "__main__":
    main()
