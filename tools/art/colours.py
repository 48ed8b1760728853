"""The palette the sprites share; colours are (r, g, b, a) floats in 0..1."""

def rgba(hexstr, alpha=1.0):
    h = hexstr.lstrip('#')
    return (int(h[0:2], 16) / 255.0, int(h[2:4], 16) / 255.0, int(h[4:6], 16) / 255.0, alpha)


def mix(c0, c1, t):
    return tuple(a + (b - a) * t for a, b in zip(c0, c1))


NAVY = rgba('#2B2F4A')
WHITE = rgba('#FFFFFF')
CREAM = rgba('#FFF7E8')
RED, RED_D = rgba('#FF5A5F'), rgba('#D23C4A')
ORANGE, ORANGE_D = rgba('#FF9F1C'), rgba('#DB7A00')
YELLOW, YELLOW_D = rgba('#FFD23F'), rgba('#E3A600')
GREEN, GREEN_D = rgba('#3DD68C'), rgba('#1FA465')
TEAL, TEAL_D = rgba('#2EC4B6'), rgba('#17958A')
BLUE, BLUE_D = rgba('#3A86FF'), rgba('#235FC7')
INDIGO, INDIGO_D = rgba('#6A6CFF'), rgba('#4A4BD1')
PURPLE, PURPLE_D = rgba('#9B5CFF'), rgba('#713AD6')
PINK, PINK_D = rgba('#FF6FB5'), rgba('#D6488F')
GREY, GREY_D = rgba('#B9C0D8'), rgba('#8990AE')
GOLD, GOLD_D, GOLD_L = rgba('#FFC93C'), rgba('#DE9700'), rgba('#FFE98F')
STEEL, STEEL_D, STEEL_L = rgba('#C9D1DE'), rgba('#7F8A9C'), rgba('#F4F7FB')
WOOD, WOOD_L, WOOD_D = rgba('#E2A766'), rgba('#F2C48C'), rgba('#B5743C')
BARK, BARK_D = rgba('#7B4A27'), rgba('#55311A')


def alpha(c, a):
    return (c[0], c[1], c[2], c[3] * a)
