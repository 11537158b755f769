#!/usr/bin/python3
"""quillmark.exe under Wine, driven over HTTP as the browser would: setup,
sign-in, an employee save, the state, a salary import, a printed page, an
image bill with no OCR program, a restart that reloads the store, a second start over the same data folder,
starts that fail (a busy port, a damaged store) and a store written by the Linux program signing in on Windows.

Usage: smoke_test.py QUILLMARK_EXE [LINUX_QUILLMARK]"""
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request
import uuid

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
WINE_RUN = os.path.join(ROOT, "scripts", "wine-run")
FIXTURE = os.path.join(ROOT, "tests", "fixtures", "salary", "unit_salary.xlsx")
PHOTO = os.path.join(ROOT, "tests", "fixtures", "enterprise", "bill-photo.jpg")
PASSWORD = "Owner123"

passed = 0
failed = 0


def check(what, ok, detail=""):
    global passed, failed
    if ok:
        passed += 1
        print("ok   " + what)
    else:
        failed += 1
        print("FAIL " + what + (": " + detail if detail else ""))


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def windows_path(unix_path):
    # Wine's drive Z: is the Unix root.
    return "Z:" + unix_path.replace("/", "\\")


class Program:
    """One start of quillmark.exe over a data folder."""

    def __init__(self, exe, data_dir, port, args=()):
        env = dict(os.environ, QMK_DATA_DIR=windows_path(data_dir), QMK_NO_OPEN="1",
                   QMK_LISTEN="127.0.0.1:%d" % port)
        self.base = "http://127.0.0.1:%d" % port
        self.proc = subprocess.Popen([WINE_RUN, exe, *args], env=env, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE)

    def wait_ready(self, seconds=60):
        deadline = time.time() + seconds
        while time.time() < deadline:
            if self.proc.poll() is not None:
                return False
            try:
                urllib.request.urlopen(self.base + "/api/bootstrap", timeout=2).read()
                return True
            except (urllib.error.URLError, OSError):
                time.sleep(0.2)
        return False

    def why(self):
        """The end of what the program said, once it has ended; "still running" before."""
        if self.proc.poll() is None:
            return "still running"
        return self.proc.stderr.read().decode(errors="replace")[-400:]

    def stop(self):
        # The program has no shutdown path: it ends as a killed process does.
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait(timeout=30)

    def request(self, method, path, body=None, token=None, content_type="application/json"):
        headers = {}
        if token:
            headers["Authorization"] = "Bearer " + token
        data = None
        if body is not None:
            data = body if isinstance(body, bytes) else json.dumps(body).encode()
            headers["Content-Type"] = content_type
        req = urllib.request.Request(self.base + path, data=data, method=method, headers=headers)
        try:
            with urllib.request.urlopen(req, timeout=60) as r:
                return r.status, r.read(), dict(r.headers)
        except urllib.error.HTTPError as e:
            return e.code, e.read(), dict(e.headers)


def multipart(fields, files):
    boundary = uuid.uuid4().hex
    out = b""
    for name, value in fields.items():
        out += ("--%s\r\nContent-Disposition: form-data; name=\"%s\"\r\n\r\n%s\r\n" % (boundary, name, value)).encode()
    for name, (filename, data) in files.items():
        out += ("--%s\r\nContent-Disposition: form-data; name=\"%s\"; filename=\"%s\"\r\n"
                "Content-Type: application/octet-stream\r\n\r\n" % (boundary, name, filename)).encode()
        out += data + b"\r\n"
    out += ("--%s--\r\n" % boundary).encode()
    return out, "multipart/form-data; boundary=" + boundary


def sign_in(p, username="owner"):
    status, body, _ = p.request("POST", "/api/login", {"username": username, "password": PASSWORD})
    return json.loads(body).get("token") if status == 200 else None


def main():
    exe = os.path.abspath(sys.argv[1])
    linux = sys.argv[2] if len(sys.argv) > 2 and os.access(sys.argv[2], os.X_OK) else None
    work = tempfile.mkdtemp(prefix="qmk-smoke-")
    # A data folder whose name Windows keeps only through the wide-character calls.
    data = os.path.join(work, "कार्यालय data")
    try:
        port = free_port()
        p = Program(exe, data, port)
        check("the program starts and answers", p.wait_ready(), p.why())
        if failed:
            return
        status, _, headers = p.request("GET", "/")
        check("the page at / with the security headers",
              status == 200 and headers.get("X-Frame-Options") == "DENY", str(status))

        setup = {"company": {"name": "Acme Tools", "address": "12 Mill Road", "pan": "AAACX1234K"},
                 "adminName": "Asha Rao", "username": "owner", "password": PASSWORD}
        status, body, _ = p.request("POST", "/api/setup", setup)
        check("setup", status == 200, body.decode())
        token = sign_in(p)
        check("sign-in", token is not None)

        status, body, _ = p.request("POST", "/api/save/work-locations", {"name": "Mill Unit", "active": True}, token)
        check("a work location save", status == 200, body.decode())
        employee = {"name": "Ravi Shankar", "workLocationId": 1, "designation": "Fitter", "status": "Active"}
        status, body, _ = p.request("POST", "/api/save/employees", employee, token)
        check("an employee save", status == 200, body.decode())

        status, body, _ = p.request("GET", "/api/state", token=token)
        state = json.loads(body) if status == 200 else {}
        names = [e.get("name") for e in state.get("employees") or []]
        check("the state holds the employee", "Ravi Shankar" in names, str(names))

        with open(FIXTURE, "rb") as f:
            form, ctype = multipart({"month": "2020-01"}, {"file": ("unit_salary.xlsx", f.read())})
        status, body, _ = p.request("POST", "/api/import/salary", form, token, ctype)
        result = json.loads(body).get("result", {}) if status == 200 else {}
        check("a salary import of the fixture", result.get("payrollImported") == 7, body.decode())

        status, body, headers = p.request("GET", "/api/print/salary/1", token=token)
        check("a printed salary slip", status == 200 and b"SALARY SLIP" in body and
              headers.get("Content-Type", "").startswith("text/html"), "%d %s" % (status, body[:200]))

        # The Wine prefix has no Tesseract: the photographed bill is kept
        # unread, and the reply says why and which installer to run.
        with open(PHOTO, "rb") as f:
            form, ctype = multipart({"gstUnitId": "1"}, {"file": ("bill-photo.jpg", f.read())})
        status, body, _ = p.request("POST", "/api/enterprise/purchase/upload", form, token, ctype)
        bill = json.loads(body) if status == 200 else {}
        check("an image bill without Tesseract is kept and the reply names the Windows installer",
              bill.get("attachment", "").endswith(".jpg") and bill.get("extractedText") == "" and
              "Tesseract OCR is not installed" in bill.get("warning", "") and
              "tesseract-ocr-w64-setup" in bill.get("warning", ""), body.decode(errors="replace"))

        # A second start over the same folder shows the running one and ends.
        second = subprocess.run([WINE_RUN, exe], env=dict(os.environ, QMK_DATA_DIR=windows_path(data),
                                QMK_NO_OPEN="1", QMK_LISTEN="127.0.0.1:%d" % free_port()),
                                capture_output=True, timeout=120)
        check("a second start over the same data folder ends at once with status 0",
              second.returncode == 0 and b"already running at " + p.base.encode() in second.stderr,
              "%d %s" % (second.returncode, second.stderr.decode(errors="replace")))
        check("the first program still serves", p.request("GET", "/api/state", token=token)[0] == 200)

        p.stop()
        # A port of its own, as for the Linux store below: the killed one may
        # hold its port a moment longer on a busy machine.
        p = Program(exe, data, free_port())
        check("a restart", p.wait_ready(), p.why())
        token = sign_in(p)
        check("sign-in after the restart", token is not None)
        status, body, _ = p.request("GET", "/api/state", token=token)
        state = json.loads(body) if status == 200 else {}
        check("the restart reloads the store", "Ravi Shankar" in [e.get("name") for e in state.get("employees") or []]
              and len(state.get("payroll") or []) == 7, body[:300].decode(errors="replace"))
        p.stop()

        # The port is taken: the start fails with one log line and status 1.
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            s.listen()
            taken = s.getsockname()[1]
            other = os.path.join(work, "other")
            busy = subprocess.run([WINE_RUN, exe], env=dict(os.environ, QMK_DATA_DIR=windows_path(other),
                                  QMK_NO_OPEN="1", QMK_LISTEN="127.0.0.1:%d" % taken),
                                  capture_output=True, timeout=120)
        check("a port in use ends the start with status 1, saying it could not start",
              busy.returncode == 1 and b"Quillmark could not start: listen tcp" in busy.stderr,
              "%d %s" % (busy.returncode, busy.stderr.decode(errors="replace")))

        # A damaged store: the same, naming the file and the way back from a
        # backup (a start with a standard error, as here, shows no box).
        damaged = os.path.join(work, "damaged")
        os.makedirs(damaged)
        with open(os.path.join(damaged, "quillmark_data.json"), "w") as f:
            f.write('{"company": {"name": "Acme Tools"}, "users": [')
        bad = subprocess.run([WINE_RUN, exe], env=dict(os.environ, QMK_DATA_DIR=windows_path(damaged),
                             QMK_NO_OPEN="1", QMK_LISTEN="127.0.0.1:%d" % free_port()),
                             capture_output=True, timeout=120)
        said = bad.stderr.decode(errors="replace")
        check("a damaged store ends the start with status 1, naming the file and the backup",
              bad.returncode == 1 and "Quillmark could not start. The file " in said and
              "quillmark_data.json is damaged" in said and "restored from a backup" in said,
              "%d %s" % (bad.returncode, said))

        # The uninstaller's question cannot be answered under Wine without a
        # desktop: a box that is not answered Yes changes nothing.
        uninstaller = os.path.join(os.path.dirname(exe), "quillmark-uninstaller.exe")
        if os.path.exists(uninstaller):
            install = os.path.join(work, "Program Files", "Quillmark")
            os.makedirs(install)
            shutil.copy(exe, os.path.join(install, "Quillmark.exe"))
            shutil.copy(uninstaller, install)
            run = subprocess.run([WINE_RUN, os.path.join(install, "quillmark-uninstaller.exe")],
                                 capture_output=True, timeout=120)
            # No Yes is an answer that changes nothing: status 1.
            check("an uninstaller that gets no Yes leaves the program and the data",
                  run.returncode == 1 and sorted(os.listdir(install)) == ["Quillmark.exe", "quillmark-uninstaller.exe"]
                  and os.path.exists(os.path.join(data, "quillmark_data.json")), str(run.returncode))

        if linux:
            # Each program gets its own port: a port the killed one held can
            # stay taken for a moment on a busy machine.
            linux_data = os.path.join(work, "from-linux")
            linux_port = free_port()
            lp = subprocess.Popen([linux], env=dict(os.environ, QMK_DATA_DIR=linux_data, QMK_NO_OPEN="1",
                                  QMK_LISTEN="127.0.0.1:%d" % linux_port), stdout=subprocess.DEVNULL,
                                  stderr=subprocess.PIPE)
            lprog = Program.__new__(Program)
            lprog.base, lprog.proc = "http://127.0.0.1:%d" % linux_port, lp
            ready = lprog.wait_ready()
            status = lprog.request("POST", "/api/setup", setup)[0] if ready else 0
            lprog.stop()
            p = Program(exe, linux_data, free_port())
            windows_ready = p.wait_ready()
            token = sign_in(p) if windows_ready else None
            p.stop()
            detail = "Linux ready %s, setup %d, Windows ready %s" % (ready, status, windows_ready)
            if not ready:
                detail += ", Linux stderr: " + lprog.why()
            if not windows_ready:
                detail += ", Windows: " + p.why()
            check("a store written by the Linux program signs in on Windows",
                  status == 200 and token is not None, detail)
        else:
            print("skip the Linux store: no Linux program given")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    try:
        main()
    finally:
        print("%d passed, %d failed" % (passed, failed))
    sys.exit(1 if failed else 0)
