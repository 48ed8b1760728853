#!/usr/bin/env python3
"""Draws the demo games' sprites and synthesises their sounds.

Everything is made here from shapes and oscillators with the standard library only, so the
game ships no third-party art. The output is deterministic: fixed seeds, no clocks.

    tools/gen_assets.py                 write into games/pipsling/Resources
    tools/gen_assets.py --game knife    write the knife game's art into games/knife/Resources
    tools/gen_assets.py --out DIR       write into DIR/Sprites and DIR/Music
    tools/gen_assets.py --check         exit 1 when the committed files differ from a fresh run
    tools/gen_assets.py --sheet FILE    also write a contact sheet of every sprite (for review)

Sprite conventions: origin top-left, y grows downwards. Darts point up: the tip is the top
centre pixel, the flights are at the bottom; the six skins are Sprites/Dart/1 to 6. The wheel's prize sectors are 60 degrees wide and
centred at 0, 60, ... 300 degrees measured clockwise from 12 o'clock (see draw_wheel in
art/pipsling/wheel.py). The code lives in the art package next to this file.
"""

import os
import sys

# The art package sits next to this script; found even when run with an isolated sys.path.
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from art.driver import main  # noqa: E402

if __name__ == '__main__':
    sys.exit(main())
