"""A short demonstration of the plug-in in the desktop host, driven through the
automation protocol: Sign with DocuSign as the demo member, with screenshots.

    python3 demo.py --host build/bin/quarvel-host --document sample.pdf --out artifacts/demo [-- host args]
"""

import argparse
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import qvdriver  # noqa: E402

DEMO_EMAIL = "demo@quarvel.example"
DEMO_PASSWORD = "demo-pass-1"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--document", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--sim-port", type=int, help="the local service's HTTPS port (to slow its Login down)")
    parser.add_argument("--sim-ca", help="the local service's CA file")
    parser.add_argument("--sim-secret-file", help="the local service's control secret file")
    parser.add_argument("host_args", nargs="*")
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    ui = "ribbon" if "ribbon" in args.host_args else "classic"
    extra = list(args.host_args)
    shot = lambda name: print("  screenshot", host.screenshot(os.path.join(args.out, name))["path"])

    with qvdriver.Host(args.host, [], ui=ui, extra_args=extra,
                       stderr_path=os.path.join(args.out, "host.log")) as host:
        host.wait_event({"event": "ready"}, timeout=30)
        print("Opening", args.document)
        host.request("open", path=os.path.abspath(args.document))
        time.sleep(0.5)  # let the page view draw before the first picture
        shot("01-host.png")

        since = host.last_seq()
        if ui == "ribbon":
            print("Pressing the DocuSign ribbon button")
            host.request("press_ribbon_item", name="DocuSign")
            host.wait_event({"event": "menu_shown"}, since=since)
            shot("02-ribbon-menu.png")
            host.request("choose_menu_item", name="SignDoc")
        else:
            print("Pressing the DocuSign toolbar button")
            host.request("press_toolbar_button", name="docuSignButton")
            host.wait_event({"event": "menu_shown"}, since=since)
            shot("02-menu.png")
            host.request("choose_menu_item", name="SignADocument")

        print("Logging in as", DEMO_EMAIL)
        host.wait_event({"event": "dialog_shown", "template": 6002}, since=since, timeout=30)
        host.request("set_text", template=6002, control=6000, text=DEMO_EMAIL)
        host.request("set_text", template=6002, control=6001, text=DEMO_PASSWORD)
        shot("03-login-dialog.png")
        if args.sim_port and args.sim_ca and args.sim_secret_file:
            # A local login takes milliseconds; answer it late so the connection
            # check can be seen (and photographed) as a user on a slow line would.
            qvdriver.arm_fault(args.sim_port, args.sim_ca, args.sim_secret_file, "delay", 1, "Login",
                               2500)
        since = host.last_seq()
        host.request("press_button", template=6002, control=1)
        check = host.wait_event({"event": "dialog_shown", "template": 6017}, since=since, timeout=60)
        print("Connection check shown:", [c.get("text") for c in check.get("controls", [])])
        shot("04-connection-check.png")

        # The login's outcome: the dialog closes with OK once the service accepted
        # the member; then the session tab opens, or a message box says what went
        # wrong.
        closed = host.wait_event({"event": "dialog_closed", "template": 6002}, since=since, timeout=60)
        print("Login dialog closed with", "OK: the service accepted the member"
              if closed.get("result") == 1 else "result %s" % closed.get("result"))
        def outcome():
            for e in list(host.events):
                if e.get("seq", 0) <= since:
                    continue
                if e.get("event") == "tab_opened" and e.get("plugin"):
                    return "session tab opened: %s" % e.get("title")
                if e.get("event") == "message_box":
                    return "message box: %s" % e.get("text")
            return None

        try:
            result = host.wait_until(outcome, timeout=10, what="the login's outcome")
        except qvdriver.HostError:
            result = None
        print("Result:", result or "logged in; no session tab (this build stops after the login)")
        time.sleep(2)  # the waiting page or the signing page draws
        shot("05-result.png")
        box = host.state().get("message_box")
        if box:
            host.request("answer_message_box", answer=1, check=False)
    return 0


if __name__ == "__main__":
    sys.exit(main())
