"""scripts/run.sh with a port of the local service taken: it says which port and
how to choose others, before it installs, builds or starts anything.

    python3 test_run_script.py --root REPOSITORY
"""

import argparse
import errno
import os
import socket
import subprocess
import sys
import unittest

ARGS = None


def hold(port):
    """A listener on 127.0.0.1:port (0: a free one), or None when the port is
    already someone else's (then it is taken all the same)."""
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    try:
        s.bind(("127.0.0.1", port))
    except OSError as e:
        s.close()
        if e.errno == errno.EADDRINUSE:
            return None
        raise
    s.listen(1)
    return s


class RunScriptPorts(unittest.TestCase):
    def test_a_taken_port_is_named_with_the_way_to_choose_others(self):
        # which port is taken, the options run.sh gets, the option it names
        cases = [(8480, [], "--return-port"), (0, ["--https-port"], "--https-port"),
                 (0, ["--report-port"], "--report-port")]
        for port, options, flag in cases:
            with self.subTest(flag=flag, default=not options):
                held = hold(port)
                taken = held.getsockname()[1] if held else port
                args = options + [str(taken)] if options else []
                try:
                    run = subprocess.run(["bash", os.path.join(ARGS.root, "scripts", "run.sh")]
                                         + args, capture_output=True, text=True, timeout=60,
                                         stdin=subprocess.DEVNULL)
                except subprocess.TimeoutExpired:
                    self.fail("run.sh went on with port %d taken" % taken)
                finally:
                    if held:
                        held.close()
                self.assertEqual(run.returncode, 1, run.stdout + run.stderr)
                self.assertIn("port %d" % taken, run.stderr)
                self.assertIn(flag, run.stderr)
                self.assertNotIn("Local service ready", run.stdout)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    ARGS, rest = parser.parse_known_args()
    result = unittest.TextTestRunner(verbosity=2).run(
        unittest.TestLoader().loadTestsFromTestCase(RunScriptPorts))
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
