"""End-to-end tests of the desktop host driven through its automation protocol.

    python3 test_host.py --bin BUILD/bin --artifacts DIR [--suite host|plugin] [-k NAME]

`host` tests need no plug-in; `plugin` tests load the real module and a private
local service. Run under a display (xvfb-run in scripts/test.sh).
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import qvdriver  # noqa: E402

ARGS = None


def png_ok(path):
    with open(path, "rb") as f:
        return f.read(8) == b"\x89PNG\r\n\x1a\n" and os.path.getsize(path) > 1000


def write_case_file(path, content):
    """A file with `content`, or a folder of that name when it is None."""
    if content is None:
        os.mkdir(path)
        return
    with open(path, "wb") as f:
        f.write(content)


class HostTests(unittest.TestCase):
    """The host on its own: documents, tabs, edits, language, screenshots."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="qv-e2e-")
        self.pdf = os.path.join(self.dir, "letter.pdf")
        qvdriver.write_tiny_pdf(self.pdf, "Letter")
        self.host = qvdriver.Host(os.path.join(ARGS.bin, "quarvel-host"), [self.pdf], plugin="",
                                  stderr_path=os.path.join(self.dir, "host.log"))
        self.host.wait_event({"event": "ready"}, timeout=30)

    def tearDown(self):
        self.host.close()
        shutil.rmtree(self.dir, ignore_errors=True)

    def test_edit_marks_document_and_save_clears_it_on_disk(self):
        self.host.request("edit")
        tab = self.host.state()["tabs"][0]
        self.assertTrue(tab["modified"])
        before = os.path.getmtime(self.pdf)
        os.utime(self.pdf, (before - 100, before - 100))
        self.host.request("save")
        self.assertFalse(self.host.state()["tabs"][0]["modified"])
        self.assertGreater(os.path.getmtime(self.pdf), before - 100)
        with open(self.pdf, "rb") as f:
            self.assertTrue(f.read().startswith(b"%PDF-"))

    def test_second_document_opens_in_its_own_tab_and_tabs_close(self):
        other = os.path.join(self.dir, "other.pdf")
        qvdriver.write_tiny_pdf(other, "Other")
        opened = self.host.request("open", path=other)
        state = self.host.state()
        self.assertEqual([t["title"] for t in state["tabs"]], ["letter.pdf", "other.pdf"])
        self.assertEqual(state["active_tab"], opened["tab"])
        since = self.host.last_seq()
        self.host.request("close_tab", tab=opened["tab"])
        closed = self.host.wait_event({"event": "tab_closed"}, since=since)
        self.assertEqual(closed["title"], "other.pdf")
        state = self.host.state()
        self.assertEqual(state["active_tab"], state["tabs"][0]["tab"])

    def test_not_a_pdf_is_refused(self):
        bad = os.path.join(self.dir, "bad.pdf")
        with open(bad, "w") as f:
            f.write("plain text")
        answer = self.host.request("open", path=bad, check=False)
        self.assertFalse(answer["ok"])
        self.assertEqual(len(self.host.state()["tabs"]), 1)

    def test_language_switch_is_reported(self):
        since = self.host.last_seq()
        self.host.request("set_language", language="de")
        event = self.host.wait_event({"event": "language_changed"}, since=since)
        self.assertEqual(event["language"], 1031)
        self.assertEqual(self.host.state()["language"], 1031)

    def test_screenshot_of_screen_and_window(self):
        for what in ("screen", "window"):
            path = os.path.join(ARGS.artifacts, "host-%s.png" % what)
            self.host.screenshot(path, what=what)
            self.assertTrue(png_ok(path), path)

    def test_unknown_request_is_an_error_not_a_crash(self):
        answer = self.host.request("no_such_thing", check=False)
        self.assertFalse(answer["ok"])
        self.assertIn("unknown", answer["error"])
        self.assertTrue(self.host.request("ping")["ok"])


    def press(self, key):
        self.host.request("press_host_key", key=key)

    def main_title(self):
        return [w for w in self.host.request("windows")["windows"] if w["main"]][0]["title"]

    def test_the_menus_show_their_shortcuts_and_the_keys_do_their_work(self):
        items = self.host.request("host_items")["host_items"]
        want = {"open": "Ctrl+O", "save": "Ctrl+S", "close_tab": "Ctrl+W", "quit": "Ctrl+Q",
                "previous_tab": "Ctrl+Page Up", "next_tab": "Ctrl+Page Down"}
        self.assertEqual({key: items.get(key, {}).get("accel") for key in want}, want)
        first = self.host.state()["tabs"][0]["tab"]
        other = os.path.join(self.dir, "other.pdf")
        qvdriver.write_tiny_pdf(other, "Other")
        second = self.host.request("open", path=other)["tab"]
        # key, what it brings about
        steps = [("<Control>Page_Up", {"event": "tab_activated", "tab": first}),
                 ("<Control>Page_Down", {"event": "tab_activated", "tab": second}),
                 ("<Control>s", {"event": "document_changed", "modified": False}),
                 ("<Control>o", {"event": "file_chooser"}),
                 ("<Control>w", {"event": "tab_closed", "tab": second})]
        for key, effect in steps:
            with self.subTest(key=key):
                if key == "<Control>s":
                    self.host.request("edit")
                since = self.host.last_seq()
                self.press(key)
                self.host.wait_event(effect, since=since)
                if key == "<Control>o":
                    self.host.request("answer_file_chooser", path="")
                    self.host.wait_event({"event": "file_chooser_closed"}, since=since)
        self.press("<Control>q")
        self.host.proc.wait(timeout=20)
        self.assertEqual(self.host.proc.returncode, 0)

    def test_with_no_tab_left_the_title_is_the_application_and_save_is_off(self):
        def save_enabled():
            items = self.host.request("host_items")["host_items"]
            return items["save"]["enabled"], items["tool_save"]["enabled"]
        self.assertEqual(self.main_title(), "letter.pdf - Quarvel Reader")
        self.assertEqual(save_enabled(), (True, True))
        since = self.host.last_seq()
        self.host.request("close_tab", tab=self.host.state()["tabs"][0]["tab"])
        self.host.wait_event({"event": "tab_activated", "tab": 0}, since=since)
        self.assertEqual(self.main_title(), "Quarvel Reader")
        self.assertEqual(save_enabled(), (False, False))
        self.host.request("open", path=self.pdf)
        self.assertEqual(self.main_title(), "letter.pdf - Quarvel Reader")
        self.assertEqual(save_enabled(), (True, True))

    def modified_second_tab(self):
        other = os.path.join(self.dir, "other.pdf")
        qvdriver.write_tiny_pdf(other, "Other")
        tab = self.host.request("open", path=other)["tab"]
        self.host.request("edit")
        with open(other, "rb") as f:
            return other, tab, f.read()

    def test_closing_a_modified_tab_asks_first(self):
        # answer, whether the tab closes, whether the file is written
        cases = [(2, False, False), (7, True, False), (6, True, True)]
        for answer, closes, written in cases:
            with self.subTest(answer=answer):
                path, tab, before = self.modified_second_tab()
                os.utime(path, (1, 1))
                since = self.host.last_seq()
                self.host.request("close_tab", tab=tab)
                box = self.host.wait_event({"event": "message_box"}, since=since)
                self.assertIn("other.pdf", box["text"])
                self.assertEqual([b["answer"] for b in box["buttons"]], [7, 2, 6])
                shown = self.host.request("message_box")["message_box"]
                self.assertEqual(shown["icon"], "dialog-question")
                self.host.request("answer_message_box", answer=answer)
                self.host.wait_event({"event": "message_box_closed"}, since=since)
                self.host.wait_until(lambda: self.host.state()["message_box"] is None)
                tabs = {t["tab"]: t for t in self.host.state()["tabs"]}
                self.assertEqual(not tabs[tab]["open"], closes)
                self.assertEqual(os.path.getmtime(path) != 1, written)
                if not closes:
                    self.host.request("close_tab", tab=tab)
                    self.host.wait_event({"event": "message_box"}, since=self.host.last_seq() - 1)
                    self.host.request("answer_message_box", answer=7)
                    self.host.wait_event({"event": "tab_closed", "tab": tab}, since=since)

    def test_closing_the_window_asks_about_unsaved_documents(self):
        self.host.request("edit")
        since = self.host.last_seq()
        self.host.request("close_window")
        self.host.wait_event({"event": "message_box"}, since=since)
        self.host.request("answer_message_box", answer=2)
        self.host.wait_event({"event": "message_box_closed"}, since=since)
        self.assertTrue(self.host.request("ping")["ok"], "cancel keeps the window")
        since = self.host.last_seq()
        self.host.request("close_window")
        self.host.wait_event({"event": "message_box"}, since=since)
        self.host.request("answer_message_box", answer=7)
        self.host.proc.wait(timeout=20)
        self.assertEqual(self.host.proc.returncode, 0)

    def test_file_open_opens_the_chosen_file_without_gtk_warnings(self):
        other = os.path.join(self.dir, "chosen.pdf")
        qvdriver.write_tiny_pdf(other, "Chosen")
        since = self.host.last_seq()
        self.host.request("host_menu", item="open")
        self.host.wait_event({"event": "file_chooser"}, since=since)
        self.host.request("answer_file_chooser", path=other)
        opened = self.host.wait_event({"event": "tab_opened"}, since=since)
        self.assertEqual(opened["title"], "chosen.pdf")
        self.assertEqual(self.host.close(), 0)
        with open(os.path.join(self.dir, "host.log"), "rb") as f:
            log = f.read().decode("utf-8", "replace")
        self.assertNotIn("CRITICAL", log)
        self.assertNotIn("Gtk-WARNING", log)

    def test_a_broken_file_from_file_open_gets_a_clear_box(self):
        # name, content (None: a folder of that name), the reason the box gives
        cases = [("broken.pdf", b"%PDF-1.7\n%no objects at all\n", "not a PDF"),
                 ("folder.pdf", None, "cannot be read")]
        for name, content, reason in cases:
            with self.subTest(name=name):
                bad = os.path.join(self.dir, name)
                write_case_file(bad, content)
                since = self.host.last_seq()
                self.host.request("host_menu", item="open")
                self.host.wait_event({"event": "file_chooser"}, since=since)
                self.host.request("answer_file_chooser", path=bad)
                box = self.host.wait_event({"event": "message_box"}, since=since)
                self.assertEqual(box["type"] & 0xF0, 0x10)
                self.assertIn(name, box["text"])
                self.assertIn(reason, box["text"])
                shown = self.host.request("message_box")["message_box"]
                self.assertEqual(shown["icon"], "dialog-error")
                self.assertEqual(len(shown["buttons"]), 1)
                # A normal-sized button, not one stretched across the box.
                self.assertLess(shown["buttons"][0]["width"], shown["width"] / 2)
                self.assertTrue(shown["transient_for"], "the box stands over the host window")
                self.host.request("answer_message_box", answer=1)
                self.host.wait_event({"event": "message_box_closed"}, since=since)
                self.assertEqual(len(self.host.state()["tabs"]), 1)


class CommandLineTests(unittest.TestCase):
    """What the host does with what it is started with."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="qv-e2e-cmdline-")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def start(self, documents=(), **options):
        host = qvdriver.Host(os.path.join(ARGS.bin, "quarvel-host"), documents, plugin="",
                             stderr_path=os.path.join(self.dir, "host.log"), **options)
        self.addCleanup(host.close)
        host.wait_event({"event": "ready"}, timeout=30)
        return host

    def test_a_broken_file_on_the_command_line_gets_the_same_box_as_file_open(self):
        # name, content (None: a folder of that name), the reason the box gives
        cases = [("plain.pdf", b"not a pdf at all", "not a PDF"),
                 ("header-only.pdf", b"%PDF-1.7\n%no objects at all\n", "not a PDF"),
                 ("x.pdf", None, "cannot be read")]
        for name, content, reason in cases:
            with self.subTest(name=name):
                path = os.path.join(self.dir, name)
                write_case_file(path, content)
                host = self.start([path])
                box = host.wait_event({"event": "message_box"})
                self.assertEqual(box["type"] & 0xF0, 0x10)
                self.assertIn(name, box["text"])
                self.assertIn(reason, box["text"])
                self.assertEqual(host.state()["tabs"], [], "no blank tab")
                host.request("answer_message_box", answer=1)
                host.close()

    def test_the_host_labels_follow_the_host_language(self):
        cases = [
            ("classic", "de", {"menu_file": "_Datei", "menu_edit": "_Bearbeiten",
                               "menu_view": "_Ansicht", "tool_open": "Öffnen"}),
            ("classic", "en", {"menu_file": "_File", "menu_edit": "_Edit", "menu_view": "_View",
                               "tool_open": "Open"}),
            ("ribbon", "de", {"ribbon_home": "Start", "ribbon_protect": "Schützen",
                              "panel_signature": "Signatur"}),
            ("ribbon", "en", {"ribbon_home": "Home", "ribbon_protect": "Protect"}),
        ]
        for ui, language, want in cases:
            with self.subTest(ui=ui, language=language):
                host = self.start(ui=ui, language=language)
                labels = host.request("host_ui")["host_ui"]
                for key, text in want.items():
                    self.assertEqual(labels[key], text, key)
                # Switching over relabels at once.
                other = "en" if language == "de" else "de"
                since = host.last_seq()
                host.request("set_language", language=other)
                host.wait_event({"event": "language_changed"}, since=since)
                switched = host.request("host_ui")["host_ui"]
                self.assertNotEqual(switched["menu_file"], labels["menu_file"])
                host.close()


def seal_kit(directory):
    """Sealed PDFs made for the test (bin/qv-seal-kit): the CA to trust, a plain
    PDF, one sealed under that CA, the same with one byte changed, and one
    sealed under a CA the host is not given."""
    out = subprocess.check_output([os.path.join(ARGS.bin, "qv-seal-kit"), directory])
    return json.loads(out)


class SealBarTests(unittest.TestCase):
    """The bar above a signed document's pages in the desktop host."""

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="qv-e2e-seal-")
        cls.kit = seal_kit(cls.dir)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def start(self, documents, trust=True, language="en"):
        extra = ["--trust-ca", self.kit["ca"]] if trust else []
        host = qvdriver.Host(os.path.join(ARGS.bin, "quarvel-host"), documents, plugin="",
                             language=language, extra_args=extra,
                             stderr_path=os.path.join(self.dir, "host-%s.log" % language))
        self.addCleanup(host.close)
        host.wait_event({"event": "ready"}, timeout=30)
        return host

    def checked(self, host, path):
        """The signatures answer for the document's tab, once its check reported."""
        event = host.wait_event({"event": "signatures_checked", "path": path}, timeout=30)
        answer = host.request("signatures", tab=event["tab"])
        self.assertEqual(answer["check"], "checked")
        self.assertEqual(answer["signatures"], event["signatures"])
        return answer

    def test_each_document_shows_its_state(self):
        # document, trusted CA given, state, bar colour, part of the bar's line
        cases = [
            ("sealed", True, "valid", "info",
             "the signature is valid and the document has not been changed since it was signed"),
            ("changed", True, "changed", "error", "the document was changed after it was signed"),
            ("untrusted", True, "unverifiable", "warning",
             "from an issuer that is not trusted: other Test CA"),
            ("sealed", False, "unverifiable", "warning",
             "from an issuer that is not trusted: ca Test CA"),
        ]
        documents = [self.kit[name] for name in ("sealed", "changed", "untrusted", "plain")]
        for trusted in (True, False):
            # One host on the screen at a time: the screenshots show its window.
            host = self.start(documents, trust=trusted)
            for name, trust, state, colour, text in cases:
                if trust != trusted:
                    continue
                with self.subTest(document=name, trusted=trust):
                    answer = self.checked(host, self.kit[name])
                    self.assertEqual([s["state"] for s in answer["signatures"]], [state])
                    self.assertEqual(answer["signatures"][0]["signer"], "Quarvel Test Seal")
                    bar = answer["bar"]
                    self.assertTrue(bar["shown"])
                    self.assertEqual(bar["type"], colour)
                    self.assertEqual(len(bar["lines"]), 1)
                    self.assertIn("Signed by Quarvel Test Seal (", bar["lines"][0]["text"])
                    self.assertIn(text, bar["lines"][0]["text"])
                    self.assertIn("issued by", bar["lines"][0]["tooltip"])
                    host.request("activate", tab=answer["tab"])
                    shot = os.path.join(ARGS.artifacts, "seal-bar-%s-%s.png"
                                        % (name, "trusted" if trust else "untrusted"))
                    host.screenshot(shot, what="window")
                    self.assertTrue(png_ok(shot), shot)
            if trusted:
                with self.subTest(document="plain"):
                    answer = self.checked(host, self.kit["plain"])
                    self.assertEqual(answer["signatures"], [])
                    self.assertFalse(answer["bar"]["shown"], "an unsigned document has no bar")
            host.close()

    def test_bar_in_german_follows_the_language(self):
        host = self.start([self.kit["sealed"], self.kit["changed"]], language="de")
        sealed = self.checked(host, self.kit["sealed"])
        changed = self.checked(host, self.kit["changed"])
        self.assertIn("Signiert von Quarvel Test Seal (", sealed["bar"]["lines"][0]["text"])
        self.assertIn("Die Signatur ist gültig", sealed["bar"]["lines"][0]["text"])
        self.assertIn("Zertifikat von Quarvel Test Seal, ausgestellt von ca Test CA",
                      sealed["bar"]["lines"][0]["tooltip"])
        self.assertIn("Das Dokument wurde nach dem Signieren verändert",
                      changed["bar"]["lines"][0]["text"])
        since = host.last_seq()
        host.request("set_language", language="en")
        host.wait_event({"event": "language_changed"}, since=since)
        for tab in (sealed["tab"], changed["tab"]):
            line = host.request("signatures", tab=tab)["bar"]["lines"][0]["text"]
            self.assertTrue(line.startswith("Signed by "), line)

    def test_closing_a_tab_while_its_check_runs_is_quiet(self):
        host = self.start([])
        since = host.last_seq()
        closing = []
        for _ in range(3):
            opened = host.request("open", path=self.kit["sealed"])
            host.request("close_tab", tab=opened["tab"])
            closing.append(opened["tab"])
        last = host.request("open", path=self.kit["changed"])
        for tab in closing:
            host.wait_event({"event": "tab_closed", "tab": tab}, since=since)
        self.checked(host, self.kit["changed"])
        # A check may end before its tab closes; none reports after.
        closed = {e["tab"]: e["seq"] for e in host.events if e.get("event") == "tab_closed"}
        self.assertEqual(len(closed), 3)
        for e in host.events:
            if e.get("event") == "signatures_checked" and e["tab"] in closed:
                self.assertLess(e["seq"], closed[e["tab"]], "a report for a closed tab")
        self.assertEqual(host.state()["active_tab"], last["tab"])
        self.assertEqual(host.close(), 0)


class OpenTabOperationTests(unittest.TestCase):
    """Host operation 20/205 in both hosts, called by the probe plug-in."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="qv-e2e-opentab-")
        self.first = os.path.join(self.dir, "first.pdf")
        qvdriver.write_tiny_pdf(self.first, "First")
        self.copy = os.path.join(self.dir, "first (signed).pdf")
        qvdriver.write_tiny_pdf(self.copy, "Signed copy")
        self.bad = os.path.join(self.dir, "bad.pdf")
        with open(self.bad, "w") as f:
            f.write("no PDF at all")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def start(self, binary, extra=()):
        host = qvdriver.Host(os.path.join(ARGS.bin, binary), [self.first],
                             plugin=os.path.join(ARGS.bin, "libqv_host_probe.so"),
                             extra_args=list(extra),
                             stderr_path=os.path.join(self.dir, binary + ".log"))
        self.addCleanup(host.close)
        host.wait_event({"event": "ready"}, timeout=30)
        self.assertTrue(host.state()["plugin"]["loaded"])
        return host

    def probe(self, host, **command):
        return host.request("bridge", command=command)

    def open_tab(self, host, path):
        since = host.last_seq()
        self.probe(host, op="open_document_tab", path=path)
        return since

    def test_opens_the_file_in_a_new_active_tab(self):
        for binary in ("quarvel-host", "quarvel-host-headless"):
            with self.subTest(host=binary):
                host = self.start(binary)
                self.assertTrue(self.probe(host, op="has", category=20, selector=205)["has"])
                since = self.open_tab(host, self.copy)
                opened = host.wait_event({"event": "document_opened", "by": "plugin"}, since=since)
                self.assertEqual(opened["path"], self.copy)
                self.assertEqual(opened["index"], 1)
                done = host.wait_event({"event": "probe_open_document_tab"}, since=since)
                self.assertEqual(done["result"], 1)
                state = host.state()
                self.assertEqual(state["active_tab"], opened["tab"])
                self.assertEqual([t["title"] for t in state["tabs"]],
                                 ["first.pdf", "first (signed).pdf"])

    def test_a_file_that_does_not_open_gets_the_hosts_box_and_answers_zero(self):
        for binary in ("quarvel-host", "quarvel-host-headless"):
            with self.subTest(host=binary):
                host = self.start(binary)
                since = self.open_tab(host, self.bad)
                box = host.wait_event({"event": "message_box"}, since=since)
                self.assertEqual(box["type"] & 0xF0, 0x10)
                self.assertIn("bad.pdf", box["text"])
                self.assertIn("not a PDF", box["text"])
                host.request("answer_message_box", answer=1)
                done = host.wait_event({"event": "probe_open_document_tab"}, since=since)
                self.assertEqual(done["result"], 0)
                self.assertEqual(len(host.state()["tabs"]), 1)

    def test_host_started_without_the_operation(self):
        for binary in ("quarvel-host", "quarvel-host-headless"):
            with self.subTest(host=binary):
                host = self.start(binary, extra=["--without-op", "20/205"])
                self.assertFalse(self.probe(host, op="has", category=20, selector=205)["has"])
                self.assertTrue(self.probe(host, op="has", category=20, selector=204)["has"])
                since = self.open_tab(host, self.copy)
                done = host.wait_event({"event": "probe_open_document_tab"}, since=since)
                self.assertEqual(done["result"], 0)
                self.assertEqual(len(host.state()["tabs"]), 1)
                self.assertFalse([e for e in host.events
                                  if e.get("seq", 0) > since and e.get("event") == "message_box"])


class PluginTests(unittest.TestCase):
    """The real plug-in in the desktop host against a private local service."""

    ui = "classic"

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="qv-e2e-plugin-")
        self.sim = qvdriver.Sim(os.path.join(ARGS.bin, "quarvel-docusign-sim"), self.dir)
        self.pdf = os.path.join(self.dir, "contract.pdf")
        qvdriver.write_tiny_pdf(self.pdf, "Contract")
        self.host = qvdriver.Host(os.path.join(ARGS.bin, "quarvel-host"), [self.pdf], ui=self.ui,
                                  env=self.sim.host_env(), stderr_path=os.path.join(self.dir, "host.log"))
        self.host.wait_event({"event": "ready"}, timeout=30)
        self.assertTrue(self.host.state()["plugin"]["loaded"], "the plug-in did not load")

    def tearDown(self):
        self.host.close()
        self.sim.stop()
        shutil.rmtree(self.dir, ignore_errors=True)

    def shot(self, name):
        path = os.path.join(ARGS.artifacts, "%s-%s.png" % (self.ui, name))
        self.host.screenshot(path)
        self.assertTrue(png_ok(path))

    def open_sign(self):
        since = self.host.last_seq()
        if self.ui == "ribbon":
            self.host.request("press_ribbon_item", name="DocuSign")
            menu = self.host.wait_event({"event": "menu_shown"}, since=since)
            self.shot("ribbon-menu")
            self.host.request("choose_menu_item", name="SignDoc")
        else:
            self.host.request("press_toolbar_button", name="docuSignButton")
            menu = self.host.wait_event({"event": "menu_shown"}, since=since)
            self.assertEqual([i["name"] for i in menu["items"]],
                             ["SignInToDocusign", "SignADocument", "SendDocumentForSignature",
                              "DocuSignEnvelopes"])
            self.shot("menu")
            self.host.request("choose_menu_item", name="SignADocument")
        return since

    def test_sign_asks_for_login_and_checks_the_connection(self):
        since = self.open_sign()
        login = self.host.wait_event({"event": "dialog_shown", "template": 6002}, since=since, timeout=30)
        texts = {c["id"]: c["text"] for c in login["controls"]}
        self.assertEqual(texts[6035], "Email")
        self.assertEqual(login["caption"], "Quarvel Reader")
        dialogs = [w for w in self.host.request("windows")["windows"] if w["title"] == "Quarvel Reader"]
        self.assertTrue(dialogs and all(w["transient_for_main"] for w in dialogs), dialogs)
        self.host.request("set_text", template=6002, control=6000, text="demo@quarvel.example")
        self.host.request("set_text", template=6002, control=6001, text="demo-pass-1")
        # The password's text never reaches the automation channel.
        password = {c["id"]: c for c in self.host.dialog(6002)["controls"]}[6001]
        self.assertTrue(password["password"])
        self.assertNotEqual(password["text"], "")
        self.shot("login-dialog")
        # Answer the login late so the connection check stays up to be photographed.
        self.assertTrue(self.sim.arm_fault("delay", 1, "Login", 2000))
        since = self.host.last_seq()
        self.host.request("press_button", template=6002, control=1)
        check = self.host.wait_event({"event": "dialog_shown", "template": 6017}, since=since, timeout=60)
        self.assertIn("Checking Internet connection...", [c["text"] for c in check["controls"]])
        self.shot("connection-check")
        closed = self.host.wait_event({"event": "dialog_closed", "template": 6002}, since=since, timeout=60)
        self.assertEqual(closed["result"], 1, "the demo member's login must be accepted")
        self.shot("after-login")
        self.assertNotIn("demo-pass-1", json.dumps(self.host.events))

    def test_a_later_login_shows_feedback_before_its_answer(self):
        """Log in, log out, log in again in the same host run: the later login's
        OK is followed by something the user sees before the login ends, the
        connection check when the answer is slow, the next page when it is not."""
        if self.ui == "ribbon":
            self.skipTest("logs out through the toolbar's menu")
        for round, delay_ms in enumerate((0, 0, 2500)):
            with self.subTest(round=round, delay_ms=delay_ms):
                since = self.open_sign()
                self.host.wait_event({"event": "dialog_shown", "template": 6002}, since=since,
                                     timeout=30)
                self.host.request("set_text", template=6002, control=6000,
                                  text="demo@quarvel.example")
                self.host.request("set_text", template=6002, control=6001, text="demo-pass-1")
                if delay_ms:
                    self.assertTrue(self.sim.arm_fault("delay", 1, "Login", delay_ms))
                pressed = self.host.last_seq()
                started = time.monotonic()
                self.host.request("press_button", template=6002, control=1)

                def feedback():
                    return next((e for e in list(self.host.events) if e["seq"] > pressed and
                                 e.get("event") in ("dialog_shown", "dialog_closed")), None)
                first = self.host.wait_until(feedback, timeout=60, what="feedback after OK",
                                             interval=0.01)
                # Measured, not asserted: the order below is what must hold.
                print("later login %d: OK -> %s %s after %.0f ms" % (
                    round, first["event"], first.get("template"),
                    1000 * (time.monotonic() - started)), file=sys.stderr)
                if delay_ms:
                    self.shot("later-login-check")  # the answer is still awaited
                tab = self.host.wait_event({"event": "tab_opened", "plugin": True},
                                           since=pressed, timeout=60)
                seen = [e for e in list(self.host.events) if pressed < e["seq"] <= tab["seq"]]
                kinds = [(e["event"], e.get("template")) for e in seen
                         if e.get("event") in ("dialog_shown", "dialog_closed", "tab_opened")]
                if round == 0 or delay_ms:
                    # The check comes up first and is gone before the login ends.
                    self.assertEqual(kinds[:3], [("dialog_shown", 6017), ("dialog_closed", 6017),
                                                 ("dialog_closed", 6002)], kinds)
                else:
                    self.assertEqual(kinds[0], ("dialog_closed", 6002), kinds)
                self.assertEqual(kinds[-1][0], "tab_opened")
                # Out of the session and logged out, for the next round.
                self.host.request("close_tab", tab=tab["tab"])
                self.host.wait_event({"event": "tab_closed", "tab": tab["tab"]}, since=pressed,
                                     timeout=30)
                since = self.host.last_seq()
                self.host.request("press_toolbar_button", name="docuSignButton")
                menu = self.host.wait_event({"event": "menu_shown"}, since=since)
                self.assertEqual(menu["items"][0]["name"], "SignOutOfDocusign")
                self.host.request("choose_menu_item", name="SignOutOfDocusign")
                self.host.wait_event({"event": "message_box"}, since=since, timeout=30)
                self.host.request("answer_message_box", answer=1)

    def test_invalid_email_shows_a_message_box_and_keeps_the_dialog(self):
        since = self.open_sign()
        self.host.wait_event({"event": "dialog_shown", "template": 6002}, since=since, timeout=30)
        self.host.request("set_text", template=6002, control=6000, text="@nowhere")
        self.host.request("set_text", template=6002, control=6001, text="x")
        since = self.host.last_seq()
        self.host.request("press_button", template=6002, control=1)
        box = self.host.wait_event({"event": "message_box"}, since=since, timeout=30)
        self.assertEqual(box["text"], "Please enter a valid email.")
        self.assertEqual(box["type"] & 0xF0, 0x40)
        self.assertEqual(box["caption"], "Quarvel Reader")
        self.assertEqual(self.host.request("message_box")["message_box"]["icon"], "dialog-information")
        self.shot("message-box")
        self.host.request("answer_message_box", answer=1)
        self.host.wait_event({"event": "message_box_closed"}, since=since)
        self.assertIsNotNone(self.host.dialog(6002), "the login dialog stays open")
        since = self.host.last_seq()
        self.host.request("press_button", template=6002, control=2)
        closed = self.host.wait_event({"event": "dialog_closed", "template": 6002}, since=since)
        self.assertEqual(closed["result"], 2)


    def test_quit_ends_the_host_while_a_plugin_dialog_is_up(self):
        since = self.open_sign()
        self.host.wait_event({"event": "dialog_shown", "template": 6002}, since=since, timeout=30)
        self.host.request("quit")
        self.host.proc.wait(timeout=20)
        self.assertEqual(self.host.proc.returncode, 0)

    def test_alt_g_opens_the_docusign_menu_as_its_caption_says(self):
        if self.ui == "ribbon":
            self.skipTest("the ribbon form has no toolbar")
        # Opened once by a press, so the button is surely on screen.
        since = self.host.last_seq()
        self.host.request("press_toolbar_button", name="docuSignButton")
        self.host.wait_event({"event": "menu_shown"}, since=since)
        self.host.request("dismiss_menu")
        self.host.wait_event({"event": "menu_closed"}, since=since)
        since = self.host.last_seq()
        self.host.request("press_host_key", key="<Alt>g")
        menu = self.host.wait_event({"event": "menu_shown"}, since=since)
        self.assertEqual([i["name"] for i in menu["items"]],
                         ["SignInToDocusign", "SignADocument", "SendDocumentForSignature",
                          "DocuSignEnvelopes"])
        self.host.request("dismiss_menu")

    def test_quit_while_the_connection_check_waits_ends_the_host_at_once(self):
        # The service accepts the connection and never answers; the user leaves
        # while the login's connection check waits on it.
        silent = qvdriver.SilentServer()
        self.addCleanup(silent.stop)
        settings = os.path.join(self.dir, "silent-settings.json")
        with open(self.sim.settings_file) as f:
            values = json.load(f)
        values["service_port"] = silent.port
        with open(settings, "w") as f:
            json.dump(values, f)
        env = self.sim.host_env()
        env["QUARVEL_DOCUSIGN_SETTINGS"] = settings
        self.host.close()
        for how in ("close_window", "file_quit"):
            with self.subTest(how=how):
                self.host = qvdriver.Host(os.path.join(ARGS.bin, "quarvel-host"), [self.pdf],
                                          ui=self.ui, env=env,
                                          stderr_path=os.path.join(self.dir, "host-%s.log" % how))
                self.host.wait_event({"event": "ready"}, timeout=30)
                since = self.open_sign()
                self.host.wait_event({"event": "dialog_shown", "template": 6002}, since=since,
                                     timeout=30)
                self.host.request("set_text", template=6002, control=6000,
                                  text="demo@quarvel.example")
                self.host.request("set_text", template=6002, control=6001, text="demo-pass-1")
                self.host.request("press_button", template=6002, control=1)
                self.host.wait_event({"event": "dialog_shown", "template": 6017}, since=since,
                                     timeout=30)
                silent.wait_for_connection(timeout=30)
                left = self.host.last_seq()
                started = time.monotonic()
                if how == "close_window":
                    self.host.request("close_window")
                else:
                    self.host.request("host_menu", item="quit")
                try:
                    self.host.proc.wait(timeout=20)
                except subprocess.TimeoutExpired:
                    self.fail("the host still runs 20 s after the user left")
                self.assertLess(time.monotonic() - started, 3.0)
                self.assertEqual(self.host.proc.returncode, 0)
                boxes = [e for e in self.host.events
                         if e["seq"] > left and e.get("event") == "message_box"]
                self.assertEqual(boxes, [], "no box after the user left")

    # -- the Login command's dialog -----------------------------------------
    def open_login(self):
        """Runs the Login command from this form's element; answers the dialog."""
        since = self.host.last_seq()
        if self.ui == "ribbon":
            self.host.request("press_ribbon_item", name="DocuSign")
            self.host.wait_event({"event": "menu_shown"}, since=since)
            self.host.request("choose_menu_item", name="Login")
        else:
            self.host.request("press_toolbar_button", name="docuSignButton")
            self.host.wait_event({"event": "menu_shown"}, since=since)
            self.host.request("choose_menu_item", name="SignInToDocusign")
        return self.host.wait_event({"event": "dialog_shown", "template": 6007}, since=since, timeout=30)

    def login_element_title(self):
        elements = self.host.request("elements")
        if self.ui == "ribbon":
            for element in elements["ribbon"]:
                for item in element.get("items", []):
                    if item["name"] == "Login":
                        return item["title"]
            return None
        since = self.host.last_seq()
        self.host.request("press_toolbar_button", name="docuSignButton")
        menu = self.host.wait_event({"event": "menu_shown"}, since=since)
        self.host.request("dismiss_menu")
        return menu["items"][0]["title"]

    def switch_half(self, field):
        """Clicks a disabled field and waits until its half is the active one
        (the host runs a dialog action after answering the request)."""
        self.host.request("click", template=6007, control=field)

        def enabled():
            dialog = self.host.dialog(6007)
            return any(c["id"] == field and c["enabled"] for c in dialog["controls"])
        self.host.wait_until(enabled, what="the half of control %d" % field)

    def assert_half(self, login_active):
        dialog = self.host.dialog(6007)
        enabled = {c["id"]: c["enabled"] for c in dialog["controls"]}
        for control in (6010, 6018, 6020):
            self.assertEqual(enabled[control], login_active, control)
        for control in (6012, 6014, 6013, 6015, 6021):
            self.assertEqual(enabled[control], not login_active, control)
        bold = {c["id"]: c["bold"] for c in dialog["controls"]}
        self.assertTrue(bold[6030] and bold[6031], "both group captions are bold")

    def assert_links_clear_of_their_buttons(self):
        """Each link of the dialog is drawn clear of the button beside it: the
        two rectangles neither overlap nor touch."""
        drawn = {c["id"]: c.get("drawn") for c in self.host.dialog(6007)["controls"]}
        for link, button in ((6025, 6020), (6026, 6021)):
            l, b = drawn[link], drawn[button]
            self.assertIsNotNone(l, "link %d is not drawn" % link)
            self.assertIsNotNone(b, "button %d is not drawn" % button)
            self.assertLess(l["x"] + l["width"], b["x"],
                            "link %d %s reaches button %d %s" % (link, l, button, b))

    def shoot_both_halves(self, language):
        shown = self.open_login()
        captions = {c["id"]: c["text"] for c in shown["controls"]}
        self.assertEqual(shown["caption"], "Quarvel Reader")
        self.assert_half(True)
        self.host.wait_until(lambda: self.host.dialog(6007)["controls"][0].get("drawn"),
                             what="the dialog drawn")
        self.shot("sign-up-dialog-login-half-%s" % language)
        self.assert_links_clear_of_their_buttons()
        self.switch_half(6012)
        self.assert_half(False)
        self.shot("sign-up-dialog-sign-up-half-%s" % language)
        since = self.host.last_seq()
        self.host.request("press_key", template=6007, key="Escape")
        closed = self.host.wait_event({"event": "dialog_closed", "template": 6007}, since=since)
        self.assertEqual(closed["result"], 2)
        return captions

    def test_login_command_dialog_in_both_languages_then_a_login(self):
        english = self.shoot_both_halves("en")
        self.assertEqual(english[6030], "Login to an existing DocuSign account")
        self.assertEqual(english[6031], "Sign up for a new DocuSign account")
        since = self.host.last_seq()
        self.host.request("set_language", language="de")
        self.host.wait_event({"event": "language_changed"}, since=since)
        german = self.shoot_both_halves("de")
        self.assertEqual(german[6030], "Vorhandenes DocuSign-Konto")
        self.assertEqual(german[6021], "Registrieren")

        # A login from the command: the message, the dialog ends with 1, and the
        # element turns into its logout form.
        self.open_login()
        self.host.request("set_text", template=6007, control=6010, text="demo@quarvel.example")
        self.host.request("set_text", template=6007, control=6018, text="demo-pass-1")
        since = self.host.last_seq()
        self.host.request("press_key", template=6007, key="Return")
        box = self.host.wait_event({"event": "message_box"}, since=since, timeout=60)
        self.assertEqual(box["text"], "Sie sind jetzt bei DocuSign angemeldet.")
        self.assertEqual(box["type"] & 0xF0, 0x40)
        self.host.request("answer_message_box", answer=1)
        closed = self.host.wait_event({"event": "dialog_closed", "template": 6007}, since=since, timeout=30)
        self.assertEqual(closed["result"], 1)
        self.assertEqual(self.login_element_title(), "Von DocuSign abmelden")

    def test_sign_up_shows_the_activation_text_and_stays_logged_out(self):
        self.open_login()
        self.switch_half(6012)
        for control, text in ((6012, "Erika Muster"), (6014, "erika@example.com"),
                              (6013, "erika-pass"), (6015, "erika-pass")):
            self.host.request("set_text", template=6007, control=control, text=text)
        since = self.host.last_seq()
        self.host.request("press_button", template=6007, control=6021)
        box = self.host.wait_event({"event": "message_box"}, since=since, timeout=60)
        self.assertEqual(box["text"], "To activate your DocuSign account please check your email.")
        self.shot("sign-up-done")
        self.host.request("answer_message_box", answer=1)
        closed = self.host.wait_event({"event": "dialog_closed", "template": 6007}, since=since, timeout=30)
        self.assertEqual(closed["result"], 2)
        self.assertEqual(self.login_element_title(), "Login to DocuSign")


class RibbonPluginTests(PluginTests):
    ui = "ribbon"


class HeadlessPluginTests(unittest.TestCase):
    """The real plug-in in the headless host: its dialogs and its scripted browser."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="qv-e2e-headless-")
        self.sim = qvdriver.Sim(os.path.join(ARGS.bin, "quarvel-docusign-sim"), self.dir)
        self.pdf = os.path.join(self.dir, "contract.pdf")
        qvdriver.write_tiny_pdf(self.pdf, "Contract")
        self.host = qvdriver.Host(os.path.join(ARGS.bin, "quarvel-host-headless"), [self.pdf],
                                  env=self.sim.host_env(),
                                  stderr_path=os.path.join(self.dir, "host.log"))
        self.host.wait_event({"event": "ready"}, timeout=30)
        self.assertTrue(self.host.state()["plugin"]["loaded"], "the plug-in did not load")

    def tearDown(self):
        self.host.close()
        self.sim.stop()
        shutil.rmtree(self.dir, ignore_errors=True)

    def open_login(self):
        since = self.host.last_seq()
        self.host.request("press_toolbar_button", name="docuSignButton",
                          choose="SignADocument")
        return self.host.wait_event({"event": "dialog_shown", "template": 6002}, since=since,
                                    timeout=30)

    def test_requests_are_served_while_a_plugin_dialog_is_up(self):
        self.open_login()
        for cmd in ("ping", "state", "dialogs"):
            self.assertTrue(self.host.request(cmd, timeout=5)["ok"], cmd)
        self.host.request("set_text", template=6002, control=6000, text="@nowhere", timeout=5)
        self.assertEqual({c["id"]: c["text"] for c in self.host.dialog(6002)["controls"]}[6000],
                         "@nowhere")

    def test_quit_ends_the_host_while_a_plugin_dialog_is_up(self):
        self.open_login()
        self.host.request("quit", timeout=5)
        self.host.proc.wait(timeout=20)
        self.assertEqual(self.host.proc.returncode, 0)

    def test_browser_load_follows_redirects(self):
        self.open_login()
        self.host.request("set_text", template=6002, control=6000, text="demo@quarvel.example")
        self.host.request("set_text", template=6002, control=6001, text="demo-pass-1")
        since = self.host.last_seq()
        self.host.request("press_button", template=6002, control=1)
        self.host.wait_event({"event": "dialog_closed", "template": 6002}, since=since, timeout=60)
        views = self.host.wait_until(lambda: self.host.request("html_views")["views"],
                                     timeout=60, what="a browser view")
        window = views[-1]["window"]
        start = "http://127.0.0.1:9/start"
        middle = "http://127.0.0.1:9/middle"
        end = "http://127.0.0.1:9/end"
        since = self.host.last_seq()
        self.host.request("browser_load", window=window, url=start,
                          redirects={start: middle, middle: end})
        self.host.wait_event({"event": "navigate_complete", "window": window, "url": end},
                             since=since)
        # The view's own first page may still be loading beside it.
        before = [e["url"] for e in self.host.events
                  if e.get("seq", 0) > since and e.get("event") == "navigate_before"
                  and e.get("window") == window and e["url"].startswith("http://127.0.0.1:9/")]
        self.assertEqual(before, [start, middle, end])


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--artifacts", required=True)
    parser.add_argument("--suite", choices=["host", "plugin", "plugin-classic", "plugin-ribbon",
                                                  "headless", "all"], default="all")
    parser.add_argument("-k", dest="pattern", default=None)
    ARGS, rest = parser.parse_known_args()
    os.makedirs(ARGS.artifacts, exist_ok=True)
    loader = unittest.TestLoader()
    if ARGS.pattern:
        loader.testNamePatterns = ["*%s*" % ARGS.pattern]
    suite = unittest.TestSuite()
    if ARGS.suite in ("host", "all"):
        suite.addTests(loader.loadTestsFromTestCase(HostTests))
        suite.addTests(loader.loadTestsFromTestCase(CommandLineTests))
        suite.addTests(loader.loadTestsFromTestCase(SealBarTests))
        suite.addTests(loader.loadTestsFromTestCase(OpenTabOperationTests))
    if ARGS.suite in ("plugin", "plugin-classic", "all"):
        suite.addTests(loader.loadTestsFromTestCase(PluginTests))
    if ARGS.suite in ("plugin", "plugin-ribbon", "all"):
        suite.addTests(loader.loadTestsFromTestCase(RibbonPluginTests))
    if ARGS.suite in ("headless", "all"):
        suite.addTests(loader.loadTestsFromTestCase(HeadlessPluginTests))
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
