"""How the tests wait: for a condition, with a limit only a hung program reaches."""

import time

WAIT = 90  # seconds; generous, for the sanitizer build on a busy two-CPU machine


def wait_for(condition, what, timeout=WAIT, interval=0.02, unless=None):
    """The first true value of condition(), tried every interval seconds.

    An AssertionError naming what after timeout seconds, or at once when
    unless() (where given) returns why nothing is to come (a program that
    ended, with its log)."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        reason = unless() if unless is not None else None
        if reason:
            raise AssertionError(f"{what}: {reason}")
        if time.monotonic() > deadline:
            raise AssertionError(f"{what}: not after {timeout} s")
        time.sleep(interval)


def ended(process, name, log=lambda: ""):
    """For wait_for's unless: why a program that has ended gives nothing more."""
    def reason():
        if process.poll() is None:
            return None
        return f"{name} ended (status {process.returncode})\n{log()}".rstrip()
    return reason
