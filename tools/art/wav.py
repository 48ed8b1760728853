"""WAV files: 16-bit mono PCM at one sample rate for every sound."""

import array
import os
import sys
import tempfile
import wave


SR = 22050


def encode_wav(samples):
    pcm = array.array('h', [max(-32767, min(32767, int(round(s * 32767)))) for s in samples])
    if sys.byteorder == 'big':
        pcm.byteswap()
    fd, tmp = tempfile.mkstemp(suffix='.wav')
    os.close(fd)
    try:
        with wave.open(tmp, 'wb') as wf:
            wf.setnchannels(1)
            wf.setsampwidth(2)
            wf.setframerate(SR)
            wf.writeframes(pcm.tobytes())
        with open(tmp, 'rb') as f:
            return f.read()
    finally:
        os.unlink(tmp)


def decode_wav_frames(path):
    with wave.open(path, 'rb') as wf:
        return (wf.getnchannels(), wf.getsampwidth(), wf.getframerate(),
                wf.readframes(wf.getnframes()))
