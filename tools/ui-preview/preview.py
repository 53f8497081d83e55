#!/usr/bin/python3
"""Opens the installer window's documents in a WebKitGTK view and saves a picture of it.

The documents are served from disk under the "this" scheme (this://app/...) and a stand-in
bridge (stub-bridge.js) defines window.nativeInterface and window.hostWindow, logging every
call. Each --step is a script run in the page after it has loaded (one after the other, with
--pause milliseconds between them), e.g. --step 'updateDownloadProgress(42, 3500000, true)'.
The calls the page made are printed as JSON lines, and the view is saved as a PNG.

Needs the Debian packages python3-gi, python3-gi-cairo and gir1.2-webkit2-4.1; run it under
xvfb-run -a when there is no display:
    xvfb-run -a tools/ui-preview/preview.py --out /tmp/start.png
"""
import argparse
import json
import mimetypes
import pathlib
import sys
import urllib.parse

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
gi.require_version("WebKit2", "4.1")
from gi.repository import Gdk, Gio, GLib, Gtk, WebKit2  # noqa: E402

HERE = pathlib.Path(__file__).resolve().parent
MIME = {".htm": "text/html", ".html": "text/html", ".js": "text/javascript",
        ".css": "text/css", ".svg": "image/svg+xml", ".png": "image/png"}


def serve(root):
    def answer(request):
        parts = urllib.parse.urlsplit(request.get_uri())
        relative = urllib.parse.unquote(parts.path).lstrip("/")
        target = (root / relative).resolve()
        if parts.netloc != "app" or root not in target.parents or not target.is_file():
            request.finish_error(GLib.Error.new_literal(
                Gio.io_error_quark(), "not found: " + request.get_uri(), Gio.IOErrorEnum.NOT_FOUND))
            return
        data = target.read_bytes()
        mime = MIME.get(target.suffix) or mimetypes.guess_type(target.name)[0] or "application/octet-stream"
        request.finish(Gio.MemoryInputStream.new_from_bytes(GLib.Bytes.new(data)), len(data), mime)
    return answer


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--res", type=pathlib.Path, default=HERE.parent.parent / "source/ui/res")
    parser.add_argument("--page", default="index.htm")
    parser.add_argument("--out", type=pathlib.Path, default=pathlib.Path("preview.png"))
    parser.add_argument("--step", action="append", default=[], help="script run after loading")
    parser.add_argument("--pause", type=int, default=400, help="milliseconds after each step")
    parser.add_argument("--settle", type=int, default=1500, help="milliseconds after loading")
    args = parser.parse_args()

    context = WebKit2.WebContext.get_default()
    context.register_uri_scheme("this", serve(args.res.resolve()))
    content = WebKit2.UserContentManager()
    content.add_script(WebKit2.UserScript.new(
        (HERE / "stub-bridge.js").read_text(), WebKit2.UserContentInjectedFrames.ALL_FRAMES,
        WebKit2.UserScriptInjectionTime.START, None, None))
    view = WebKit2.WebView.new_with_user_content_manager(content)
    view.get_settings().set_enable_write_console_messages_to_stdout(True)
    view.set_background_color(Gdk.RGBA(0, 0, 0, 0))

    window = Gtk.Window(decorated=False, resizable=False)
    window.set_default_size(976, 556)
    window.set_size_request(976, 556)
    window.add(view)
    window.show_all()

    steps = list(args.step)
    status = {"code": 0}

    def finish():
        view.evaluate_javascript("JSON.stringify(window.__previewCalls || [])", -1, None, None, None,
                                 on_calls)

    def on_calls(_view, result):
        try:
            for call in json.loads(view.evaluate_javascript_finish(result).to_string()):
                print(json.dumps(call, ensure_ascii=False))
        except GLib.Error as error:
            print("reading the call log failed:", error.message, file=sys.stderr)
            status["code"] = 1
        view.get_snapshot(WebKit2.SnapshotRegion.VISIBLE,
                          WebKit2.SnapshotOptions.TRANSPARENT_BACKGROUND, None, on_snapshot)

    def on_snapshot(_view, result):
        view.get_snapshot_finish(result).write_to_png(str(args.out))
        print("saved", args.out, file=sys.stderr)
        Gtk.main_quit()

    def next_step():
        if not steps:
            finish()
            return False
        view.evaluate_javascript(steps.pop(0), -1, None, None, None, on_step)
        return False

    def on_step(_view, result):
        try:
            view.evaluate_javascript_finish(result)
        except GLib.Error as error:
            print("step failed:", error.message, file=sys.stderr)
            status["code"] = 1
        GLib.timeout_add(args.pause, next_step)

    def on_load(_view, event):
        if event == WebKit2.LoadEvent.FINISHED:
            GLib.timeout_add(args.settle, next_step)

    def on_failed(_view, _event, uri, error):
        print("loading", uri, "failed:", error.message, file=sys.stderr)
        status["code"] = 1
        Gtk.main_quit()
        return True

    view.connect("load-changed", on_load)
    view.connect("load-failed", on_failed)
    view.load_uri("this://app/" + args.page)
    GLib.timeout_add_seconds(60, lambda: (print("no answer in 60 s", file=sys.stderr), Gtk.main_quit()))
    Gtk.main()
    return status["code"]


if __name__ == "__main__":
    sys.exit(main())
