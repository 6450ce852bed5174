#!/usr/bin/python3
"""OA development server for kiv.

A small stand-in for the OA web server, enough to sign in, find colleagues,
upload and download files, keep a few messages, announce a client version,
and serve a few pages that talk to the client through its page bridge. Listens on 127.0.0.1 only. Every path, parameter and reply is
described in docs/oa-api.md.
"""

import argparse
import hashlib
import hmac
import html
import http.server
import json
import math
import mimetypes
import os
import re
import secrets
import signal
import socket
import struct
import sys
import tempfile
import threading
import time
import traceback
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_SEED = os.path.join(HERE, "colleagues.json")
DEFAULT_CLIENT_VERSION = "2021.07.11.1"

SESSION_COOKIE = "JSESSIONID1"
CHUNK = 256 * 1024
# Bodies of calls other than the upload are tiny (the client's empty form is
# a few hundred bytes); anything bigger is refused rather than drained.
SMALL_BODY_LIMIT = 64 * 1024
PART_HEADER_LIMIT = 16 * 1024
FIELD_LIMIT = 64 * 1024
PREAMBLE_LIMIT = 64 * 1024
MESSAGE_LIMIT = 32 * 1024
SIGNATURE_LIMIT = 256
NAME_BYTES_LIMIT = 200
QUERY_FIELDS_LIMIT = 50

HOST_RE = re.compile(r"(?:[A-Za-z0-9.-]+|\[[0-9A-Fa-f:.]+\])(?::[0-9]{1,5})?")
FILE_ID_RE = re.compile(r"[0-9a-f]{32}")
PACKAGE_NAME_RE = re.compile(r"[A-Za-z0-9_-][A-Za-z0-9._-]*")
UPLOAD_KINDS = ("auto", "file", "picture", "voice")


def redact(text):
    # Sign-in carries the password in its query; keep it out of the log.
    return re.sub(r"(password=)[^&\s]*", r"\1***", text)


def log(text):
    sys.stderr.write("oa-dev-server: %s\n" % redact(text))
    sys.stderr.flush()


class ApiError(Exception):
    """A refusal that reaches the caller as a JSON error reply."""

    def __init__(self, status, code, message, headers=()):
        super().__init__(message)
        self.status = status
        self.code = code
        self.message = message
        self.headers = headers


class SetupError(Exception):
    """Something that keeps the server from starting at all."""


# --- pictures and voice clips ----------------------------------------------

JPEG_SOF_MARKERS = set(range(0xC0, 0xD0)) - {0xC4, 0xC8, 0xCC}


def _jpeg_size(f):
    f.seek(2)
    while True:
        byte = f.read(1)
        if byte != b"\xff":
            return None
        marker = f.read(1)
        while marker == b"\xff":  # fill bytes before a marker
            marker = f.read(1)
        if not marker:
            return None
        code = marker[0]
        if code == 0x01 or 0xD0 <= code <= 0xD8:
            continue  # markers without a length
        if code in (0xD9, 0xDA):
            return None  # image data or end before any frame header
        raw = f.read(2)
        if len(raw) != 2:
            return None
        (length,) = struct.unpack(">H", raw)
        if length < 2:
            return None
        if code in JPEG_SOF_MARKERS:
            frame = f.read(5)
            if len(frame) != 5:
                return None
            height, width = struct.unpack(">HH", frame[1:5])
            return width, height
        f.seek(length - 2, os.SEEK_CUR)


def picture_size(path):
    """(width, height) of a PNG, JPEG, GIF or BMP file, read from its header
    bytes; None for anything else or a header that makes no sense."""
    with open(path, "rb") as f:
        head = f.read(32)
        size = None
        if head.startswith(b"\x89PNG\r\n\x1a\n") and head[12:16] == b"IHDR" and len(head) >= 24:
            size = struct.unpack(">II", head[16:24])
        elif head[:6] in (b"GIF87a", b"GIF89a") and len(head) >= 10:
            size = struct.unpack("<HH", head[6:10])
        elif head.startswith(b"BM") and len(head) >= 26:
            (dib_size,) = struct.unpack("<I", head[14:18])
            if dib_size == 12:
                size = struct.unpack("<HH", head[18:22])
            elif 16 <= dib_size <= 1024:
                width, height = struct.unpack("<ii", head[18:26])
                size = (abs(width), abs(height))  # negative height: rows stored top-down
        elif head.startswith(b"\xff\xd8"):
            size = _jpeg_size(f)
    if not size or size[0] == 0 or size[1] == 0:
        return None
    return size


def wav_seconds(path):
    """Playing time of a RIFF/WAVE file, or None when it is not one."""
    file_size = os.path.getsize(path)
    with open(path, "rb") as f:
        head = f.read(12)
        if len(head) != 12 or head[:4] != b"RIFF" or head[8:12] != b"WAVE":
            return None
        byte_rate = None
        while True:
            chunk = f.read(8)
            if len(chunk) != 8:
                return None
            chunk_id = chunk[:4]
            (chunk_size,) = struct.unpack("<I", chunk[4:8])
            if chunk_id == b"fmt ":
                fmt = f.read(min(chunk_size, 16))
                if len(fmt) < 12:
                    return None
                (byte_rate,) = struct.unpack("<I", fmt[8:12])
                f.seek(chunk_size - len(fmt) + (chunk_size & 1), os.SEEK_CUR)
            elif chunk_id == b"data":
                if not byte_rate:
                    return None
                # A recorder stopped abruptly leaves a size it never fixed up.
                data_size = min(chunk_size, file_size - f.tell())
                return data_size / byte_rate
            else:
                f.seek(chunk_size + (chunk_size & 1), os.SEEK_CUR)


def safe_file_name(raw):
    """The name a stored file is shown and offered under. The client sends
    its whole local path (Windows or POSIX), so only the last component
    survives; control characters go, and the result is never empty, "." or
    ".." and fits a file system's name limit."""
    name = re.split(r"[\\/]", raw)[-1]
    name = "".join(ch for ch in name if ch.isprintable()).strip()
    if name in ("", ".", ".."):
        return "file"
    encoded = name.encode("utf-8")
    if len(encoded) <= NAME_BYTES_LIMIT:
        return name
    stem, ext = os.path.splitext(name)
    if len(ext.encode("utf-8")) > 20:
        stem, ext = name, ""
    room = NAME_BYTES_LIMIT - len(ext.encode("utf-8"))
    stem = stem.encode("utf-8")[:room].decode("utf-8", "ignore")
    return stem + ext


# --- messaging tokens --------------------------------------------------------

TOKEN_SECRET_RE = re.compile(r"[A-Za-z0-9_.+/=-]{32,}")
ACCOUNT_SEPARATOR = "pq"


def read_token_secret(path):
    """The secret shared with the messaging server: the first line of the
    file, at least 32 letters, digits or _.+/=- (the start script of the
    development Prosody makes such a file)."""
    try:
        with open(path, "rb") as f:
            line = f.readline().decode("ascii", "replace").strip()
    except OSError as e:
        raise SetupError("cannot read the token secret file %s: %s" % (path, e.strerror))
    if not TOKEN_SECRET_RE.fullmatch(line):
        raise SetupError("the token secret file %s must hold one line of at least 32 letters, digits or _.+/=-" % path)
    return line


def messaging_token(secret, user, expiry):
    """<expiry>:<hex HMAC-SHA256 of "<user>:<expiry>">, user being the
    messaging account's node (docs/oa-api.md, "Messaging tokens")."""
    message = "%s:%d" % (user, expiry)
    mac = hmac.new(secret.encode("ascii"), message.encode("utf-8"), hashlib.sha256).hexdigest()
    return "%d:%s" % (expiry, mac)


# --- state -------------------------------------------------------------------


def load_seed(path):
    try:
        with open(path, "rb") as f:
            seed = json.loads(f.read().decode("utf-8"))
    except (OSError, ValueError) as e:
        raise SetupError("cannot read the seed file %s: %s" % (path, e))
    if not isinstance(seed, dict) or not isinstance(seed.get("colleagues"), list):
        raise SetupError('seed file %s: expected an object with a "colleagues" list' % path)
    organisation = seed.get("organisation") or {}
    if not isinstance(organisation, dict):
        raise SetupError('seed file %s: "organisation" must be an object' % path)
    colleagues = {}
    for i, entry in enumerate(seed["colleagues"]):
        if not isinstance(entry, dict):
            raise SetupError("seed file %s: colleague %d is not an object" % (path, i))
        for key in ("userId", "orgId", "name", "password"):
            value = entry.get(key)
            if isinstance(value, int) and not isinstance(value, bool) and key != "password":
                value = str(value)
            if not isinstance(value, str) or not value:
                raise SetupError('seed file %s: colleague %d needs a non-empty text "%s"' % (path, i, key))
            entry[key] = value
        if entry["userId"] in colleagues:
            raise SetupError("seed file %s: user id %s appears twice" % (path, entry["userId"]))
        signature = entry.get("signature", "")
        entry["signature"] = signature if isinstance(signature, str) else ""
        colleagues[entry["userId"]] = entry
    if not colleagues:
        raise SetupError("seed file %s: no colleagues" % path)
    org_id = str(organisation.get("orgId") or next(iter(colleagues.values()))["orgId"])
    organisation = {"orgId": org_id, "name": str(organisation.get("name") or "")}
    return organisation, colleagues


class State:
    """Everything the server keeps, behind one lock, saved to state.json in
    the data folder after every change (written to a temporary file and
    renamed, so a crash never leaves half a file)."""

    def __init__(self, folder, organisation, colleagues):
        self.lock = threading.Lock()
        self.folder = os.path.abspath(folder)
        self.files_dir = os.path.join(self.folder, "files")
        self.tmp_dir = os.path.join(self.folder, "tmp")
        self.packages_dir = os.path.join(self.folder, "packages")
        self.state_path = os.path.join(self.folder, "state.json")
        self.organisation = organisation
        self.colleagues = colleagues
        self.sessions = {}
        self.signatures = {}
        self.files = {}
        self.messages = []
        self.read_marks = {}
        try:
            for d in (self.folder, self.files_dir, self.tmp_dir, self.packages_dir):
                os.makedirs(d, exist_ok=True)
            # Parts of uploads cut short by an earlier stop.
            for leftover in os.listdir(self.tmp_dir):
                os.unlink(os.path.join(self.tmp_dir, leftover))
        except OSError as e:
            raise SetupError("cannot prepare the data folder %s: %s" % (self.folder, e))
        self._load()

    def _load(self):
        try:
            with open(self.state_path, "rb") as f:
                saved = json.loads(f.read().decode("utf-8"))
        except FileNotFoundError:
            return
        except (OSError, ValueError) as e:
            # Refuse rather than start empty and overwrite it on the first change.
            raise SetupError("cannot read %s (%s); move it away to start afresh" % (self.state_path, e))
        try:
            sessions = saved["sessions"]
            # Sessions of colleagues no longer in the seed end here.
            self.sessions = {k: v for k, v in sessions.items() if v["userId"] in self.colleagues}
            self.signatures = dict(saved["signatures"])
            self.files = dict(saved["files"])
            self.messages = list(saved["messages"])
            self.read_marks = dict(saved["read_marks"])
        except (KeyError, TypeError, AttributeError, ValueError) as e:
            raise SetupError(
                "%s is not a state file of this server (%r); move it away to start afresh" % (self.state_path, e)
            )

    def save(self):
        """Call with the lock held."""
        data = {
            "sessions": self.sessions,
            "signatures": self.signatures,
            "files": self.files,
            "messages": self.messages,
            "read_marks": self.read_marks,
        }
        fd, tmp = tempfile.mkstemp(dir=self.folder, prefix=".state.")
        try:
            with os.fdopen(fd, "wb") as f:
                f.write(json.dumps(data, ensure_ascii=False, indent=1).encode("utf-8"))
            os.replace(tmp, self.state_path)
        except OSError:
            if os.path.exists(tmp):
                os.unlink(tmp)
            raise

    def public_user(self, colleague):
        uid = colleague["userId"]
        return {
            "userId": uid,
            "orgId": colleague["orgId"],
            "name": colleague["name"],
            "signature": self.signatures.get(uid, colleague["signature"]),
        }


# --- request bodies ----------------------------------------------------------


class BodyEnded(Exception):
    """The client stopped sending before the announced Content-Length."""


class BodyReader:
    def __init__(self, rfile, length):
        self.rfile = rfile
        self.remaining = length

    def read(self, size=CHUNK):
        if self.remaining <= 0:
            return b""
        data = self.rfile.read1(min(size, self.remaining))
        if not data:
            raise BodyEnded("the connection closed %d bytes before the end of the body" % self.remaining)
        self.remaining -= len(data)
        return data

    def drain(self):
        while self.remaining > 0:
            self.read()


class MultipartError(Exception):
    pass


class MultipartReader:
    """Streams a multipart/form-data body: small fields are kept in memory,
    the one file part goes straight to a file, so the body never has to fit
    in memory."""

    def __init__(self, body, boundary):
        self.body = body
        self.delimiter = b"--" + boundary
        self.buf = bytearray()

    def _fill(self):
        data = self.body.read()
        if not data:
            return False
        self.buf += data
        return True

    def _need(self, count, what):
        while len(self.buf) < count:
            if not self._fill():
                raise MultipartError("the body ends inside %s" % what)

    def _skip_preamble(self):
        while True:
            if self.buf.startswith(self.delimiter):
                del self.buf[: len(self.delimiter)]
                return
            idx = self.buf.find(b"\r\n" + self.delimiter)
            if idx >= 0:
                del self.buf[: idx + 2 + len(self.delimiter)]
                return
            if len(self.buf) > PREAMBLE_LIMIT or not self._fill():
                raise MultipartError("the body does not start with the boundary of its Content-Type")

    def _copy_until(self, separator, sink):
        keep = len(separator) - 1
        while True:
            idx = self.buf.find(separator)
            if idx >= 0:
                sink(self.buf[:idx])
                del self.buf[: idx + len(separator)]
                return
            if len(self.buf) > keep:
                cut = len(self.buf) - keep
                sink(self.buf[:cut])
                del self.buf[:cut]
            if not self._fill():
                raise MultipartError("the body ends before the closing boundary")

    def _part_headers(self):
        while True:
            if self.buf.startswith(b"\r\n"):
                del self.buf[:2]
                return []
            idx = self.buf.find(b"\r\n\r\n")
            if idx > PART_HEADER_LIMIT:
                raise MultipartError("the headers of a part exceed %d bytes" % PART_HEADER_LIMIT)
            if idx >= 0:
                block = bytes(self.buf[:idx])
                del self.buf[: idx + 4]
                return block.decode("utf-8", "replace").split("\r\n")
            if len(self.buf) > PART_HEADER_LIMIT:
                raise MultipartError("the headers of a part exceed %d bytes" % PART_HEADER_LIMIT)
            if not self._fill():
                raise MultipartError("the body ends inside the headers of a part")

    @staticmethod
    def _disposition(headers):
        for line in headers:
            key, _, value = line.partition(":")
            if key.strip().lower() != "content-disposition":
                continue
            name = re.search(r';\s*name\s*=\s*(?:"([^"]*)"|([^;\s]*))', value, re.I)
            # The client puts the file path between quotes without escaping
            # anything, so the value runs to the last quote of the line.
            filename = re.search(r';\s*filename\s*=\s*(?:"(.*)"\s*(?:;[^"]*)?$|([^;\s]*))', value, re.I)
            return (
                (name.group(1) if name.group(1) is not None else name.group(2)) if name else None,
                (filename.group(1) if filename.group(1) is not None else filename.group(2)) if filename else None,
            )
        raise MultipartError("a part has no Content-Disposition header")

    def parse(self, open_file):
        """Returns (fields, file name or None). open_file() gives the
        binary file that receives the file part's content."""
        fields = {}
        file_name = None
        self._skip_preamble()
        while True:
            self._need(2, "a boundary line")
            if self.buf.startswith(b"--"):
                self.body.drain()  # the epilogue carries nothing
                return fields, file_name
            while self.buf[:1] in (b" ", b"\t"):  # transport padding
                del self.buf[:1]
                self._need(2, "a boundary line")
            if not self.buf.startswith(b"\r\n"):
                raise MultipartError("a boundary line is followed by something other than a line end")
            del self.buf[:2]
            name, filename = self._disposition(self._part_headers())
            separator = b"\r\n" + self.delimiter
            if filename is not None:
                if file_name is not None:
                    raise MultipartError("the body holds more than one file")
                file_name = filename
                out = open_file()
                self._copy_until(separator, out.write)
            else:
                value = bytearray()

                def keep(data, value=value, name=name):
                    if len(value) + len(data) > FIELD_LIMIT:
                        raise MultipartError('the field "%s" exceeds %d bytes' % (name, FIELD_LIMIT))
                    value.extend(data)

                self._copy_until(separator, keep)
                if name:
                    fields.setdefault(name, value.decode("utf-8", "replace"))


# --- pages for the client's web windows ---------------------------------------

# Generated downloads: at most this much, in pieces of this size.
PAGE_DOWNLOAD_LIMIT_KIB = 1024 * 1024
PAGE_DOWNLOAD_PIECE = 16 * 1024
PAGE_DOWNLOAD_DELAY_LIMIT_MS = 1000
PAGE_DOWNLOAD_NAME_RE = re.compile(r"[A-Za-z0-9_.-]{1,100}")

# The pages' own script: connects to the client's page bridge ("interface")
# when the page is shown in one of its platform windows, through the web
# channel client script that Qt ships (qrc:///qtwebchannel/qwebchannel.js).
PAGE_SCRIPT = r"""// kiv page bridge client
(function () {
    var bridge = null;
    function mark(state, text) {
        document.documentElement.setAttribute("data-bridge", state);
        var status = document.getElementById("bridge-status");
        if (status)
            status.textContent = text;
    }
    // Sends one message to the client; false when the page has no bridge.
    window.kivSend = function (msg1, msg2, msg3) {
        if (!bridge)
            return false;
        bridge.kiv_sms(String(msg1), String(msg2), String(msg3));
        return true;
    };
    function connect() {
        if (typeof QWebChannel === "undefined" || typeof qt === "undefined" || !qt.webChannelTransport) {
            mark("none", "\u672a\u8fde\u63a5\u5ba2\u6237\u7aef");
            return;
        }
        new QWebChannel(qt.webChannelTransport, function (channel) {
            bridge = channel.objects.interface || null;
            mark(bridge ? "ready" : "none", bridge ? "\u5df2\u8fde\u63a5\u5ba2\u6237\u7aef"
                                                 : "\u672a\u8fde\u63a5\u5ba2\u6237\u7aef");
        });
    }
    if (document.readyState === "loading")
        document.addEventListener("DOMContentLoaded", connect);
    else
        connect();
})();
"""

PAGE_STYLE = """body { font-family: sans-serif; margin: 24px; }
.status { color: #666; font-size: 12px; }
a.block, button { display: block; padding: 8px 12px; margin: 8px 0; }
a.block { background: #eef3fb; border: 1px solid #9fb6cd; }
label { display: block; margin: 4px 0; }
"""


def page_html(title, body):
    """A page of the server; `body` is HTML already escaped where needed."""
    return (
        "<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\">"
        "<title>%s</title><style>%s</style>"
        '<script src="qrc:///qtwebchannel/qwebchannel.js"></script>'
        '<script src="/pages/kiv.js"></script></head>\n'
        "<body><h1>%s</h1>\n%s\n"
        '<p class="status" id="bridge-status">\u672a\u8fde\u63a5\u5ba2\u6237\u7aef</p>'
        "</body></html>\n" % (html.escape(title), PAGE_STYLE, html.escape(title), body)
    )


def js_text(value):
    """A JavaScript string literal that is safe inside an HTML attribute or script."""
    return html.escape(json.dumps(value, ensure_ascii=True).replace("</", "<\\/"))


# --- HTTP --------------------------------------------------------------------


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    request_queue_size = 64

    def __init__(self, address, state, options):
        self.state = state
        self.options = options
        super().__init__(address, Handler)

    def shutdown_request(self, request):
        # Closing a socket with unread input makes the kernel reset the
        # connection, and the client may then lose the error reply it was
        # about to read. Read on (within bounds) until the client closes.
        try:
            request.shutdown(socket.SHUT_WR)
            request.settimeout(0.5)
            deadline = time.monotonic() + 2
            left = 4 * 1024 * 1024
            while left > 0 and time.monotonic() < deadline:
                data = request.recv(min(left, 65536))
                if not data:
                    break
                left -= len(data)
        except OSError:
            pass
        self.close_request(request)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "oa-dev-server/1"

    ROUTES = {
        "/": {"GET": "index"},
        "/api/login": {"GET": "login"},
        "/api/logout": {"GET": "logout"},
        "/api/colleagues": {"GET": "colleagues"},
        "/api/userinfo": {"GET": "userinfo"},
        "/api/signature": {"GET": "signature"},
        "/api/conversations": {"GET": "conversations"},
        "/api/messages": {"GET": "list_messages", "POST": "post_message"},
        "/api/upload": {"POST": "upload"},
        "/api/version": {"GET": "version"},
        "/api/xmpp-token": {"GET": "xmpp_token"},
    }
    # Stored files and client packages: /files/<id>/<name>, /packages/<name>.
    PREFIX_ROUTES = {"/files/": "download", "/packages/": "package", "/pages/": "page"}

    def setup(self):
        self.timeout = self.server.options.timeout
        super().setup()

    @property
    def state(self):
        return self.server.state

    def version_string(self):
        return self.server_version

    def log_message(self, fmt, *args):
        text = redact(fmt % args)
        sys.stderr.write("%s [%s] %s\n" % (self.address_string(), self.log_date_time_string(), text))

    # -- replies --

    def _start_reply(self, status, headers):
        self.send_response(status)
        for key, value in headers:
            self.send_header(key, value)
        if self.close_connection:
            self.send_header("Connection", "close")
        self.end_headers()
        self.replied = True

    def reply_json(self, status, obj, headers=()):
        body = json.dumps(obj, ensure_ascii=False, separators=(",", ":")).encode("utf-8")
        headers = [
            ("Content-Type", "application/json; charset=utf-8"),
            ("Content-Length", str(len(body))),
            ("Cache-Control", "no-store"),
        ] + list(headers)
        self._start_reply(status, headers)
        if self.command != "HEAD":
            self.wfile.write(body)

    def request_label(self):
        path = getattr(self, "path", "") or ""
        if len(path) > 200:
            path = path[:200] + "..."
        return "%s %s" % (self.command or "-", path or "-")

    def reply_error(self, status, code, message, headers=()):
        log("%s -> %d %s: %s" % (self.request_label(), status, code, message))
        self.reply_json(status, {"flag": False, "status": "error", "error": code, "msg": message}, headers)

    def send_error(self, code, message=None, explain=None):
        # The base class calls this for requests it cannot even parse (a
        # request line or header line too long, too many headers, an unknown
        # method); answer those in JSON too and drop the connection.
        self.close_connection = True
        if self.request_version == "HTTP/0.9":
            # Unparsable request: answer with a status line and headers anyway.
            self.request_version = "HTTP/1.0"
        try:
            short = self.responses.get(code, ("error",))[0]
        except Exception:
            short = "error"
        word = re.sub(r"[^a-z]+", "_", short.lower()).strip("_") or "error"
        self.reply_error(code, word, message or short)

    # -- dispatch --

    def do_GET(self):
        self._dispatch()

    def do_POST(self):
        self._dispatch()

    def do_HEAD(self):
        self._dispatch()

    do_PUT = do_DELETE = do_PATCH = do_OPTIONS = do_POST

    def _dispatch(self):
        self.replied = False
        self.body = None
        try:
            self._route()
        except ApiError as e:
            self._fail(e.status, e.code, e.message, e.headers)
        except BodyEnded as e:
            self.close_connection = True
            log("%s -> %s" % (self.request_label(), e))
        except socket.timeout:
            self._fail(408, "request_timeout", "the client sent nothing for %s seconds" % self.timeout)
        except (BrokenPipeError, ConnectionResetError) as e:
            self.close_connection = True
            log("%s -> the client went away (%s)" % (self.request_label(), e))
        except Exception:
            log("%s -> internal error\n%s" % (self.request_label(), traceback.format_exc()))
            self._fail(500, "internal_error", "the server failed on this request; see its log")

    def _fail(self, status, code, message, headers=()):
        if self.body is None or self.body.remaining > 0:
            # Whatever is left of the body would be read as the next request.
            self.close_connection = True
        if self.replied:
            self.close_connection = True
            return
        try:
            self.reply_error(status, code, message, headers)
        except OSError:
            self.close_connection = True

    def _route(self):
        url = urllib.parse.urlsplit(self.path)
        path = url.path
        methods = self.ROUTES.get(path)
        target = None
        if methods is None:
            for prefix, name in self.PREFIX_ROUTES.items():
                if path.startswith(prefix):
                    methods = {"GET": name, "HEAD": name}
                    target = path[len(prefix) :]
                    break
        if methods is None:
            self._note_body()
            raise ApiError(404, "unknown_path", "no such path: %s" % path)
        action = methods.get(self.command)
        if action is None:
            self._note_body()
            allow = ", ".join(sorted(methods))
            raise ApiError(
                405, "method_not_allowed", "%s takes %s, not %s" % (path, allow, self.command), [("Allow", allow)]
            )
        query = self._query(url.query)
        if action != "upload":
            self._take_small_body()
        handler = getattr(self, "api_" + action)
        if target is not None:
            handler(query, target)
        else:
            handler(query)

    def _query(self, text):
        params = {}
        pairs = [p for p in text.split("&") if p]
        if len(pairs) > QUERY_FIELDS_LIMIT:
            raise ApiError(400, "bad_query", "the query has more than %d parameters" % QUERY_FIELDS_LIMIT)
        for pair in pairs:
            key, _, value = pair.partition("=")
            try:
                # "+" stays a plus sign: the client's URLs encode spaces as %20.
                key = urllib.parse.unquote(key, errors="strict")
                value = urllib.parse.unquote(value, errors="strict")
            except UnicodeDecodeError:
                raise ApiError(400, "bad_query", "the query is not UTF-8 text")
            params.setdefault(key, value)
        return params

    def _body_length(self):
        if self.headers.get("Transfer-Encoding"):
            raise ApiError(411, "length_required", "send the body with a Content-Length, not a Transfer-Encoding")
        values = self.headers.get_all("Content-Length") or []
        if not values:
            return None
        if len(set(v.strip() for v in values)) != 1 or not values[0].strip().isdigit():
            raise ApiError(400, "bad_content_length", "the Content-Length header is not one decimal number")
        return int(values[0].strip())

    def _note_body(self):
        """Remembers how much body a refused request left unread, so that the
        reply keeps the connection only when nothing is left."""
        try:
            self.body = BodyReader(self.rfile, self._body_length() or 0)
        except ApiError:
            self.body = None

    def _take_small_body(self):
        """Takes in the small body a call may carry (so the connection can be
        used again); refuses a big one without reading it."""
        length = self._body_length() or 0
        self.body = BodyReader(self.rfile, length)
        if length > SMALL_BODY_LIMIT:
            raise ApiError(413, "body_too_large", "this call takes at most %d bytes of body" % SMALL_BODY_LIMIT)
        self.body.drain()

    def _session_user(self):
        session_id = None
        for header in self.headers.get_all("Cookie") or []:
            for item in header.split(";"):
                name, sep, value = item.strip().partition("=")
                if sep and name == SESSION_COOKIE:
                    session_id = value.strip()
                    break
            if session_id is not None:
                break
        if not session_id:
            raise ApiError(401, "no_session", 'sign in first: the request carries no "%s" cookie' % SESSION_COOKIE)
        with self.state.lock:
            session = self.state.sessions.get(session_id)
        if session is None:
            raise ApiError(401, "unknown_session", "the session is unknown or has ended; sign in again")
        return session_id, self.state.colleagues[session["userId"]]

    def _base_url(self):
        if self.server.options.public_url:
            return self.server.options.public_url.rstrip("/")
        host = self.headers.get("Host", "")
        if HOST_RE.fullmatch(host):
            return "http://" + host
        return "http://127.0.0.1:%d" % self.server.server_port

    def _colleague(self, user_id, parameter):
        colleague = self.state.colleagues.get(user_id)
        if colleague is None:
            raise ApiError(404, "unknown_user", 'no colleague has the user id "%s" (%s)' % (user_id, parameter))
        return colleague

    @staticmethod
    def _required(query, name):
        value = query.get(name, "")
        if not value:
            raise ApiError(400, "missing_parameter", 'the parameter "%s" is missing' % name)
        return value

    # -- calls --

    def api_index(self, query):
        self.reply_json(
            200,
            {
                "flag": True,
                "server": "oa-dev-server",
                "organisation": self.state.organisation,
                "paths": sorted(list(self.ROUTES) + [p + "..." for p in self.PREFIX_ROUTES]),
            },
        )

    def api_login(self, query):
        user_id = self._required(query, "username").strip()
        password = self._required(query, "password")
        colleague = self.state.colleagues.get(user_id)
        known = colleague is not None and secrets.compare_digest(
            password.encode("utf-8"), colleague["password"].encode("utf-8")
        )
        if known and query.get("orgId") and query["orgId"] != colleague["orgId"]:
            known = False
        if not known:
            raise ApiError(401, "bad_credentials", "wrong user name or password")
        session_id = secrets.token_hex(16).upper()
        with self.state.lock:
            self.state.sessions[session_id] = {"userId": user_id, "created": int(time.time())}
            self.state.save()
            user = self.state.public_user(colleague)
        reply = {
            "flag": True,
            "msg": "signed in",
            "sessionId": session_id,
            "user": user,
            "organisation": self.state.organisation,
        }
        reply.update(self._token_of(colleague))
        self.reply_json(200, reply, [("Set-Cookie", "%s=%s; Path=/; HttpOnly" % (SESSION_COOKIE, session_id))])

    def _token_of(self, colleague):
        """{"xmppToken": ...} for the colleague's messaging account, or {}
        when the server is not set up to issue tokens. The secret file is read
        each time, so a changed secret counts at once."""
        options = self.server.options
        if not options.xmpp_token_secret_file:
            return {}
        try:
            secret = read_token_secret(options.xmpp_token_secret_file)
        except SetupError as e:
            raise ApiError(500, "internal_error", str(e))
        node = colleague["orgId"] + ACCOUNT_SEPARATOR + colleague["userId"]
        expiry = int(time.time()) + options.xmpp_token_lifetime
        return {"xmppToken": messaging_token(secret, node.lower(), expiry)}

    def api_xmpp_token(self, query):
        _, me = self._session_user()
        token = self._token_of(me)
        if not token:
            raise ApiError(404, "no_tokens", "this server issues no messaging tokens")
        self.reply_json(200, dict(token, flag=True))

    def api_logout(self, query):
        session_id, _ = self._session_user()
        with self.state.lock:
            self.state.sessions.pop(session_id, None)
            self.state.save()
        self.reply_json(200, {"flag": True, "msg": "signed out"})

    def api_colleagues(self, query):
        self._session_user()
        with self.state.lock:
            people = [self.state.public_user(c) for c in self.state.colleagues.values()]
        self.reply_json(200, {"flag": True, "organisation": self.state.organisation, "colleagues": people})

    def api_userinfo(self, query):
        _, me = self._session_user()
        colleague = self._colleague(query["userId"], "userId") if query.get("userId") else me
        with self.state.lock:
            user = self.state.public_user(colleague)
        self.reply_json(200, {"flag": True, "user": user})

    def api_signature(self, query):
        _, me = self._session_user()
        if "text" not in query:
            raise ApiError(400, "missing_parameter", 'the parameter "text" is missing')
        text = query["text"]
        if len(text) > SIGNATURE_LIMIT:
            raise ApiError(400, "signature_too_long", "a signature holds at most %d characters" % SIGNATURE_LIMIT)
        if any(not ch.isprintable() for ch in text):
            raise ApiError(400, "bad_signature", "a signature is one line of printable text")
        with self.state.lock:
            self.state.signatures[me["userId"]] = text
            self.state.save()
            user = self.state.public_user(me)
        self.reply_json(200, {"flag": True, "msg": "signature saved", "user": user})

    @staticmethod
    def _message_view(message):
        view = dict(message)
        view["content"] = message["content"].encode("utf-8").hex()
        return view

    def api_post_message(self, query):
        _, me = self._session_user()
        peer = self._colleague(self._required(query, "to"), "to")
        content = self._required(query, "content")
        if len(content.encode("utf-8")) > MESSAGE_LIMIT:
            raise ApiError(400, "message_too_long", "a message holds at most %d bytes of UTF-8" % MESSAGE_LIMIT)
        kind = query.get("type") or "text"
        uuid = query.get("uuid", "")
        if len(kind) > 32 or len(uuid) > 64:
            raise ApiError(400, "bad_parameter", '"type" holds at most 32 characters, "uuid" at most 64')
        with self.state.lock:
            message = {
                "id": len(self.state.messages) + 1,
                "from": me["userId"],
                "to": peer["userId"],
                "type": kind,
                "content": content,
                "uuid": uuid,
                "send_time": str(int(time.time())),
            }
            self.state.messages.append(message)
            self.state.save()
        self.reply_json(200, {"flag": True, "msg": "message stored", "message": self._message_view(message)})

    def api_list_messages(self, query):
        _, me = self._session_user()
        uid = me["userId"]
        peer = self._colleague(query["with"], "with")["userId"] if query.get("with") else None
        after = query.get("after", "0")
        if not after.isdigit():
            raise ApiError(400, "bad_parameter", '"after" is a message id (a decimal number)')
        after = int(after)
        with self.state.lock:
            found = [
                m
                for m in self.state.messages
                if m["id"] > after and uid in (m["from"], m["to"]) and (peer is None or peer in (m["from"], m["to"]))
            ]
            marks = self.state.read_marks.setdefault(uid, {})
            changed = False
            for m in found:
                if m["to"] == uid and m["id"] > marks.get(m["from"], 0):
                    marks[m["from"]] = m["id"]
                    changed = True
            if changed:
                self.state.save()
        self.reply_json(200, {"flag": True, "messages": [self._message_view(m) for m in found]})

    def api_conversations(self, query):
        _, me = self._session_user()
        uid = me["userId"]
        with self.state.lock:
            marks = self.state.read_marks.get(uid, {})
            last = {}
            unread = {}
            for m in self.state.messages:
                if uid not in (m["from"], m["to"]):
                    continue
                peer = m["to"] if m["from"] == uid else m["from"]
                last[peer] = m
                if m["to"] == uid and m["id"] > marks.get(peer, 0):
                    unread[peer] = unread.get(peer, 0) + 1
            conversations = []
            for peer, m in sorted(last.items(), key=lambda item: -item[1]["id"]):
                entry = self.state.public_user(self.state.colleagues[peer])
                entry.update(
                    {
                        "last_id": m["id"],
                        "last_type": m["type"],
                        "last_content": m["content"].encode("utf-8").hex(),
                        "last_time": m["send_time"],
                        "unread": unread.get(peer, 0),
                    }
                )
                conversations.append(entry)
        self.reply_json(200, {"flag": True, "conversations": conversations})

    def api_version(self, query):
        options = self.server.options
        version = options.client_version
        url = options.client_url or "%s/packages/kiv-%s.deb" % (self._base_url(), version)
        self.reply_json(200, {"msg": "ok", "object": {"softVersionPCNO": version, "pcfilePath": url}})

    def api_upload(self, query):
        _, me = self._session_user()
        kind = query.get("kind") or "auto"
        if kind not in UPLOAD_KINDS:
            raise ApiError(400, "bad_parameter", '"kind" is one of %s' % ", ".join(UPLOAD_KINDS))
        length = self._body_length()
        if length is None:
            raise ApiError(411, "length_required", "an upload needs a Content-Length header")
        self.body = BodyReader(self.rfile, length)
        limit = self.server.options.max_body
        if length > limit:
            raise ApiError(413, "body_too_large", "an upload body holds at most %d bytes" % limit)
        ctype = self.headers.get("Content-Type", "")
        mime, _, params = ctype.partition(";")
        if mime.strip().lower() != "multipart/form-data":
            raise ApiError(415, "not_multipart", "an upload is a multipart/form-data body")
        boundary = re.search(r'(?:^|;)\s*boundary\s*=\s*(?:"([^"]+)"|([^;\s]+))', params, re.I)
        boundary = (boundary.group(1) or boundary.group(2)) if boundary else ""
        if not boundary or len(boundary) > 200:
            raise ApiError(400, "bad_multipart", "the Content-Type has no usable boundary")

        fd, tmp_path = tempfile.mkstemp(dir=self.state.tmp_dir, prefix="upload.")
        os.close(fd)
        try:
            tmp = None

            def open_file():
                nonlocal tmp
                tmp = open(tmp_path, "wb")
                return tmp

            try:
                fields, raw_name = MultipartReader(self.body, boundary.encode("latin-1", "replace")).parse(open_file)
            except MultipartError as e:
                raise ApiError(400, "bad_multipart", str(e))
            except OSError as e:
                if isinstance(e, (ConnectionError, socket.timeout)):
                    raise
                raise ApiError(507, "cannot_store", "the server could not store the file: %s" % e.strerror)
            finally:
                if tmp is not None:
                    tmp.close()
            if raw_name is None:
                raise ApiError(400, "no_file", "the body has no part with a filename")
            reply = self._store_upload(me, kind, fields, raw_name, tmp_path)
        finally:
            if os.path.exists(tmp_path):
                os.unlink(tmp_path)
        self.reply_json(200, reply)

    def _store_upload(self, me, kind, fields, raw_name, tmp_path):
        name = safe_file_name(raw_name)
        size = os.path.getsize(tmp_path)
        meta = {"name": name, "size": size, "uploader": me["userId"], "created": int(time.time())}
        extra = {}
        picture = picture_size(tmp_path) if kind in ("auto", "picture") else None
        seconds = wav_seconds(tmp_path) if kind in ("auto", "voice") else None
        if kind == "picture" and picture is None:
            raise ApiError(415, "not_a_picture", "the file is not a PNG, JPEG, GIF or BMP picture")
        if picture is not None:
            meta["kind"] = "picture"
            extra = {"file_width": picture[0], "file_height": picture[1]}
        elif kind == "voice" or seconds is not None:
            if seconds is None:
                duration = fields.get("DURATION", "0").strip()
                seconds = int(duration) if duration.isdigit() else 0
            meta["kind"] = "voice"
            extra = {"voice_time": int(math.ceil(seconds))}
        else:
            meta["kind"] = "file"
        meta.update(extra)
        file_id = secrets.token_hex(16)
        with self.state.lock:
            os.replace(tmp_path, os.path.join(self.state.files_dir, file_id))
            self.state.files[file_id] = meta
            self.state.save()
        log("stored %s (%d bytes, %s) from user %s as %s" % (name, size, meta["kind"], me["userId"], file_id))
        reply = {
            "status": "ok",
            "flag": True,
            "msg": "file stored",
            "url": "%s/files/%s/%s" % (self._base_url(), file_id, urllib.parse.quote(name, safe="")),
            "file_id": file_id,
            "file_name": name,
            "file_size": size,
            "file_kind": meta["kind"],
        }
        reply.update(extra)
        return reply

    def _send_file(self, path, name):
        try:
            f = open(path, "rb")
        except OSError:
            raise ApiError(404, "file_gone", "the file is no longer stored on the server")
        with f:
            size = os.fstat(f.fileno()).st_size
            ctype = mimetypes.guess_type(name)[0] or "application/octet-stream"
            ascii_name = name.encode("ascii", "replace").decode().replace('"', "_").replace("\\", "_")
            disposition = "attachment; filename=\"%s\"; filename*=UTF-8''%s" % (
                ascii_name,
                urllib.parse.quote(name, safe=""),
            )
            self._start_reply(
                200,
                [("Content-Type", ctype), ("Content-Length", str(size)), ("Content-Disposition", disposition)],
            )
            if self.command == "HEAD":
                return
            left = size
            while left > 0:
                data = f.read(min(CHUNK, left))
                if not data:
                    break
                self.wfile.write(data)
                left -= len(data)
            if left:
                # The file shrank under us; the client must not take a short body as whole.
                self.close_connection = True

    def api_download(self, query, target):
        file_id = target.split("/", 1)[0]
        with self.state.lock:
            meta = self.state.files.get(file_id) if FILE_ID_RE.fullmatch(file_id) else None
        if meta is None:
            raise ApiError(404, "unknown_file", "no file is stored under this address")
        self._send_file(os.path.join(self.state.files_dir, file_id), meta["name"])

    # -- pages for the client's web windows --

    PAGES = {
        "kiv.js": "page_script",
        "home": "page_home",
        "member-picker": "page_member_picker",
        "send-message": "page_send_message",
        "close-self": "page_close_self",
        "child-link": "page_child_link",
        "child": "page_child",
        "documents": "page_documents",
        "document": "page_document",
        "print": "page_print",
        "popwindow/list": "page_popup_list",
        "popwindow/item": "page_popup_item",
        "popwindow_ie/list": "page_popup_list",
        "popwindow_ie/item": "page_popup_item",
    }

    def api_page(self, query, target):
        if target.startswith("download/"):
            self.page_download(query, target[len("download/") :])
            return
        name = self.PAGES.get(target)
        if name is None:
            raise ApiError(404, "unknown_path", "no such page: /pages/%s" % target)
        getattr(self, name)(query, target)

    def reply_page(self, title, body, headers=()):
        data = page_html(title, body).encode("utf-8")
        self._start_reply(
            200,
            [
                ("Content-Type", "text/html; charset=utf-8"),
                ("Content-Length", str(len(data))),
                ("Cache-Control", "no-store"),
            ]
            + list(headers),
        )
        if self.command != "HEAD":
            self.wfile.write(data)

    def _page_user(self, query):
        """The signed-in colleague of a page request and the cookie header
        that keeps the session for the page's links: the session travels in
        the query ("JSESSIONID1") when the client opens the page, in the
        cookie afterwards."""
        session_id = query.get(SESSION_COOKIE, "").strip()
        headers = []
        if session_id:
            headers.append(("Set-Cookie", "%s=%s; Path=/; HttpOnly" % (SESSION_COOKIE, session_id)))
            with self.state.lock:
                session = self.state.sessions.get(session_id)
            if session is None:
                raise ApiError(401, "unknown_session", "the session is unknown or has ended; sign in again")
            return self.state.colleagues[session["userId"]], headers
        _, me = self._session_user()
        return me, headers

    def _user_ids(self, text, parameter):
        ids = [part.strip() for part in text.split(",") if part.strip()]
        for user_id in ids:
            self._colleague(user_id, parameter)
        return ids

    def page_script(self, query, target):
        data = PAGE_SCRIPT.encode("utf-8")
        self._start_reply(
            200,
            [("Content-Type", "text/javascript; charset=utf-8"), ("Content-Length", str(len(data)))],
        )
        if self.command != "HEAD":
            self.wfile.write(data)

    def page_home(self, query, target):
        me, headers = self._page_user(query)
        links = [
            ("documents", "\u6587\u6863\u4e2d\u5fc3"),
            ("print?printqt=yes", "\u6253\u5370\u9884\u89c8\u9875\u9762"),
            ("popwindow/list", "\u5f39\u51fa\u7a97\u53e3\u94fe\u63a5"),
            ("popwindow_ie/list", "\u65b0\u6807\u7b7e\u9875\u94fe\u63a5"),
            ("download/sample.txt", "\u4e0b\u8f7d\u793a\u4f8b\u6587\u4ef6"),
            ("download/slow.bin?kib=8192&delay_ms=100", "\u4e0b\u8f7d\u5927\u6587\u4ef6"),
        ]
        body = "<p>%s</p>\n%s" % (
            html.escape("\u6b22\u8fce\uff0c%s" % me["name"]),
            "\n".join('<a class="block" href="/pages/%s">%s</a>' % (html.escape(href), text) for href, text in links),
        )
        self.reply_page("OA\u529e\u516c\u9996\u9875", body, headers)

    def page_member_picker(self, query, target):
        me, headers = self._page_user(query)
        action = query.get("action", "add")
        if action not in ("add", "remove"):
            raise ApiError(400, "bad_parameter", '"action" is add or remove')
        members = self._user_ids(query.get("members", ""), "members")
        if action == "add":
            listed = [c for c in self.state.colleagues.values() if c["userId"] not in members]
            command, title, button = "ADD_GROUPUSER_LIST", "\u9009\u62e9\u7fa4\u6210\u5458", "\u6dfb\u52a0"
        else:
            listed = [self.state.colleagues[m] for m in members if m != me["userId"]]
            command, title, button = "DEL_GROUPUSER_LIST", "\u79fb\u51fa\u7fa4\u6210\u5458", "\u79fb\u51fa"
        boxes = "\n".join(
            '<label><input type="checkbox" name="member" value="%s" data-name="%s"> %s (%s)</label>'
            % (html.escape(c["userId"]), html.escape(c["name"]), html.escape(c["name"]), html.escape(c["userId"]))
            for c in listed
        )
        body = (
            '<form id="picker" onsubmit="return pick(%s)">\n%s\n'
            '<button type="submit" id="confirm">%s</button></form>\n<p id="note"></p>\n'
            "<script>\nfunction pick(command) {\n"
            "    var ids = [], names = [], boxes = document.querySelectorAll('input[name=member]:checked');\n"
            "    for (var i = 0; i < boxes.length; ++i) {\n"
            "        ids.push(boxes[i].value);\n"
            "        names.push(boxes[i].getAttribute('data-name'));\n"
            "    }\n"
            "    var note = document.getElementById('note');\n"
            "    if (!ids.length) { note.textContent = '\\u8bf7\\u81f3\\u5c11\\u9009\\u62e9\\u4e00\\u4f4d\\u540c\\u4e8b'; return false; }\n"
            "    if (!kivSend(ids.join(','), names.join(','), command)) { note.textContent = '\\u672a\\u8fde\\u63a5\\u5ba2\\u6237\\u7aef'; return false; }\n"
            "    for (var j = 0; j < boxes.length && command === 'DEL_GROUPUSER_LIST'; ++j)\n"
            "        boxes[j].parentNode.remove();\n"
            "    note.textContent = '\\u5df2\\u53d1\\u9001';\n"
            "    return false;\n}\n</script>" % (js_text(command), boxes, button)
        )
        self.reply_page(title, body, headers)

    def page_send_message(self, query, target):
        me, headers = self._page_user(query)
        chosen = query.get("to", "")
        options = "\n".join(
            '<option value="%s"%s>%s</option>'
            % (html.escape(c["userId"]), " selected" if c["userId"] == chosen else "", html.escape(c["name"]))
            for c in self.state.colleagues.values()
            if c["userId"] != me["userId"]
        )
        body = (
            '<form id="message" onsubmit="return kivSend(this.to.value, this.text.value, \'SEND_MSG\') && false">\n'
            '<label>\u53d1\u7ed9 <select name="to" id="to">%s</select></label>\n'
            '<label><textarea name="text" id="text" rows="4" cols="40"></textarea></label>\n'
            '<button type="submit" id="send">\u53d1\u9001</button></form>' % options
        )
        self.reply_page("\u53d1\u9001\u6d88\u606f", body, headers)

    def page_close_self(self, query, target):
        body = '<button id="close" onclick="kivSend(\'\', location.href, \'CLOSEWINDOWS\')">\u5173\u95ed\u7a97\u53e3</button>'
        self.reply_page("\u81ea\u884c\u5173\u95ed\u7684\u9875\u9762", body)

    def page_child_link(self, query, target):
        path = query.get("path", "child?from=link")
        body = '<a class="block" id="child" href="#" onclick="kivSend(%s, %s, \'web_child_url\'); return false">%s</a>' % (
            js_text(path),
            js_text("\u5b50\u7a97\u53e3"),
            "\u6253\u5f00\u5b50\u7a97\u53e3",
        )
        self.reply_page("\u5b50\u7a97\u53e3\u94fe\u63a5", body)

    def page_child(self, query, target):
        self.reply_page("\u5b50\u9875\u9762", "<p>%s</p>" % html.escape(query.get("from", "")))

    def page_documents(self, query, target):
        names = ["\u5b63\u5ea6\u62a5\u544a.docx", "plan.xlsx"]
        links = "\n".join(
            '<a class="block" href="/pages/document?ie_open=yes&amp;ATTACHMENT_NAME=%s" target="_blank">%s</a>'
            % (html.escape(urllib.parse.quote(n, safe="")), html.escape(n))
            for n in names
        )
        self.reply_page("\u6587\u6863\u4e2d\u5fc3", links)

    def page_document(self, query, target):
        name = query.get("ATTACHMENT_NAME", "")
        self.reply_page("\u6587\u6863", "<p>%s</p>" % html.escape(name))

    def page_print(self, query, target):
        body = "<p>%s</p>" % "\u8fd9\u4e00\u9875\u6253\u5f00\u65f6\u5ba2\u6237\u7aef\u663e\u793a\u6253\u5370\u9884\u89c8\u3002"
        self.reply_page("\u6253\u5370\u9884\u89c8\u9875\u9762", body)

    def page_popup_list(self, query, target):
        folder = target.split("/", 1)[0]
        body = '<a class="block" id="open" href="/pages/%s/item?n=1" target="_blank">%s</a>' % (
            folder,
            "\u6253\u5f00\u8be6\u60c5",
        )
        self.reply_page(folder, body)

    def page_popup_item(self, query, target):
        self.reply_page("\u8be6\u60c5", "<p>%s</p>" % html.escape(target))

    def page_download(self, query, name):
        """A generated file, offered as an attachment: `kib` KiB (default 4)
        sent in 16 KiB pieces `delay_ms` apart; `length=no` sends no
        Content-Length (the size is then unknown until the end)."""
        if not PAGE_DOWNLOAD_NAME_RE.fullmatch(name) or name in (".", ".."):
            raise ApiError(404, "unknown_path", "a download name is letters, digits, '.', '_' and '-'")
        kib, delay = query.get("kib", "4"), query.get("delay_ms", "0")
        if not kib.isdigit() or not delay.isdigit():
            raise ApiError(400, "bad_parameter", '"kib" and "delay_ms" are decimal numbers')
        size = min(int(kib), PAGE_DOWNLOAD_LIMIT_KIB) * 1024
        delay = min(int(delay), PAGE_DOWNLOAD_DELAY_LIMIT_MS) / 1000.0
        headers = [
            ("Content-Type", "application/octet-stream"),
            ("Content-Disposition", 'attachment; filename="%s"' % name),
        ]
        if query.get("length") == "no":
            self.close_connection = True
        else:
            headers.append(("Content-Length", str(size)))
        self._start_reply(200, headers)
        if self.command == "HEAD":
            return
        line = (b"kiv download test data " * 1000)[:PAGE_DOWNLOAD_PIECE]
        left = size
        while left > 0:
            piece = line[: min(left, PAGE_DOWNLOAD_PIECE)]
            self.wfile.write(piece)
            self.wfile.flush()
            left -= len(piece)
            if delay and left:
                time.sleep(delay)

    def api_package(self, query, target):
        name = urllib.parse.unquote(target)
        path = os.path.join(self.state.packages_dir, name)
        if not PACKAGE_NAME_RE.fullmatch(name) or not os.path.isfile(path):
            raise ApiError(404, "unknown_package", "no client package of this name is offered")
        self._send_file(path, name)


# --- main --------------------------------------------------------------------


def parse_arguments(argv):
    parser = argparse.ArgumentParser(description="OA development server for kiv (127.0.0.1 only).")
    parser.add_argument("--port", type=int, default=0, help="port to listen on; 0 picks a free one (default)")
    parser.add_argument("--data", required=True, help="folder for uploaded files and saved state")
    parser.add_argument("--seed", default=DEFAULT_SEED, help="JSON file with the organisation and colleagues")
    parser.add_argument("--pidfile", help="file to write the process id to while running")
    parser.add_argument(
        "--client-version", default=DEFAULT_CLIENT_VERSION, help="client version announced by /api/version"
    )
    parser.add_argument("--client-url", default="", help="package address announced by /api/version")
    parser.add_argument("--max-body", type=int, default=1 << 30, help="largest upload body in bytes (default 1 GiB)")
    parser.add_argument("--timeout", type=float, default=60.0, help="seconds a client may stay silent")
    parser.add_argument("--public-url", default="", help="base of the download addresses (default: from Host)")
    parser.add_argument(
        "--xmpp-token-secret-file",
        default="",
        help="secret shared with the messaging server; when given, sign-in replies carry a messaging token",
    )
    parser.add_argument(
        "--xmpp-token-lifetime", type=int, default=600, help="seconds a messaging token is valid (default 600)"
    )
    parser.add_argument("--exit-with", type=int, default=0, help="stop when the process with this id has ended")
    args = parser.parse_args(argv)
    if not 0 <= args.port <= 65535:
        parser.error("--port must be between 0 and 65535")
    if args.max_body < 0 or args.timeout <= 0:
        parser.error("--max-body and --timeout must be positive")
    if args.xmpp_token_lifetime <= 0:
        parser.error("--xmpp-token-lifetime must be positive")
    return args


def write_pidfile(path):
    tmp = "%s.%d" % (path, os.getpid())
    with open(tmp, "w") as f:
        f.write("%d\n" % os.getpid())
    os.replace(tmp, path)


def remove_pidfile(path):
    try:
        with open(path) as f:
            mine = f.read().strip() == str(os.getpid())
        if mine:
            os.unlink(path)
    except OSError:
        pass


def watch_process(pid, server):
    """Shuts the server down once process `pid` has gone (a test run that died
    abruptly must not leave its server behind)."""
    while True:
        time.sleep(0.5)
        try:
            os.kill(pid, 0)
        except ProcessLookupError:
            log("process %d has ended; stopping" % pid)
            server.shutdown()
            return
        except PermissionError:
            pass


def main(argv=None):
    args = parse_arguments(sys.argv[1:] if argv is None else argv)
    try:
        organisation, colleagues = load_seed(args.seed)
        if args.xmpp_token_secret_file:
            read_token_secret(args.xmpp_token_secret_file)
        state = State(args.data, organisation, colleagues)
        try:
            server = Server(("127.0.0.1", args.port), state, args)
        except OSError as e:
            raise SetupError("cannot listen on 127.0.0.1:%d: %s" % (args.port, e.strerror))
        if args.pidfile:
            try:
                write_pidfile(args.pidfile)
            except OSError as e:
                server.server_close()
                raise SetupError("cannot write the pidfile %s: %s" % (args.pidfile, e.strerror))
    except SetupError as e:
        log(str(e))
        return 2

    def stop(signum, frame):
        threading.Thread(target=server.shutdown, daemon=True).start()

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    if args.exit_with > 0:
        threading.Thread(target=watch_process, args=(args.exit_with, server), daemon=True).start()
    print("oa-dev-server listening on 127.0.0.1:%d" % server.server_port, flush=True)
    try:
        server.serve_forever(poll_interval=0.2)
    finally:
        server.server_close()
        if args.pidfile:
            remove_pidfile(args.pidfile)
    log("stopped")
    return 0


if __name__ == "__main__":
    sys.exit(main())
