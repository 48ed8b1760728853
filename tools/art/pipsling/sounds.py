"""Pipsling's sounds, synthesised from oscillators and noise."""

import math
import random

from ..wav import SR


def _env_exp(t, tau):
    return math.exp(-t / tau)


def _lowpass(xs, k):
    y, out = 0.0, []
    for x in xs:
        y += k * (x - y)
        out.append(y)
    return out


def _normalise(xs, peak):
    m = max(abs(x) for x in xs) or 1.0
    return [x * peak / m for x in xs]


def _fade_edges(xs, ms_in=2.0, ms_out=8.0):
    n_in, n_out = int(SR * ms_in / 1000), int(SR * ms_out / 1000)
    out = list(xs)
    for i in range(min(n_in, len(out))):
        out[i] *= i / n_in
    for i in range(min(n_out, len(out))):
        out[-1 - i] *= i / n_out
    return out


def snd_click():
    rng = random.Random(11)
    n = int(SR * 0.06)
    out = []
    for i in range(n):
        t = i / SR
        out.append(0.8 * math.sin(2 * math.pi * 1500 * t) * _env_exp(t, 0.012) +
                   0.5 * math.sin(2 * math.pi * 3100 * t) * _env_exp(t, 0.004) +
                   0.3 * (rng.random() * 2 - 1) * _env_exp(t, 0.002))
    return _fade_edges(_normalise(out, 0.6), 0.3, 10)


def snd_dart_shoot():
    rng = random.Random(12)
    n = int(SR * 0.2)
    noise = [rng.random() * 2 - 1 for _ in range(n)]
    out, y1, y2 = [], 0.0, 0.0
    for i, x in enumerate(noise):
        t = i / n
        # Two cascaded one-pole filters whose cutoff sweeps up then down: a whoosh.
        k = 0.05 + 0.35 * math.sin(math.pi * min(1.0, t * 1.3)) ** 2
        y1 += k * (x - y1)
        y2 += k * (y1 - y2)
        env = math.sin(math.pi * t) ** 1.5
        out.append((y1 - y2) * env + 0.15 * math.sin(2 * math.pi * (900 - 500 * t) * i / SR) * env)
    return _fade_edges(_normalise(out, 0.55))


def snd_hit():
    rng = random.Random(13)
    n = int(SR * 0.15)
    out, ph = [], 0.0
    noise = _lowpass([rng.random() * 2 - 1 for _ in range(n)], 0.25)
    for i in range(n):
        t = i / SR
        f = 60 + 110 * math.exp(-t / 0.03)
        ph += 2 * math.pi * f / SR
        out.append(math.sin(ph) * _env_exp(t, 0.05) + 1.4 * noise[i] * _env_exp(t, 0.008))
    return _fade_edges(_normalise(out, 0.85), 0.2, 15)


def snd_fail():
    n = int(SR * 0.5)
    out, ph = [], 0.0
    for i in range(n):
        t = i / SR
        f = 440 * (0.5 ** (t / 0.5)) * (1 + 0.012 * math.sin(2 * math.pi * 7 * t))
        ph += 2 * math.pi * f / SR
        env = min(1.0, t / 0.01) * (1 - t / 0.5) ** 0.8
        out.append((math.sin(ph) + 0.3 * math.sin(3 * ph) + 0.12 * math.sin(5 * ph)) * env)
    return _fade_edges(_normalise(out, 0.45))


def _bell(buf, start, dur, freq, amp, tau=0.25, bright=0.35):
    i0 = int(start * SR)
    for i in range(int(dur * SR)):
        j = i0 + i
        if j >= len(buf):
            break
        t = i / SR
        env = min(1.0, t / 0.004) * math.exp(-t / tau)
        w = 2 * math.pi * freq * t
        buf[j] += amp * env * (math.sin(w) + bright * math.sin(2 * w) * math.exp(-t / (tau * 0.4)) +
                               0.12 * math.sin(3 * w) * math.exp(-t / (tau * 0.25)))


def _hz(midi):
    return 440.0 * 2 ** ((midi - 69) / 12.0)


def snd_win():
    buf = [0.0] * int(SR * 0.8)
    for k, m in enumerate((72, 76, 79)):
        _bell(buf, 0.11 * k, 0.5, _hz(m), 0.8, tau=0.18)
    _bell(buf, 0.33, 0.47, _hz(84), 1.0, tau=0.22)
    _bell(buf, 0.33, 0.47, _hz(76), 0.35, tau=0.22)
    return _fade_edges(_normalise(buf, 0.6), 1, 40)


def snd_coin():
    buf = [0.0] * int(SR * 0.2)
    _bell(buf, 0.0, 0.07, _hz(83), 0.7, tau=0.05, bright=0.2)
    _bell(buf, 0.06, 0.14, _hz(88), 1.0, tau=0.07, bright=0.2)
    return _fade_edges(_normalise(buf, 0.55), 0.5, 20)


def snd_bg():
    """Eight seconds at 120 bpm, four chords of two seconds; tails wrap so the loop is seamless."""
    n = SR * 8
    buf = [0.0] * n
    beat = 0.5

    def note(start, dur, freq, amp, kind):
        i0 = int(round(start * SR))
        length = int(dur * SR)
        w = 2 * math.pi * freq / SR
        for i in range(length):
            t = i / SR
            if kind == 'bass':
                env = min(1.0, t / 0.01) * math.exp(-t / 0.5)
                v = math.sin(w * i) + 0.25 * math.sin(2 * w * i)
            elif kind == 'pad':
                env = math.sin(math.pi * i / length) ** 2
                v = math.sin(w * i) + 0.3 * math.sin(2 * w * i + 0.5)
            else:  # pluck
                env = min(1.0, t / 0.003) * math.exp(-t / 0.22)
                v = math.sin(w * i) + 0.4 * math.sin(3 * w * i) * math.exp(-t / 0.05)
            buf[(i0 + i) % n] += amp * env * v

    chords = [(48, (60, 64, 67)), (43, (59, 62, 67)), (45, (60, 64, 69)), (41, (60, 65, 69))]
    for k, (root, tones) in enumerate(chords):
        t0 = k * 4 * beat
        for b in (0, 2):
            note(t0 + b * beat, 0.9, _hz(root), 0.32, 'bass')
        note(t0 + 3 * beat + 0.25, 0.24, _hz(root + 7), 0.16, 'bass')
        for m in tones:
            note(t0, 4 * beat, _hz(m), 0.06, 'pad')
    # Melody in eighth notes (None = rest), one bar per chord.
    melody = [
        [76, None, 79, 76, 72, None, 74, 76],
        [74, None, 71, 74, 79, None, 74, None],
        [72, None, 76, 72, 69, 72, 76, 79],
        [77, None, 76, 74, 72, None, None, None],
    ]
    for k, bar in enumerate(melody):
        for j, m in enumerate(bar):
            if m is not None:
                note(k * 2.0 + j * 0.25, 0.6, _hz(m), 0.22, 'pluck')
    # Soft off-beat shaker for motion.
    rng = random.Random(14)
    for b in range(16):
        i0 = int((b * beat + beat / 2) * SR)
        for i in range(int(0.05 * SR)):
            buf[(i0 + i) % n] += 0.035 * (rng.random() * 2 - 1) * math.exp(-i / SR / 0.012)
    return _normalise(buf, 0.5)


def sounds():
    return [('Click', snd_click), ('DartShoot', snd_dart_shoot), ('Hit', snd_hit),
            ('Fail', snd_fail), ('Win', snd_win), ('Coin', snd_coin), ('Bg', snd_bg)]
