#!/usr/bin/env python3
"""The Debian package: builds it with cpack, checks its control data and files,
unpacks it into a temporary root, runs the unpacked service there with APPDATA
pointing at a temporary folder, and upgrades it with a newer build over the same
data folder. Runs as a user that cannot write /usr/bin (nobody, when started as
root), as after a real installation."""
import json
import os
import pwd
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.error
import urllib.request

BUILD_DIR = os.environ.get("TAVREL_BUILD_DIR", "")
VERSION = os.environ.get("TAVREL_VERSION", "")
CPACK = os.environ.get("TAVREL_CPACK") or "cpack"
SERVICE = "http://127.0.0.1:8080"
PROGRAMS = ["tavrel", "init_plasmids_db", "init_primers_db", "sequence_aligner"]


def run(*command, **options):
    return subprocess.run(command, check=True, capture_output=True, text=True, **options)


def build_package(output_dir, version=None):
    command = [CPACK, "-G", "DEB", "-B", output_dir, "--config", os.path.join(BUILD_DIR, "CPackConfig.cmake")]
    if version:
        command += ["-D", f"CPACK_PACKAGE_VERSION={version}"]
    run(*command)
    debs = [name for name in os.listdir(output_dir) if name.endswith(".deb")]
    if len(debs) != 1:
        raise AssertionError(f"expected one package in {output_dir}, found {debs}")
    return os.path.join(output_dir, debs[0])


def request(method, path, body=None, timeout=20):
    data = None if body is None else json.dumps(body).encode()
    headers = {"Content-Type": "application/json"} if body is not None else {}
    req = urllib.request.Request(SERVICE + path, data=data, method=method, headers=headers)
    try:
        with urllib.request.urlopen(req, timeout=timeout) as answer:
            return answer.status, answer.read().decode()
    except urllib.error.HTTPError as error:
        return error.code, error.read().decode()


class UnpackedService:
    """The unpacked /usr/bin/tavrel, started as `user` with its own APPDATA."""

    def __init__(self, root, appdata, user):
        environment = {"PATH": "/usr/bin:/bin", "APPDATA": appdata, "HOME": appdata, "LANG": "C.UTF-8"}
        command = [os.path.join(root, "usr", "bin", "tavrel")]
        if user is not None:
            command = ["setpriv", f"--reuid={user.pw_uid}", f"--regid={user.pw_gid}", "--clear-groups"] + command
        self.log = tempfile.TemporaryFile()
        self.process = subprocess.Popen(command, env=environment, cwd=appdata,
                                        stdout=self.log, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                self.log.seek(0)
                raise AssertionError("the unpacked service ended: " + self.log.read().decode())
            try:
                if request("GET", "/", timeout=2)[0] == 200:
                    return
            except OSError:
                time.sleep(0.1)
        raise AssertionError("the unpacked service did not answer within 15 s")

    def stop(self):
        status, _ = request("POST", "/api/exit", {})
        assert status == 200
        assert self.process.wait(timeout=10) == 0
        self.log.close()


def in_own_network_namespace():
    """Re-runs this script in a network namespace of its own when started as
    root, so port 8080 is private to it; TAVREL_PACKAGE_TEST_NS marks the rerun."""
    if os.environ.get("TAVREL_PACKAGE_TEST_NS") or os.geteuid() != 0 or not shutil.which("unshare"):
        return
    environment = dict(os.environ, TAVREL_PACKAGE_TEST_NS="1")
    script = "ip link set lo up && exec \"$0\" \"$@\""
    os.execvpe("unshare", ["unshare", "-n", "sh", "-c", script, sys.executable] + sys.argv, environment)


class PackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="tavrel-package-")
        os.chmod(cls.work, 0o755)
        cls.deb = build_package(os.path.join(cls.work, "first"))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def field(self, deb, name):
        return run("dpkg-deb", "-f", deb, name).stdout.strip()

    def test_control_data_names_package_version_architecture_and_dependencies(self):
        self.assertEqual(self.field(self.deb, "Package"), "tavrel")
        self.assertEqual(self.field(self.deb, "Version"), VERSION)
        self.assertEqual(self.field(self.deb, "Architecture"), run("dpkg", "--print-architecture").stdout.strip())
        depends = self.field(self.deb, "Depends")
        for library in ["libc6", "libsqlite3", "libcurl3-gnutls", "libqt6widgets6", "libicu", "libpugixml"]:
            self.assertIn(library, depends)
        programs_list = os.path.join(os.path.dirname(__file__), "..", "..", "packaging", "runtime-programs.txt")
        with open(programs_list) as programs:
            for program in programs:
                if program.strip() and not program.startswith("#"):
                    self.assertIn(program.strip(), depends)

    def test_files_lie_where_packaged_mode_finds_them(self):
        listing = run("dpkg-deb", "-c", self.deb).stdout
        paths = {line.split(None, 5)[5] for line in listing.splitlines()}
        expected = [f"./usr/bin/{program}" for program in PROGRAMS] + [
            "./usr/share/tavrel/feature_sequences.csv",
            "./usr/share/tavrel/restriction_sites.csv",
            "./usr/share/tavrel/PRIMERS.csv",
            "./usr/share/tavrel/All Human TF PFMs.MEME.txt",
            "./usr/share/tavrel/sequence_aligner",
            "./usr/share/tavrel/templates/index.html",
            "./usr/share/applications/tavrel.desktop",
            "./usr/share/icons/hicolor/scalable/apps/tavrel.svg",
        ] + [f"./usr/share/man/man1/{program}.1.gz" for program in PROGRAMS]
        for path in expected:
            self.assertIn(path, paths)
        self.assertTrue(any(path.startswith("./usr/share/tavrel/static/") and path.endswith(".js") for path in paths))
        self.assertFalse(any("/tests/" in path or path.endswith(".db") for path in paths))

    def test_desktop_entry_starts_tavrel(self):
        root = os.path.join(self.work, "desktop")
        run("dpkg-deb", "-x", self.deb, root)
        with open(os.path.join(root, "usr/share/applications/tavrel.desktop")) as desktop_file:
            entry = desktop_file.read()
        self.assertIn("\nExec=tavrel\n", entry)
        self.assertIn("\nIcon=tavrel\n", entry)
        if shutil.which("desktop-file-validate"):
            run("desktop-file-validate", os.path.join(root, "usr/share/applications/tavrel.desktop"))

    def test_unpacked_service_works_and_an_upgrade_keeps_the_users_data(self):
        root = os.path.join(self.work, "root")
        appdata = os.path.join(self.work, "appdata")
        os.makedirs(appdata)
        user = pwd.getpwnam("nobody") if os.geteuid() == 0 else None
        if user is not None:
            os.chown(appdata, user.pw_uid, user.pw_gid)
        self.unpack(self.deb, root)

        service = UnpackedService(root, appdata, user)
        try:
            status, page = request("GET", "/")
            self.assertEqual(status, 200)
            self.assertIn("<html", page.lower())
            status, sites = request("POST", "/api/detect-restriction-sites", {"sequence": "AAGAATTCTTGGATCCAA"})
            self.assertEqual(status, 200)
            self.assertIn("EcoRI", {site["name"] for site in json.loads(sites)["sites"]})
            status, saved = request("POST", "/api/plasmids/save",
                                    {"tavrel": True, "plasmid": {"name": "pKeep", "sequenceLength": 10},
                                     "sequence": "ACGTACGTAC", "features": []})
            self.assertEqual(status, 200, saved)
            status, primers = request("GET", "/api/primers")
            self.assertEqual(status, 200)
            seeded = len(json.loads(primers)["primers"])
            self.assertGreater(seeded, 0)
            status, _ = request("POST", "/api/primers", {"name": "MYPRIMER1", "sequence": "ACGTACGTACGTACGTAC"})
            self.assertEqual(status, 200)
        finally:
            service.stop()

        tavrel_dir = os.path.join(appdata, "Tavrel")
        self.assertTrue(os.path.isfile(os.path.join(tavrel_dir, "plasmids.db")))
        self.assertTrue(os.path.isfile(os.path.join(tavrel_dir, "pcr_primers.db")))
        self.assertEqual(os.listdir(os.path.join(tavrel_dir, "Plasmid")), ["pKeep.json"])
        self.assertFalse(os.path.exists(os.path.join(root, "usr", "bin", "Plasmid")))

        newer_version = VERSION + ".1"
        newer = build_package(os.path.join(self.work, "newer"), newer_version)
        self.assertEqual(self.field(newer, "Version"), newer_version)
        self.unpack(newer, root)
        service = UnpackedService(root, appdata, user)
        try:
            status, found = request("GET", "/api/plasmids/search?name=pKeep")
            self.assertEqual(status, 200)
            self.assertEqual([item["name"] for item in json.loads(found)["plasmids"]], ["pKeep"])
            status, primers = request("GET", "/api/primers")
            names = [primer["name"] for primer in json.loads(primers)["primers"]]
            self.assertIn("MYPRIMER1", names)
            self.assertEqual(len(names), seeded + 1)
        finally:
            service.stop()

    def unpack(self, deb, root):
        """dpkg-deb -x over the root, as an upgrade replaces the files; /usr/bin is
        left read-only afterwards, as for a user of a system installation."""
        bin_dir = os.path.join(root, "usr", "bin")
        if os.path.isdir(bin_dir):
            os.chmod(bin_dir, 0o755)
        run("dpkg-deb", "-x", deb, root)
        for folder in [root, os.path.join(root, "usr")]:
            os.chmod(folder, 0o755)
        os.chmod(bin_dir, 0o555)


if __name__ == "__main__":
    in_own_network_namespace()
    unittest.main(verbosity=2)
