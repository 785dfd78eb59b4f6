"""End-to-end tests of Sign and Send sessions: the desktop host with the real
plug-in and its WebKit browser, against a private local service.

    python3 test_sessions.py --bin BUILD/bin --artifacts DIR [--sim SIM_BINARY] [-k NAME]

Each test drives the host through its automation protocol: the DocuSign menu,
the login dialog, the session tab, the pages in its browser (buttons pressed by
script) and the message boxes. Tests that need the service's signing pages and
consoles are skipped when the local service has none. Run under a display
(xvfb-run in scripts/test.sh). Screenshots go to DIR.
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
SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DEMO_EMAIL = "demo@quarvel.example"
DEMO_PASSWORD = "demo-pass-1"
INFORMATION = 0x40


def texts():
    """The plug-in's English texts by id, as the module loads them."""
    with open(os.path.join(SOURCE_DIR, "plugin", "resources", "data", "lang", "en.json")) as f:
        return {int(k): v for k, v in json.load(f)["strings"].items()}


TEXT = texts()


def write_pdf(path, text, xfa=False):
    """A one-page PDF; with `xfa`, its interactive form carries an XFA entry."""
    catalog = b"<< /Type /Catalog /Pages 2 0 R"
    if xfa:
        catalog += b" /AcroForm << /Fields [] /XFA 6 0 R >>"
    catalog += b" >>"
    content = ("BT /F1 24 Tf 72 720 Td (%s) Tj ET" % text).encode("latin-1")
    objects = [
        catalog,
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
        b"/Resources << /Font << /F1 5 0 R >> >> >>",
        b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    ]
    if xfa:
        packet = b"<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\"></xdp:xdp>"
        objects.append(b"<< /Length %d >>\nstream\n" % len(packet) + packet + b"\nendstream")
    qvdriver.write_pdf_objects(path, objects)


def write_large_pdf(path, text, megabytes):
    """write_pdf's one page, with an unused stream of `megabytes` MiB beside it."""
    content = ("BT /F1 24 Tf 72 720 Td (%s) Tj ET" % text).encode("latin-1")
    filler = (b"0123456789abcdef" * 65536) * megabytes
    qvdriver.write_pdf_objects(path, [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
        b"/Resources << /Font << /F1 5 0 R >> >> >>",
        b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        b"<< /Length %d >>\nstream\n" % len(filler) + filler + b"\nendstream",
    ])


class SessionTests(unittest.TestCase):
    edition = "reader"
    edition_title = "Quarvel Reader"

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="qv-e2e-session-")
        self.pdf = os.path.join(self.dir, "contract.pdf")
        write_pdf(self.pdf, "Contract")
        self.sim = None
        self.host = None

    def tearDown(self):
        if self.host:
            self.host.close()
        if self.sim:
            self.sim.stop()
        shutil.rmtree(self.dir, ignore_errors=True)

    # -- set-up -----------------------------------------------------------------
    def launch(self, document=None, sim_settings=None, settings=None, env=None):
        """Starts a private service and the host on the document. `settings` are
        added to the plug-in's settings file, `env` to the host's environment."""
        self.sim = qvdriver.Sim(ARGS.sim, self.dir, sim_settings=sim_settings)
        if settings:
            with open(self.sim.settings_file) as f:
                merged = json.load(f)
            merged.update(settings)
            with open(self.sim.settings_file, "w") as f:
                json.dump(merged, f)
        host_env = self.sim.host_env()
        host_env.update(env or {})
        self.host = qvdriver.Host(os.path.join(ARGS.bin, "quarvel-host"), [document or self.pdf],
                                  edition=self.edition, env=host_env,
                                  stderr_path=os.path.join(self.dir, "host.log"),
                                  extra_args=self.sim.trust_args())
        self.host.wait_event({"event": "ready"}, timeout=60)
        self.assertTrue(self.host.state()["plugin"]["loaded"], "the plug-in did not load")

    def require_pages(self):
        """Skips unless the local service serves signing pages and routes the return pages."""
        status, location, _ = self.sim.get("/DocuSign/change_on_signing_complete.html", https=False)
        if status != 302 or not (location or "").endswith("transfer_progress_bar.html"):
            self.skipTest("the local service has no signing pages or return routing yet")

    # -- driving ----------------------------------------------------------------
    def shot(self, name):
        path = os.path.join(ARGS.artifacts, "session-%s.png" % name)
        self.host.screenshot(path)

    def choose(self, item):
        """Picks an item of the DocuSign menu; returns the sequence number before it."""
        since = self.host.last_seq()
        self.host.request("press_toolbar_button", name="docuSignButton")
        self.host.wait_event({"event": "menu_shown"}, since=since, timeout=60)
        self.host.request("choose_menu_item", name=item)
        return since

    def log_in_if_asked(self, since):
        """Answers the login dialog when the command shows it."""
        def asked():
            for e in list(self.host.events):
                if e.get("seq", 0) <= since:
                    continue
                if e.get("event") == "dialog_shown" and e.get("template") == 6002:
                    return "dialog"
                if e.get("event") in ("tab_opened", "message_box"):
                    return "no dialog"
            return None
        if self.host.wait_until(asked, timeout=30, what="the command's first answer") != "dialog":
            return
        self.host.request("set_text", template=6002, control=6000, text=DEMO_EMAIL)
        self.host.request("set_text", template=6002, control=6001, text=DEMO_PASSWORD)
        self.host.request("press_button", template=6002, control=1)
        closed = self.host.wait_event({"event": "dialog_closed", "template": 6002}, since=since,
                                      timeout=60)
        self.assertEqual(closed["result"], 1, "the demo member's login must be accepted")

    def open_session(self, item="SignADocument"):
        """Runs Sign (or Send) through the login; returns (tab event, sequence before it)."""
        since = self.choose(item)
        self.log_in_if_asked(since)
        tab = self.host.wait_event({"event": "tab_opened", "plugin": True}, since=since, timeout=60)
        self.assertEqual(tab["title"], "[online] contract.pdf")
        return tab, since

    def wait_page(self, part, since, timeout=60, event="navigate_complete"):
        return self.host.wait_event({"event": event, "contains": {"url": part}}, since=since,
                                    timeout=timeout)

    def open_signing_page(self):
        tab, since = self.open_session("SignADocument")
        page = self.wait_page("/Signing/StartInSession.aspx", since)
        self.wait_for_button("finish")
        return tab, page

    def open_console(self):
        tab, since = self.open_session("SendDocumentForSignature")
        page = self.wait_page("StartConsole=1", since)
        self.wait_for_button("send")
        return tab, page

    def script(self, text):
        return self.host.request("run_script", script=text, timeout=60)["result"]

    def wait_for_button(self, element_id):
        self.host.wait_until(
            lambda: self.script("document.getElementById(%s) ? 'yes' : ''" % json.dumps(element_id)),
            timeout=60, what="element %s on the page" % element_id)

    def press(self, element_id):
        """Clicks a button (or link) of the page in the session tab."""
        since = self.host.last_seq()
        result = self.script("(function(){var e=document.getElementById(%s);"
                             "if(!e)return 'missing';e.click();return 'pressed';})()"
                             % json.dumps(element_id))
        self.assertEqual(result, "pressed", element_id)
        return since

    def wait_box(self, since, text, shot=None):
        box = self.host.wait_event({"event": "message_box"}, since=since, timeout=60)
        self.assertEqual(box["text"], text)
        self.assertEqual(box["type"] & 0xF0, INFORMATION)
        self.assertEqual(box["caption"], self.edition_title)
        if shot:
            self.shot(shot)
        return box

    def answer_box(self):
        since = self.host.last_seq()
        self.host.request("answer_message_box", answer=1)
        self.host.wait_event({"event": "message_box_closed"}, since=since, timeout=60)
        return since

    def wait_tab_closed(self, tab, since, timeout=60):
        return self.host.wait_event({"event": "tab_closed", "tab": tab["tab"]}, since=since,
                                    timeout=timeout)

    def boxes_since(self, since):
        return [e for e in list(self.host.events)
                if e.get("seq", 0) > since and e.get("event") == "message_box"]

    def session_tabs(self):
        return [t for t in self.host.state()["tabs"] if t["plugin"] and t.get("open", True)]

    def assert_tab_stays(self, tab, since, settle=1.5):
        """Nothing more happens: no box, and the session tab is still there."""
        time.sleep(settle)
        self.assertEqual(self.boxes_since(since), [])
        self.assertIn(tab["tab"], [t["tab"] for t in self.session_tabs()])
        self.assertIsNone(self.host.state()["message_box"])

    # -- Sign ---------------------------------------------------------------------
    def test_sign_finish_shows_the_signed_document_until_it_is_closed(self):
        self.launch()
        self.require_pages()
        # Answered late, so the waiting page stays up to be seen.
        self.assertTrue(self.sim.arm_fault("delay", 1, "CreateEnvelope", 2500))
        tab, since = self.open_session("SignADocument")
        first = self.host.wait_event({"event": "navigate_before"}, since=since)
        self.assertTrue(first["url"].startswith("file://"), first["url"])
        self.assertTrue(first["url"].endswith("/docusign/transfer.html"), first["url"])
        self.wait_page("/docusign/transfer.html", since, timeout=10)
        time.sleep(0.5)  # it draws
        self.shot("waiting-page")
        signing = self.wait_page("/Signing/StartInSession.aspx", since)
        self.wait_for_button("finish")
        self.shot("signing-page")

        since = self.press("finish")
        self.wait_page("/DocuSign/transfer_progress_bar.html", since, event="navigate_before")
        viewing = self.host.wait_event(
            {"event": "navigate_complete", "contains": {"url": "/Signing/StartInSession.aspx"}},
            since=since, timeout=60)
        self.assertNotEqual(viewing["url"], signing["url"], "a fresh address for the signed document")
        self.wait_for_button("close")
        self.shot("viewing-page")
        self.assertEqual(self.boxes_since(since), [])

        since = self.press("close")
        self.wait_tab_closed(tab, since)
        self.assertEqual(self.boxes_since(since), [])

    # -- the signed copy -------------------------------------------------------
    def place_signature(self, page=1, x=120, y=90):
        """Clicks page `page`'s image at (x, y), as the image input posts a click."""
        since = self.host.last_seq()
        result = self.script(
            "(function(){var f=document.getElementById('place-%d');if(!f)return 'missing';"
            "function add(n,v){var i=document.createElement('input');i.type='hidden';"
            "i.name=n;i.value=v;f.appendChild(i);}add('at.x','%d');add('at.y','%d');"
            "f.submit();return 'placed';})()" % (page, x, y))
        self.assertEqual(result, "placed")
        # The answer is the signing page again, at the place address.
        self.wait_page("/Signing/place", since)
        self.host.wait_until(
            lambda: "is placed on page %d" % page in (self.script(
                "(document.getElementById('placement')||{}).textContent||''") or ""),
            timeout=30, what="the placed signature")
        self.wait_for_button("finish")

    def sign_to_the_end(self, place=True, shots=None):
        """Sign, place, Finish, the viewing page, Close: returns the sequence number
        just before Close."""
        tab, _ = self.open_signing_page()
        if place:
            self.place_signature()
            if shots:
                self.shot(shots + "-placed")
        since = self.press("finish")
        self.host.wait_event(
            {"event": "navigate_complete", "contains": {"url": "/Signing/StartInSession.aspx"}},
            since=since, timeout=60)
        self.wait_for_button("close")
        if shots:
            self.shot(shots + "-viewing")
        since = self.press("close")
        self.wait_tab_closed(tab, since)
        return since

    def wait_signed_copy(self, since, name, timeout=60):
        """The signed copy's tab: its document_opened event and its checked signatures."""
        opened = self.host.wait_event({"event": "document_opened", "by": "plugin"}, since=since,
                                      timeout=timeout)
        self.assertEqual(os.path.basename(opened["path"]), name)
        checked = self.host.wait_event({"event": "signatures_checked", "tab": opened["tab"]},
                                       since=since, timeout=60)
        return opened, checked

    def original_tab(self):
        for t in self.host.state()["tabs"]:
            if not t["plugin"] and t.get("path", "").endswith("/contract.pdf"):
                return t["tab"]
        return self.host.state()["tabs"][0]["tab"]

    def test_signed_copy_opens_sealed_in_a_new_tab_and_the_next_gets_the_next_name(self):
        self.launch()
        self.require_pages()
        with open(self.pdf, "rb") as f:
            original = f.read()
        since = self.sign_to_the_end(shots="signed-copy")
        opened, checked = self.wait_signed_copy(since, "contract (signed).pdf")
        self.assertEqual(os.path.dirname(opened["path"]), self.dir)
        states = [sig["state"] for sig in checked["signatures"]]
        self.assertEqual(states, ["valid"], checked["signatures"])
        bar = self.host.request("signatures", tab=opened["tab"])["bar"]
        self.assertTrue(bar["shown"])
        self.assertEqual(bar["type"], "info")
        time.sleep(0.5)  # the pages draw
        self.shot("signed-copy-tab")
        with open(opened["path"], "rb") as f:
            copy = f.read()
        self.assertTrue(copy.startswith(original), "the original's bytes come first")
        with open(self.pdf, "rb") as f:
            self.assertEqual(f.read(), original, "the original stays as it was")
        self.assertEqual(self.boxes_since(since), [])

        # The next signing of the same file takes the next free name.
        self.host.request("activate", tab=self.original_tab())
        since = self.sign_to_the_end(place=False)
        opened, checked = self.wait_signed_copy(since, "contract (signed 2).pdf")
        self.assertEqual([sig["state"] for sig in checked["signatures"]], ["valid"])
        self.assertTrue(os.path.exists(os.path.join(self.dir, "contract (signed).pdf")))

    def test_signed_copy_of_a_read_only_folder_goes_to_the_documents_folder(self):
        folder = os.path.join(self.dir, "read-only")
        os.makedirs(folder)
        pdf = os.path.join(folder, "contract.pdf")
        write_pdf(pdf, "Contract")
        home = os.path.join(self.dir, "home")
        os.makedirs(os.path.join(home, ".config"))
        self.launch(document=pdf, env={"HOME": home,
                                       "XDG_CONFIG_HOME": os.path.join(home, ".config")})
        self.require_pages()
        if os.geteuid() == 0:
            # Root writes into any folder its mode forbids: make it immutable.
            subprocess.run(["chattr", "+i", folder], check=True)
            self.addCleanup(subprocess.run, ["chattr", "-i", folder])
        else:
            os.chmod(folder, 0o555)
            self.addCleanup(os.chmod, folder, 0o755)
        since = self.sign_to_the_end(place=False)
        opened, checked = self.wait_signed_copy(since, "contract (signed).pdf")
        self.assertEqual(os.path.dirname(opened["path"]), os.path.join(home, "Documents"))
        self.assertEqual([sig["state"] for sig in checked["signatures"]], ["valid"])
        self.assertEqual(os.listdir(folder), ["contract.pdf"])

    def test_signed_copy_not_completed_within_the_wait_says_so_and_loses_nothing(self):
        self.launch(settings={"signed_copy_wait_ms": 1500})
        self.require_pages()
        self.assertTrue(self.sim.arm_fault("processing", 1, None, 6000))
        since = self.sign_to_the_end(place=False)
        box = self.host.wait_event({"event": "message_box"}, since=since, timeout=60)
        self.assertTrue(box["text"].startswith("Signed, but the copy could not be fetched: "),
                        box["text"])
        self.assertIn("DocuSign account", box["text"])
        self.shot("signed-copy-not-completed")
        self.answer_box()
        self.assertEqual(sorted(os.listdir(self.dir)).count("contract (signed).pdf"), 0)
        self.assertEqual([n for n in os.listdir(self.dir) if n.startswith(".")], [],
                         "no temporary file is left")

    def test_signed_copy_off_fetches_nothing(self):
        self.launch(settings={"signed_copy": "off"})
        self.require_pages()
        since = self.sign_to_the_end(place=False)
        time.sleep(2)
        self.assertEqual(self.boxes_since(since), [])
        operations = [e.get("operation") for e in self.sim.request_log()]
        self.assertNotIn("RequestStatusEx", operations)
        self.assertNotIn("RequestPDFWithCert", operations)
        self.assertFalse(os.path.exists(os.path.join(self.dir, "contract (signed).pdf")))

    def test_sign_endings_that_close_the_tab_at_once(self):
        self.launch()
        self.require_pages()
        for button, page in (("finish-later", "processing_on_cancel.html"),
                             ("decline", "processing_on_decline.html"),
                             ("fax", "processing_on_fax_pending.html")):
            with self.subTest(button=button):
                tab, _ = self.open_signing_page()
                since = self.press(button)
                self.wait_page("/DocuSign/" + page, since, event="navigate_before")
                self.wait_tab_closed(tab, since)
                time.sleep(0.5)
                self.assertEqual(self.boxes_since(since), [])

    def test_signing_page_loaded_again_says_it_is_finished_and_closes(self):
        self.launch()
        self.require_pages()
        tab, page = self.open_signing_page()
        since = self.press("reload")
        self.wait_box(since, TEXT[6038], shot="box-finished")
        self.assertIn(tab["tab"], [t["tab"] for t in self.session_tabs()],
                      "the tab stays until the box is answered")
        since = self.answer_box()
        self.wait_tab_closed(tab, since)

    def test_sign_endings_the_plug_in_does_not_watch_leave_the_tab(self):
        self.launch()
        self.require_pages()
        for button, page in (("timeout", "processing_on_session_time_out.html"),
                             ("exception", "processing_on_exception.html"),
                             ("access-code", "processing_on_access_code_failed.html"),
                             ("id-check", "processing_on_id_check_failed.html")):
            with self.subTest(button=button):
                tab, _ = self.open_signing_page()
                since = self.press(button)
                self.wait_page("/DocuSign/" + page, since)
                self.assert_tab_stays(tab, since)
                if button == "timeout":
                    self.shot("unwatched-page")
                closed = self.host.last_seq()
                self.host.request("close_tab", tab=tab["tab"])
                self.wait_tab_closed(tab, closed)

    # -- Send ---------------------------------------------------------------------
    def test_send_console_endings_show_their_box_and_close_on_ok(self):
        self.launch()
        self.require_pages()
        for button, text_id in (("send", 6012), ("save", 6026), ("error", 6028),
                                ("session-end", 6029)):
            with self.subTest(button=button):
                tab, _ = self.open_console()
                if button == "send":
                    self.shot("sender-console")
                since = self.press(button)
                self.wait_box(since, TEXT[text_id], shot="box-%s" % button)
                since = self.answer_box()
                self.wait_tab_closed(tab, since)
        returns = [e for e in self.sim.request_log()
                   if e.get("server") == "return" and e.get("page") == "change_on_send_complete"]
        self.assertEqual([(e.get("event"), e.get("app_title")) for e in returns],
                         [(event, self.edition_title)
                          for event in ("Send", "Save", "Error", "SessionEnd")])

    def test_send_discarded_opens_the_member_console_and_the_tab_stays(self):
        self.launch()
        self.require_pages()
        tab, _ = self.open_console()
        since = self.press("discard")
        self.wait_page("/DocuSign/processing_send_on_cancel_disable.html", since,
                       event="navigate_before")
        self.wait_page("/Member/StartInSession.aspx", since)
        self.wait_for_button("member")
        self.shot("member-console")
        self.assert_tab_stays(tab, since)

    # -- failures -----------------------------------------------------------------
    def test_failed_upload_explains_and_closes_on_ok(self):
        cases = (
            ("connection_lost", False, ("reset", "CreateEnvelope", None), None, TEXT[6020]),
            ("xfa_form", True, ("reset", "CreateEnvelope", None), None, TEXT[6030]),
            ("service_reason", False,
             ("status500_with_reason", "CreateEnvelope", "The envelope was refused on purpose."),
             None, "DocuSign: The envelope was refused on purpose."),
            ("envelope_allowance", False, None, {"envelope_allowance": 0},
             "DocuSign: " + TEXT[6037]),
        )
        for name, xfa, fault, sim_settings, text in cases:
            with self.subTest(case=name):
                document = self.pdf
                if xfa:
                    # Same file name, so the tab title is the same.
                    os.makedirs(os.path.join(self.dir, "xfa"), exist_ok=True)
                    document = os.path.join(self.dir, "xfa", "contract.pdf")
                    write_pdf(document, "Contract", xfa=True)
                self.launch(document=document, sim_settings=sim_settings)
                if fault:
                    kind, operation, reason = fault
                    self.assertTrue(self.sim.arm_fault(kind, 1, operation, reason=reason))
                tab, since = self.open_session("SignADocument")
                self.wait_box(since, text, shot="box-%s" % name)
                self.assertIn(tab["tab"], [t["tab"] for t in self.session_tabs()])
                since = self.answer_box()
                self.wait_tab_closed(tab, since)
                self.host.close()
                self.sim.stop()
                self.host = self.sim = None

    def test_sign_again_while_uploading_waits_for_the_upload(self):
        self.launch()
        self.assertTrue(self.sim.arm_fault("delay", 1, "CreateEnvelope", 4000))
        tab, since = self.open_session("SignADocument")
        again = self.choose("SignADocument")
        self.wait_box(again, TEXT[6033], shot="box-upload-in-progress")
        self.answer_box()
        self.assertEqual([t["tab"] for t in self.session_tabs()], [tab["tab"]])
        self.wait_page("/Signing/StartInSession.aspx", since)

    def test_a_page_refused_for_its_certificate_names_the_host_and_fails_once(self):
        self.launch()
        self.require_pages()
        tab, _ = self.open_signing_page()
        ca = (self.sim.ready["ca_file"], os.path.join(os.path.dirname(self.sim.ready["ca_file"]),
                                                      "ca.key"))
        cases = [
            # what, the certificate's issuer, its names, the problem named, its text
            ("self-signed", None, "IP:127.0.0.1", "unknown_issuer", TEXT[6140]),
            ("another host's, from the trusted CA", ca, "DNS:elsewhere.example", "wrong_host",
             TEXT[6141]),
        ]
        for what, issuer, names, problem, problem_text in cases:
            with self.subTest(what):
                name = "other-%s" % problem
                cert, key = qvdriver.make_server_certificate(self.dir, name, names, issuer)
                server = qvdriver.TlsPageServer(cert, key)
                self.addCleanup(server.stop)
                url = server.url("/%s.html" % name)
                since = self.host.last_seq()
                self.script("location.href = %s; 'sent'" % json.dumps(url))
                failed = self.host.wait_event({"event": "navigate_failed", "url": url},
                                              since=since, timeout=60)
                self.assertEqual(failed["host"], "127.0.0.1")
                self.assertEqual(failed["certificate"], [problem])
                self.wait_box(since, TEXT[6079].replace("%s", "127.0.0.1", 1)
                              .replace("%s", problem_text, 1), shot="certificate-" + problem)
                self.answer_box()
                # The error page that follows is no page of its own: by the time
                # the tab is quiet, the load has ended once, as failed.
                self.assert_tab_stays(tab, self.host.last_seq())
                ends = [e for e in list(self.host.events) if e.get("seq", 0) > since and
                        e.get("event") in ("navigate_complete", "navigate_failed")]
                self.assertEqual([(e["event"], e["url"]) for e in ends],
                                 [("navigate_failed", url)])
                self.assertEqual(server.requests, 0, "nothing was asked of a refused server")

    def test_sign_again_while_a_session_tab_is_open_is_refused(self):
        self.launch()
        tab, since = self.open_session("SignADocument")
        self.wait_page("/Signing/StartInSession.aspx", since)
        for item in ("SignADocument", "SendDocumentForSignature"):
            with self.subTest(item=item):
                again = self.choose(item)
                self.wait_box(again, TEXT[6036], shot="box-one-at-a-time")
                self.answer_box()
                self.assertEqual([t["tab"] for t in self.session_tabs()], [tab["tab"]])

    def test_tab_closed_during_a_delayed_upload_hears_nothing_and_the_next_sign_works(self):
        self.launch()
        self.assertTrue(self.sim.arm_fault("delay", 1, "CreateEnvelope", 2500))
        tab, since = self.open_session("SignADocument")
        self.host.request("close_tab", tab=tab["tab"])
        self.wait_tab_closed(tab, since)
        time.sleep(3.5)  # the upload ends meanwhile, its result goes to no one
        self.assertEqual(self.boxes_since(since), [])
        self.assertEqual(self.session_tabs(), [])
        second, since = self.open_session("SignADocument")
        self.wait_page("/Signing/StartInSession.aspx", since)
        self.assertEqual(self.boxes_since(since), [])


    # -- the browser engine ---------------------------------------------------------
    def webkit_mapped(self, library="libwebkit2gtk"):
        with open("/proc/%d/maps" % self.host.proc.pid) as f:
            return library in f.read()

    def test_webkit_is_loaded_for_the_first_session_not_with_the_plug_in(self):
        self.launch()
        self.assertFalse(self.webkit_mapped(), "WebKit is mapped before any DocuSign command")
        self.assertFalse(self.webkit_mapped("libcurl"),
                         "libcurl is mapped before any DocuSign command")
        tab, since = self.open_session("SignADocument")
        self.assertTrue(self.webkit_mapped())
        self.wait_page("/Signing/StartInSession.aspx", since)

    def webkit_processes(self):
        """Names of the WebKit processes below the host (by the kernel's children lists)."""
        names, stack = [], [self.host.proc.pid]
        while stack:
            pid = stack.pop()
            try:
                with open("/proc/%d/comm" % pid) as f:
                    name = f.read().strip()
                for task in os.listdir("/proc/%d/task" % pid):
                    with open("/proc/%d/task/%s/children" % (pid, task)) as f:
                        stack.extend(int(c) for c in f.read().split())
            except OSError:
                continue
            if name.startswith("WebKit"):
                names.append(name)
        return names

    def test_webkit_processes_end_once_no_page_needs_them_and_start_again(self):
        self.launch()
        tab, _ = self.open_signing_page()
        self.assertTrue(any(n.startswith("WebKitNetwork") for n in self.webkit_processes()),
                        self.webkit_processes())
        since = self.host.last_seq()
        self.host.request("close_tab", tab=tab["tab"])
        self.wait_tab_closed(tab, since)
        since = self.choose("SignOutOfDocusign")
        self.host.wait_event({"event": "message_box"}, since=since, timeout=60)
        self.answer_box()
        # No page is left to need them: the web and network processes end.
        self.host.wait_until(lambda: not self.webkit_processes(), timeout=60,
                             what="the WebKit processes to end")
        # The next session starts its own, and its page loads as the first did.
        self.open_signing_page()

    def test_a_missing_or_broken_web_engine_is_a_box_at_the_first_command(self):
        not_a_library = os.path.join(self.dir, "broken.so")
        with open(not_a_library, "wb") as f:
            f.write(b"not a shared object")
        cases = [
            ("missing", os.path.join(self.dir, "missing.so"), "missing.so"),
            ("not a library", not_a_library, "broken.so"),
            # A real library that is not the engine (the plug-in's own module).
            ("not the engine", os.path.join(ARGS.bin, "libquarvel_docusign.so"),
             "not the plug-in's web engine"),
        ]
        prefix = TEXT[6130].split("%s")[0]
        for name, engine, reason in cases:
            with self.subTest(engine=name):
                self.launch(env={"QUARVEL_DOCUSIGN_WEB_ENGINE": engine})
                for item in ("SignADocument", "SendDocumentForSignature"):
                    since = self.choose(item)
                    box = self.host.wait_event({"event": "message_box"}, since=since, timeout=60)
                    self.assertTrue(box["text"].startswith(prefix), box["text"])
                    self.assertIn(reason, box["text"])
                    self.assertEqual(box["type"] & 0xF0, 0x10)
                    self.answer_box()
                    # Told before anything else: no login dialog, no tab.
                    self.assertFalse([e for e in list(self.host.events)
                                      if e.get("seq", 0) > since and
                                      e.get("event") in ("dialog_shown", "tab_opened")])
                self.host.close()
                self.sim.stop()
                self.host = self.sim = None

    # -- lost answers, large documents ------------------------------------------
    def operations(self):
        return [e.get("operation") for e in self.sim.request_log() if e.get("operation")]

    def test_sign_after_a_lost_answer_goes_on_with_the_envelope_the_service_stored(self):
        self.launch()
        self.assertTrue(self.sim.arm_fault("lost_answer", 1, "CreateEnvelope"))
        tab, since = self.open_session("SignADocument")
        self.wait_box(since, TEXT[6020])
        since = self.answer_box()
        self.wait_tab_closed(tab, since)
        second, since = self.open_session("SignADocument")
        self.wait_page("/Signing/StartInSession.aspx", since)
        self.assertEqual(self.boxes_since(since), [])
        operations = self.operations()
        self.assertEqual(operations.count("CreateEnvelope"), 1, operations)
        self.assertIn("SynchEnvelope", operations)
        after = operations[operations.index("SynchEnvelope"):]
        self.assertEqual(after[:3], ["SynchEnvelope", "SendEnvelope", "RequestRecipientToken"])

    def test_send_after_a_lost_answer_opens_the_console_of_the_stored_draft(self):
        self.launch()
        self.assertTrue(self.sim.arm_fault("lost_answer", 1, "CreateEnvelope"))
        tab, since = self.open_session("SendDocumentForSignature")
        self.wait_box(since, TEXT[6020])
        since = self.answer_box()
        self.wait_tab_closed(tab, since)
        second, since = self.open_session("SendDocumentForSignature")
        self.wait_page("StartConsole=1", since)
        operations = self.operations()
        self.assertEqual(operations.count("CreateEnvelope"), 1, operations)
        after = operations[operations.index("SynchEnvelope"):]
        self.assertEqual(after[:2], ["SynchEnvelope", "RequestSenderToken"])

    def launch_large(self, megabytes=3, settings=None):
        self.large = os.path.join(self.dir, "large", "contract.pdf")
        os.makedirs(os.path.dirname(self.large), exist_ok=True)
        write_large_pdf(self.large, "Contract", megabytes)
        self.launch(document=self.large, settings=settings)

    def upload_figures(self):
        text = self.script("(function(){var u=document.getElementById('upload');"
                           "if(!u||u.className!=='shown')return '';"
                           "return JSON.stringify({percent:document.getElementById('percent')"
                           ".textContent,sent:document.getElementById('sent').textContent,"
                           "left:document.getElementById('left').textContent,"
                           "cancel:document.getElementById('cancel').textContent});})()")
        return json.loads(text) if text else None

    def wait_upload_at(self, percent):
        """The page's figures once it shows `percent` or more and the time left."""
        def reached():
            figures = self.upload_figures()
            if figures and int(figures["percent"].split()[0]) >= percent and figures["left"]:
                return figures
            return None
        return self.host.wait_until(reached, timeout=60, what="the upload at %d %%" % percent)

    def test_large_upload_shows_its_progress_and_cancel_stops_it_without_a_box(self):
        self.launch_large(megabytes=6)
        self.assertTrue(self.sim.limit_bandwidth(1024 * 1024))  # about 8 s for 8 MB of Base64
        tab, since = self.open_session("SignADocument")
        self.wait_upload_at(45)
        time.sleep(0.3)  # the web view paints what the script set
        self.shot("upload-progress-half")
        figures = self.upload_figures()
        self.assertLess(int(figures["percent"].split()[0]), 90)
        self.assertRegex(figures["sent"], r"^\d+(\.\d)? of 8 MB sent$")
        self.assertRegex(figures["left"], r"^About \d+ s left$")
        self.assertEqual(figures["cancel"], TEXT[6116])
        pressed = time.monotonic()
        since = self.press("cancel")
        self.wait_tab_closed(tab, since, timeout=10)
        # The page is asked at most four times a second, the transfer stops soon after.
        self.assertLess(time.monotonic() - pressed, 1.5)
        time.sleep(2)
        self.assertEqual(self.boxes_since(since), [])
        self.assertEqual(self.session_tabs(), [])
        operations = self.operations()
        self.assertNotIn("SendEnvelope", operations)
        self.assertNotIn("RequestRecipientToken", operations)

    def test_cancel_after_the_upload_ends_the_session_and_leaves_the_draft_in_the_list(self):
        # The document has gone out; the sender page's token is asked for and
        # its answer does not come. Cancel still ends the session: the tab
        # closes without a box, nothing follows, the envelope stays a draft.
        self.launch_large(megabytes=3)
        self.assertTrue(self.sim.arm_fault("stall", 1, "RequestSenderToken"))
        tab, since = self.open_session("SendDocumentForSignature")
        self.host.wait_until(lambda: "RequestSenderToken" in self.operations(), timeout=60,
                             what="the sender page's token asked for")
        # The page (which may load only now) keeps showing the upload, and its Cancel.
        self.host.wait_until(self.upload_figures, timeout=30, what="the upload shown on the page")
        since = self.press("cancel")
        self.wait_tab_closed(tab, since, timeout=10)
        time.sleep(2)
        self.assertEqual(self.boxes_since(since), [])
        self.assertEqual(self.session_tabs(), [])
        operations = self.operations()
        self.assertEqual(operations[-1], "RequestSenderToken", operations)
        self.assertEqual(operations.count("RequestSenderToken"), 1, operations)
        since = self.choose("DocuSignEnvelopes")
        self.log_in_if_asked(since)
        self.wait_row(lambda r: r["cells"][2] == TEXT[6099], "the draft in the list")
        self.assertEqual(self.boxes_since(since), [])

    def test_tab_closed_during_a_large_upload_lets_the_upload_end_unheard(self):
        self.launch_large(megabytes=4)
        self.assertTrue(self.sim.limit_bandwidth(2 * 1024 * 1024))
        tab, since = self.open_session("SignADocument")
        self.wait_upload_at(1)
        self.host.request("close_tab", tab=tab["tab"])
        self.wait_tab_closed(tab, since)
        self.host.wait_until(lambda: "RequestRecipientToken" in self.operations(), timeout=60,
                             what="the flow to end")
        time.sleep(1)
        self.assertEqual(self.boxes_since(since), [])

    def test_document_beyond_the_limit_is_refused_before_any_upload(self):
        self.launch_large(megabytes=2, settings={"max_document_mb": 1})
        tab, since = self.open_session("SignADocument")
        self.wait_box(since, TEXT[6110].replace("%s", "2.1", 1).replace("%s", "1", 1),
                      shot="box-document-too-large")
        since = self.answer_box()
        self.wait_tab_closed(tab, since)
        self.assertNotIn("CreateEnvelope", self.operations())

    # -- the envelope list ------------------------------------------------------
    OTHER_NAME = "Olivia Other"
    OTHER_EMAIL = "other.signer@quarvel.example"

    def send_to_the_other_signer(self):
        """A Send of the document to the other signer alone (the console's first
        row, prefilled with the sender, names her instead)."""
        self.host.request("activate", tab=self.original_tab())
        tab, _ = self.open_console()
        self.script("(function(){document.getElementById('recipient-name-1').value=%s;"
                    "document.getElementById('recipient-email-1').value=%s;})()"
                    % (json.dumps(self.OTHER_NAME), json.dumps(self.OTHER_EMAIL)))
        since = self.press("send")
        self.wait_box(since, TEXT[6012])
        since = self.answer_box()
        self.wait_tab_closed(tab, since)

    def envelope_list(self):
        answer = self.host.request("bridge", command={"op": "list_lists"})
        self.assertTrue(answer["ok"], answer)
        self.assertEqual(len(answer["lists"]), 1, "one envelope list")
        return answer["lists"][0]

    def list_command(self, **command):
        answer = self.host.request("bridge", command=command)
        self.assertTrue(answer["ok"], answer)

    def wait_row(self, predicate, what):
        """The list once one of its rows meets `predicate`: (list, row)."""
        found = {}

        def seen():
            listed = self.envelope_list()
            for row in listed["rows"]:
                if row["key"] and predicate(row):
                    found["list"], found["row"] = listed, row
                    return True
            return False
        try:
            self.host.wait_until(seen, timeout=60, what=what)
        except qvdriver.HostError:
            print("the list:", json.dumps(self.envelope_list()["rows"]), file=sys.stderr)
            print("boxes:", [b.get("text") for b in self.boxes_since(0)], file=sys.stderr)
            raise
        return found["list"], found["row"]

    def test_envelope_list_follows_the_other_signer_and_opens_the_signed_copy(self):
        self.launch()
        self.require_pages()
        self.send_to_the_other_signer()

        since = self.choose("DocuSignEnvelopes")
        tab = self.host.wait_event({"event": "tab_opened", "plugin": True}, since=since, timeout=60)
        self.assertEqual(tab["title"], TEXT[6080])
        listed, row = self.wait_row(lambda r: r["cells"][2] == TEXT[6100], "a Sent envelope")
        envelope = row["key"]
        self.assertEqual(listed["columns"], [TEXT[i] for i in (6081, 6082, 6083, 6084)])
        self.assertEqual(row["cells"][0], "contract.pdf")  # the subject
        self.assertEqual(row["cells"][1], "Quarvel PDF")  # the name the upload gives it
        self.assertTrue(any(self.OTHER_EMAIL in line[0] for line in row["lines"]), row["lines"])
        self.assertTrue(listed["focused"])
        self.shot("envelopes-sent")

        # The other signer signs; Refresh (F5) shows the envelope completed.
        status, answer = self.sim.act_as_recipient(envelope, self.OTHER_EMAIL, "sign")
        self.assertEqual(status, 200, answer)
        self.list_command(op="list_key", window=listed["window"], key="F5")
        listed, row = self.wait_row(
            lambda r: r["key"] == envelope and r["cells"][2] == TEXT[6103], "the envelope Completed")
        self.shot("envelopes-completed")

        # Enter opens the signed copy beside the original it was sent from.
        self.list_command(op="list_select", window=listed["window"], key=envelope)
        since = self.host.last_seq()
        self.list_command(op="list_key", window=listed["window"], key="Return")
        opened, checked = self.wait_signed_copy(since, "contract (signed).pdf")
        self.assertEqual(os.path.dirname(opened["path"]), self.dir)
        self.assertEqual([sig["state"] for sig in checked["signatures"]], ["valid"],
                         checked["signatures"])
        self.assertEqual(self.boxes_since(since), [])

    def test_envelope_list_reminds_and_voids_with_the_reason_typed(self):
        self.launch()
        self.require_pages()
        self.send_to_the_other_signer()
        since = self.choose("DocuSignEnvelopes")
        self.host.wait_event({"event": "tab_opened", "plugin": True}, since=since, timeout=60)
        listed, row = self.wait_row(lambda r: r["cells"][2] == TEXT[6100], "a Sent envelope")
        envelope = row["key"]
        window = listed["window"]
        self.list_command(op="list_select", window=window, key=envelope)

        # Remind: the context menu's entry; the row says it was sent.
        actions = {a["id"]: a for a in self.envelope_list()["actions"]}
        self.assertTrue(actions[3]["enabled"], actions)
        self.assertFalse(actions[1]["enabled"], "no signed copy of a Sent envelope")
        self.list_command(op="list_action", window=window, id=3)
        self.wait_row(lambda r: r["key"] == envelope and TEXT[6092] in r["cells"][2],
                      "the reminder noted")
        self.assertEqual(self.sim.envelope(envelope)["recipients"][0]["reminders"], 1)

        # Delete asks for the reason; Cancel voids nothing.
        since = self.host.last_seq()
        self.list_command(op="list_key", window=window, key="Delete")
        dialog = self.host.wait_event({"event": "dialog_shown", "template": 6107}, since=since,
                                      timeout=30)
        texts = {c["id"]: c["text"] for c in dialog["controls"]}
        self.assertIn("contract.pdf", texts[6108])
        self.host.request("press_button", template=6107, control=2)
        self.host.wait_event({"event": "dialog_closed", "template": 6107}, since=since, timeout=30)
        self.assertEqual(self.sim.envelope(envelope)["status"], "Sent")

        # Again, with a reason: the service keeps it, the list shows the envelope voided.
        reason = "Wrong version & terms"
        since = self.host.last_seq()
        self.list_command(op="list_key", window=window, key="Delete")
        self.host.wait_event({"event": "dialog_shown", "template": 6107}, since=since, timeout=30)
        self.host.request("set_text", template=6107, control=6109, text=reason)
        self.shot("envelopes-void-reason")
        self.host.request("press_button", template=6107, control=1)
        self.wait_row(lambda r: r["key"] == envelope and r["cells"][2] == TEXT[6105],
                      "the envelope Voided")
        self.assertEqual(self.sim.envelope(envelope)["void_reason"], reason)
        self.assertEqual(self.boxes_since(since), [])
        self.shot("envelopes-voided")


class TessarySessionTests(SessionTests):
    """The editor edition names itself to the return pages."""
    edition = "tessary"
    edition_title = "Quarvel Tessary"


class HeadlessSessionTests(unittest.TestCase):
    """Sessions in the headless host: its scripted browser loads the addresses the
    plug-in gets from the local service, and each test loads the return pages a
    signing page or console would lead to, so every ending is seen without WebKit."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="qv-e2e-headless-session-")
        self.sim = qvdriver.Sim(ARGS.sim, self.dir)
        self.pdf = os.path.join(self.dir, "contract.pdf")
        write_pdf(self.pdf, "Contract")
        self.host = qvdriver.Host(os.path.join(ARGS.bin, "quarvel-host-headless"), [self.pdf],
                                  env=self.sim.host_env(),
                                  stderr_path=os.path.join(self.dir, "host.log"))
        self.host.wait_event({"event": "ready"}, timeout=60)
        self.base = "http://127.0.0.1:%d/DocuSign/" % self.sim.ready["return_port"]

    def tearDown(self):
        self.host.close()
        self.sim.stop()
        shutil.rmtree(self.dir, ignore_errors=True)

    def open_session(self, item):
        since = self.host.last_seq()
        self.host.request("press_toolbar_button", name="docuSignButton")
        self.host.wait_event({"event": "menu_shown"}, since=since, timeout=60)
        self.host.request("choose_menu_item", name=item)
        SessionTests.log_in_if_asked(self, since)
        tab = self.host.wait_event({"event": "tab_opened", "plugin": True}, since=since, timeout=60)
        part = "/Signing/StartInSession.aspx" if item == "SignADocument" else "StartConsole=1"
        page = self.host.wait_event({"event": "navigate_complete", "contains": {"url": part}},
                                    since=since, timeout=60)
        return tab, page

    def load(self, window, url, redirects=None):
        since = self.host.last_seq()
        fields = {"window": window, "url": url}
        if redirects:
            fields["redirects"] = redirects
        self.host.request("browser_load", **fields)
        return since

    def boxes_since(self, since):
        return [e for e in list(self.host.events)
                if e.get("seq", 0) > since and e.get("event") == "message_box"]

    def settle(self, since, tab, closes, box):
        """Waits for what the loaded page leads to: the box (answered OK) and the
        tab closing, or nothing at all."""
        if box:
            shown = self.host.wait_event({"event": "message_box"}, since=since, timeout=60)
            self.assertEqual(shown["text"], box)
            if self.host.state().get("message_box"):
                self.host.request("answer_message_box", answer=1)
        if closes:
            self.host.wait_event({"event": "tab_closed", "tab": tab["tab"]}, since=since,
                                 timeout=60)
        else:
            time.sleep(1.0)
            tabs = [t["tab"] for t in self.host.state()["tabs"]
                    if t["plugin"] and t.get("open", True)]
            self.assertIn(tab["tab"], tabs)
        if not box:
            self.assertEqual(self.boxes_since(since), [])

    def test_each_return_page_ends_the_session_its_way(self):
        # (command, the page the service's page would lead to, the page it
        # redirects to, the box, whether the tab closes)
        cases = (
            ("SignADocument", "change_on_viewing_complete.html?event=viewing_complete",
             "processing_on_viewing_complete.html", None, True),
            ("SignADocument", "processing_sign_on_finish later.html?event=cancel",
             "processing_on_cancel.html", None, True),
            ("SignADocument", "processing_sign_on_decline.html?event=decline",
             "processing_on_decline.html", None, True),
            ("SignADocument", "change_on_fax_pending.html?event=fax_pending",
             "processing_on_fax_pending.html", None, True),
            ("SignADocument", "processing_on_session_time_out.html", None, None, False),
            ("SignADocument", "processing_on_ttl_expired.html", None, None, False),
            ("SendDocumentForSignature", "change_on_send_complete?event=Send",
             "processing_send_on_complete.html", TEXT[6012], True),
            ("SendDocumentForSignature", "change_on_send_complete?event=Save",
             "processing_send_on_save_disable.html", TEXT[6026], True),
            ("SendDocumentForSignature", "change_on_send_complete?event=Error",
             "processing_send_on_error.html", TEXT[6028], True),
            ("SendDocumentForSignature", "change_on_send_complete?event=SessionEnd",
             "processing_send_on_session_end.html", TEXT[6029], True),
        )
        for item, page, target, box, closes in cases:
            with self.subTest(page=page):
                tab, signing = self.open_session(item)
                url = self.base + page
                redirects = {url: self.base + target} if target else None
                since = self.load(signing["window"], url, redirects)
                self.settle(since, tab, closes, box)
                if not closes:
                    self.host.request("close_tab", tab=tab["tab"])
                    self.host.wait_event({"event": "tab_closed", "tab": tab["tab"]}, since=since,
                                         timeout=60)

    def test_finished_signing_loads_the_signed_document(self):
        tab, signing = self.open_session("SignADocument")
        url = self.base + "change_on_signing_complete.html?event=signing_complete"
        since = self.load(signing["window"], url, {url: self.base + "transfer_progress_bar.html"})
        viewing = self.host.wait_event(
            {"event": "navigate_complete", "window": signing["window"],
             "contains": {"url": "/Signing/StartInSession.aspx"}}, since=since, timeout=60)
        self.assertNotEqual(viewing["url"], signing["url"])
        self.assertEqual(self.boxes_since(since), [])

    def test_signing_page_loaded_again_says_it_is_finished(self):
        tab, signing = self.open_session("SignADocument")
        since = self.load(signing["window"], signing["url"])
        self.settle(since, tab, True, TEXT[6038])

    def test_discarded_draft_loads_the_member_console(self):
        tab, console = self.open_session("SendDocumentForSignature")
        url = self.base + "change_on_send_complete?event=Cancel"
        since = self.load(console["window"], url,
                          {url: self.base + "processing_send_on_cancel_disable.html"})
        self.host.wait_event({"event": "navigate_complete", "window": console["window"],
                              "contains": {"url": "/Member/StartInSession.aspx?t="}},
                             since=since, timeout=60)
        self.settle(since, tab, False, None)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--artifacts", required=True)
    parser.add_argument("--sim", default=None, help="the local service's program (default: BIN's)")
    parser.add_argument("-k", dest="pattern", default=None)
    ARGS, _ = parser.parse_known_args()
    if not ARGS.sim:
        ARGS.sim = os.path.join(ARGS.bin, "quarvel-docusign-sim")
    os.makedirs(ARGS.artifacts, exist_ok=True)
    loader = unittest.TestLoader()
    if ARGS.pattern:
        loader.testNamePatterns = ["*%s*" % ARGS.pattern]
    suite = unittest.TestSuite()
    suite.addTests(loader.loadTestsFromTestCase(SessionTests))
    suite.addTests(loader.loadTestsFromTestCase(HeadlessSessionTests))
    # The editor edition: only what differs, the edition named by the console's return.
    tessary = unittest.TestLoader()
    tessary.testNamePatterns = ["*test_send_console_endings*"]
    if not ARGS.pattern or "send_console" in ARGS.pattern:
        suite.addTests(tessary.loadTestsFromTestCase(TessarySessionTests))
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
