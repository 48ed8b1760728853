"""Each game's art."""

from .pipsling.sprites import sprites
from .pipsling.sounds import sounds
from .knife import knife_sprites


# Each game's art: (sprites, sounds, biggest sprites first, default output folder).
GAMES = {
    'pipsling': (lambda: sprites(), lambda: sounds(), ['bg', 'panel', 'wheel', 'board'], 'pipsling'),
    'knife': (knife_sprites, lambda: [], ['bg', 'target'], 'knife'),
}
