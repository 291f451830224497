#!/usr/bin/env python3
"""Writes the program's icon set (16 x 16 SVG files) and icons.qrc.

Each picture is made of a few plain geometric shapes in one of a small set of
colours, so that kinds and commands stay apart at a glance. Run it from this
folder after changing a picture; the SVG files and the .qrc are committed.
"""
import os

BLUE = "#2f6fd6"; TEAL = "#129a9c"; GREEN = "#2e9e48"; RED = "#d64541"
ORANGE = "#e8891c"; YELLOW = "#f2c12e"; PURPLE = "#8a4fd1"; MAGENTA = "#c2409a"
BROWN = "#9a6b3f"; GRAY = "#6b7380"; DARK = "#33404d"; WHITE = "#ffffff"
LIGHT = "#dfe6ee"; NAVY = "#24467f"; LIME = "#8cc63f"; CYAN = "#2bb5e0"

def rect(x, y, w, h, fill, stroke=None, r=0, sw=1):
    s = f'<rect x="{x}" y="{y}" width="{w}" height="{h}" rx="{r}" fill="{fill}"'
    if stroke:
        s += f' stroke="{stroke}" stroke-width="{sw}"'
    return s + "/>"

def circle(cx, cy, r, fill, stroke=None, sw=1):
    s = f'<circle cx="{cx}" cy="{cy}" r="{r}" fill="{fill}"'
    if stroke:
        s += f' stroke="{stroke}" stroke-width="{sw}"'
    return s + "/>"

def ellipse(cx, cy, rx, ry, fill, stroke=None, sw=1):
    s = f'<ellipse cx="{cx}" cy="{cy}" rx="{rx}" ry="{ry}" fill="{fill}"'
    if stroke:
        s += f' stroke="{stroke}" stroke-width="{sw}"'
    return s + "/>"

def poly(points, fill, stroke=None, sw=1):
    s = f'<polygon points="{points}" fill="{fill}"'
    if stroke:
        s += f' stroke="{stroke}" stroke-width="{sw}" stroke-linejoin="round"'
    return s + "/>"

def line(d, stroke, sw=1.5, fill="none"):
    return (f'<path d="{d}" fill="{fill}" stroke="{stroke}" stroke-width="{sw}" '
            'stroke-linecap="round" stroke-linejoin="round"/>')

def path(d, fill):
    return f'<path d="{d}" fill="{fill}"/>'

# Building blocks -----------------------------------------------------------

def page(color=GRAY, x=2.5, y=1.5, w=10, h=13):
    c = x + w - 3
    return (poly(f"{x},{y} {c},{y} {x+w},{y+3} {x+w},{y+h} {x},{y+h}", WHITE, color) +
            poly(f"{c},{y} {c},{y+3} {x+w},{y+3}", color))

def text_lines(color, x=4.5, y=6, n=3, w=6, step=2.5):
    return "".join(line(f"M{x} {y + i*step}h{w}", color, 1.2) for i in range(n))

def cylinder(color, x=2, y=1.5, w=12, h=13):
    cx = x + w / 2
    ry = 2
    return (rect(x, y + ry, w, h - 2 * ry, color) +
            ellipse(cx, y + h - ry, w / 2, ry, color) +
            ellipse(cx, y + ry, w / 2, ry, LIGHT, color) +
            line(f"M{x} {y + h/2 + 1}q{w/2} 3 {w} 0", WHITE, 0.8))

def grid(color, x=1.5, y=2.5, w=13, h=11, rows=3, cols=2):
    s = rect(x, y, w, h, WHITE, color) + rect(x, y, w, 3, color)
    for i in range(1, rows):
        yy = y + 3 + (h - 3) * i / rows
        s += line(f"M{x} {yy}h{w}", color, 0.8)
    for j in range(1, cols):
        xx = x + w * j / cols
        s += line(f"M{xx} {y}v{h}", color, 0.8)
    return s

def person(color, cx=8, top=1.5, scale=1.0):
    r = 2.8 * scale
    return (circle(cx, top + r, r, color) +
            path(f"M{cx - 5.5*scale} {top + 13.5*scale}q0-6.5 {5.5*scale}-6.5"
                 f"q{5.5*scale} 0 {5.5*scale} 6.5z", color))

def folder(color, stroke=BROWN):
    return (poly("1.5,3.5 6,3.5 7.5,5 14.5,5 14.5,13.5 1.5,13.5", color, stroke) +
            line("M1.5 6.5h13", stroke, 0.8))

def arrow_right(color, y=8, x0=3, x1=13):
    return line(f"M{x0} {y}H{x1}M{x1 - 4} {y - 4}L{x1} {y}L{x1 - 4} {y + 4}", color, 2)

def arrow_left(color, y=8, x0=13, x1=3):
    return line(f"M{x0} {y}H{x1}M{x1 + 4} {y - 4}L{x1} {y}L{x1 + 4} {y + 4}", color, 2)

def arrow_up(color, x=8, y0=13, y1=3):
    return line(f"M{x} {y0}V{y1}M{x - 4} {y1 + 4}L{x} {y1}L{x + 4} {y1 + 4}", color, 2)

def arrow_down(color, x=8, y0=3, y1=13):
    return line(f"M{x} {y0}V{y1}M{x - 4} {y1 - 4}L{x} {y1}L{x + 4} {y1 - 4}", color, 2)

def magnifier(color=NAVY, cx=6.5, cy=6.5, r=4):
    return (circle(cx, cy, r, "#eaf3ff", color, 1.6) +
            line(f"M{cx + r*0.7} {cy + r*0.7}L14 14", color, 2.2))

def window(color, x, y, w, h):
    return rect(x, y, w, h, WHITE, color) + rect(x, y, w, 2.5, color)

def key(color, cx=5, cy=8):
    return (circle(cx, cy, 3.2, "none", color, 2) +
            line(f"M{cx + 3} {cy}H14.5M12.5 {cy}v3M10.5 {cy}v2", color, 2))

def eye(color):
    return (path("M1 8q7-8 14 0q-7 8-14 0z", color) + circle(8, 8, 2.8, WHITE) +
            circle(8, 8, 1.4, DARK))

def badge(color, x=9, y=9, r=3.5):
    return circle(x + r - 1, y + r - 1, r, color, WHITE, 1)

def plus(color, cx=8, cy=8, s=5, sw=2.4):
    return line(f"M{cx - s} {cy}h{2*s}M{cx} {cy - s}v{2*s}", color, sw)

def minus(color, cx=8, cy=8, s=5, sw=2.4):
    return line(f"M{cx - s} {cy}h{2*s}", color, sw)

def cross(color, cx=8, cy=8, s=4.5, sw=2.4):
    return line(f"M{cx - s} {cy - s}l{2*s} {2*s}M{cx + s} {cy - s}l{-2*s} {2*s}", color, sw)

def check(color, sw=2.4):
    return line("M2.5 8.5l3.5 3.5l7.5-8", color, sw)

def play(color, x=4, y=2.5, h=11):
    return poly(f"{x},{y} {x + h * 0.85},{y + h/2} {x},{y + h}", color, color, 1)

def gear(color, cx=8, cy=8, r=5):
    import math
    teeth = []
    for i in range(8):
        a = i * math.pi / 4
        teeth.append(line(f"M{cx + (r-1)*math.cos(a):.2f} {cy + (r-1)*math.sin(a):.2f}"
                          f"L{cx + (r+1.5)*math.cos(a):.2f} {cy + (r+1.5)*math.sin(a):.2f}", color, 2.4))
    return "".join(teeth) + circle(cx, cy, r, color) + circle(cx, cy, r * 0.4, WHITE)

def curved_arrow(color, left=True):
    if left:
        return line("M5 5h5a4 4 0 0 1 0 8H6", color, 2) + poly("2,5 6,2 6,8", color)
    return line("M11 5H6a4 4 0 0 0 0 8h4", color, 2) + poly("14,5 10,2 10,8", color)

def cassette(color):
    return (rect(1.5, 3.5, 13, 9, color, DARK, 1.5, 1) + circle(5.5, 8, 1.8, WHITE) +
            circle(10.5, 8, 1.8, WHITE))

def lines_block(color, indent=0):
    return "".join(line(f"M{2 + (indent if i in (1, 2) else 0)} {3.5 + i*3}h{11 - (indent if i in (1, 2) else 0)}",
                        color, 1.5) for i in range(4))

# The pictures: name -> (index numbers, SVG body) ---------------------------

ICONS = {
    "app": ([0], rect(1, 1, 14, 14, NAVY, None, 3) +
            poly("4,12 8,4 12,12 8,9.5", ORANGE) + circle(8, 4, 1.3, YELLOW)),
    "database": ([1], cylinder(BLUE)),
    "user": ([2], person(TEAL)),
    "user-current": ([3], person(ORANGE)),
    "schema": ([4], folder(YELLOW)),
    "session": ([5], rect(1.5, 2.5, 13, 9, "#eaf3ff", GREEN, 1) + line("M5 14.5h6M8 11.5v3", GREEN, 1.6) +
                line("M4 7l2-2M4 9l4-4", GREEN, 1.2)),
    "lock": ([6], line("M5 7V5a3 3 0 0 1 6 0v2", GRAY, 1.8) + rect(3, 7, 10, 7.5, YELLOW, BROWN, 1) +
             circle(8, 10.5, 1.2, BROWN)),
    "backup": ([7], cylinder(GRAY, 1, 4, 9, 11) + arrow_up(GREEN, 12.5, 9, 1.5)),
    "restore": ([8], cylinder(GRAY, 1, 4, 9, 11) + arrow_down(BLUE, 12.5, 1.5, 9)),
    "load": ([9], line("M2 10v4h12v-4", DARK, 1.6) + arrow_down(ORANGE, 8, 1.5, 11)),
    "sql": ([10], page(BLUE) + rect(4.5, 5, 6, 2, BLUE) + text_lines(GRAY, 4.5, 9.5, 2, 6)),
    "script": ([11], page(GREEN) + text_lines(GRAY, 4.5, 5.5, 3, 4) + poly("9,9 13.5,11.5 9,14", GREEN)),
    "table-browser": ([12], grid(TEAL) + rect(8, 5.5, 6.5, 8, "#bfe9ea")),
    "logon": ([13], rect(1.5, 6, 5, 4, GREEN, None, 1) + line("M6.5 7h2M6.5 9h2M1.5 8H0.5", GREEN, 1.2) +
              rect(9.5, 5, 5, 6, GREEN, None, 1) + line("M9.5 8H8.5", GREEN, 1.2) + line("M14.5 8h1", GREEN, 1.5)),
    "logoff": ([14], rect(1, 6, 5, 4, RED, None, 1) + line("M6 7h1.5M6 9h1.5", RED, 1.2) +
               rect(10, 5, 5, 6, RED, None, 1) + line("M8.5 3.5l-1 9", DARK, 1.2)),
    "commit": ([15], check(GREEN)),
    "rollback": ([16], line("M13 8a5 5 0 1 1-1.5-3.6", RED, 2) + poly("9,2 14,2.5 12.5,7", RED)),
    "open": ([17], poly("1.5,3.5 6,3.5 7.5,5 12.5,5 12.5,7", "none", BROWN) +
             poly("1.5,13.5 1.5,3.5 3.5,7 15,7 12.5,13.5", YELLOW, BROWN)),
    "save": ([18], rect(2, 2, 12, 12, BLUE, None, 1.5) + rect(4.5, 2, 7, 4, WHITE) + rect(4, 9, 8, 5, LIGHT)),
    "undo": ([19], curved_arrow(BLUE, True)),
    "cut": ([20], circle(4.5, 12, 2.2, "none", DARK, 1.5) + circle(11.5, 12, 2.2, "none", DARK, 1.5) +
            line("M5.8 10.3L11 2M10.2 10.3L5 2", GRAY, 1.5)),
    "copy": ([21], rect(1.5, 1.5, 8, 10, WHITE, GRAY) + rect(6.5, 4.5, 8, 10, WHITE, BLUE) +
             text_lines(BLUE, 8, 8, 2, 4.5)),
    "paste": ([22], rect(2, 2.5, 10, 12, BROWN, None, 1) + rect(5, 1, 4, 3, GRAY, None, 0.5) +
              rect(7, 6.5, 7.5, 8.5, WHITE, BLUE) + text_lines(BLUE, 8.5, 9.5, 2, 4.5)),
    "find": ([23], magnifier()),
    "grep": ([24], page(GRAY, 1.5, 1.5, 9, 12) + text_lines(GRAY, 3.5, 5, 3, 4.5) +
             circle(10.5, 10.5, 2.8, "#eaf3ff", NAVY, 1.4) + line("M12.5 12.5L15 15", NAVY, 2)),
    "cascade": ([25], window(BLUE, 1, 1, 9, 7) + window(BLUE, 3.5, 4.5, 9, 7) + window(BLUE, 6, 8, 9, 7)),
    "tile-horizontal": ([26], window(BLUE, 1.5, 1.5, 13, 6) + window(BLUE, 1.5, 8.5, 13, 6)),
    "tile-vertical": ([27], window(BLUE, 1.5, 1.5, 6, 13) + window(BLUE, 8.5, 1.5, 6, 13)),
    "execute": ([28], play(GREEN)),
    "previous": ([29], poly("12,2.5 3,8 12,13.5", BLUE)),
    "next": ([30], poly("4,2.5 13,8 4,13.5", BLUE)),
    "add-all": ([31], line("M2 3l5 5l-5 5M8 3l5 5l-5 5", GREEN, 2)),
    "add-one": ([32], line("M5 3l5 5l-5 5", GREEN, 2.2)),
    "remove-one": ([33], line("M11 3l-5 5l5 5", RED, 2.2)),
    "remove-all": ([34], line("M14 3l-5 5l5 5M8 3l-5 5l5 5", RED, 2)),
    "move-up": ([35], arrow_up(BLUE)),
    "move-down": ([36], arrow_down(BLUE)),
    "row-add": ([39], grid(GRAY, 1, 1.5, 10, 9, 2, 2) + circle(11.5, 11.5, 4, GREEN) + plus(WHITE, 11.5, 11.5, 2.2, 1.6)),
    "row-delete": ([40], grid(GRAY, 1, 1.5, 10, 9, 2, 2) + circle(11.5, 11.5, 4, RED) + minus(WHITE, 11.5, 11.5, 2.2, 1.6)),
    "delete": ([41], cross(RED)),
    "exit": ([42], rect(2, 1.5, 8, 13, BROWN, None, 1) + circle(8, 8.5, 0.9, YELLOW) +
             arrow_right(RED, 8, 7, 15)),
    "debug": ([43], ellipse(8, 9, 4, 5, RED) + line("M8 4.5v9.5M1.5 7h3M1.5 11h3M11.5 7h3M11.5 11h3M5.5 2.5l1 2M10.5 2.5l-1 2", DARK, 1.2)),
    "excel": ([44], rect(1.5, 1.5, 13, 13, GREEN, None, 1.5) + rect(4, 4, 8, 8, WHITE) +
              line("M4 6.7h8M4 9.3h8M8 4v8", GREEN, 1)),
    "table": ([45], grid(BLUE)),
    "index": ([46], key(ORANGE)),
    "view": ([47], eye(TEAL)),
    "java-source": ([48], page(BROWN) + text_lines(BROWN)),
    "java-class": ([49], rect(2, 2, 12, 12, BROWN, None, 2) + circle(8, 8, 3, WHITE)),
    "java-resource": ([50], rect(2, 2, 12, 12, BROWN, None, 2) + rect(5, 5, 6, 6, WHITE)),
    "procedure": ([51], gear(ORANGE)),
    "function": ([52], rect(1.5, 1.5, 13, 13, PURPLE, None, 3) +
                 line("M10.5 4a2 2 0 0 0-3 1L6.5 12a2 2 0 0 1-3 0.5M5 7.5h5", WHITE, 1.6)),
    "package": ([53], poly("8,1.5 14.5,4.5 14.5,11.5 8,14.5 1.5,11.5 1.5,4.5", BROWN) +
                line("M1.5 4.5L8 7.5l6.5-3M8 7.5v7", "#f3d9b1", 1.2)),
    "package-body": ([54], poly("8,1.5 14.5,4.5 14.5,11.5 8,14.5 1.5,11.5 1.5,4.5", "#c28a55") +
                     line("M1.5 4.5L8 7.5l6.5-3M8 7.5v7", WHITE, 1.2) + circle(11.5, 11, 2.5, GREEN)),
    "type": ([55], rect(1.5, 2, 13, 4, MAGENTA, None, 1) + rect(6, 6, 4, 8.5, MAGENTA, None, 1)),
    "type-body": ([56], rect(1.5, 2, 13, 4, "#e07fbf", None, 1) + rect(6, 6, 4, 8.5, "#e07fbf", None, 1) +
                  line("M2 14.5h12", MAGENTA, 1.5)),
    "trigger": ([57], poly("9.5,1 3,9 7.5,9 6,15 13,6.5 8.5,6.5", YELLOW, ORANGE)),
    "sequence": ([58], rect(1.5, 10, 4, 4.5, CYAN) + rect(6, 6.5, 4, 8, CYAN) + rect(10.5, 2, 4, 12.5, CYAN)),
    "cluster": ([59], circle(5, 5, 3, BLUE) + circle(11, 5, 3, TEAL) + circle(8, 11, 3, GREEN)),
    "synonym": ([60], rect(1, 5, 8, 6, "none", TEAL, 4, 1.8) + rect(7, 5, 8, 6, "none", BLUE, 4, 1.8)),
    "materialized-view": ([61], rect(1.5, 9.5, 13, 5, NAVY, None, 1) + line("M4 12h8", WHITE, 1) +
                          path("M1.5 6q6.5-7 13 0q-6.5 7-13 0z", TEAL) + circle(8, 6, 2, WHITE)),
    "materialized-view-log": ([62], page(TEAL) + text_lines(TEAL)),
    "refresh-group": ([63], line("M3 8a5 5 0 0 1 9-3M13 8a5 5 0 0 1-9 3", TEAL, 1.8) +
                      poly("12.5,1.5 13,6 9,5", TEAL) + poly("3.5,14.5 3,10 7,11", TEAL)),
    "database-link": ([64], cylinder(BLUE, 1, 1.5, 8, 10) + rect(7.5, 9, 7, 5, "none", ORANGE, 2.5, 1.8)),
    "library": ([65], rect(2, 2, 3, 12, BROWN) + rect(6, 3, 3, 11, ORANGE) + poly("10,3.5 12.5,3 15,13.5 12.5,14", RED)),
    "constraint": ([66], path("M8 1l6 2.5v4c0 4-3 6.5-6 7.5c-3-1-6-3.5-6-7.5v-4z", RED) + check(WHITE, 1.8)),
    "profile": ([67], rect(1.5, 3, 13, 10, WHITE, GRAY, 1) + person(GRAY, 5, 5, 0.55) + text_lines(GRAY, 8.5, 6.5, 3, 4, 2)),
    "role": ([68], person(PURPLE, 5.5, 2, 0.8) + person(MAGENTA, 10.5, 3.5, 0.85)),
    "tablespace": ([69], rect(1.5, 4, 13, 8, GRAY, None, 1.5) + rect(3, 5.5, 10, 2.5, LIGHT) + circle(12, 10, 1, LIME)),
    "rollback-segment": ([70], circle(8, 8, 6, LIGHT, GRAY) + path("M8 8V2a6 6 0 0 1 6 6z", RED)),
    "directory": ([72], folder("#9bb7d9", NAVY)),
    "table-partition": ([73], grid(BLUE, 1.5, 1.5, 13, 6, 1, 2) + grid(BLUE, 1.5, 8.5, 13, 6, 1, 2)),
    "index-partition": ([74], key(ORANGE, 5, 5) + line("M1 10.5h14", GRAY, 1) + key(ORANGE, 5, 13)),
    "tree-schema-first": ([75], folder(YELLOW) + grid(BLUE, 7, 8, 8, 7, 1, 1)),
    "tree-kind-first": ([76], grid(BLUE, 1, 1, 9, 8, 1, 1) + poly("8,9 11,9 12,10 15,10 15,15 8,15", YELLOW, BROWN)),
    "arg-result": ([79], line("M13 3v5H4", GREEN, 2) + poly("1.5,8 5.5,5 5.5,11", GREEN)),
    "arg-in": ([80], rect(8.5, 3, 6, 10, LIGHT, GRAY) + arrow_right(BLUE, 8, 1.5, 11)),
    "arg-out": ([81], rect(1.5, 3, 6, 10, LIGHT, GRAY) + arrow_right(ORANGE, 8, 5, 14.5)),
    "arg-inout": ([82], rect(5.5, 3, 5, 10, LIGHT, GRAY) + line("M1 6h14M12 3.5L15 6L12 8.5M15 10H1M4 7.5L1 10L4 12.5", PURPLE, 1.5)),
    "history": ([86], circle(8, 8, 6.5, WHITE, NAVY, 1.6) + line("M8 4v4l3 2", NAVY, 1.6)),
    "comment-check": ([88], path("M1.5 2.5h13v8h-7l-4 3.5v-3.5h-2z", YELLOW) + line("M4.5 6.5l2 2l4-4", DARK, 1.5)),
    "grant": ([91], person(TEAL, 6, 1.5, 0.85) + circle(11.5, 11.5, 3.5, GREEN) + line("M9.8 11.5l1.2 1.2l2.2-2.4", WHITE, 1.3)),
    "cross-reference": ([92], line("M4 4L12 8L4 12z", GRAY, 1.2) + circle(4, 4, 2.5, BLUE) + circle(12, 8, 2.5, ORANGE) +
                        circle(4, 12, 2.5, GREEN)),
    "template": ([93], page(PURPLE) + poly("5,1.5 8,1.5 8,6 6.5,5 5,6", PURPLE) + text_lines(GRAY, 4.5, 8.5, 2, 6)),
    "object-list": ([94], rect(1.5, 1.5, 13, 13, WHITE, NAVY, 1) +
                    "".join(rect(3, 3.5 + i * 3.5, 2.5, 2.5, c) + line(f"M7 {4.75 + i*3.5}h5.5", GRAY, 1.2)
                            for i, c in enumerate((BLUE, ORANGE, TEAL)))),
    "list-level": ([95], "".join(rect(1.5 + (3 if i else 0), 2 + i * 4.5, 3, 3, c) + line(f"M{6 + (3 if i else 0)} {3.5 + i*4.5}h{8 - (3 if i else 0)}", GRAY, 1.3)
                                 for i, c in enumerate((YELLOW, BLUE, BLUE)))),
    "where": ([96], poly("1.5,2 14.5,2 9.5,8 9.5,14 6.5,12.5 6.5,8", CYAN, NAVY)),
    "job": ([97], rect(1.5, 2.5, 13, 12, WHITE, BLUE, 1) + rect(1.5, 2.5, 13, 3, BLUE) +
            line("M5 1v3M11 1v3", DARK, 1.4) + rect(4, 8, 2.5, 2, GRAY) + rect(9, 8, 2.5, 2, ORANGE)),
    "print": ([98], rect(4, 1.5, 8, 5, WHITE, GRAY) + rect(1.5, 6, 13, 6, GRAY, None, 1.5) +
              rect(4, 10, 8, 4.5, WHITE, GRAY) + circle(12.5, 8, 0.8, LIME)),
    "preview": ([99], page(GRAY, 1.5, 1.5, 10, 13) + circle(9.5, 9.5, 3, "#eaf3ff", NAVY, 1.4) + line("M11.6 11.6L14.5 14.5", NAVY, 2)),
    "zoom-in": ([100], magnifier() + plus(NAVY, 6.5, 6.5, 2, 1.4)),
    "zoom-out": ([101], magnifier() + minus(NAVY, 6.5, 6.5, 2, 1.4)),
    "program-run": ([103], gear(PURPLE, 6.5, 6.5, 4) + poly("9,8.5 15,11.75 9,15", GREEN)),
    "sql-catch": ([105], circle(8, 8, 6.5, "#e6f6ea", GREEN, 1.2) + circle(8, 8, 3.5, "none", GREEN, 1) +
                  line("M8 8L13 3", DARK, 1.5) + circle(11, 10, 1.2, RED)),
    "table-access": ([106], grid(GRAY, 1.5, 1.5, 13, 13, 3, 3) + circle(6.5, 8, 1.2, BLUE) + circle(10.5, 11.5, 1.2, RED)),
    "performance": ([107], path("M1.5 12a6.5 6.5 0 0 1 13 0z", LIGHT) + line("M1.5 12a6.5 6.5 0 0 1 13 0", GREEN, 1.6) +
                    line("M8 12l3.5-4.5", RED, 1.8) + circle(8, 12, 1.3, DARK)),
    "sql-builder": ([110], rect(1, 2, 6, 5, WHITE, BLUE) + rect(9, 9, 6, 5, WHITE, BLUE) + line("M7 4.5h3v7h-1", ORANGE, 1.5)),
    "dust-box": ([111], rect(3.5, 4.5, 9, 10, GRAY, None, 1) + line("M2 3.5h12M6 2h4M6 7v5M10 7v5", DARK, 1.3)),
    "explain": ([112], rect(5.5, 1, 5, 3.5, NAVY) + rect(1, 11.5, 5, 3.5, TEAL) + rect(10, 11.5, 5, 3.5, TEAL) +
                line("M8 4.5v3.5M3.5 11.5V8h9v3.5", GRAY, 1.2)),
    "index-unique": ([115], key(RED)),
    "stats-pack": ([116], rect(2, 9, 3, 5.5, BLUE) + rect(6.5, 5, 3, 9.5, ORANGE) + rect(11, 2, 3, 12.5, GREEN) + line("M1 14.5h14", DARK, 1)),
    "where-clear": ([117], poly("1.5,2 12,2 8,7 8,12 5.5,11 5.5,7", CYAN, NAVY) + cross(RED, 12, 12, 2.5, 1.8)),
    "described": ([118], circle(8, 8, 5.5, BLUE) + check(WHITE, 1.8)),
    "compare": ([119], rect(1, 2, 6, 12, WHITE, BLUE) + rect(9, 2, 6, 12, WHITE, ORANGE) +
                line("M5 6h6M9 10H5", DARK, 1.2) + poly("11,4.5 13,6 11,7.5", DARK) + poly("5,8.5 3,10 5,11.5", DARK)),
    "index-adviser": ([120], key(ORANGE, 5, 10) + poly("12,1 13,4 16,4 13.5,6 14.5,9 12,7 9.5,9 10.5,6 8,4 11,4", YELLOW, ORANGE, 0.6)),
    "datapump-export": ([124], cylinder(NAVY, 1, 4, 9, 11) + arrow_up(GREEN, 12.5, 9, 1.5)),
    "datapump-import": ([125], cylinder(NAVY, 1, 4, 9, 11) + arrow_down(BLUE, 12.5, 1.5, 9)),
    "login-schema": ([126], folder(YELLOW) + circle(11.5, 11, 3.2, GREEN, WHITE, 1)),
    "rule": ([127], rect(1.5, 5, 13, 6, YELLOW, BROWN, 1) + line("M4 5v3M7 5v2M10 5v3M13 5v2", BROWN, 1)),
    "aggregate": ([128], line("M12.5 3.5V2h-9l5 6l-5 6h9v-1.5", PURPLE, 2)),
    "policy": ([129], path("M8 1l6 2.5v4c0 4-3 6.5-6 7.5c-3-1-6-3.5-6-7.5v-4z", TEAL) +
               circle(8, 5.5, 1.8, WHITE) + path("M4.8 11.5q0-3.5 3.2-3.5q3.2 0 3.2 3.5z", WHITE)),
    "wait-event": ([130], line("M3.5 1.5h9M3.5 14.5h9", DARK, 1.6) +
                   path("M4.5 2h7c0 3-3.5 4.5-3.5 6c0 1.5 3.5 3 3.5 6h-7c0-3 3.5-4.5 3.5-6c0-1.5-3.5-3-3.5-6z", ORANGE)),
    "new-info": ([131], poly("8,0.5 9.8,5.5 15,5.8 11,9 12.5,14.5 8,11.5 3.5,14.5 5,9 1,5.8 6.2,5.5", RED)),
    "comment": ([132], page(GRAY) + line("M4.5 7h2.5M8.5 7h2.5", GREEN, 1.8) + text_lines(GRAY, 4.5, 10.5, 1, 6)),
    "definition-jump": ([133], page(BLUE, 5, 1.5, 9.5, 13) + arrow_right(ORANGE, 8, 1, 10)),
    "select-all": ([134], rect(1.5, 1.5, 13, 13, "#dbe8fb", BLUE) + line("M1.5 1.5h13v13h-13z", NAVY, 1)),
    "box-select": ([135], text_lines(GRAY, 2, 3.5, 4, 12, 3) + rect(5, 2, 6, 12, "none", BLUE, 0, 1.5)),
    "find-clear": ([136], magnifier() + cross(RED, 12.5, 3.5, 2.2, 1.6)),
    "indent-right": ([137], lines_block(GRAY, 5) + poly("1,6 4.5,8 1,10", BLUE)),
    "indent-left": ([138], lines_block(GRAY, 5) + poly("4.5,6 1,8 4.5,10", BLUE)),
    "macro-run": ([139], cassette(NAVY) + poly("9,10 15,12.75 9,15.5", GREEN)),
    "macro-stop": ([140], cassette(NAVY) + rect(10, 10, 5.5, 5.5, DARK)),
    "macro-record": ([141], cassette(NAVY) + circle(12.5, 12.5, 3, RED, WHITE, 1)),
    "macro-save": ([142], cassette(NAVY) + rect(9.5, 9, 6, 6, BLUE, WHITE, 1, 1)),
    "macro-load": ([143], cassette(NAVY) + poly("9,15 10.5,10 16,10 14.5,15", YELLOW, BROWN, 0.8)),
    "replace": ([144], line("M2 5h10", BLUE, 1.8) + poly("11,2 15,5 11,8", BLUE) + line("M14 11H4", ORANGE, 1.8) + poly("5,8 1,11 5,14", ORANGE)),
    "jump-line": ([145], text_lines(GRAY, 6, 3, 4, 8.5, 3.3) + line("M1.5 3v7h3", RED, 1.6) + poly("4,7.5 7,10 4,12.5", RED)),
    "format-sql": ([146], line("M2 3.5h8M4.5 6.5h8M4.5 9.5h6M2 12.5h8", BLUE, 1.5) + line("M12 10l3 3", BROWN, 1.8) + circle(12, 10, 1, YELLOW)),
    "upper-case": ([147], line("M2 14L6 2.5L10 14M3.5 10h5", NAVY, 1.8) + arrow_up(ORANGE, 13, 14, 4)),
    "lower-case": ([148], circle(5.5, 10.5, 3, "none", NAVY, 1.8) + line("M8.5 7v7", NAVY, 1.8) + arrow_down(ORANGE, 13, 2, 12)),
    "half-width": ([149], rect(5.5, 2, 5, 12, "#dbe8fb", BLUE) + line("M1 8h3M15 8h-3", ORANGE, 1.6) + poly("2.5,6 4.5,8 2.5,10", ORANGE) + poly("13.5,6 11.5,8 13.5,10", ORANGE)),
    "full-width": ([150], rect(1.5, 2, 13, 12, "#dbe8fb", BLUE) + line("M4 8h8", ORANGE, 1.6) + poly("4,6 2,8 4,10", ORANGE) + poly("12,6 14,8 12,10", ORANGE)),
    "find-next": ([151], magnifier(NAVY, 6, 6, 3.5) + poly("10,11 15,11 12.5,15", GREEN)),
    "find-previous": ([152], magnifier(NAVY, 6, 6, 3.5) + poly("10,15 15,15 12.5,11", GREEN)),
    "redo": ([153], curved_arrow(BLUE, False)),
    "column": ([154], rect(5, 1.5, 6, 13, "#dbe8fb", BLUE) + line("M5 5h6M5 8.5h6M5 12h6", BLUE, 0.8)),
    "options": ([155], line("M2 4h12M2 8h12M2 12h12", GRAY, 1.4) + rect(4, 2.5, 3, 3, ORANGE) + rect(9, 6.5, 3, 3, ORANGE) + rect(5.5, 10.5, 3, 3, ORANGE)),
    "editor-options": ([156], page(GRAY, 1.5, 1.5, 9, 12) + text_lines(GRAY, 3.5, 5, 3, 4.5) + line("M8 15l1-3l5-5l2 2l-5 5z", ORANGE, 1.2, ORANGE)),
    "sql-template": ([157], page(BLUE) + poly("5,1.5 8,1.5 8,6 6.5,5 5,6", ORANGE) + rect(4.5, 8, 6, 2, BLUE) + text_lines(GRAY, 4.5, 12, 1, 6)),
}

def main():
    here = os.path.dirname(os.path.abspath(__file__))
    seen = {}
    entries = []
    for name, (indexes, body) in ICONS.items():
        for i in indexes:
            assert i not in seen, f"index {i} used by {seen[i]} and {name}"
            seen[i] = name
        svg = ('<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16" viewBox="0 0 16 16">'
               + body + "</svg>\n")
        with open(os.path.join(here, name + ".svg"), "w") as f:
            f.write(svg)
        entries.append(name)
    with open(os.path.join(here, "..", "kxicons.qrc"), "w") as f:
        f.write('<RCC>\n  <qresource prefix="/kxicons">\n')
        for name in sorted(entries):
            f.write(f'    <file alias="{name}.svg">icons/{name}.svg</file>\n')
        f.write('    <file alias="index.txt">icons/index.txt</file>\n')
        f.write("  </qresource>\n</RCC>\n")
    with open(os.path.join(here, "index.txt"), "w") as f:
        f.write("# image index, picture name (written by make_icons.py)\n")
        for i in sorted(seen):
            f.write(f"{i} {seen[i]}\n")

if __name__ == "__main__":
    main()
