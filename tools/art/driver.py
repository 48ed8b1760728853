"""The command: draws a game's files (in worker processes) and writes or checks them."""

import argparse
import os
import struct
import sys
import tempfile
import wave
import zlib

from .png import decode_png, encode_png
from .wav import decode_wav_frames, encode_wav
from .atomic import write_atomic
from .games import GAMES
from .sheet import write_sheet


def _render(job):
    """Builds one file's bytes; runs in a worker process."""
    game, kind, name = job
    make_sprites, make_sounds = GAMES[game][0], GAMES[game][1]
    if kind == 'sprite':
        cv = dict(make_sprites())[name]()
        return encode_png(cv.w, cv.h, cv.rgba_bytes())
    return encode_wav(dict(make_sounds())[name]())


def _jobs(game='pipsling'):
    make_sprites, make_sounds, order, _ = GAMES[game]
    # Biggest first so that the pool finishes evenly.
    names = [n for n, _ in make_sprites()]
    jobs = [(game, 'sprite', n) for n in order] + [(game, 'sprite', n) for n in names if n not in order]
    return jobs + [(game, 'sound', n) for n, _ in make_sounds()]


def _rel(job):
    _, kind, name = job
    return os.path.join('Sprites', name + '.png') if kind == 'sprite' else \
        os.path.join('Music', name + '.wav')


def render_all(workers=None, game='pipsling'):
    """Returns {relative path: file bytes}; the output does not depend on the worker count."""
    jobs = _jobs(game)
    workers = workers or min(len(jobs), os.cpu_count() or 1)
    results = None
    if workers > 1:
        try:
            import concurrent.futures
            with concurrent.futures.ProcessPoolExecutor(max_workers=workers) as pool:
                results = list(pool.map(_render, jobs))
        except (OSError, ImportError, NotImplementedError, RuntimeError):
            results = None  # no process pool here (sandbox): draw in this process instead
    if results is None:
        results = [_render(j) for j in jobs]
    return {_rel(j): data for j, data in zip(jobs, results)}


def generate(out_dir, sheet=None, workers=None, game='pipsling'):
    """Writes every asset under out_dir; returns {relative path: file bytes}."""
    made = render_all(workers, game)
    for rel in sorted(made):
        write_atomic(os.path.join(out_dir, rel), made[rel])
    if sheet:
        write_sheet(made, sheet, game)
    return made


def same_content(a_path, b_path):
    with open(a_path, 'rb') as f:
        a = f.read()
    with open(b_path, 'rb') as f:
        b = f.read()
    if a == b:
        return True
    # Another zlib build may compress differently: compare what the files hold.
    try:
        if a_path.endswith('.png'):
            return decode_png(a) == decode_png(b)
        if a_path.endswith('.wav'):
            return decode_wav_frames(a_path) == decode_wav_frames(b_path)
    except (ValueError, zlib.error, wave.Error, EOFError, struct.error):
        return False
    return False


# tools/art/driver.py -> the repository root.
REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def main(argv=None):
    ap = argparse.ArgumentParser(description="Generate the demo games' sprites and sounds.")
    ap.add_argument('--game', choices=sorted(GAMES), default='pipsling',
                    help='whose art to draw (default: pipsling)')
    ap.add_argument('--out', help='resource folder to write (default: games/GAME/Resources)')
    ap.add_argument('--check', action='store_true',
                    help='regenerate into a temporary folder and exit 1 if --out differs')
    ap.add_argument('--sheet', metavar='FILE', help='also write a contact sheet PNG of all sprites')
    ap.add_argument('--jobs', type=int, default=0,
                    help='worker processes (default: one per core; 1 draws in this process)')
    args = ap.parse_args(argv)
    if not args.out:
        args.out = os.path.join(REPO, 'games', GAMES[args.game][3], 'Resources')
    if args.sheet:
        args.sheet = os.path.abspath(args.sheet)

    if not args.check:
        made = generate(args.out, args.sheet, args.jobs, args.game)
        print('gen_assets: wrote %d files under %s' % (len(made), args.out))
        return 0

    with tempfile.TemporaryDirectory(prefix='gen_assets.') as tmp:
        made = generate(tmp, args.sheet, args.jobs, args.game)
        stale = []
        for rel in sorted(made):
            have = os.path.join(args.out, rel)
            if not os.path.exists(have):
                stale.append(rel + ' (missing)')
            elif not same_content(os.path.join(tmp, rel), have):
                stale.append(rel)
    if stale:
        for rel in stale:
            print('gen_assets: out of date: %s' % rel, file=sys.stderr)
        print('gen_assets: run tools/gen_assets.py to regenerate', file=sys.stderr)
        return 1
    print('gen_assets: %d files up to date' % len(made))
    return 0


if __name__ == '__main__':
    sys.exit(main())
