#!/usr/bin/env python3
"""Measures a recorded sound: where it starts and ends, and its pitches.

Input is raw audio, signed 16-bit little-endian, interleaved channels (what
parec writes, and what sox makes of an MP3 with -t raw -e signed -b 16).

  sound_check.py heard RAW RATE CHANNELS
      Exits 0 once RAW holds a sound followed by at least SETTLE_S seconds of
      silence (the sound has ended), else 1. Used to wait for a sound.
  sound_check.py measure RAW RATE CHANNELS
      Prints "LENGTH_MS FIRST_HZ LAST_HZ GAPS_MS" of the sound in RAW: its
      length from its first to its last sample louder than THRESHOLD of its
      peak, less the gaps of silence inside it (GAPS_MS); the pitch of its
      first and of its last WINDOW_S seconds (moved inward past gaps). Exits
      1 with a message on stderr when RAW holds no sound.

Standard library only.
"""
import array
import cmath
import math
import sys

SETTLE_S = 0.7        # silence after a sound that says it has ended
QUIET = 100           # samples at or below this (of 32767) are silence
THRESHOLD = 0.02      # a sound's span: samples above 2 % of its peak (-34 dB)
WINDOW_S = 0.030      # the pitch windows at the start and at the end
GAP_S = 0.001         # silence this long inside a sound is a gap, left out
SLIDE_S = 0.050       # a pitch window moves up to this far inward to miss gaps
FFT_SIZE = 16384      # the windows are zero-padded to this many points
LOWEST_HZ = 100.0
HIGHEST_HZ = 5000.0
STRONG = 0.3          # a spectral peak this strong against the strongest counts


def read_mono(path, channels):
    """The samples of RAW, channels averaged."""
    data = array.array("h")
    with open(path, "rb") as f:
        raw = f.read()
    raw = raw[: len(raw) - len(raw) % (2 * channels)]  # a capture may end mid-frame
    data.frombytes(raw)
    if sys.byteorder != "little":
        data.byteswap()
    if channels == 1:
        return data
    return [sum(data[i : i + channels]) / channels for i in range(0, len(data), channels)]


def fft(values):
    """In-place iterative radix-2 FFT of a list of complex numbers."""
    n = len(values)
    j = 0
    for i in range(1, n):
        bit = n >> 1
        while j & bit:
            j ^= bit
            bit >>= 1
        j |= bit
        if i < j:
            values[i], values[j] = values[j], values[i]
    size = 2
    while size <= n:
        step = cmath.exp(-2j * math.pi / size)
        half = size // 2
        for start in range(0, n, size):
            w = 1 + 0j
            for k in range(start, start + half):
                odd = values[k + half] * w
                values[k + half] = values[k] - odd
                values[k] += odd
                w *= step
        size *= 2
    return values


def pitch_hz(samples, rate):
    """The pitch of a note: the lowest spectral peak between LOWEST_HZ and
    HIGHEST_HZ that reaches STRONG of the strongest one (each note carries its
    octave at about the same strength, so the strongest peak alone may be the
    octave). Hann window, parabolic interpolation between bins."""
    n = len(samples)
    values = [complex(samples[i] * (0.5 - 0.5 * math.cos(2 * math.pi * i / (n - 1)))) for i in range(n)]
    values += [0j] * (FFT_SIZE - n)
    spectrum = [abs(v) for v in fft(values)[: FFT_SIZE // 2]]
    low = int(LOWEST_HZ * FFT_SIZE / rate)
    high = int(HIGHEST_HZ * FFT_SIZE / rate)
    strongest = max(spectrum[low:high])
    best = next(k for k in range(low, high)
                if spectrum[k] >= STRONG * strongest
                and spectrum[k] >= spectrum[k - 1] and spectrum[k] >= spectrum[k + 1])
    a, b, c = (math.log(spectrum[k] + 1e-9) for k in (best - 1, best, best + 1))
    shift = 0.5 * (a - c) / (a - 2 * b + c) if a - 2 * b + c != 0 else 0.0
    return (best + shift) * rate / FFT_SIZE


def span(samples, level):
    """First and last index of a sample louder than level, or None."""
    first = next((i for i, s in enumerate(samples) if abs(s) > level), None)
    if first is None:
        return None
    last = next(i for i in range(len(samples) - 1, -1, -1) if abs(samples[i]) > level)
    return first, last


def heard(samples, rate):
    found = span(samples, QUIET)
    return found is not None and len(samples) - 1 - found[1] >= SETTLE_S * rate


def gaps(samples, rate):
    """The runs of silence at least GAP_S long inside a sound, as (start,
    end) index pairs. Under load the sound server may run dry and play
    silence until Wine catches up."""
    found = []
    quiet_from = None
    for i, s in enumerate(samples):
        if abs(s) <= QUIET:
            if quiet_from is None:
                quiet_from = i
        else:
            if quiet_from is not None and i - quiet_from >= GAP_S * rate:
                found.append((quiet_from, i))
            quiet_from = None
    return found


def clean_window(starts, length, found):
    """The first of the window starts whose window holds no gap, or the
    first start when every window does."""
    for start in starts:
        if all(end <= start or begin >= start + length for begin, end in found):
            return start
    return starts[0]


def measure(samples, rate):
    peak = max((abs(s) for s in samples), default=0)
    if peak <= QUIET:
        return None
    first, last = span(samples, peak * THRESHOLD)
    sound = samples[first : last + 1]
    found = gaps(sound, rate)
    gap_samples = sum(end - begin for begin, end in found)
    window = min(int(WINDOW_S * rate), len(sound))
    slide = range(0, min(int(SLIDE_S * rate), len(sound) - window) + 1, int(0.001 * rate))
    start = clean_window(list(slide), window, found)
    end = clean_window([len(sound) - window - s for s in slide], window, found)
    return ((len(sound) - gap_samples) * 1000.0 / rate,
            pitch_hz(sound[start : start + window], rate),
            pitch_hz(sound[end : end + window], rate),
            gap_samples * 1000.0 / rate)


def main(argv):
    if len(argv) != 5 or argv[1] not in ("heard", "measure"):
        sys.stderr.write(__doc__)
        return 2
    rate, channels = int(argv[3]), int(argv[4])
    samples = read_mono(argv[2], channels)
    if argv[1] == "heard":
        return 0 if heard(samples, rate) else 1
    result = measure(samples, rate)
    if result is None:
        sys.stderr.write("%s holds no sound\n" % argv[2])
        return 1
    print("%.0f %.0f %.0f %.0f" % result)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
