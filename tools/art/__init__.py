"""The art generator behind tools/gen_assets.py: sprites drawn from shapes, sounds from oscillators.

Standard library only, deterministic (fixed seeds, no clocks). The layers, bottom up:

    colours, geometry       palette; shapes as closed contours
    raster, paints, canvas  pixel coverage of a shape; what a fill paints with; the canvas
    png, wav, atomic        the files written and read back; writing them atomically
    drawing, digits         helpers several sprites share; the wheel's stroked digits
    pipsling/, knife        each game's sprites (and Pipsling's sounds)
    games, sheet, driver    the table of games; the review contact sheet; the command
"""
