"""Bounded waits for the end-to-end tests."""

import time


def wait_until(check, timeout=20):
    """Polls `check` until it is true; False when the time is up."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if check():
            return True
        time.sleep(0.05)
    return False
