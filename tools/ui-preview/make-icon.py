#!/usr/bin/python3
"""Renders the window icon source/ui/res/image/icon.svg to image/icon.png (256 x 256).

Uses GdkPixbuf's SVG loader (Debian packages python3-gi and librsvg2-common). Run it again
after changing icon.svg, and commit the PNG it writes.
"""
import pathlib

import gi

gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf  # noqa: E402

IMAGE = pathlib.Path(__file__).resolve().parent.parent.parent / "source/ui/res/image"

picture = GdkPixbuf.Pixbuf.new_from_file_at_size(str(IMAGE / "icon.svg"), 256, 256)
picture.savev(str(IMAGE / "icon.png"), "png", [], [])
print("wrote", IMAGE / "icon.png")
