"""Driver for the Quarvel host's automation protocol (Python 3 standard library only).

    with Host(host_binary, ["sample.pdf"], ui="classic") as host:
        host.request("press_toolbar_button", name="docuSignButton", choose="SignADocument")
        dialog = host.wait_event({"event": "dialog_shown", "template": 6002}, timeout=20)
        host.request("set_text", template=6002, control=6000, text="demo@quarvel.example")

The host runs with --automation-stdio: requests go to its stdin, answers and
events come from its stdout. A reader thread sorts lines into answers (by id)
and events (kept in order, with their sequence numbers).
"""

import json
import os
import subprocess
import threading
import time


class HostError(Exception):
    pass


class Host:
    def __init__(self, binary, documents=(), ui="classic", edition="reader", language="en",
                 plugin=None, env=None, stderr_path=None, extra_args=()):
        args = [binary, "--automation-stdio", "--ui", ui, "--edition", edition, "--language", language]
        if plugin is None:
            pass  # the host's default: the module beside it
        elif plugin == "":
            args.append("--no-plugin")
        else:
            args += ["--plugin", plugin]
        args += list(extra_args)
        args += [str(d) for d in documents]
        # GTK's settings stay in memory: a test display has no session bus to keep them.
        env = dict(os.environ if env is None else env)
        env.setdefault("GSETTINGS_BACKEND", "memory")
        self._stderr = open(stderr_path, "wb") if stderr_path else subprocess.DEVNULL
        self.proc = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=self._stderr, env=env)
        self._lock = threading.Condition()
        self._answers = {}
        self.events = []
        self._next_id = 1
        self._closed = False
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    # -- plumbing -------------------------------------------------------------
    def _read(self):
        for raw in self.proc.stdout:
            try:
                msg = json.loads(raw.decode("utf-8", "replace"))
            except ValueError:
                continue
            with self._lock:
                if "event" in msg and "id" not in msg:
                    self.events.append(msg)
                else:
                    self._answers[msg.get("id")] = msg
                self._lock.notify_all()
        with self._lock:
            self._closed = True
            self._lock.notify_all()

    def request(self, cmd, timeout=30, check=True, **fields):
        """Sends one request and returns its answer; raises HostError on ok=false when check."""
        with self._lock:
            rid = self._next_id
            self._next_id += 1
        line = json.dumps(dict(fields, cmd=cmd, id=rid)) + "\n"
        try:
            self.proc.stdin.write(line.encode("utf-8"))
            self.proc.stdin.flush()
        except BrokenPipeError:
            raise HostError("host exited")
        deadline = time.monotonic() + timeout
        with self._lock:
            while rid not in self._answers:
                left = deadline - time.monotonic()
                if left <= 0:
                    raise HostError("no answer to %s within %ss" % (cmd, timeout))
                if self._closed:
                    raise HostError("host exited while waiting for %s" % cmd)
                self._lock.wait(left)
            answer = self._answers.pop(rid)
        if check and not answer.get("ok"):
            raise HostError("%s failed: %s" % (cmd, answer.get("error")))
        return answer

    @staticmethod
    def matches(event, flt):
        for key, want in flt.items():
            if key == "contains":
                for k, part in want.items():
                    if part not in str(event.get(k, "")):
                        return False
                continue
            if key not in event:
                return False
            if isinstance(want, dict) and isinstance(event[key], dict):
                if not Host.matches(event[key], want):
                    return False
            elif event[key] != want:
                return False
        return True

    def last_seq(self):
        with self._lock:
            return self.events[-1]["seq"] if self.events else 0

    def wait_event(self, flt, timeout=20, since=0):
        """The first event after sequence number `since` that matches; HostError at the deadline."""
        deadline = time.monotonic() + timeout
        with self._lock:
            while True:
                for e in self.events:
                    if e.get("seq", 0) > since and self.matches(e, flt):
                        return e
                left = deadline - time.monotonic()
                if left <= 0:
                    raise HostError("no event %s within %ss" % (json.dumps(flt), timeout))
                if self._closed:
                    raise HostError("host exited while waiting for %s" % json.dumps(flt))
                self._lock.wait(left)

    def wait_until(self, predicate, timeout=20, what="condition", interval=0.1):
        """Polls `predicate()` (e.g. a state query) until it is truthy; HostError at the deadline."""
        deadline = time.monotonic() + timeout
        while True:
            value = predicate()
            if value:
                return value
            if time.monotonic() > deadline:
                raise HostError("%s not reached within %ss" % (what, timeout))
            with self._lock:
                self._lock.wait(interval)

    # -- conveniences ------------------------------------------------------------
    def state(self):
        return self.request("state")

    def dialog(self, template):
        answer = self.request("dialog", template=template, check=False)
        return answer.get("dialog") if answer.get("ok") else None

    def screenshot(self, path, what="screen"):
        os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
        return self.request("screenshot", path=str(path), what=what)

    def close(self, timeout=20):
        if self.proc.poll() is None:
            try:
                self.request("quit", timeout=5, check=False)
            except HostError:
                pass
            try:
                self.proc.wait(timeout=timeout)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        if self._stderr not in (None, subprocess.DEVNULL):
            self._stderr.close()
        return self.proc.returncode

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False


def write_tiny_pdf(path, text="Quarvel sample"):
    """A valid one-page PDF with a line of text, written by hand (no libraries)."""
    content = ("BT /F1 24 Tf 72 720 Td (%s) Tj ET" % text).encode("latin-1")
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
        b"/Resources << /Font << /F1 5 0 R >> >> >>",
        b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    ]
    write_pdf_objects(path, objects)


def write_pdf_objects(path, objects):
    """Writes a PDF of the given object bodies (object 1 the catalog), with its
    cross-reference table."""
    out = bytearray(b"%PDF-1.4\n")
    offsets = []
    for i, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % i + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for off in offsets:
        out += b"%010d 00000 n \n" % off
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    with open(path, "wb") as f:
        f.write(out)


def read_control_secret(secret_file):
    """The local service's control secret, from the owner-only file that its
    READY line names as control_secret_file."""
    with open(secret_file, encoding="ascii") as f:
        return f.read().strip()


def arm_fault(https_port, ca_file, secret_file, kind, count=1, operation=None, delay_ms=None,
              reason=None):
    """Arms the local service's fault injection for its next `count` SOAP requests
    (of `operation`, when given): "delay" answers late, which keeps the plug-in's
    connection check on screen long enough to be seen. The control API wants the
    secret from `secret_file`."""
    body = {"kind": kind, "count": count}
    if operation:
        body["operation"] = operation
    if delay_ms is not None:
        body["delay_ms"] = delay_ms
    if reason is not None:
        body["reason"] = reason
    return control_post(https_port, ca_file, secret_file, "/_sim/faults", body)[0] == 200


def control_post(https_port, ca_file, secret_file, path, body):
    """POSTs `body` (JSON) to the local service's control API: (status, answer)."""
    import ssl
    import urllib.error
    import urllib.request
    request = urllib.request.Request(
        "https://localhost:%d%s" % (https_port, path), data=json.dumps(body).encode(),
        headers={"Content-Type": "application/json",
                 "X-Sim-Control-Secret": read_control_secret(secret_file)}, method="POST")
    context = ssl.create_default_context(cafile=ca_file)
    try:
        with urllib.request.urlopen(request, context=context, timeout=10) as answer:
            text = answer.read().decode("utf-8", "replace")
            status = answer.status
    except urllib.error.HTTPError as refused:
        text = refused.read().decode("utf-8", "replace")
        status = refused.code
    try:
        return status, json.loads(text)
    except ValueError:
        return status, None


def act_as_recipient(https_port, ca_file, secret_file, envelope_id, email, action):
    """A recipient of a sent envelope acts ("open", "sign"...) through the local
    service's control API: (status, answer)."""
    return control_post(https_port, ca_file, secret_file, "/_sim/recipient",
                        {"envelope_id": envelope_id, "email": email, "action": action})


class SilentServer:
    """A TCP listener on a free loopback port that accepts connections and never
    answers: a service that has gone silent. Stops by itself after `lifetime`."""

    def __init__(self, lifetime=120):
        import socket
        self._socket = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self._socket.bind(("127.0.0.1", 0))
        self._socket.listen(16)
        self._socket.settimeout(0.2)
        self.port = self._socket.getsockname()[1]
        self._held = []
        self._stopped = threading.Event()
        self._connected = threading.Event()
        self._deadline = time.monotonic() + lifetime
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    def _serve(self):
        import socket
        while not self._stopped.is_set() and time.monotonic() < self._deadline:
            try:
                connection, _ = self._socket.accept()
            except socket.timeout:
                continue
            except OSError:
                break
            self._held.append(connection)
            self._connected.set()
        for connection in self._held:
            connection.close()
        self._socket.close()

    def wait_for_connection(self, timeout=30):
        if not self._connected.wait(timeout):
            raise HostError("nobody connected to the silent server within %ss" % timeout)

    def stop(self):
        self._stopped.set()
        self._thread.join(5)


def make_server_certificate(workdir, name, alt_names, ca=None):
    """A server certificate and key made with the openssl tool in `workdir`, for
    `alt_names` (e.g. "IP:127.0.0.1"): issued by `ca` (a (certificate, key) pair
    of files), or self-signed without one. Returns (certificate file, key file)."""
    cert = os.path.join(workdir, name + ".pem")
    key = os.path.join(workdir, name + ".key")
    ext = os.path.join(workdir, name + ".cnf")
    with open(ext, "w") as f:
        f.write("subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n"
                % alt_names)
    quiet = dict(stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    if ca is None:
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                        "-out", cert, "-days", "2", "-subj", "/CN=" + name,
                        "-addext", "subjectAltName=" + alt_names], **quiet)
    else:
        request = os.path.join(workdir, name + ".csr")
        subprocess.run(["openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                        "-out", request, "-subj", "/CN=" + name], **quiet)
        subprocess.run(["openssl", "x509", "-req", "-in", request, "-CA", ca[0], "-CAkey", ca[1],
                        "-CAcreateserial", "-CAserial", os.path.join(workdir, name + ".srl"),
                        "-out", cert, "-days", "2", "-extfile", ext], **quiet)
    return cert, key


class TlsPageServer:
    """An HTTPS server on a free loopback port with the given certificate, serving
    one small page at every path and counting the requests that reached it.
    Stops by itself after `lifetime` seconds."""

    def __init__(self, cert_file, key_file, lifetime=120):
        import http.server
        import ssl
        owner = self
        self.requests = 0

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                owner.requests += 1
                body = b"<html><head><title>other server</title></head></html>"
                self.send_response(200)
                self.send_header("Content-Type", "text/html")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        class Server(http.server.ThreadingHTTPServer):
            daemon_threads = True

            def handle_error(self, request, client_address):
                pass  # refused handshakes are what this server is for

        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert_file, key_file)
        self._server = Server(("127.0.0.1", 0), Handler)
        self._server.socket = context.wrap_socket(self._server.socket, server_side=True,
                                                  do_handshake_on_connect=False)
        self.port = self._server.server_address[1]
        self._thread = threading.Thread(target=self._server.serve_forever, kwargs={"poll_interval": 0.2},
                                        daemon=True)
        self._thread.start()
        self._timer = threading.Timer(lifetime, self.stop)
        self._timer.daemon = True
        self._timer.start()

    def url(self, path="/"):
        return "https://127.0.0.1:%d%s" % (self.port, path)

    def stop(self):
        self._timer.cancel()
        self._server.shutdown()
        self._server.server_close()


class Sim:
    """A private instance of the local service on free loopback ports.

    Started with --exit-on-stdin-eof, so it also ends when this process dies.
    `settings_file` is a plug-in settings file pointing at it; hand it to the
    host through QUARVEL_DOCUSIGN_SETTINGS (see `host_env`).
    """

    def __init__(self, binary, workdir, timeout=30, sim_settings=None):
        self.data_dir = os.path.join(workdir, "sim-data")
        os.makedirs(self.data_dir, exist_ok=True)
        self.log = open(os.path.join(workdir, "sim.log"), "wb")
        args = [binary, "--data", self.data_dir, "--https-port", "0", "--return-port", "0",
                "--report-port", "0", "--exit-on-stdin-eof"]
        if sim_settings:
            # The service's own settings (e.g. an account's envelope allowance).
            path = os.path.join(workdir, "sim-settings.json")
            with open(path, "w") as f:
                json.dump(sim_settings, f)
            args += ["--settings", path]
        self.proc = subprocess.Popen(
            args,
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self.log)
        self.ready = None
        result = {}

        def read_ready():
            for raw in self.proc.stdout:
                line = raw.decode("utf-8", "replace").strip()
                if line.startswith("READY "):
                    result["ready"] = json.loads(line[6:])
                    return

        reader = threading.Thread(target=read_ready, daemon=True)
        reader.start()
        reader.join(timeout)
        if "ready" not in result:
            self.stop()
            raise HostError("the local service did not get ready within %ss" % timeout)
        self.ready = result["ready"]
        self.settings_file = os.path.join(workdir, "docusign-settings.json")
        with open(self.settings_file, "w") as f:
            json.dump({
                "service_host": "localhost",
                "service_port": self.ready["https_port"],
                "ca_file": self.ready["ca_file"],
                "return_page_base_url": "http://127.0.0.1:%d/DocuSign/" % self.ready["return_port"],
                "why_sign_up_host": "127.0.0.1:%d" % self.ready["return_port"],
                "usage_report_url": "http://127.0.0.1:%d/desktop/reader/docusign.php" % self.ready["report_port"],
            }, f)

    def arm_fault(self, kind, count=1, operation=None, delay_ms=None, reason=None):
        return arm_fault(self.ready["https_port"], self.ready["ca_file"],
                         self.ready["control_secret_file"], kind, count, operation, delay_ms,
                         reason)

    def get(self, path, https=True):
        """(status, location, body) of a GET on the service (or its return-page server),
        redirects not followed; the control API's paths carry its secret."""
        import http.client
        import ssl
        if https:
            context = ssl.create_default_context(cafile=self.ready["ca_file"])
            conn = http.client.HTTPSConnection("localhost", self.ready["https_port"],
                                               context=context, timeout=10)
        else:
            conn = http.client.HTTPConnection("127.0.0.1", self.ready["return_port"], timeout=10)
        try:
            headers = {}
            if path.startswith("/_sim/"):
                headers["X-Sim-Control-Secret"] = read_control_secret(
                    self.ready["control_secret_file"])
            conn.request("GET", path, headers=headers)
            answer = conn.getresponse()
            return answer.status, answer.getheader("Location"), answer.read()
        finally:
            conn.close()

    def control_post(self, path, body):
        """(status, parsed JSON answer) of a POST of `body` (JSON) to the control API."""
        import http.client
        import ssl
        context = ssl.create_default_context(cafile=self.ready["ca_file"])
        conn = http.client.HTTPSConnection("localhost", self.ready["https_port"],
                                           context=context, timeout=30)
        try:
            conn.request("POST", path, body=json.dumps(body).encode(), headers={
                "Content-Type": "application/json",
                "X-Sim-Control-Secret": read_control_secret(self.ready["control_secret_file"])})
            answer = conn.getresponse()
            text = answer.read()
            try:
                return answer.status, json.loads(text)
            except ValueError:
                return answer.status, None
        finally:
            conn.close()

    def act_as_recipient(self, envelope_id, email, action, reason=None):
        """Acts as a recipient of a sent envelope: action "open", "sign", "decline"
        (with a reason) or "link" (the recipient's page). (status, answer)."""
        body = {"envelope_id": envelope_id, "email": email, "action": action}
        if reason is not None:
            body["reason"] = reason
        return self.control_post("/_sim/recipient", body)

    def envelope(self, envelope_id):
        """The service's view of an envelope (status, recipients, reminders), or None."""
        import urllib.parse
        status, _, body = self.get("/_sim/envelope?id=" + urllib.parse.quote(envelope_id))
        return json.loads(body) if status == 200 else None

    def limit_bandwidth(self, bytes_per_second):
        """Request bodies are read at most this fast from now on (0: no limit)."""
        status, _ = self.control_post("/_sim/bandwidth",
                                      {"request_bytes_per_second": bytes_per_second})
        return status == 200

    def request_log(self):
        """The service's request log, one parsed JSON object per request."""
        status, _, body = self.get("/_sim/log")
        entries = []
        for line in body.decode("utf-8", "replace").splitlines():
            try:
                entries.append(json.loads(line))
            except ValueError:
                pass
        return entries

    def trust_args(self):
        """Host arguments that make the host trust the service's CA, which issues
        the certificate sealing its signed copies: Host(..., extra_args=sim.trust_args())."""
        return ["--trust-ca", self.ready["ca_file"]]

    def host_env(self, base=None):
        env = dict(os.environ if base is None else base)
        env["QUARVEL_DOCUSIGN_SETTINGS"] = self.settings_file
        return env

    def stop(self, timeout=10):
        if self.proc.poll() is None:
            try:
                self.proc.stdin.close()
            except OSError:
                pass
            try:
                self.proc.wait(timeout=timeout)
            except subprocess.TimeoutExpired:
                self.proc.terminate()
                try:
                    self.proc.wait(timeout=timeout)
                except subprocess.TimeoutExpired:
                    self.proc.kill()
                    self.proc.wait()
        self.log.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()
        return False
