#!/usr/bin/python3
"""Drives the test program through WebKit's WebDriver: starts WebKitWebDriver on a free port,
asks for a session running the program with --automation, clicks the page's #ping button and
waits for the page to show the native member's answer.

Usage: webdriver_click.py PROGRAM
Exit code 0 when the click came back through the program; the reason on stderr otherwise."""
import signal
import sys

from selenium import webdriver
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait


class OutOfTime(Exception):
    pass


def out_of_time(signum, frame):
    raise OutOfTime("the WebDriver session did not finish in 200 s")


def main(program):
    # A bound against hangs: the exception still runs the clean-up below.
    signal.signal(signal.SIGALRM, out_of_time)
    signal.alarm(200)
    options = webdriver.WebKitGTKOptions()
    options.binary_location = program
    options.add_argument("--automation")
    # The session is matched against what the program tells it about itself.
    options.set_capability("browserName", "tocata-ui-test")
    # port 0: the driver service is started on a free port it picks.
    driver = webdriver.WebKitGTK(executable_path="/usr/bin/WebKitWebDriver", port=0, options=options)
    try:
        wait = WebDriverWait(driver, 60)
        wait.until(lambda d: d.find_element(By.ID, "ping"))
        driver.find_element(By.ID, "ping").click()
        wait.until(lambda d: d.find_element(By.ID, "status").text != "")
        status = driver.find_element(By.ID, "status").text
        print("status:", status)
        return 0 if status == "answered pong" else 1
    finally:
        driver.quit()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
