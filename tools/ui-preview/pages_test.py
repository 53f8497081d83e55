#!/usr/bin/python3
"""Checks the installer window's pages in a real WebKitGTK view against a stand-in bridge.

Every case of pages_test.js runs in a freshly loaded window (this://app/index.htm served from
source/ui/res/, stub-bridge.js in place of the program's bridge) and reports its failures.
Exits 0 when all pass, 1 when one fails, 77 (skipped) when python3-gi or WebKitGTK's
GObject bindings (gir1.2-webkit2-4.1) are missing. Needs a display: run it under xvfb-run -a.
"""
import json
import os
import pathlib
import sys

try:
    import gi
    gi.require_version("Gtk", "3.0")
    gi.require_version("WebKit2", "4.1")
    from gi.repository import GLib, Gtk, WebKit2
except (ImportError, ValueError) as missing:
    print("skipped: python3-gi and gir1.2-webkit2-4.1 are needed:", missing)
    sys.exit(77)

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from preview import HERE, serve  # noqa: E402

RES = HERE.parent.parent / "source/ui/res"
CASE_LIMIT_SECONDS = 30


def main():
    if not Gtk.init_check(sys.argv)[0]:
        print("skipped: no display (run under xvfb-run -a)")
        return 77
    WebKit2.WebContext.get_default().register_uri_scheme("this", serve(RES.resolve()))
    content = WebKit2.UserContentManager()
    for name, when in (("stub-bridge.js", WebKit2.UserScriptInjectionTime.START),
                       ("pages_test.js", WebKit2.UserScriptInjectionTime.END)):
        content.add_script(WebKit2.UserScript.new(
            (HERE / name).read_text(), WebKit2.UserContentInjectedFrames.TOP_FRAME, when, None, None))
    view = WebKit2.WebView.new_with_user_content_manager(content)
    window = Gtk.Window(decorated=False)
    window.set_default_size(976, 556)
    window.add(view)
    window.show_all()

    loop = GLib.MainLoop()
    state = {"names": None, "index": 0, "failed": 0, "timer": 0}

    def evaluate(body, arguments, done):
        view.call_async_javascript_function(body, -1, arguments, None, None, None, done)

    def start_case():
        if state["index"] >= len(state["names"]):
            loop.quit()
            return
        name = state["names"][state["index"]]
        state["timer"] = GLib.timeout_add_seconds(CASE_LIMIT_SECONDS, give_up, name)
        view.load_uri("this://app/index.htm?" + name)

    def give_up(name):
        print(f"FAIL {name}: no answer in {CASE_LIMIT_SECONDS} s")
        state["failed"] += 1
        loop.quit()
        return False

    def on_load(_view, event):
        if event != WebKit2.LoadEvent.FINISHED:
            return
        if state["names"] is None:
            evaluate("return window.__pageTest.names", None, on_names)
            return
        name = state["names"][state["index"]]
        evaluate("return await window.__pageTest.run(name)",
                 GLib.Variant("a{sv}", {"name": GLib.Variant("s", name)}), on_result)

    def on_names(_view, result):
        value = view.call_async_javascript_function_finish(result)
        state["names"] = [value.object_get_property_at_index(i).to_string()
                          for i in range(value.object_get_property("length").to_int32())]
        start_case()

    def on_result(_view, result):
        GLib.source_remove(state["timer"])
        name = state["names"][state["index"]]
        try:
            failures = json.loads(view.call_async_javascript_function_finish(result).to_string())
        except GLib.Error as error:
            failures = ["script error: " + error.message]
        if failures:
            state["failed"] += 1
            print(f"FAIL {name}")
            for failure in failures:
                print("    " + failure)
        else:
            print(f"ok   {name}")
        state["index"] += 1
        start_case()

    view.connect("load-changed", on_load)
    view.load_uri("this://app/index.htm?names")
    loop.run()
    if state["names"] is None or state["index"] < len(state["names"]):
        return 1
    return 1 if state["failed"] else 0


if __name__ == "__main__":
    code = main()
    sys.stdout.flush()
    # Leave without tearing the web view down: WebKitGTK's teardown at interpreter exit can
    # crash, which would turn a passing run into a failure.
    os._exit(code)
