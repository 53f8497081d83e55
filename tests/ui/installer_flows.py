#!/usr/bin/python3
"""Drives tocata-installer's window through WebKit's WebDriver, as a user clicks through it.

Usage: installer_flows.py PROGRAM FLOW SHOTS [VALUE]
  PROGRAM  the installer; started by WebKitWebDriver with --automation and the map's --setup
  FLOW     install (VALUE: the folder to type), space, close, badpath (VALUE: the folder),
           config, checkfile (VALUE: the folder), setupfail (VALUE: the folder),
           packagefail (VALUE: the folder), reconnect (VALUE: the folder), hostile
  SHOTS    folder for the screenshots the flow takes (PNG, named after what they show)
Prints what it saw as "key: value" lines; exit code 0 when the flow went as the window promises,
1 with the reason on stderr otherwise. The environment (deployment, home) comes from the caller."""
import json
import os
import signal
import sys
import time

from selenium import webdriver
from selenium.common.exceptions import WebDriverException
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import WebDriverWait


class Failed(Exception):
    pass


def out_of_time(signum, frame):
    raise Failed("the flow did not finish in 240 s")


class Window:
    def __init__(self, driver, shots):
        self.d = driver
        self.shots = shots

    def js(self, script, *args):
        return self.d.execute_script(script, *args)

    def text(self, element_id):
        """An element's text, shown or not."""
        return self.js("return document.getElementById(arguments[0]).textContent", element_id)

    def el(self, element_id):
        return self.d.find_element(By.ID, element_id)

    def until(self, what, test, seconds=60):
        try:
            return WebDriverWait(self.d, seconds, poll_frequency=0.1).until(lambda d: test())
        except Exception as error:
            raise Failed("waited %d s for %s (%s)" % (seconds, what, type(error).__name__))

    def shot(self, name):
        self.d.save_screenshot(os.path.join(self.shots, name + ".png"))

    def page(self):
        return self.js("return document.getElementById('window').dataset.page || 'start'")

    def ready(self):
        self.until("the pages", lambda: self.js("return 'ready' in document.documentElement.dataset"))
        # The space labels are filled a second after the pages are ready.
        self.until("the space labels", lambda: self.text("free-space") not in ("", "—"))

    def dialog(self):
        """The open message box's title and text, or None."""
        return self.js("""const d = document.getElementById('dialog');
            return d && !d.hidden ? [document.getElementById('dialog-title').textContent,
                                     document.getElementById('dialog-message').textContent] : null""")

    def wait_dialog(self, title, seconds=60):
        self.until("the message box \"%s\"" % title,
                   lambda: (self.dialog() or [None])[0] == title, seconds)
        return self.dialog()

    def click(self, element_id):
        self.el(element_id).click()

    def click_closing(self, element_id):
        """Clicks a button that closes the window; the click's answer may never come."""
        try:
            self.el(element_id).click()
        except WebDriverException:
            pass

    def leave_by(self, element_id, after):
        """Clicks a button that must close the window, and says so once it has."""
        self.click_closing(element_id)
        check(self.closed(), "the window stayed open after " + after)
        print("closed: yes")

    def tick(self, box_id):
        self.d.find_element(By.CSS_SELECTOR, "#%s + span" % box_id).click()

    def type_path(self, path):
        field = self.el("path")
        field.clear()
        field.send_keys(path)
        field.send_keys(Keys.TAB)  # the change event

    def closed(self, seconds=30):
        """True once the window (and with it the program) is gone."""
        end = time.time() + seconds
        while time.time() < end:
            try:
                self.d.title
            except WebDriverException:
                return True
            time.sleep(0.2)
        return False

    def to_custom_page(self):
        self.ready()
        self.tick("agree")
        self.click("custom-link")
        self.until("the custom page", lambda: self.page() == "custom")


def check(condition, message):
    if not condition:
        raise Failed(message)


def flow_install(w, folder):
    w.ready()
    w.shot("start")
    check(not w.el("install-now").is_enabled(), "install now is enabled before the agreement")
    w.tick("agree")
    w.until("install now to follow the agreement", lambda: w.el("install-now").is_enabled())
    w.click("custom-link")
    w.until("the custom page", lambda: w.page() == "custom")
    w.until("the required space", lambda: w.el("need-space").text != "")
    check(w.el("autorun").is_selected() and w.el("shortcut").is_selected(), "the check boxes start unticked")
    check("error" not in w.el("free-space").get_attribute("class"), "enough space is shown as too little")
    print("need-space:", w.el("need-space").text)
    print("free-space:", w.el("free-space").text)
    w.type_path(folder)
    w.shot("custom")
    w.click("install-now-custom")
    w.until("the progress page", lambda: w.page() == "progress")
    percents, speeds, shot_taken = [], set(), False
    end = time.time() + 180
    while w.page() != "finish" and time.time() < end:
        label = w.el("progress-label").text
        if label.endswith("%") and (not percents or percents[-1] != label):
            percents.append(label)
        speed = w.el("speed").text
        if speed:
            speeds.add(speed)
        if not shot_taken and label not in ("", "0%") and speed:
            w.shot("progress")
            shot_taken = True
        time.sleep(0.1)
    check(w.page() == "finish", "the finish page never came (last: %s)" % (percents[-1:] or "none"))
    print("percents:", " ".join(percents))
    print("speeds:", " ".join(sorted(speeds)))
    print("finish-path:", w.el("finish-path").text)
    w.shot("finish")
    w.leave_by("try-now", "try now")


def flow_space(w, _):
    w.to_custom_page()
    w.until("the space check", lambda: "error" in w.el("free-space").get_attribute("class"))
    print("free-space:", w.el("free-space").text)
    print("install-now-custom enabled:", w.el("install-now-custom").is_enabled())
    print("install-now enabled:", w.el("install-now").is_enabled())
    w.shot("space-short")


def flow_close(w, _):
    w.ready()
    w.click("close")
    title, message = w.wait_dialog("退出安装")
    print("dialog:", title, message)
    w.shot("close-confirm")
    w.click("dialog-cancel")
    w.until("the box to close", lambda: w.dialog() is None)
    print("after cancel page:", w.page())
    w.click("close")
    w.wait_dialog("退出安装")
    w.leave_by("dialog-ok", "leaving")


def flow_badpath(w, folder):
    w.to_custom_page()
    w.type_path(folder)
    w.click("install-now-custom")
    title, message = w.wait_dialog("错误")
    print("dialog:", title, message)
    w.shot("invalid-path")
    w.click("dialog-ok")
    w.until("the box to close", lambda: w.dialog() is None)
    print("page:", w.page())


def flow_config(w, _):
    w.until("the pages", lambda: w.js("return 'ready' in document.documentElement.dataset"))
    title, message = w.wait_dialog("错误")
    print("dialog:", title, message)
    w.shot("config-invalid")
    # Counts the boxes opened from now on.
    w.js("""window.__boxes = 0; const open = window.showDialog;
            window.showDialog = (options) => { window.__boxes++; return open(options); };""")
    w.click("dialog-ok")  # retry: the configuration is asked for again and fails again
    w.until("the box to open again", lambda: w.js("return window.__boxes") >= 1)
    w.wait_dialog("错误")
    print("asked again: yes")
    w.leave_by("dialog-cancel", "leaving")  # leave


def start_install(w, folder):
    w.to_custom_page()
    w.type_path(folder)
    w.click("install-now-custom")
    w.until("the progress page", lambda: w.page() == "progress")


def flow_checkfile(w, folder):
    start_install(w, folder)
    title, message = w.wait_dialog("错误", 120)
    print("dialog:", title, message)
    print("link:", w.js("const a = document.querySelector('#dialog-message a'); return a ? a.textContent : ''"))
    w.shot("check-file")
    w.leave_by("dialog-ok", "the check-file box")


def flow_setupfail(w, folder):
    start_install(w, folder)
    title, message = w.wait_dialog("错误", 120)
    print("dialog:", title, message.replace("\n", " "))
    print("finish page:", w.page() == "finish")
    w.shot("install-failed")
    w.leave_by("dialog-ok", "the failure box")


def flow_packagefail(w, folder):
    w.ready()
    # What the page's "install the game" check box (#install-game) asks for when ticked.
    w.js("return window.nativeInterface.setInstallGame(true)")
    start_install(w, folder)
    title, message = w.wait_dialog("错误", 150)
    print("dialog:", title, message.replace("\n", " "))
    print("finish page:", w.page() == "finish")
    w.shot("package-failed")
    w.leave_by("dialog-ok", "the failure box")


def flow_reconnect(w, folder):
    start_install(w, folder)
    title, message = w.wait_dialog("网络丢失", 150)
    print("dialog:", title, message)
    w.shot("reconnect")
    w.leave_by("dialog-cancel", "giving up")  # exit


def flow_hostile(w, _):
    w.ready()
    seen = w.js("""return {name: document.getElementById('map-name').textContent,
                           folder: document.getElementById('finish-path').textContent,
                           field: document.getElementById('path').value,
                           ran: window.__ran === undefined ? 'nothing' : String(window.__ran)}""")
    print("seen:", json.dumps(seen, ensure_ascii=False))
    w.shot("hostile")


FLOWS = {"install": flow_install, "space": flow_space, "close": flow_close, "badpath": flow_badpath,
         "config": flow_config, "checkfile": flow_checkfile, "setupfail": flow_setupfail,
         "packagefail": flow_packagefail, "reconnect": flow_reconnect, "hostile": flow_hostile}


def main(program, flow, shots, value=""):
    signal.signal(signal.SIGALRM, out_of_time)
    signal.alarm(240)
    os.makedirs(shots, exist_ok=True)
    options = webdriver.WebKitGTKOptions()
    options.binary_location = program
    for argument in ("--automation", "--setup", "/home/u/Downloads/tocata@12345 (1).exe"):
        options.add_argument(argument)
    options.set_capability("browserName", "tocata-installer")
    driver = webdriver.WebKitGTK(executable_path="/usr/bin/WebKitWebDriver", port=0, options=options)
    try:
        FLOWS[flow](Window(driver, shots), value)
        return 0
    except Failed as error:
        print("flow %s: %s" % (flow, error), file=sys.stderr)
        try:
            driver.save_screenshot(os.path.join(shots, "failed-%s.png" % flow))
        except WebDriverException:
            pass  # the window is already gone
        return 1
    finally:
        try:
            driver.quit()
        except WebDriverException:
            pass  # the program ended with its window


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
