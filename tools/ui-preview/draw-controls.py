#!/usr/bin/python3
"""Draws the state pictures of the window's controls as SVG into source/ui/res/image/.

One picture per state: buttons (normal, hover, pressed, disabled), check boxes (the same four
states, checked and unchecked) and the frame's close and minimise buttons (normal, hover,
pressed). Labels are not part of the pictures: the page writes them over the button.
Run it again after changing a colour here, and commit the pictures it writes.
"""
import pathlib

IMAGE = pathlib.Path(__file__).resolve().parent.parent.parent / "source/ui/res/image"

ACCENT = {  # top and bottom of the amber accent's gradient per state
    "normal": ("#FFC54A", "#FF9F1C"),
    "hover": ("#FFD573", "#FFB338"),
    "pressed": ("#E8900F", "#F2A126"),
    "disabled": ("#4A5368", "#404859"),
}

# (fill, stroke) of the outlined button per state
OUTLINE = {
    "normal": ("#FFFFFF", 0.06, "#FFFFFF", 0.38),
    "hover": ("#FFFFFF", 0.12, "#FFB338", 1.0),
    "pressed": ("#000000", 0.18, "#E8900F", 1.0),
    "disabled": ("#FFFFFF", 0.03, "#FFFFFF", 0.14),
}


def svg(width, height, body):
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
            f'viewBox="0 0 {width} {height}">\n{body}\n</svg>\n')


def filled_button(width, height, state):
    top, bottom = ACCENT[state]
    radius = height / 2
    shine = "" if state in ("pressed", "disabled") else (
        f'  <rect x="1.5" y="1" width="{width - 3}" height="{height / 2 - 1}" rx="{radius - 1.5}" '
        f'fill="#FFFFFF" opacity="0.16"/>\n')
    inner = (f'  <rect x="0.5" y="0.5" width="{width - 1}" height="{height - 1}" rx="{radius - 0.5}" '
             f'fill="none" stroke="#000000" stroke-opacity="0.18"/>')
    return svg(width, height,
               f'  <defs><linearGradient id="fill" x1="0" y1="0" x2="0" y2="1">'
               f'<stop offset="0" stop-color="{top}"/><stop offset="1" stop-color="{bottom}"/>'
               f'</linearGradient></defs>\n'
               f'  <rect width="{width}" height="{height}" rx="{radius}" fill="url(#fill)"/>\n'
               f'{shine}{inner}')


def outlined_button(width, height, state):
    fill, fill_opacity, stroke, stroke_opacity = OUTLINE[state]
    radius = height / 2
    return svg(width, height,
               f'  <rect x="0.75" y="0.75" width="{width - 1.5}" height="{height - 1.5}" '
               f'rx="{radius - 0.75}" fill="{fill}" fill-opacity="{fill_opacity}" '
               f'stroke="{stroke}" stroke-opacity="{stroke_opacity}" stroke-width="1.5"/>')


def check_box(checked, state):
    size = 18
    if checked:
        fill = {"normal": "#FFB020", "hover": "#FFC54A", "pressed": "#E8900F",
                "disabled": "#5A6275"}[state]
        tick = "#2A3040" if state == "disabled" else "#1A1205"
        return svg(size, size,
                   f'  <rect x="0.5" y="0.5" width="17" height="17" rx="4.5" fill="{fill}"/>\n'
                   f'  <path d="M4.6 9.3 L7.7 12.3 L13.5 5.9" fill="none" stroke="{tick}" '
                   f'stroke-width="2.2" stroke-linecap="round" stroke-linejoin="round"/>')
    fill, stroke = {"normal": ("#161E31", "#8A94AB"), "hover": ("#1C2640", "#FFB338"),
                    "pressed": ("#10172A", "#E8900F"), "disabled": ("#161E31", "#3E475C")}[state]
    return svg(size, size,
               f'  <rect x="1" y="1" width="16" height="16" rx="4" fill="{fill}" '
               f'stroke="{stroke}" stroke-width="1.5"/>')


def frame_button(kind, state):
    width, height = 44, 34
    backdrop = {
        ("close", "normal"): "", ("min", "normal"): "",
        ("close", "hover"): '  <rect width="44" height="34" fill="#E5484D"/>\n',
        ("close", "pressed"): '  <rect width="44" height="34" fill="#B8333A"/>\n',
        ("min", "hover"): '  <rect width="44" height="34" fill="#FFFFFF" fill-opacity="0.12"/>\n',
        ("min", "pressed"): '  <rect width="44" height="34" fill="#FFFFFF" fill-opacity="0.05"/>\n',
    }[(kind, state)]
    ink = "#FFFFFF" if state != "normal" else "#C9D1E3"
    if kind == "close":
        glyph = (f'  <path d="M17 12 L27 22 M27 12 L17 22" stroke="{ink}" stroke-width="1.7" '
                 f'stroke-linecap="round"/>')
    else:
        glyph = f'  <path d="M17 17.5 H27" stroke="{ink}" stroke-width="1.7" stroke-linecap="round"/>'
    return svg(width, height, backdrop + glyph)


def main():
    states = ("normal", "hover", "pressed", "disabled")
    pictures = {}
    for state in states:
        pictures[f"button/primary-large-{state}.svg"] = filled_button(240, 56, state)
        pictures[f"button/primary-{state}.svg"] = filled_button(128, 40, state)
        pictures[f"button/secondary-{state}.svg"] = outlined_button(128, 40, state)
        pictures[f"checkbox/checked-{state}.svg"] = check_box(True, state)
        pictures[f"checkbox/unchecked-{state}.svg"] = check_box(False, state)
    for kind in ("close", "min"):
        for state in ("normal", "hover", "pressed"):
            pictures[f"{kind}/{state}.svg"] = frame_button(kind, state)
    for name, text in pictures.items():
        target = IMAGE / name
        target.parent.mkdir(parents=True, exist_ok=True)
        target.write_text(text)
    print(f"wrote {len(pictures)} pictures under {IMAGE}")


if __name__ == "__main__":
    main()
