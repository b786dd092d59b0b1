#!/usr/bin/env python3
"""Binding-site scan side by side, in one run: POST /api/search-tfbs of the built
service (end to end over HTTP on a keep-alive connection, warm, the body
encoded once beforehand) against Biopython's C-backed PSSM search of
the same 721 human motifs, same pseudocounts, same relative threshold, both
strands. Prints the medians and their ratio.

    bench/tfbs_side_by_side.py [BUILD_DIR] [--lengths 10000,1000000] [--runs 5] [--repeats 100]

Then it asks for --repeats scans of the first length in a row and prints the
service's resident memory after the first and after the last.

Started as root it runs in a network namespace of its own, so port 8080 is
private to it; otherwise port 8080 must be free."""
import argparse
import http.client
import json
import math
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request

SERVICE = "http://127.0.0.1:8080"


def with_biopython():
    """Re-runs this script with Debian's python3 when this one lacks Biopython."""
    try:
        import Bio  # noqa: F401
    except ImportError:
        if os.path.exists("/usr/bin/python3") and os.path.realpath(sys.executable) != os.path.realpath("/usr/bin/python3"):
            os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
        raise SystemExit("needs Biopython (Debian package python3-biopython)")


def own_network_namespace():
    if os.environ.get("TAVREL_BENCH_NS") or os.geteuid() != 0 or not shutil.which("unshare"):
        return
    environment = dict(os.environ, TAVREL_BENCH_NS="1")
    script = 'ip link set lo up && exec "$0" "$@"'
    os.execvpe("unshare", ["unshare", "-n", "sh", "-c", script, sys.executable] + sys.argv, environment)


def random_sequence(length, seed=12345):
    generator = random.Random(seed)
    return "".join(generator.choice("ACGT") for _ in range(length))


def post(path, body, timeout=600):
    request = urllib.request.Request(SERVICE + path, data=json.dumps(body).encode(), method="POST",
                                     headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(request, timeout=timeout) as answer:
        return answer.read()


class KeepAliveClient:
    """One connection for every timed request, as a page of the editor keeps it."""

    def __init__(self):
        self.connection = http.client.HTTPConnection("127.0.0.1", 8080, timeout=600)

    def post(self, path, body_bytes):
        self.connection.request("POST", path, body_bytes, {"Content-Type": "application/json"})
        answer = self.connection.getresponse()
        data = answer.read()
        if answer.status != 200:
            raise SystemExit(f"{path} answered {answer.status}: {data[:200]!r}")
        return data


def start_service(build_dir):
    folder = tempfile.mkdtemp(prefix="tavrel-bench-")
    shutil.copytree(os.path.join(build_dir, "run"), folder, dirs_exist_ok=True)
    environment = {key: value for key, value in os.environ.items() if key not in ("DISPLAY", "WAYLAND_DISPLAY")}
    process = subprocess.Popen([os.path.join(folder, "tavrel")], cwd=folder, env=environment,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 15
    while time.monotonic() < deadline:
        try:
            urllib.request.urlopen(SERVICE + "/", timeout=1).read()
            return process, folder
        except OSError:
            time.sleep(0.1)
    process.kill()
    raise SystemExit("the service did not start")


def resident_mib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return float("nan")


def median_seconds(work, runs):
    work()  # warm: motif file parsed, caches filled
    times = []
    for _ in range(runs):
        begin = time.perf_counter()
        work()
        times.append(time.perf_counter() - begin)
    return statistics.median(times)


def biopython_search(motif_file, threshold):
    from Bio import motifs
    from Bio.Seq import Seq

    with open(motif_file) as handle:
        records = motifs.parse(handle, "minimal")
    pssms = []
    for motif in records:
        # The file's rows are letter probabilities, as the service reads them.
        width = len(motif.counts["A"])
        totals = [sum(motif.counts[letter][i] for letter in "ACGT") or 1.0 for i in range(width)]
        counts = {letter: [motif.counts[letter][i] / totals[i] for i in range(width)] for letter in "ACGT"}
        pwm = motifs.matrix.FrequencyPositionMatrix("ACGT", counts).normalize(pseudocounts=0.25)
        pssm = pwm.log_odds()
        lowest, highest = pssm.min, pssm.max
        pssms.append((pssm, lowest + threshold * (highest - lowest)))

    def search(sequence):
        seq = Seq(sequence)
        found = 0
        for pssm, absolute in pssms:
            found += sum(1 for _ in pssm.search(seq, threshold=absolute, both=True))
        return found

    return search


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build_dir", nargs="?", default="build")
    parser.add_argument("--lengths", default="10000,1000000")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--repeats", type=int, default=100)
    arguments = parser.parse_args()
    with_biopython()
    own_network_namespace()
    build_dir = os.path.abspath(arguments.build_dir)
    motif_file = os.path.join(build_dir, "run", "All Human TF PFMs.MEME.txt")
    biopython = biopython_search(motif_file, 0.9)
    process, folder = start_service(build_dir)
    try:
        print(f"{'bases':>9} {'hits':>7} {'answer MB':>9} {'service s':>10} {'biopython s':>12} {'ratio':>7}")
        for length in [int(value) for value in arguments.lengths.split(",")]:
            sequence = random_sequence(length)
            body = json.dumps({"sequence": sequence}).encode()
            client = KeepAliveClient()
            answer = client.post("/api/search-tfbs", body)
            hits = len(json.loads(answer)["hits"])
            service = median_seconds(lambda: client.post("/api/search-tfbs", body), arguments.runs)
            runs = max(1, min(arguments.runs, math.ceil(20 / max(1, length / 10000))))
            peer = median_seconds(lambda: biopython(sequence), runs)
            print(f"{length:>9} {hits:>7} {len(answer) / 1e6:>9.2f} {service:>10.4f} {peer:>12.4f} "
                  f"{peer / service:>7.1f}")
        if arguments.repeats > 0:
            sequence = random_sequence(int(arguments.lengths.split(",")[0]), seed=7)
            post("/api/search-tfbs", {"sequence": sequence})
            first = resident_mib(process.pid)
            for _ in range(arguments.repeats - 1):
                post("/api/search-tfbs", {"sequence": sequence})
            last = resident_mib(process.pid)
            print(f"resident memory: {first:.1f} MiB after the first scan, {last:.1f} MiB after "
                  f"{arguments.repeats} ({last / first:.2f}x)")
    finally:
        try:
            post("/api/exit", {})
        except OSError:
            pass
        process.wait(timeout=10)
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
