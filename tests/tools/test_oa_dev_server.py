#!/usr/bin/python3
"""The OA development server, run as a real process on a free loopback port
with a temporary data folder, spoken to over real HTTP."""

import hashlib
import hmac
import html
import http.client
import json
import os
import re
import select
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SERVER = os.path.join(ROOT, "tools", "oa-dev-server", "oa_dev_server.py")
START = os.path.join(ROOT, "tools", "oa-dev-server", "start")

CRLF = b"\r\n"
# The client's boundary; the second spelling differs only in its letters.
BOUNDARY = b"-" * 38 + b"thv38zr99ze1clk"
OTHER_BOUNDARY = b"-" * 38 + b"adf70as00sd0fsf"
MAX_BODY = 64 * 1024 * 1024

SEED = {
    "organisation": {"orgId": "7", "name": "Test Org"},
    "colleagues": [
        {"userId": "25", "orgId": "7", "name": "张伟", "password": "pw25", "signature": "你好"},
        {"userId": "26", "orgId": "7", "name": "Li Na", "password": "密码26"},
        {"userId": 27, "orgId": 7, "name": "Wang", "password": "p+w 27"},
    ],
}


# --- the server process -----------------------------------------------------


class ServerProcess:
    def __init__(self, data, seed, *extra):
        self.data = data
        self.pidfile = os.path.join(data, "server.pid")
        self.stderr = open(os.path.join(os.path.dirname(data), os.path.basename(data) + ".log"), "ab")
        self.proc = subprocess.Popen(
            [sys.executable, SERVER, "--port", "0", "--data", data, "--seed", seed, "--pidfile", self.pidfile]
            + list(extra),
            stdout=subprocess.PIPE,
            stderr=self.stderr,
        )
        line = b""
        deadline = time.monotonic() + 15
        while not line.endswith(b"\n") and time.monotonic() < deadline:
            ready, _, _ = select.select([self.proc.stdout], [], [], 0.2)
            if ready:
                data = os.read(self.proc.stdout.fileno(), 4096)
                if not data:
                    break
                line += data
        match = re.fullmatch(rb"oa-dev-server listening on 127\.0\.0\.1:(\d+)\n", line)
        if not match:
            self.stop()
            raise RuntimeError("the server did not report ready: %r" % line)
        self.port = int(match.group(1))

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
        code = self.proc.wait(timeout=15)
        self.proc.stdout.close()
        self.stderr.close()
        return code

    def peak_memory_kib(self):
        with open("/proc/%d/status" % self.proc.pid) as f:
            return int(re.search(r"VmHWM:\s+(\d+) kB", f.read()).group(1))


def write_seed(folder, seed=SEED):
    path = os.path.join(folder, "seed.json")
    with open(path, "w", encoding="utf-8") as f:
        json.dump(seed, f, ensure_ascii=False)
    return path


# --- request helpers --------------------------------------------------------


class Reply:
    def __init__(self, status, headers, body):
        self.status = status
        self.headers = headers
        self.body = body

    def json(self):
        return json.loads(self.body.decode("utf-8"))


def q(text):
    return urllib.parse.quote(text, safe="")


def client_form(file_path, content, boundary=BOUNDARY):
    """The upload body exactly as the client builds it."""
    delimiter = b"--" + boundary
    body = b""
    for key, value in ((b"DEST_UID", b"1"), (b"DURATION", b"0"), (b"UPLOAD_MODE", b"0")):
        body += delimiter + CRLF + b'Content-Disposition: form-data; name="' + key + b'"' + CRLF + CRLF + value + CRLF
    body += delimiter + CRLF
    body += b'Content-Disposition: form-data; name="file"; filename="' + file_path.encode("utf-8") + b'"' + CRLF
    body += b"Content-Type: multipart/form-data" + CRLF + CRLF + content + CRLF
    body += delimiter + CRLF + b'Content-Disposition: form-data; name="upload"' + CRLF + CRLF + b"1" + CRLF
    body += delimiter + b"--" + CRLF
    return body


def client_empty_form(boundary=BOUNDARY):
    """The file-less form the client posts along with a server message."""
    delimiter = b"--" + boundary
    body = b""
    for key, value in ((b"DEST_UID", b"1"), (b"DURATION", b"0"), (b"UPLOAD_MODE", b"0")):
        body += delimiter + CRLF + b'Content-Disposition: form-data; name="' + key + b'"' + CRLF + CRLF + value + CRLF
    body += delimiter + CRLF + b"Content-Type: multipart/form-data" + CRLF + CRLF
    body += b'Content-Disposition: form-data; name="upload"' + CRLF + CRLF + b"1" + CRLF
    body += delimiter + b"--" + CRLF
    return body


def form_headers(boundary=BOUNDARY):
    return {"Content-Type": "multipart/form-data; boundary=" + boundary.decode()}


# --- sample files -----------------------------------------------------------


def png(width, height):
    ihdr = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + struct.pack(">I", 13) + b"IHDR" + ihdr + b"\0\0\0\0" + b"rest of picture"


def jpeg(width, height):
    app0 = b"\xff\xe0" + struct.pack(">H", 16) + b"JFIF\0\x01\x01\0\0\x01\0\x01\0\0"
    comment = b"\xff\xfe" + struct.pack(">H", 7) + b"hello"
    sof0 = b"\xff\xc0" + struct.pack(">HBHHB", 11, 8, height, width, 1) + b"\x01\x11\x00"
    return b"\xff\xd8" + app0 + comment + b"\xff" + sof0 + b"\xff\xda\0\x08scan" + b"\xff\xd9"


def gif(width, height):
    return b"GIF89a" + struct.pack("<HH", width, height) + b"\xf0\0\0" + b"\0" * 20


def bmp(width, height, core=False):
    if core:
        dib = struct.pack("<IHHHH", 12, width, height, 1, 24)
    else:
        dib = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, 0, 0, 0, 0, 0)
    return b"BM" + struct.pack("<IHHI", 14 + len(dib) + 12, 0, 0, 14 + len(dib)) + dib + b"\0" * 12


def wav(seconds, rate=8000):
    data = b"\0\0" * int(rate * seconds)
    fmt = struct.pack("<HHIIHH", 1, 1, rate, rate * 2, 2, 16)
    return (
        b"RIFF"
        + struct.pack("<I", 4 + 8 + len(fmt) + 8 + 6 + 8 + len(data))
        + b"WAVE"
        + b"fmt "
        + struct.pack("<I", len(fmt))
        + fmt
        + b"LIST"
        + struct.pack("<I", 5)
        + b"info\0\0"  # odd-sized chunk with its pad byte
        + b"data"
        + struct.pack("<I", len(data))
        + data
    )


class ServerForTheClass(unittest.TestCase):
    """One server process for all tests of a class, with a fresh data folder."""

    SERVER_SEED = SEED
    SERVER_ARGUMENTS = ()

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="oadev.")
        cls.seed = write_seed(cls.tmp, cls.SERVER_SEED)
        cls.data = os.path.join(cls.tmp, "data")
        cls.server = ServerProcess(cls.data, cls.seed, *cls.SERVER_ARGUMENTS)

    @classmethod
    def tearDownClass(cls):
        code = cls.server.stop()
        shutil.rmtree(cls.tmp, ignore_errors=True)
        if code != 0:
            raise AssertionError("the server ended with %d" % code)


class OaDevServerTest(ServerForTheClass):
    SERVER_ARGUMENTS = ("--client-version", "2021.07.12.1", "--max-body", str(MAX_BODY), "--timeout", "5")

    def tearDown(self):
        # Whatever a test did, the server still answers and left nothing half-stored.
        self.assertEqual(self.request("GET", "/api/version").status, 200)
        self.assertEqual(os.listdir(os.path.join(self.data, "tmp")), [])

    # -- helpers --

    def request(self, method, path, body=None, headers=None, session=None):
        headers = dict(headers or {})
        if session is not None:
            headers["Cookie"] = "JSESSIONID1=" + session
        conn = http.client.HTTPConnection("127.0.0.1", self.server.port, timeout=30)
        try:
            conn.request(method, path, body=body, headers=headers)
            reply = conn.getresponse()
            return Reply(reply.status, reply.headers, reply.read())
        finally:
            conn.close()

    def raw(self, data):
        """Sends bytes as they are; returns the status, head and body of the reply."""
        with socket.create_connection(("127.0.0.1", self.server.port), timeout=30) as s:
            try:
                s.sendall(data)
            except (BrokenPipeError, ConnectionResetError):
                pass  # the server may refuse before taking everything
            received = b""
            while True:
                head, sep, body = received.partition(b"\r\n\r\n")
                length = re.search(rb"\r\nContent-Length: (\d+)", head)
                if sep and length and len(body) >= int(length.group(1)):
                    break
                chunk = s.recv(65536)
                if not chunk:
                    break
                received += chunk
        status = int(head.split(b" ", 2)[1])
        return status, head.decode("latin-1"), body

    def login(self, user="25", password="pw25"):
        reply = self.request("GET", "/api/login?username=%s&password=%s" % (q(user), q(password)))
        self.assertEqual(reply.status, 200, reply.body)
        return reply.json()["sessionId"]

    def assertError(self, reply, status, code):
        self.assertEqual(reply.status, status, reply.body)
        self.assertEqual(reply.headers["Content-Type"], "application/json; charset=utf-8")
        body = reply.json()
        self.assertIs(body["flag"], False)
        self.assertEqual(body["error"], code)
        self.assertTrue(body["msg"])

    def upload(self, session, file_path, content, kind=None, boundary=BOUNDARY):
        path = "/api/upload" + ("?kind=" + kind if kind else "")
        return self.request("POST", path, client_form(file_path, content, boundary), form_headers(boundary), session)

    def download(self, url):
        parts = urllib.parse.urlsplit(url)
        self.assertEqual(parts.netloc, "127.0.0.1:%d" % self.server.port)
        return self.request("GET", parts.path)

    # -- sign-in and sessions --

    def test_sign_in_returns_session_and_identity_and_sign_out_ends_it(self):
        reply = self.request("GET", "/api/login?username=26&password=%s" % q("密码26"))
        self.assertEqual(reply.status, 200)
        body = reply.json()
        self.assertIs(body["flag"], True)
        session = body["sessionId"]
        self.assertRegex(session, r"^[0-9A-F]{32}$")
        self.assertEqual(body["user"], {"userId": "26", "orgId": "7", "name": "Li Na", "signature": ""})
        self.assertEqual(body["organisation"], {"orgId": "7", "name": "Test Org"})
        self.assertIn("JSESSIONID1=%s;" % session, reply.headers["Set-Cookie"])
        self.assertNotIn("xmppToken", body, "no tokens without a secret")
        self.assertError(self.request("GET", "/api/xmpp-token", session=session), 404, "no_tokens")
        self.assertNotEqual(self.login("26", "密码26"), session, "every sign-in opens a new session")

        self.assertEqual(self.request("GET", "/api/colleagues", session=session).status, 200)
        logout = self.request("GET", "/api/logout", session=session)
        self.assertEqual(logout.status, 200)
        self.assertIs(logout.json()["flag"], True)
        self.assertError(self.request("GET", "/api/colleagues", session=session), 401, "unknown_session")
        self.assertError(self.request("GET", "/api/logout", session=session), 401, "unknown_session")

    def test_sign_in_refusals(self):
        cases = [
            ("wrong password", "/api/login?username=25&password=pw26", 401, "bad_credentials"),
            ("unknown user", "/api/login?username=99&password=pw25", 401, "bad_credentials"),
            ("other organisation", "/api/login?username=25&password=pw25&orgId=1", 401, "bad_credentials"),
            ("no password", "/api/login?username=25", 400, "missing_parameter"),
            ("no user name", "/api/login?password=pw25", 400, "missing_parameter"),
            ("plus read as a space", "/api/login?username=27&password=p%20w%2027", 401, "bad_credentials"),
            ("broken UTF-8", "/api/login?username=25&password=%ff", 400, "bad_query"),
        ]
        for name, path, status, code in cases:
            with self.subTest(name):
                self.assertError(self.request("GET", path), status, code)
        self.assertEqual(self.request("GET", "/api/login?username=25&password=pw25&orgId=7").status, 200)
        self.assertEqual(self.request("GET", "/api/login?username=27&password=p+w%2027").status, 200)
        with open(self.server.stderr.name, encoding="utf-8", errors="replace") as log:
            self.assertNotIn("pw26", log.read())

    def test_calls_refuse_a_missing_or_unknown_session(self):
        calls = [
            ("GET", "/api/logout", None),
            ("GET", "/api/colleagues", None),
            ("GET", "/api/userinfo", None),
            ("GET", "/api/signature?text=x", None),
            ("GET", "/api/conversations", None),
            ("GET", "/api/messages?with=26", None),
            ("POST", "/api/messages?to=26&content=x", client_empty_form()),
            ("POST", "/api/upload", client_form("/tmp/a.txt", b"abc")),
        ]
        cookies = [
            ("no cookie", None, "no_session"),
            ("empty", "JSESSIONID1=", "no_session"),
            ("other cookie only", "JSESSIONID=" + self.login(), "no_session"),
            ("unknown", "JSESSIONID1=0123456789ABCDEF0123456789ABCDEF", "unknown_session"),
        ]
        for method, path, body in calls:
            for name, cookie, code in cookies:
                with self.subTest(path=path, cookie=name):
                    headers = form_headers() if body else {}
                    if cookie:
                        headers["Cookie"] = cookie
                    self.assertError(self.request(method, path, body, headers), 401, code)
        # The session cookie among others is found.
        headers = {"Cookie": "a=1; JSESSIONID1=%s; b=2" % self.login()}
        self.assertEqual(self.request("GET", "/api/colleagues", headers=headers).status, 200)

    # -- directory, user information, signature --

    def test_directory_user_information_and_signature(self):
        session = self.login("27", "p+w 27")
        colleagues = self.request("GET", "/api/colleagues", session=session).json()["colleagues"]
        self.assertEqual([c["userId"] for c in colleagues], ["25", "26", "27"])
        self.assertEqual(colleagues[0], {"userId": "25", "orgId": "7", "name": "张伟", "signature": "你好"})
        self.assertTrue(all("password" not in c for c in colleagues))

        self.assertEqual(self.request("GET", "/api/userinfo", session=session).json()["user"]["name"], "Wang")
        self.assertEqual(self.request("GET", "/api/userinfo?userId=25", session=session).json()["user"]["name"], "张伟")
        self.assertError(self.request("GET", "/api/userinfo?userId=99", session=session), 404, "unknown_user")

        text = "签名 C++ & 100%"
        reply = self.request("GET", "/api/signature?text=" + q(text), session=session)
        self.assertEqual(reply.status, 200)
        self.assertEqual(reply.json()["user"]["signature"], text)
        other = self.login("26", "密码26")
        self.assertEqual(
            self.request("GET", "/api/userinfo?userId=27", session=other).json()["user"]["signature"], text
        )
        refusals = [
            ("too long", "/api/signature?text=" + "x" * 257, 400, "signature_too_long"),
            ("control character", "/api/signature?text=a%0Ab", 400, "bad_signature"),
            ("no text", "/api/signature", 400, "missing_parameter"),
        ]
        for name, path, status, code in refusals:
            with self.subTest(name):
                self.assertError(self.request("GET", path, session=session), status, code)
        self.assertEqual(self.request("GET", "/api/userinfo", session=session).json()["user"]["signature"], text)
        self.assertEqual(self.request("GET", "/api/signature?text=", session=session).json()["user"]["signature"], "")

    # -- server messages and conversations --

    def test_server_messages_are_hexadecimal_utf8_and_feed_the_conversation_list(self):
        sender = self.login("25", "pw25")
        receiver = self.login("26", "密码26")
        reply = self.request(
            "POST", "/api/messages?to=26&content=%s&uuid=u-1" % q("你好"), client_empty_form(), form_headers(), sender
        )
        self.assertEqual(reply.status, 200, reply.body)
        first = reply.json()["message"]["id"]
        self.request("POST", "/api/messages?to=26&content=abc&type=notice", client_empty_form(), form_headers(), sender)

        conversations = self.request("GET", "/api/conversations", session=receiver).json()["conversations"]
        entry = next(c for c in conversations if c["userId"] == "25")
        self.assertEqual(
            (entry["name"], entry["unread"], entry["last_content"], entry["last_type"]), ("张伟", 2, "616263", "notice")
        )

        messages = self.request("GET", "/api/messages?with=25&after=%d" % (first - 1), session=receiver).json()[
            "messages"
        ]
        self.assertEqual([m["content"] for m in messages], ["e4bda0e5a5bd", "616263"])
        self.assertEqual(bytes.fromhex(messages[0]["content"]).decode("utf-8"), "你好")
        self.assertEqual((messages[0]["from"], messages[0]["to"], messages[0]["uuid"]), ("25", "26", "u-1"))
        self.assertRegex(messages[0]["send_time"], r"^\d{10}$")
        later = self.request("GET", "/api/messages?with=25&after=%d" % first, session=receiver).json()["messages"]
        self.assertEqual([m["content"] for m in later], ["616263"])

        conversations = self.request("GET", "/api/conversations", session=receiver).json()["conversations"]
        self.assertEqual(next(c for c in conversations if c["userId"] == "25")["unread"], 0)
        mine = self.request("GET", "/api/conversations", session=sender).json()["conversations"]
        self.assertEqual(next(c for c in mine if c["userId"] == "26")["unread"], 0)

        refusals = [
            ("unknown peer", "POST", "/api/messages?to=99&content=x", 404, "unknown_user"),
            ("no content", "POST", "/api/messages?to=26", 400, "missing_parameter"),
            ("too long", "POST", "/api/messages?to=26&content=" + "x" * 40000, 400, "message_too_long"),
            ("bad after", "GET", "/api/messages?after=-1", 400, "bad_parameter"),
        ]
        for name, method, path, status, code in refusals:
            with self.subTest(name):
                body = client_empty_form() if method == "POST" else None
                self.assertError(self.request(method, path, body, form_headers(), sender), status, code)

    # -- client version --

    def test_version_needs_no_session_and_names_a_downloadable_package(self):
        reply = self.request("GET", "/api/version")
        self.assertEqual(reply.status, 200)
        offered = reply.json()["object"]
        self.assertEqual(offered["softVersionPCNO"], "2021.07.12.1")
        prefix = "http://127.0.0.1:%d/packages/" % self.server.port
        self.assertTrue(offered["pcfilePath"].startswith(prefix), offered)
        self.assertError(self.download(offered["pcfilePath"]), 404, "unknown_package")
        name = offered["pcfilePath"][len(prefix) :]
        with open(os.path.join(self.data, "packages", name), "wb") as f:
            f.write(b"package bytes")
        self.assertEqual(self.download(offered["pcfilePath"]).body, b"package bytes")
        self.assertError(self.request("GET", "/packages/..%2Fstate.json"), 404, "unknown_package")

    # -- uploads and downloads --

    def test_uploads_by_kind_and_their_downloads(self):
        session = self.login()
        text = "report".encode() * 100
        cases = [
            # name, local path, content, kind, expected reply members
            ("plain file", "/home/u/文档/a b[1].txt", text, None, {"file_name": "a b[1].txt", "file_kind": "file"}),
            ("empty file", "/tmp/empty", b"", "file", {"file_name": "empty", "file_size": 0}),
            ("png", "/tmp/p.png", png(53, 37), "picture", {"file_width": 53, "file_height": 37}),
            ("png found by content", "C:\\Users\\u\\pic", png(2, 3), None, {"file_name": "pic", "file_height": 3}),
            ("jpeg", "/tmp/p.jpg", jpeg(640, 480), "picture", {"file_width": 640, "file_height": 480}),
            ("gif", "/tmp/p.gif", gif(16, 9), "picture", {"file_height": 9}),
            ("bmp", "/tmp/p.bmp", bmp(30, 20), "picture", {"file_height": 20}),
            ("bmp top-down", "/tmp/p.bmp", bmp(30, -21), "picture", {"file_height": 21}),
            ("bmp core header", "/tmp/p.bmp", bmp(7, 5, core=True), "picture", {"file_height": 5}),
            ("picture sent as file", "/tmp/p.png", png(5, 5), "file", {"file_kind": "file"}),
            ("wav clip", "/tmp/1625965500.wav", wav(2.5), "voice", {"voice_time": 3, "file_kind": "voice"}),
            ("wav found by content", "/tmp/clip.wav", wav(1), None, {"voice_time": 1}),
            ("voice not wav", "/tmp/clip.amr", b"#!AMR\n....", "voice", {"voice_time": 0}),
            ("other boundary", "/tmp/b.txt", b"abc", None, {"file_name": "b.txt"}),
        ]
        for name, local_path, content, kind, expected in cases:
            with self.subTest(name):
                boundary = OTHER_BOUNDARY if name == "other boundary" else BOUNDARY
                reply = self.upload(session, local_path, content, kind, boundary)
                self.assertEqual(reply.status, 200, reply.body)
                body = reply.json()
                self.assertEqual(body["status"], "ok")
                self.assertEqual(body["file_size"], len(content))
                for key, value in expected.items():
                    self.assertEqual(body[key], value, key)
                self.assertEqual("file_height" in body, body["file_kind"] == "picture")
                self.assertEqual("voice_time" in body, body["file_kind"] == "voice")
                self.assertTrue(body["url"].endswith("/" + q(body["file_name"])), body["url"])
                got = self.download(body["url"])
                self.assertEqual(got.status, 200)
                self.assertEqual(got.body, content)
                self.assertEqual(got.headers["Content-Length"], str(len(content)))
                self.assertIn("filename*=UTF-8''" + q(body["file_name"]), got.headers["Content-Disposition"])

        self.assertError(self.upload(session, "/tmp/fake.png", b"not a picture", "picture"), 415, "not_a_picture")
        self.assertError(self.request("GET", "/files/0123456789abcdef0123456789abcdef/x"), 404, "unknown_file")
        self.assertError(self.request("GET", "/files/../state.json"), 404, "unknown_file")
        head = self.request("HEAD", urllib.parse.urlsplit(self.upload(session, "/t/h", b"12345").json()["url"]).path)
        self.assertEqual((head.status, head.headers["Content-Length"], head.body), (200, "5", b""))

    def test_hostile_file_names_are_made_safe_and_stored_inside_the_data_folder(self):
        session = self.login()
        outside = set(os.listdir(self.tmp))
        long_name = "长" * 300 + ".txt"
        cases = [
            ("../../x", "x"),
            ("..\\..\\evil.txt", "evil.txt"),
            ("/etc/passwd", "passwd"),
            ("..", "file"),
            ("", "file"),
            ("a\tb\x7f.txt", "ab.txt"),
            ("dir/ ", "file"),
            ('quote"inside.txt', 'quote"inside.txt'),
        ]
        for raw, shown in cases:
            with self.subTest(raw=raw):
                body = self.upload(session, raw, b"data").json()
                self.assertEqual(body["file_name"], shown)
                self.assertEqual(self.download(body["url"]).body, b"data")
        body = self.upload(session, "/x/" + long_name, b"data").json()
        self.assertTrue(body["file_name"].endswith(".txt"))
        self.assertLessEqual(len(body["file_name"].encode("utf-8")), 200)
        self.assertEqual(set(os.listdir(self.tmp)), outside)
        for stored in os.listdir(os.path.join(self.data, "files")):
            self.assertRegex(stored, r"^[0-9a-f]{32}$")

    def test_broken_uploads_get_clear_errors(self):
        session = self.login()
        good = client_form("/tmp/a.txt", b"abc")
        delimiter = b"--" + BOUNDARY
        part = lambda headers, content: delimiter + CRLF + headers + CRLF + CRLF + content + CRLF
        file_part = part(b'Content-Disposition: form-data; name="file"; filename="a.txt"', b"abc")
        cases = [
            ("not multipart", good, {"Content-Type": "text/plain"}, 415, "not_multipart"),
            ("no boundary", good, {"Content-Type": "multipart/form-data"}, 400, "bad_multipart"),
            ("wrong boundary", client_form("/a", b"x", OTHER_BOUNDARY), form_headers(), 400, "bad_multipart"),
            ("no closing boundary", good[: good.rindex(delimiter)], form_headers(), 400, "bad_multipart"),
            ("cut inside the file", good[: good.index(b"abc") + 2], form_headers(), 400, "bad_multipart"),
            ("cut inside part headers", delimiter + CRLF + b"Content-Disp", form_headers(), 400, "bad_multipart"),
            (
                "no file part",
                part(b'Content-Disposition: form-data; name="a"', b"1") + delimiter + b"--",
                form_headers(),
                400,
                "no_file",
            ),
            ("file-less client form", client_empty_form(), form_headers(), 400, "bad_multipart"),
            ("two files", file_part + file_part + delimiter + b"--", form_headers(), 400, "bad_multipart"),
            (
                "huge part headers",
                part(b"X-Pad: " + b"p" * 20000, b"") + delimiter + b"--",
                form_headers(),
                400,
                "bad_multipart",
            ),
            (
                "huge field",
                part(b'Content-Disposition: form-data; name="a"', b"v" * 70000) + file_part + delimiter + b"--",
                form_headers(),
                400,
                "bad_multipart",
            ),
            ("garbage after boundary", delimiter + b"garbage", form_headers(), 400, "bad_multipart"),
            ("empty body", b"", form_headers(), 400, "bad_multipart"),
        ]
        for name, body, headers, status, code in cases:
            with self.subTest(name):
                self.assertError(self.request("POST", "/api/upload", body, headers, session), status, code)
        self.assertError(
            self.request("POST", "/api/upload?kind=movie", good, form_headers(), session), 400, "bad_parameter"
        )
        # Padding after a boundary and a preamble are allowed.
        padded = b"preamble" + CRLF + good.replace(delimiter + CRLF, delimiter + b" \t" + CRLF, 1)
        self.assertEqual(self.request("POST", "/api/upload", padded, form_headers(), session).json()["status"], "ok")

    def test_transport_refusals_keep_the_server_running(self):
        session = self.login()
        upload_head = "POST /api/upload HTTP/1.1\r\nHost: x\r\nCookie: JSESSIONID1=%s\r\n" % session
        upload_head += "Content-Type: multipart/form-data; boundary=%s\r\n" % BOUNDARY.decode()
        cases = [
            ("body over the limit", upload_head + "Content-Length: %d\r\n\r\n" % (MAX_BODY + 1), 413, "body_too_large"),
            ("no length", upload_head + "\r\n", 411, "length_required"),
            (
                "chunked",
                upload_head + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
                411,
                "length_required",
            ),
            ("bad length", upload_head + "Content-Length: 12abc\r\n\r\n", 400, "bad_content_length"),
            (
                "two lengths",
                upload_head + "Content-Length: 3\r\nContent-Length: 4\r\n\r\nabcd",
                400,
                "bad_content_length",
            ),
            (
                "big body on a small call",
                "GET /api/version HTTP/1.1\r\nContent-Length: 100000\r\n\r\n",
                413,
                "body_too_large",
            ),
            ("huge request line", "GET /" + "a" * 70000 + " HTTP/1.1\r\n\r\n", 414, "request_uri_too_long"),
            (
                "huge header",
                "GET /api/version HTTP/1.1\r\nX-Big: " + "b" * 70000 + "\r\n\r\n",
                431,
                "request_header_fields_too_large",
            ),
            (
                "too many headers",
                "GET /api/version HTTP/1.1\r\n" + "X-H: 1\r\n" * 150 + "\r\n",
                431,
                "request_header_fields_too_large",
            ),
            ("garbage", "HELLO\r\n\r\n", 400, "bad_request"),
            ("unknown method", "BREW /api/version HTTP/1.1\r\n\r\n", 501, "not_implemented"),
            ("unknown path", "GET /oa/nothing HTTP/1.1\r\n\r\n", 404, "unknown_path"),
            ("wrong method", "PUT /api/login HTTP/1.1\r\nContent-Length: 0\r\n\r\n", 405, "method_not_allowed"),
            (
                "download is not postable",
                "POST /files/x HTTP/1.1\r\nContent-Length: 0\r\n\r\n",
                405,
                "method_not_allowed",
            ),
        ]
        for name, request, status, code in cases:
            with self.subTest(name):
                got, head, body = self.raw(request.encode("latin-1"))
                self.assertEqual(got, status, head)
                self.assertIn("Content-Type: application/json", head)
                reply = json.loads(body.decode("utf-8"))
                self.assertEqual((reply["flag"], reply["error"]), (False, code))
        self.assertIn("Allow: GET", self.raw(b"PUT /api/login HTTP/1.1\r\nContent-Length: 0\r\n\r\n")[1])

    def test_a_stalled_or_vanished_client_does_not_hold_up_others(self):
        session = self.login()
        body = client_form("/tmp/a.txt", b"x" * 100000)
        head = (
            "POST /api/upload HTTP/1.1\r\nHost: x\r\nCookie: JSESSIONID1=%s\r\nContent-Type: multipart/form-data; "
            "boundary=%s\r\nContent-Length: %d\r\n\r\n" % (session, BOUNDARY.decode(), len(body))
        ).encode()
        tmp = os.path.join(self.data, "tmp")
        stalled = socket.create_connection(("127.0.0.1", self.server.port))
        stalled.sendall(head + body[:50000])
        try:
            # The server is storing the upload when it stalls, not yet reading its head.
            deadline = time.monotonic() + 10
            while not os.listdir(tmp) and time.monotonic() < deadline:
                time.sleep(0.05)
            self.assertNotEqual(os.listdir(tmp), [])
            self.assertEqual(self.request("GET", "/api/colleagues", session=session).status, 200)
            files_before = len(os.listdir(os.path.join(self.data, "files")))
        finally:
            stalled.close()  # vanishes mid-body
        deadline = time.monotonic() + 10
        while os.listdir(tmp) and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertEqual(os.listdir(tmp), [], "the half-stored upload is removed")
        self.assertEqual(len(os.listdir(os.path.join(self.data, "files"))), files_before)

    def test_large_upload_and_download_stream_through_the_disk(self):
        session = self.login()
        size = 48 * 1024 * 1024
        block = hashlib.sha256(b"seed").digest() * 2048  # 64 KiB
        digest = hashlib.sha256()
        head = client_form("/tmp/big.bin", b"").split(b"Content-Type: multipart/form-data" + CRLF + CRLF)[0]
        head += b"Content-Type: multipart/form-data" + CRLF + CRLF
        tail = CRLF + b"--" + BOUNDARY + CRLF + b'Content-Disposition: form-data; name="upload"' + CRLF + CRLF
        tail += b"1" + CRLF + b"--" + BOUNDARY + b"--" + CRLF

        def body():
            yield head
            for _ in range(size // len(block)):
                digest.update(block)
                yield block
            yield tail

        before = self.server.peak_memory_kib()
        headers = form_headers()
        headers["Content-Length"] = str(len(head) + size + len(tail))
        reply = self.request("POST", "/api/upload", body(), headers, session)
        self.assertEqual(reply.status, 200, reply.body)
        self.assertEqual(reply.json()["file_size"], size)

        conn = http.client.HTTPConnection("127.0.0.1", self.server.port, timeout=30)
        try:
            conn.request("GET", urllib.parse.urlsplit(reply.json()["url"]).path)
            got = conn.getresponse()
            self.assertEqual(got.headers["Content-Length"], str(size))
            received = hashlib.sha256()
            while True:
                chunk = got.read(1 << 20)
                if not chunk:
                    break
                received.update(chunk)
        finally:
            conn.close()
        self.assertEqual(received.hexdigest(), digest.hexdigest())
        grown = self.server.peak_memory_kib() - before
        self.assertLess(grown, 16 * 1024, "the server held %d KiB more at its peak" % grown)


class PagesTest(ServerForTheClass):
    """The pages the client's web windows show: sessions, what they list and
    send, escaping of everything that comes from the seed or the query, and
    the generated downloads."""

    SERVER_SEED = {
        "organisation": {"orgId": "7", "name": "Test Org"},
        "colleagues": [
            {"userId": "25", "orgId": "7", "name": "张伟", "password": "pw25"},
            {"userId": "26", "orgId": "7", "name": "<b>\"Li\" & 'Na'</b>", "password": "pw26"},
            {"userId": "27", "orgId": "7", "name": "Wang", "password": "pw27"},
        ],
    }

    def request(self, path, cookie=None):
        conn = http.client.HTTPConnection("127.0.0.1", self.server.port, timeout=30)
        try:
            conn.request("GET", path, headers={"Cookie": cookie} if cookie else {})
            reply = conn.getresponse()
            return Reply(reply.status, reply.headers, reply.read())
        finally:
            conn.close()

    def page(self, path, cookie=None):
        reply = self.request(path, cookie)
        self.assertEqual(reply.status, 200, reply.body)
        self.assertEqual(reply.headers["Content-Type"], "text/html; charset=utf-8")
        return reply.body.decode("utf-8")

    def login(self):
        return json.loads(self.request("/api/login?username=25&password=pw25").body)["sessionId"]

    def test_pages_take_the_session_from_the_address_and_keep_it_in_a_cookie(self):
        session = self.login()
        self.assertEqual(self.request("/pages/member-picker").status, 401)
        self.assertEqual(self.request("/pages/member-picker?JSESSIONID1=0123").status, 401)
        reply = self.request("/pages/home?JSESSIONID1=" + session)
        self.assertEqual(reply.status, 200)
        self.assertEqual(reply.headers["Set-Cookie"], "JSESSIONID1=%s; Path=/; HttpOnly" % session)
        self.assertIn("欢迎，张伟", reply.body.decode("utf-8"))
        self.assertIn("<title>选择群成员</title>", self.page("/pages/member-picker", "JSESSIONID1=" + session))

    def test_every_page_talks_through_the_client_s_web_channel_script(self):
        session = self.login()
        for path in ("home?JSESSIONID1=" + session, "member-picker?JSESSIONID1=" + session,
                     "send-message?JSESSIONID1=" + session, "close-self", "child-link", "child",
                     "documents", "document", "print?printqt=yes", "popwindow/list", "popwindow_ie/list"):
            with self.subTest(path):
                body = self.page("/pages/" + path)
                self.assertIn('<script src="qrc:///qtwebchannel/qwebchannel.js"></script>', body)
                self.assertIn('<script src="/pages/kiv.js"></script>', body)
        script = self.request("/pages/kiv.js")
        self.assertEqual(script.headers["Content-Type"], "text/javascript; charset=utf-8")
        self.assertIn(b"channel.objects.interface", script.body)
        self.assertIn(b"bridge.kiv_sms(", script.body)

    def test_member_picker_lists_who_can_be_added_or_removed(self):
        session = "JSESSIONID1=" + self.login()
        add = self.page("/pages/member-picker?action=add&members=25,27", session)
        self.assertEqual(re.findall(r'value="(\d+)"', add), ["26"])
        self.assertIn('"ADD_GROUPUSER_LIST"', html.unescape(add))
        remove = self.page("/pages/member-picker?action=remove&members=25,26,27", session)
        # The caller is no member to remove.
        self.assertEqual(re.findall(r'value="(\d+)"', remove), ["26", "27"])
        self.assertIn('"DEL_GROUPUSER_LIST"', html.unescape(remove))
        # Names are text, never markup.
        self.assertNotIn("<b>", remove)
        self.assertIn("&lt;b&gt;&quot;Li&quot; &amp; &#x27;Na&#x27;&lt;/b&gt;", remove)
        refusals = [
            ("unknown member", "/pages/member-picker?members=25,99", 404, "unknown_user"),
            ("unknown action", "/pages/member-picker?action=drop", 400, "bad_parameter"),
        ]
        for name, path, status, code in refusals:
            with self.subTest(name):
                reply = self.request(path, session)
                self.assertEqual(reply.status, status)
                self.assertEqual(reply.json()["error"], code)

    def test_send_message_offers_colleagues_but_the_caller(self):
        body = self.page("/pages/send-message?to=27", "JSESSIONID1=" + self.login())
        self.assertEqual(re.findall(r'<option value="(\d+)"', body), ["26", "27"])
        self.assertIn('<option value="27" selected>', body)
        self.assertIn("'SEND_MSG'", body)

    def test_query_text_shown_on_pages_stays_text(self):
        hostile = "</script><script>alert(1)</script>\"'"
        child_link = self.page("/pages/child-link?path=" + q(hostile))
        self.assertNotIn("<script>alert", child_link)
        self.assertIn("web_child_url", child_link)
        document = self.page("/pages/document?ATTACHMENT_NAME=" + q(hostile))
        self.assertNotIn("<script>alert", document)
        self.assertIn("&lt;/script&gt;", document)

    def test_document_and_popup_links(self):
        documents = html.unescape(self.page("/pages/documents"))
        self.assertIn('href="/pages/document?ie_open=yes&ATTACHMENT_NAME=%E5%AD%A3%E5%BA%A6%E6%8A%A5%E5%91%8A.docx"',
                      documents)
        for folder in ("popwindow", "popwindow_ie"):
            with self.subTest(folder):
                body = self.page("/pages/%s/list" % folder)
                self.assertIn('href="/pages/%s/item?n=1" target="_blank"' % folder, body)
        self.assertEqual(self.request("/pages/nothing").status, 404)

    def test_generated_downloads(self):
        reply = self.request("/pages/download/sample.txt?kib=3")
        self.assertEqual(reply.status, 200)
        self.assertEqual(reply.headers["Content-Disposition"], 'attachment; filename="sample.txt"')
        self.assertEqual(reply.headers["Content-Length"], "3072")
        self.assertEqual(len(reply.body), 3072)
        unknown = self.request("/pages/download/stream.bin?kib=2&delay_ms=10&length=no")
        self.assertIsNone(unknown.headers["Content-Length"])
        self.assertEqual(len(unknown.body), 2048)
        refusals = [
            ("path in the name", "/pages/download/..%2Fstate.json", 404),
            ("odd characters", "/pages/download/a%20b.txt", 404),
            ("size not a number", "/pages/download/a.bin?kib=-1", 400),
            ("delay not a number", "/pages/download/a.bin?delay_ms=1e3", 400),
        ]
        for name, path, status in refusals:
            with self.subTest(name):
                self.assertEqual(self.request(path).status, status)


class MessagingTokenTest(ServerForTheClass):
    """Sign-in replies and /api/xmpp-token carry tokens for the caller's
    messaging account, made with the secret file's current line."""

    SECRET = "s" * 40

    @classmethod
    def setUpClass(cls):
        cls.secret_dir = tempfile.mkdtemp(prefix="oadev-secret.")
        cls.secret_file = os.path.join(cls.secret_dir, "oa-token.secret")
        with open(cls.secret_file, "w") as f:
            f.write(cls.SECRET + "\n")
        cls.SERVER_ARGUMENTS = ("--xmpp-token-secret-file", cls.secret_file, "--xmpp-token-lifetime", "120")
        super().setUpClass()

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        shutil.rmtree(cls.secret_dir, ignore_errors=True)

    request = OaDevServerTest.request
    assertError = OaDevServerTest.assertError

    def assertToken(self, token, node, secret=SECRET):
        expiry, mac = token.split(":")
        now = time.time()
        self.assertTrue(now + 100 <= int(expiry) <= now + 121, token)
        expected = hmac.new(secret.encode(), ("%s:%s" % (node, expiry)).encode(), hashlib.sha256).hexdigest()
        self.assertEqual(mac, expected)

    def test_sign_in_and_renewal_carry_a_token_of_the_caller(self):
        body = self.request("GET", "/api/login?username=25&password=pw25").json()
        self.assertToken(body["xmppToken"], "7pq25")
        renewed = self.request("GET", "/api/xmpp-token", session=body["sessionId"])
        self.assertEqual(renewed.status, 200)
        self.assertIs(renewed.json()["flag"], True)
        self.assertToken(renewed.json()["xmppToken"], "7pq25")

    def test_renewal_needs_a_session(self):
        self.assertError(self.request("GET", "/api/xmpp-token"), 401, "no_session")
        self.assertError(self.request("GET", "/api/xmpp-token", session="0" * 32), 401, "unknown_session")

    def test_a_changed_secret_counts_at_once(self):
        session = self.request("GET", "/api/login?username=26&password=%s" % q("密码26")).json()["sessionId"]
        other = "t" * 40
        with open(self.secret_file, "w") as f:
            f.write(other + "\n")
        try:
            token = self.request("GET", "/api/xmpp-token", session=session).json()["xmppToken"]
            self.assertToken(token, "7pq26", other)
        finally:
            with open(self.secret_file, "w") as f:
                f.write(self.SECRET + "\n")


class ServerLifeTest(unittest.TestCase):
    """Starting, stopping and restarting the server process."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="oadev.")
        self.seed = write_seed(self.tmp)
        self.addCleanup(shutil.rmtree, self.tmp, True)

    def request(self, port, path, session=None, body=None, headers=None):
        headers = dict(headers or {})
        if session:
            headers["Cookie"] = "JSESSIONID1=" + session
        conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
        try:
            conn.request("POST" if body is not None else "GET", path, body=body, headers=headers)
            reply = conn.getresponse()
            return reply.status, reply.read()
        finally:
            conn.close()

    def test_restart_keeps_sessions_files_and_signatures(self):
        data = os.path.join(self.tmp, "data")
        server = ServerProcess(data, self.seed)
        try:
            with open(server.pidfile) as f:
                self.assertEqual(f.read().strip(), str(server.proc.pid))
            status, body = self.request(server.port, "/api/login?username=25&password=pw25")
            session = json.loads(body)["sessionId"]
            self.request(server.port, "/api/signature?text=kept", session)
            status, body = self.request(
                server.port, "/api/upload", session, client_form("/tmp/k.txt", b"kept bytes"), form_headers()
            )
            url = urllib.parse.urlsplit(json.loads(body)["url"]).path
        finally:
            self.assertEqual(server.stop(), 0)
        self.assertFalse(os.path.exists(server.pidfile))

        server = ServerProcess(data, self.seed)
        try:
            status, body = self.request(server.port, "/api/userinfo", session)
            self.assertEqual((status, json.loads(body)["user"]["signature"]), (200, "kept"))
            self.assertEqual(self.request(server.port, url), (200, b"kept bytes"))
        finally:
            self.assertEqual(server.stop(), 0)

    def test_a_client_silent_mid_upload_gets_a_timeout_and_leaves_nothing(self):
        data = os.path.join(self.tmp, "data")
        server = ServerProcess(data, self.seed, "--timeout", "0.5")
        try:
            session = json.loads(self.request(server.port, "/api/login?username=25&password=pw25")[1])["sessionId"]
            body = client_form("/tmp/a.txt", b"x" * 10000)
            head = (
                "POST /api/upload HTTP/1.1\r\nCookie: JSESSIONID1=%s\r\nContent-Type: multipart/form-data; "
                "boundary=%s\r\nContent-Length: %d\r\n\r\n" % (session, BOUNDARY.decode(), len(body))
            )
            with socket.create_connection(("127.0.0.1", server.port), timeout=10) as s:
                s.sendall(head.encode() + body[:5000])
                reply = b""
                while True:
                    chunk = s.recv(65536)
                    if not chunk:
                        break
                    reply += chunk
            self.assertTrue(reply.startswith(b"HTTP/1.1 408 "), reply)
            self.assertIn(b'"error":"request_timeout"', reply)
            self.assertEqual(os.listdir(os.path.join(data, "tmp")), [])
            self.assertEqual(os.listdir(os.path.join(data, "files")), [])
            self.assertEqual(self.request(server.port, "/api/version")[0], 200)
        finally:
            self.assertEqual(server.stop(), 0)

    def test_the_server_stops_when_the_process_it_watches_ends(self):
        owner = subprocess.Popen(["sleep", "60"])
        server = ServerProcess(os.path.join(self.tmp, "data"), self.seed, "--exit-with", str(owner.pid))
        try:
            self.assertEqual(self.request(server.port, "/api/version")[0], 200)
            owner.kill()
            owner.wait()
            server.proc.wait(timeout=10)
        finally:
            owner.kill()
            owner.wait()
            self.assertEqual(server.stop(), 0)

    def test_start_refusals(self):
        broken_state = os.path.join(self.tmp, "broken")
        os.makedirs(broken_state)
        with open(os.path.join(broken_state, "state.json"), "w") as f:
            f.write("{not json")
        busy = socket.socket()
        busy.bind(("127.0.0.1", 0))
        busy.listen()
        self.addCleanup(busy.close)
        duplicate = dict(SEED, colleagues=SEED["colleagues"] + [SEED["colleagues"][0]])
        no_password = {"colleagues": [{"userId": "1", "orgId": "1", "name": "n"}]}
        cases = [
            ("missing seed", ["--seed", os.path.join(self.tmp, "none.json")], "seed file"),
            ("seed not JSON", ["--seed", self.tmp], "seed file"),
            ("duplicate user", ["--seed", write_seed(self.mkdir("dup"), duplicate)], "appears twice"),
            ("no password", ["--seed", write_seed(self.mkdir("nopw"), no_password)], '"password"'),
            ("broken state", ["--data", broken_state], "state.json"),
            ("port taken", ["--port", str(busy.getsockname()[1])], "cannot listen"),
            ("no token secret", ["--xmpp-token-secret-file", os.path.join(self.tmp, "none")], "token secret"),
            ("short token secret", ["--xmpp-token-secret-file", self.seed], "at least 32"),
        ]
        for name, args, message in cases:
            with self.subTest(name):
                argv = [sys.executable, SERVER, "--data", os.path.join(self.tmp, "d"), "--seed", self.seed] + args
                done = subprocess.run(argv, capture_output=True, timeout=15)
                self.assertEqual(done.returncode, 2, done.stderr)
                self.assertIn(message, done.stderr.decode("utf-8"))
                self.assertEqual(done.stdout, b"")
        with open(os.path.join(broken_state, "state.json")) as f:
            self.assertEqual(f.read(), "{not json", "a state file it cannot read is left alone")

    def mkdir(self, name):
        path = os.path.join(self.tmp, name)
        os.makedirs(path)
        return path

    def start(self, data, *extra):
        done = subprocess.run(
            [START, "--data", data, "--seed", self.seed] + list(extra), capture_output=True, timeout=30
        )
        return done.returncode, done.stdout.decode().strip(), done.stderr.decode()

    def test_start_script_starts_once_and_replaces_a_stale_pidfile(self):
        data = os.path.join(self.tmp, "data")
        code, pid, err = self.start(data, "--port", "0")
        self.assertEqual(code, 0, err)
        self.addCleanup(self.kill, pid)
        port = int(re.search(r"listening on 127\.0\.0\.1:(\d+)", err).group(1))
        self.assertEqual(self.request(port, "/api/version")[0], 200)
        with open(os.path.join(data, "oa-dev-server.pid")) as f:
            self.assertEqual(f.read().strip(), pid)

        self.assertEqual(self.start(data, "--port", "0")[:2], (0, pid), "a running server is kept")

        self.kill(pid)
        with open(os.path.join(data, "oa-dev-server.pid"), "w") as f:
            f.write(pid + "\n")  # as left by a crash
        code, new_pid, err = self.start(data)
        self.assertEqual(code, 0, err)
        self.addCleanup(self.kill, new_pid)
        self.assertNotEqual(new_pid, pid)
        with open("/proc/%s/cmdline" % new_pid, "rb") as f:
            self.assertIn(b"oa_dev_server.py", f.read())

        code, out, err = self.start(os.path.join(self.tmp, "other"), "--seed", os.path.join(self.tmp, "none.json"))
        self.assertEqual((code, out), (1, ""))
        self.assertIn("cannot read the seed file", err)

    @staticmethod
    def kill(pid):
        try:
            os.kill(int(pid), signal.SIGTERM)
        except ProcessLookupError:
            return
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            try:
                with open("/proc/%s/stat" % pid) as f:
                    if f.read().rsplit(")", 1)[1].split()[0] == "Z":
                        return  # ended; its new parent reaps it in its own time
            except (FileNotFoundError, ProcessLookupError):
                return
            time.sleep(0.05)


if __name__ == "__main__":
    unittest.main(verbosity=2)
