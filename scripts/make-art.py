#!/usr/bin/python3
"""Draws the downloader's pictures into res/art/.

    scripts/make-art.py [PREVIEW.png]   # needs Debian's python3-pil and fonts-noto-cjk

The output is committed; run this again only to change the art. The front
dialog's controls sit on top of the back picture at fixed places, so every
button face and the directory slot are drawn over the very pixels of the back
picture that lie beneath them: the faces blend into the picture without a
visible rectangle, and no edge is ever blended against the key colour.
"""
import math
import os
import random
import struct
import sys

from PIL import Image, ImageChops, ImageDraw, ImageFilter, ImageFont

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "res", "art")
NOTO = "/usr/share/fonts/opentype/noto"
SANS_BOLD = (os.path.join(NOTO, "NotoSansCJK-Bold.ttc"), 2)       # index 2: simplified Chinese
SANS = (os.path.join(NOTO, "NotoSansCJK-Regular.ttc"), 2)
SERIF_BOLD = (os.path.join(NOTO, "NotoSerifCJK-Bold.ttc"), 2)

W, H = 804, 346
KEY = (0, 255, 0)

# Where the main dialog puts its controls (client pixels = picture pixels).
START = (692, 110)          # 90 x 70
BROWSE = (650, 105)         # 26 x 26
SETTINGS = (670, 198)       # 40 x 31
MINIMISE = (658, 238)
CLOSE = (646, 278)
SLOT = (352, 93, 690, 135)  # behind the directory edit, the browse button and the progress bar
INFO = (352, 140, 690, 190)  # behind the free-space line

PANEL = (16, 28, 788, 326)
RIM = 5
RADIUS = 14

GOLD_LIGHT = (255, 226, 140)
GOLD = (226, 168, 72)
GOLD_DARK = (150, 96, 34)


def font(face, size):
    return ImageFont.truetype(face[0], size, index=face[1])


def lerp(a, b, t):
    return tuple(int(round(x + (y - x) * t)) for x, y in zip(a, b))


def vertical_gradient(size, stops):
    """An RGBA image filled top to bottom through the (position, colour) stops."""
    w, h = size
    img = Image.new("RGBA", size)
    px = img.load()
    for y in range(h):
        t = y / max(1, h - 1)
        for i in range(len(stops) - 1):
            p0, c0 = stops[i]
            p1, c1 = stops[i + 1]
            if p0 <= t <= p1:
                c = lerp(c0, c1, (t - p0) / max(1e-6, p1 - p0))
                break
        else:
            c = stops[-1][1]
        if len(c) == 3:
            c = c + (255,)
        for x in range(w):
            px[x, y] = c
    return img


def mask_rounded(size, box, radius, scale=4):
    """An anti-aliased mask of a rounded rectangle (drawn large, then reduced)."""
    w, h = size
    big = Image.new("L", (w * scale, h * scale), 0)
    d = ImageDraw.Draw(big)
    d.rounded_rectangle([v * scale for v in box], radius * scale, fill=255)
    return big.resize(size, Image.LANCZOS)


def mask_polygon(size, points, scale=4):
    w, h = size
    big = Image.new("L", (w * scale, h * scale), 0)
    ImageDraw.Draw(big).polygon([(x * scale, y * scale) for x, y in points], fill=255)
    return big.resize(size, Image.LANCZOS)


def mask_ellipse(size, box, scale=4):
    w, h = size
    big = Image.new("L", (w * scale, h * scale), 0)
    ImageDraw.Draw(big).ellipse([v * scale for v in box], fill=255)
    return big.resize(size, Image.LANCZOS)


def solid(size, colour):
    if len(colour) == 3:
        colour = colour + (255,)
    return Image.new("RGBA", size, colour)


def paint(dst, colour_or_img, mask, opacity=1.0):
    """Source-over of a colour (or image) through a mask onto dst."""
    src = colour_or_img if isinstance(colour_or_img, Image.Image) else solid(dst.size, colour_or_img)
    if opacity < 1.0:
        mask = mask.point(lambda v: int(v * opacity))
    layer = src.copy()
    alpha = ImageChops.multiply(src.getchannel("A"), mask)
    layer.putalpha(alpha)
    dst.alpha_composite(layer)


def text_mask(size, xy, text, fnt, anchor="la", spacing=0, stroke=0):
    m = Image.new("L", size, 0)
    d = ImageDraw.Draw(m)
    if spacing:
        x, y = xy
        for ch in text:
            d.text((x, y), ch, font=fnt, fill=255, anchor=anchor, stroke_width=stroke, stroke_fill=255)
            x += fnt.getlength(ch) + spacing
    else:
        d.text(xy, text, font=fnt, fill=255, anchor=anchor, stroke_width=stroke, stroke_fill=255)
    return m


def spaced_width(text, fnt, spacing):
    return sum(fnt.getlength(ch) for ch in text) + spacing * (len(text) - 1)


# ------------------------------------------------------------ back picture --

def scene(size):
    """The painted night landscape of the left side: sky, moon glow, ridges, mist."""
    w, h = size
    img = vertical_gradient(size, [(0.0, (20, 24, 52)), (0.55, (38, 44, 86)), (1.0, (18, 22, 38))])
    moon = Image.new("L", size, 0)
    ImageDraw.Draw(moon).ellipse([150, 40, 330, 220], fill=255)
    paint(img, (255, 190, 120), moon.filter(ImageFilter.GaussianBlur(60)), 0.55)
    rnd = random.Random(7)
    stars = Image.new("L", size, 0)
    sd = ImageDraw.Draw(stars)
    for _ in range(90):
        x, y = rnd.randrange(w), rnd.randrange(int(h * 0.55))
        sd.point((x, y), fill=rnd.randrange(90, 220))
    paint(img, (230, 235, 255), stars)
    ridges = [
        (150, 48, (40, 40, 72)),
        (190, 40, (30, 30, 56)),
        (230, 34, (22, 22, 42)),
        (270, 26, (15, 15, 30)),
    ]
    for base, amp, colour in ridges:
        pts = [(0, h)]
        phase = rnd.random() * 6.28
        for x in range(0, w + 8, 8):
            y = base - amp * (0.55 * math.sin(x / 61.0 + phase) + 0.3 * math.sin(x / 23.0 + 2 * phase)
                              + 0.15 * math.sin(x / 9.0 + phase)) - amp * 0.35 * math.exp(-((x - 250) / 90.0) ** 2)
            pts.append((x, y))
        pts.append((w, h))
        m = mask_polygon(size, pts, 2)
        paint(img, colour, m)
        mist = Image.new("L", size, 0)
        ImageDraw.Draw(mist).rectangle([0, base - 6, w, base + 22], fill=255)
        paint(img, (120, 120, 170), mist.filter(ImageFilter.GaussianBlur(12)), 0.18)
    return img


def back_picture():
    size = (W, H)
    out = Image.new("RGBA", size, (0, 0, 0, 0))

    # The silhouette: the panel and the banner that rises above its top edge.
    panel = mask_rounded(size, PANEL, RADIUS)
    banner_pts = [(52, 8), (176, 8), (176, 150), (114, 176), (52, 150)]
    banner = mask_polygon(size, banner_pts)
    shape = ImageChops.lighter(panel, banner)

    # Soft drop shadow under the whole silhouette.
    shadow = shape.filter(ImageFilter.GaussianBlur(7))
    shadow = ImageChops.offset(shadow, 0, 5)
    paint(out, (0, 0, 0), shadow, 0.75)

    # Translucent glass rim: the outer few pixels of the panel let the desktop through.
    paint(out, (150, 170, 210), panel, 0.42)
    inner_box = (PANEL[0] + RIM, PANEL[1] + RIM, PANEL[2] - RIM, PANEL[3] - RIM)
    inner = mask_rounded(size, inner_box, RADIUS - 3)

    body = scene(size)
    # The dark control panel on the right, fading in over the landscape.
    fade = Image.new("L", size, 0)
    fpx = fade.load()
    for x in range(W):
        v = int(255 * min(1.0, max(0.0, (x - 300) / 70.0)))
        for y in range(H):
            fpx[x, y] = v
    paint(body, (12, 14, 24), fade, 0.86)
    highlight = Image.new("L", size, 0)
    ImageDraw.Draw(highlight).rectangle([0, 0, W, PANEL[1] + RIM + 1], fill=255)
    paint(body, (255, 255, 255), highlight.filter(ImageFilter.GaussianBlur(3)), 0.08)

    body_masked = body.copy()
    body_masked.putalpha(inner)
    out.alpha_composite(body_masked)
    # A thin gold line just inside the rim.
    edge = ImageChops.subtract(inner, mask_rounded(size, tuple(v + d for v, d in zip(inner_box, (1, 1, -1, -1))), RADIUS - 4))
    paint(out, GOLD, edge, 0.55)

    draw_banner(out, banner_pts)
    draw_title(out)
    draw_directory_area(out)
    draw_start_seat(out)
    draw_button_rail(out)
    return out


def draw_banner(out, pts):
    size = out.size
    m = mask_polygon(size, pts)
    grad = vertical_gradient(size, [(0.0, (128, 22, 30)), (0.5, (96, 14, 22)), (1.0, (54, 8, 14))])
    paint(out, grad, m)
    inner = mask_polygon(size, [(58, 8), (170, 8), (170, 146), (114, 169), (58, 146)])
    paint(out, GOLD, ImageChops.subtract(m, inner), 0.9)
    line = mask_polygon(size, [(62, 8), (166, 8), (166, 143), (114, 165), (62, 143)])
    paint(out, GOLD_DARK, ImageChops.subtract(inner, line), 0.8)
    # The emblem: a four-pointed star in a ring.
    cx, cy = 114, 78
    ring = mask_ellipse(size, (cx - 34, cy - 34, cx + 34, cy + 34))
    ring_in = mask_ellipse(size, (cx - 30, cy - 30, cx + 30, cy + 30))
    paint(out, GOLD, ImageChops.subtract(ring, ring_in))
    star = []
    for i in range(8):
        r = 27 if i % 2 == 0 else 7
        a = math.pi / 4 * i - math.pi / 2
        star.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    sm = mask_polygon(size, star)
    paint(out, vertical_gradient(size, [(0.0, GOLD_LIGHT), (0.3, GOLD), (0.45, GOLD_DARK), (1, GOLD_DARK)]), sm)
    paint(out, (255, 240, 200), mask_ellipse(size, (cx - 4, cy - 4, cx + 4, cy + 4)))


def draw_title(out):
    size = out.size
    fnt = font(SERIF_BOLD, 76)
    xy = (46, 246)
    glow = text_mask(size, xy, "Tarvo", fnt, anchor="ls", stroke=6).filter(ImageFilter.GaussianBlur(10))
    paint(out, (255, 170, 60), glow, 0.45)
    outline = text_mask(size, xy, "Tarvo", fnt, anchor="ls", stroke=3)
    paint(out, (40, 18, 6), outline, 0.95)
    face = text_mask(size, xy, "Tarvo", fnt, anchor="ls")
    grad = vertical_gradient(size, [(0.0, (255, 250, 220)), (0.52, GOLD_LIGHT), (0.64, GOLD), (0.74, GOLD_DARK), (1.0, GOLD_DARK)])
    paint(out, grad, face)
    sub = font(SANS, 17)
    text = "客户端下载器"
    paint(out, (214, 220, 236), text_mask(size, (52, 284), text, sub, spacing=9))
    tw = spaced_width(text, sub, 9)
    rule = Image.new("L", size, 0)
    ImageDraw.Draw(rule).rectangle([52, 262, 52 + int(tw), 263], fill=255)
    paint(out, GOLD, rule.filter(ImageFilter.GaussianBlur(0.6)), 0.8)


def draw_directory_area(out):
    size = out.size
    label = font(SANS_BOLD, 15)
    paint(out, (236, 238, 246), text_mask(size, (SLOT[0] + 2, SLOT[1] - 28), "安装目录", label))
    small = font(SANS, 12)
    paint(out, (140, 148, 170), text_mask(size, (SLOT[0] + 72, SLOT[1] - 25), "游戏客户端将下载并安装到此文件夹", small))
    # The recessed field behind the edit, the browse button and the progress bar.
    paint(out, (62, 72, 98), mask_rounded(size, (SLOT[0] - 1, SLOT[1] - 1, SLOT[2] + 1, SLOT[3] + 1), 7))
    paint(out, (0, 0, 0), mask_rounded(size, SLOT, 6))
    shade = mask_rounded(size, (SLOT[0], SLOT[1], SLOT[2], SLOT[1] + 8), 6).filter(ImageFilter.GaussianBlur(3))
    paint(out, (0, 0, 0), shade, 0.6)
    # A quiet strip behind the free-space line.
    paint(out, (255, 255, 255), mask_rounded(size, INFO, 6), 0.04)


def draw_start_seat(out):
    """A gold ring the round start button sits in."""
    size = out.size
    cx, cy = START[0] + 45, START[1] + 35
    halo = mask_ellipse(size, (cx - 44, cy - 44, cx + 44, cy + 44)).filter(ImageFilter.GaussianBlur(6))
    paint(out, (255, 150, 40), halo, 0.22)
    outer = mask_ellipse(size, (cx - 39, cy - 39, cx + 39, cy + 39))
    inner = mask_ellipse(size, (cx - 36, cy - 36, cx + 36, cy + 36))
    paint(out, vertical_gradient(size, [(0.0, GOLD_LIGHT), (0.45, GOLD), (1.0, GOLD_DARK)]), ImageChops.subtract(outer, inner))
    paint(out, (8, 8, 12), inner)


def draw_button_rail(out):
    """The slanted blade behind the settings, minimise and close buttons."""
    size = out.size
    pts = [(SETTINGS[0] + 44, SETTINGS[1] - 6), (SETTINGS[0] + 8, SETTINGS[1] - 6),
           (CLOSE[0] - 4, CLOSE[1] + 37), (CLOSE[0] + 32, CLOSE[1] + 37)]
    paint(out, (255, 255, 255), mask_polygon(size, pts), 0.05)
    line = Image.new("L", size, 0)
    ImageDraw.Draw(line).line([(SETTINGS[0] + 46, SETTINGS[1] - 10), (CLOSE[0] + 34, CLOSE[1] + 41)], fill=255, width=2)
    paint(out, GOLD, line.filter(ImageFilter.GaussianBlur(0.7)), 0.7)


# -------------------------------------------------------------- the faces --

def region(picture, pos, size):
    """The opaque pixels of the back picture beneath a control."""
    x, y = pos
    w, h = size
    tile = picture.crop((x, y, x + w, y + h))
    base = Image.new("RGBA", size, (0, 0, 0, 255))
    base.alpha_composite(tile)
    return base


def start_face(picture, caption, colours, bright, size=(90, 70)):
    img = region(picture, START, size)
    w, h = size
    cx, cy = 45, 35
    r = 33
    top, mid, bottom = colours
    if bright:
        top, mid, bottom = (lerp(c, (255, 255, 255), 0.18) for c in (top, mid, bottom))
    glow = mask_ellipse(size, (cx - r - 6, cy - r - 6, cx + r + 6, cy + r + 6)).filter(ImageFilter.GaussianBlur(4))
    paint(img, mid, glow, 0.55 if bright else 0.25)
    disc = mask_ellipse(size, (cx - r, cy - r, cx + r, cy + r))
    paint(img, vertical_gradient(size, [(0.0, top), (0.5, mid), (1.0, bottom)]), disc)
    sheen = mask_ellipse(size, (cx - r + 8, cy - r + 3, cx + r - 8, cy + 2))
    paint(img, (255, 255, 255), ImageChops.multiply(sheen, disc), 0.22)
    rim = ImageChops.subtract(disc, mask_ellipse(size, (cx - r + 2, cy - r + 2, cx + r - 2, cy + r - 2)))
    paint(img, (255, 240, 200), rim, 0.6)
    fnt = font(SANS_BOLD, 14)
    shadow = text_mask(size, (cx + 1, cy + 2), caption, fnt, anchor="mm")
    paint(img, (60, 20, 0), shadow.filter(ImageFilter.GaussianBlur(1)), 0.9)
    paint(img, (255, 255, 255), text_mask(size, (cx, cy + 1), caption, fnt, anchor="mm"))
    return img


def window_button(picture, pos, glyph, red):
    size = (40, 31)
    img = region(picture, pos, size)
    box = (6, 3, 34, 28)
    if red:
        paint(img, vertical_gradient(size, [(0.0, (236, 72, 60)), (1.0, (168, 24, 24))]), mask_rounded(size, box, 5))
        paint(img, (255, 200, 190), ImageChops.subtract(mask_rounded(size, box, 5),
                                                        mask_rounded(size, (7, 4, 33, 27), 4)), 0.6)
    else:
        paint(img, (255, 255, 255), mask_rounded(size, box, 5), 0.07)
    scale = 4
    big = Image.new("L", (40 * scale, 31 * scale), 0)
    d = ImageDraw.Draw(big)
    cx, cy = 20 * scale, 15.5 * scale
    s = scale
    if glyph == "close":
        d.line([(cx - 6 * s, cy - 6 * s), (cx + 6 * s, cy + 6 * s)], fill=255, width=int(2.2 * s))
        d.line([(cx - 6 * s, cy + 6 * s), (cx + 6 * s, cy - 6 * s)], fill=255, width=int(2.2 * s))
    elif glyph == "min":
        d.rectangle([cx - 7 * s, cy + 1 * s, cx + 7 * s, cy + 3.2 * s], fill=255)
    else:
        r_out, r_in = 7.5 * s, 5.2 * s
        pts = []
        for i in range(32):
            a = math.pi * 2 * i / 32
            r = r_out if (i // 2) % 2 == 0 else r_in
            pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
        d.polygon(pts, fill=255)
        d.ellipse([cx - 2.6 * s, cy - 2.6 * s, cx + 2.6 * s, cy + 2.6 * s], fill=0)
    m = big.resize(size, Image.LANCZOS)
    paint(img, (255, 255, 255), m)
    return img


def folder_face(picture, open_):
    size = (26, 26)
    img = region(picture, BROWSE, size)
    scale = 4
    big = Image.new("RGBA", (26 * scale, 26 * scale), (0, 0, 0, 0))
    d = ImageDraw.Draw(big)
    s = scale
    d.rounded_rectangle([3 * s, 6 * s, 12 * s, 10 * s], 1.5 * s, fill=(214, 150, 40, 255))
    d.rounded_rectangle([3 * s, 8 * s, 23 * s, 21 * s], 1.8 * s, fill=(214, 150, 40, 255))
    if open_:
        d.polygon([(6 * s, 12 * s), (25 * s, 12 * s), (22 * s, 21 * s), (3 * s, 21 * s)], fill=(255, 214, 102, 255))
        d.rectangle([6 * s, 9 * s, 20 * s, 13 * s], fill=(245, 245, 240, 255))
    else:
        d.rounded_rectangle([3 * s, 10 * s, 23 * s, 21 * s], 1.8 * s, fill=(250, 196, 72, 255))
        d.line([(4 * s, 11 * s), (22 * s, 11 * s)], fill=(255, 230, 150, 255), width=s)
    img.alpha_composite(big.resize(size, Image.LANCZOS))
    return img


def progress_fill():
    size = (298, 13)
    return vertical_gradient(size, [(0.0, (255, 214, 120)), (0.25, (255, 166, 48)), (0.7, (240, 118, 16)), (1.0, (196, 82, 4))])


def progress_background():
    size = (304, 21)
    img = Image.new("RGBA", size, (0, 0, 0, 255))
    d = ImageDraw.Draw(img)
    d.rectangle([0, 0, 303, 20], outline=(150, 158, 178, 255))
    d.rectangle([1, 1, 302, 19], outline=(46, 50, 62, 255))
    return img


def app_icon(size):
    img = Image.new("RGBA", (size, size), (0, 0, 0, 0))
    big_size = size * 4
    big = Image.new("RGBA", (big_size, big_size), (0, 0, 0, 0))
    d = ImageDraw.Draw(big)
    s = big_size / 128.0
    d.ellipse([4 * s, 4 * s, 124 * s, 124 * s], fill=(226, 168, 72, 255))
    d.ellipse([10 * s, 10 * s, 118 * s, 118 * s], fill=(110, 16, 26, 255))
    cx = cy = 64 * s
    star = []
    for i in range(8):
        r = (46 if i % 2 == 0 else 12) * s
        a = math.pi / 4 * i - math.pi / 2
        star.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    d.polygon(star, fill=(255, 220, 130, 255))
    d.ellipse([cx - 7 * s, cy - 7 * s, cx + 7 * s, cy + 7 * s], fill=(255, 244, 210, 255))
    img.alpha_composite(big.resize((size, size), Image.LANCZOS))
    return img


def read_only_icon(size):
    big_size = size * 4
    big = Image.new("RGBA", (big_size, big_size), (0, 0, 0, 0))
    d = ImageDraw.Draw(big)
    s = big_size / 48.0
    d.rounded_rectangle([3 * s, 9 * s, 22 * s, 16 * s], 2 * s, fill=(200, 140, 30, 255))
    d.rounded_rectangle([3 * s, 13 * s, 45 * s, 40 * s], 3 * s, fill=(240, 184, 60, 255))
    d.rounded_rectangle([22 * s, 24 * s, 42 * s, 42 * s], 2.5 * s, fill=(70, 78, 96, 255))
    d.arc([25 * s, 14 * s, 39 * s, 30 * s], 180, 360, fill=(70, 78, 96, 255), width=int(3 * s))
    d.ellipse([30 * s, 29 * s, 34 * s, 33 * s], fill=(240, 240, 240, 255))
    d.rectangle([31.2 * s, 32 * s, 32.8 * s, 37 * s], fill=(240, 240, 240, 255))
    return big.resize((size, size), Image.LANCZOS)


# ----------------------------------------------------------------- writers --

def no_key_colour(img):
    """The key colour in a face would punch a hole into the button."""
    px = img.load()
    for y in range(img.height):
        for x in range(img.width):
            r, g, b = px[x, y][:3]
            if (r, g, b) == KEY:
                px[x, y] = (0, 254, 0, 255)
    return img


def bmp_bytes(img, bits):
    img = no_key_colour(img.convert("RGBA"))
    w, h = img.size
    row = w * (bits // 8)
    pad = (4 - row % 4) % 4
    px = img.load()
    data = bytearray()
    for y in range(h - 1, -1, -1):
        for x in range(w):
            r, g, b, a = px[x, y]
            data += bytes((b, g, r)) if bits == 24 else bytes((b, g, r, 255))
        data += b"\0" * pad
    header = struct.pack("<IiiHHIIiiII", 40, w, h, 1, bits, 0, len(data), 2835, 2835, 0, 0)
    return struct.pack("<2sIHHI", b"BM", 14 + 40 + len(data), 0, 0, 14 + 40) + header + bytes(data)


def ico_bytes(images):
    """An icon file with 32-bit BMP entries (readable by every Windows version)."""
    entries = []
    for img in images:
        w, h = img.size
        px = img.load()
        xor = bytearray()
        for y in range(h - 1, -1, -1):
            for x in range(w):
                r, g, b, a = px[x, y]
                xor += bytes((b, g, r, a))
        mask_row = ((w + 31) // 32) * 4
        and_mask = bytearray()
        for y in range(h - 1, -1, -1):
            row = bytearray(mask_row)
            for x in range(w):
                if px[x, y][3] == 0:
                    row[x // 8] |= 0x80 >> (x % 8)
            and_mask += row
        header = struct.pack("<IiiHHIIiiII", 40, w, h * 2, 1, 32, 0, len(xor) + len(and_mask), 0, 0, 0, 0)
        entries.append((w, h, header + bytes(xor) + bytes(and_mask)))
    out = struct.pack("<HHH", 0, 1, len(entries))
    offset = 6 + 16 * len(entries)
    for w, h, blob in entries:
        out += struct.pack("<BBBBHHII", w % 256, h % 256, 0, 0, 1, 32, len(blob), offset)
        offset += len(blob)
    for _, _, blob in entries:
        out += blob
    return out


def write(name, blob):
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(blob)


def main():
    os.makedirs(OUT, exist_ok=True)
    picture = back_picture()
    picture.save(os.path.join(OUT, "back.png"), optimize=True)

    download = ((255, 176, 64), (240, 120, 20), (176, 62, 6))
    pause = ((120, 176, 240), (48, 110, 196), (20, 52, 120))
    game = ((120, 226, 120), (36, 168, 72), (10, 96, 40))
    update = ((104, 214, 226), (16, 140, 166), (6, 74, 100))
    write("start_download.bmp", bmp_bytes(start_face(picture, "开始下载", download, False, (90, 69)), 32))
    write("start_download_hover.bmp", bmp_bytes(start_face(picture, "开始下载", download, True), 32))
    write("pause.bmp", bmp_bytes(start_face(picture, "暂停下载", pause, False), 32))
    write("pause_hover.bmp", bmp_bytes(start_face(picture, "暂停下载", pause, True), 32))
    # Paused: the start colours with the word that says the bytes are kept.
    write("resume.bmp", bmp_bytes(start_face(picture, "继续下载", download, False, (90, 69)), 32))
    write("resume_hover.bmp", bmp_bytes(start_face(picture, "继续下载", download, True), 32))
    write("start_game.bmp", bmp_bytes(start_face(picture, "开始游戏", game, False), 32))
    write("start_game_hover.bmp", bmp_bytes(start_face(picture, "开始游戏", game, True), 32))
    # An installed game with a new release: a colour of its own, so that the
    # offer stands apart from a first download and from the game's start.
    write("update_game.bmp", bmp_bytes(start_face(picture, "更新游戏", update, False), 32))
    write("update_game_hover.bmp", bmp_bytes(start_face(picture, "更新游戏", update, True), 32))

    for name, pos, glyph in (("close", CLOSE, "close"), ("minimise", MINIMISE, "min"), ("settings", SETTINGS, "gear")):
        write(name + ".bmp", bmp_bytes(window_button(picture, pos, glyph, False), 32))
        write(name + "_hover.bmp", bmp_bytes(window_button(picture, pos, glyph, True), 32))

    write("folder.bmp", bmp_bytes(folder_face(picture, False), 24))
    write("folder_open.bmp", bmp_bytes(folder_face(picture, True), 24))
    write("progress_fill.bmp", bmp_bytes(progress_fill(), 24))
    write("progress_back.bmp", bmp_bytes(progress_background(), 24))
    write("app.ico", ico_bytes([app_icon(128)]))
    write("read_only.ico", ico_bytes([read_only_icon(48), read_only_icon(32), read_only_icon(16)]))

    # A preview of the window as the player sees it (not a resource).
    if len(sys.argv) > 1:
        preview = Image.new("RGBA", picture.size, (96, 110, 130, 255))
        preview.alpha_composite(picture)
        for name, pos in (("start_download_hover", START), ("settings", SETTINGS), ("minimise_hover", MINIMISE),
                          ("close", CLOSE), ("folder", BROWSE)):
            preview.alpha_composite(Image.open(os.path.join(OUT, name + ".bmp")).convert("RGBA"), pos)
        preview.save(sys.argv[1])
    return 0


if __name__ == "__main__":
    sys.exit(main())
