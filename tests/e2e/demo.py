"""A demonstration of the plug-in in the desktop host, driven through the
automation protocol, with screenshots: a whole Sign with DocuSign as the demo
member (log in, the waiting page, the signing page, Finish, the signed document,
Close), then a whole Send via DocuSign to another signer (the sender console, Send, the
box that says it was sent), then the DocuSign Envelopes list: the envelope
Sent, the other signer signs, and after Refresh the envelope is Completed.

    python3 demo.py --host build/bin/quarvel-host --document sample.pdf --out artifacts/demo [-- host args]
"""

import argparse
import json
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import qvdriver  # noqa: E402

DEMO_EMAIL = "demo@quarvel.example"
DEMO_PASSWORD = "demo-pass-1"
SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
OTHER_NAME = "Olivia Other"
OTHER_EMAIL = "other.signer@quarvel.example"


class Demo:
    def __init__(self, host, out, ui, sim_port, sim_ca, sim_secret_file, language="en"):
        self.host = host
        self.language = language
        self.out = out
        self.ui = ui
        self.sim_port = sim_port
        self.sim_ca = sim_ca
        self.sim_secret_file = sim_secret_file
        self.count = 0

    def shot(self, name):
        self.count += 1
        path = os.path.join(self.out, "%02d-%s.png" % (self.count, name))
        print("  screenshot", self.host.screenshot(path)["path"])

    def slow_down(self, operation, delay_ms):
        """Answers the next request of `operation` late, as on a slow line, so
        that what is on screen meanwhile can be seen (and photographed)."""
        if self.sim_port and self.sim_ca and self.sim_secret_file:
            qvdriver.arm_fault(self.sim_port, self.sim_ca, self.sim_secret_file, "delay", 1,
                               operation, delay_ms)

    def choose(self, item, ribbon_item, name):
        since = self.host.last_seq()
        if self.ui == "ribbon":
            print("Pressing the DocuSign ribbon button")
            self.host.request("press_ribbon_item", name="DocuSign")
            self.host.wait_event({"event": "menu_shown"}, since=since)
            self.shot("%s-ribbon-menu" % name)
            self.host.request("choose_menu_item", name=ribbon_item)
        else:
            print("Pressing the DocuSign toolbar button")
            self.host.request("press_toolbar_button", name="docuSignButton")
            self.host.wait_event({"event": "menu_shown"}, since=since)
            self.shot("%s-menu" % name)
            self.host.request("choose_menu_item", name=item)
        return since

    def first_answer(self, since):
        """'dialog' when the login dialog came up, else 'tab' or 'box'."""
        def seen():
            for e in list(self.host.events):
                if e.get("seq", 0) <= since:
                    continue
                if e.get("event") == "dialog_shown" and e.get("template") == 6002:
                    return "dialog"
                if e.get("event") == "tab_opened" and e.get("plugin"):
                    return "tab"
                if e.get("event") == "message_box":
                    return "box"
            return None
        return self.host.wait_until(seen, timeout=30, what="the command's first answer")

    def log_in(self, since, name):
        print("Logging in as", DEMO_EMAIL)
        self.host.request("set_text", template=6002, control=6000, text=DEMO_EMAIL)
        self.host.request("set_text", template=6002, control=6001, text=DEMO_PASSWORD)
        self.shot("%s-login-dialog" % name)
        self.slow_down("Login", 2500)
        self.host.request("press_button", template=6002, control=1)
        check = self.host.wait_event({"event": "dialog_shown", "template": 6017}, since=since,
                                     timeout=60)
        print("Connection check shown:", [c.get("text") for c in check.get("controls", [])])
        self.shot("%s-connection-check" % name)
        closed = self.host.wait_event({"event": "dialog_closed", "template": 6002}, since=since,
                                      timeout=60)
        if closed.get("result") != 1:
            raise qvdriver.HostError("the login was not accepted (result %s)" % closed.get("result"))
        print("Login accepted")

    def open_session(self, item, ribbon_item, name):
        # The upload is answered late so the waiting page can be seen.
        self.slow_down("CreateEnvelope", 2500)
        since = self.choose(item, ribbon_item, name)
        if self.first_answer(since) == "dialog":
            self.log_in(since, name)
        box = [e for e in self.host.events if e.get("seq", 0) > since and e.get("event") == "message_box"]
        if box:
            raise qvdriver.HostError("the plug-in said: %s" % box[0]["text"])
        tab = self.host.wait_event({"event": "tab_opened", "plugin": True}, since=since, timeout=60)
        print("Session tab opened:", tab["title"])
        try:
            self.host.wait_event({"event": "navigate_complete",
                                  "contains": {"url": "/docusign/transfer.html"}},
                                 since=since, timeout=10)
            time.sleep(0.5)  # it draws
        except qvdriver.HostError:
            pass  # the service answered first: the waiting page was not shown long
        self.shot("%s-waiting-page" % name)
        return tab, since

    def wait_page(self, part, since, element):
        page = self.host.wait_event({"event": "navigate_complete", "contains": {"url": part}},
                                    since=since, timeout=60)
        self.host.wait_until(lambda: self.script(
            "document.getElementById(%s) ? 'yes' : ''" % json.dumps(element)),
            timeout=30, what="the page's %s" % element)
        time.sleep(0.5)  # its images draw
        return page

    def script(self, text):
        return self.host.request("run_script", script=text, timeout=30)["result"]

    def press(self, element, title):
        print("Pressing", title)
        since = self.host.last_seq()
        result = self.script("(function(){var e=document.getElementById(%s);"
                             "if(!e)return 'missing';e.click();return 'pressed';})()"
                             % json.dumps(element))
        if result != "pressed":
            raise qvdriver.HostError("no %s on the page" % element)
        return since

    def sign(self):
        print("== Sign with DocuSign")
        tab, since = self.open_session("SignADocument", "SignDoc", "sign")
        self.wait_page("/Signing/StartInSession.aspx", since, "finish")
        self.shot("sign-signing-page")
        print("Placing the signature on page 1")
        since = self.host.last_seq()
        # As a click on the page image posts it: the image input's x and y.
        self.script("(function(){var f=document.getElementById('place-1');"
                    "function add(n,v){var i=document.createElement('input');i.type='hidden';"
                    "i.name=n;i.value=v;f.appendChild(i);}add('at.x','150');add('at.y','110');"
                    "f.submit();})()")
        self.wait_page("/Signing/place", since, "finish")
        self.shot("sign-signature-placed")
        since = self.press("finish", "Finish")
        self.wait_page("/Signing/StartInSession.aspx", since, "close")
        print("The signed document is shown")
        self.shot("sign-signed-document")
        since = self.press("close", "Close")
        self.host.wait_event({"event": "tab_closed", "tab": tab["tab"]}, since=since, timeout=60)
        print("The session tab closed; fetching the signed copy")
        opened = self.host.wait_event({"event": "document_opened", "by": "plugin"}, since=since,
                                      timeout=90)
        print("The signed copy opened in a new tab:", opened["path"])
        checked = self.host.wait_event({"event": "signatures_checked", "tab": opened["tab"]},
                                       since=since, timeout=60)
        for signature in checked["signatures"]:
            print("Seal:", signature.get("signer"), "-", signature.get("state"))
        time.sleep(0.5)  # its pages draw
        self.shot("sign-signed-copy")
        self.original_tab = None
        for t in self.host.state()["tabs"]:
            if not t["plugin"] and t.get("path") and t["tab"] != opened["tab"]:
                self.original_tab = t["tab"]
        if self.original_tab is not None:
            self.host.request("activate", tab=self.original_tab)

    def send(self):
        print("== Send via DocuSign to", OTHER_NAME)
        tab, since = self.open_session("SendDocumentForSignature", "SendDoc", "send")
        self.wait_page("StartConsole=1", since, "send")
        # The first row, prefilled with the sender, names the other signer.
        self.script("(function(){document.getElementById('recipient-name-1').value=%s;"
                    "document.getElementById('recipient-email-1').value=%s;})()"
                    % (json.dumps(OTHER_NAME), json.dumps(OTHER_EMAIL)))
        self.shot("send-console")
        since = self.press("send", "Send")
        box = self.host.wait_event({"event": "message_box"}, since=since, timeout=60)
        print("Message box:", box["text"])
        self.shot("send-document-sent")
        since = self.host.last_seq()
        self.host.request("answer_message_box", answer=1)
        self.host.wait_event({"event": "tab_closed", "tab": tab["tab"]}, since=since, timeout=60)
        print("The session tab closed")
        self.shot("send-done")

    def status_text(self, text_id):
        """An envelope status as the list shows it, in the host's language."""
        path = os.path.join(SOURCE_DIR, "plugin", "resources", "data", "lang",
                            "%s.json" % ("de" if self.language == "de" else "en"))
        with open(path, encoding="utf-8") as f:
            return json.load(f)["strings"][str(text_id)]

    def envelope_rows(self):
        answer = self.host.request("bridge", command={"op": "list_lists"})
        lists = answer.get("lists") or []
        return (lists[0]["window"], lists[0]["rows"]) if lists else (None, [])

    def wait_envelope(self, status, key=None):
        """The list's window and the first row with that status (and key)."""
        found = {}

        def seen():
            window, rows = self.envelope_rows()
            for row in rows:
                if row["key"] and (key is None or row["key"] == key) and row["cells"][2] == status:
                    found["window"], found["row"] = window, row
                    return True
            return False
        self.host.wait_until(seen, timeout=60, what="an envelope %s in the list" % status)
        return found["window"], found["row"]

    def envelopes(self):
        print("== DocuSign Envelopes")
        since = self.choose("DocuSignEnvelopes", "DocuSignEnvelopes", "envelopes")
        tab = self.host.wait_event({"event": "tab_opened", "plugin": True}, since=since, timeout=60)
        print("Envelope list tab opened:", tab["title"])
        window, row = self.wait_envelope(self.status_text(6100))
        print("Listed:", row["cells"], "to", [line[0].strip() for line in row["lines"]])
        time.sleep(0.5)  # it draws
        self.shot("envelopes-sent")
        if not (self.sim_port and self.sim_ca and self.sim_secret_file):
            print("No control of the local service: the other signer cannot sign here")
            return
        print(OTHER_NAME, "signs the envelope")
        status, answer = qvdriver.act_as_recipient(self.sim_port, self.sim_ca,
                                                   self.sim_secret_file, row["key"], OTHER_EMAIL,
                                                   "sign")
        if status != 200:
            raise qvdriver.HostError("the other signer could not sign: %s" % answer)
        print("Refresh (F5)")
        self.host.request("bridge", command={"op": "list_key", "window": window, "key": "F5"})
        window, row = self.wait_envelope(self.status_text(6103), row["key"])
        print("Listed:", row["cells"])
        time.sleep(0.5)  # it draws
        self.shot("envelopes-completed")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--document", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--sim-port", type=int, help="the local service's HTTPS port (to slow it down)")
    parser.add_argument("--sim-ca", help="the local service's CA file")
    parser.add_argument("--sim-secret-file", help="the local service's control secret file")
    parser.add_argument("host_args", nargs="*")
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    ui = "ribbon" if "ribbon" in args.host_args else "classic"
    extra = list(args.host_args)

    with qvdriver.Host(args.host, [], ui=ui, extra_args=extra,
                       stderr_path=os.path.join(args.out, "host.log")) as host:
        host.wait_event({"event": "ready"}, timeout=30)
        language = "en"
        if "--language" in extra and extra.index("--language") + 1 < len(extra):
            language = extra[extra.index("--language") + 1]
        demo = Demo(host, args.out, ui, args.sim_port, args.sim_ca, args.sim_secret_file,
                    language)
        print("Opening", args.document)
        host.request("open", path=os.path.abspath(args.document))
        time.sleep(0.5)  # let the page view draw before the first picture
        demo.shot("host")
        demo.sign()
        demo.send()
        demo.envelopes()
    print("Demonstration complete")
    return 0


if __name__ == "__main__":
    sys.exit(main())
