"""Compares the PCM of two WAV files (not their headers): wav_equal.py A.wav B.wav
Exit 0 when channels, sample width, rate and every sample frame are equal; else says how
they differ (the first differing frame) and exits 1. Standard library only."""
import sys
import wave


def main(a_path, b_path):
    with wave.open(a_path) as a, wave.open(b_path) as b:
        pa, pb = a.getparams(), b.getparams()
        fa, fb = a.readframes(pa.nframes), b.readframes(pb.nframes)
    if pa[:3] != pb[:3]:
        print(f"formats differ: {pa[:3]} against {pb[:3]}")
        return 1
    if fa != fb:
        width = pa.nchannels * pa.sampwidth
        first = next((i for i in range(min(len(fa), len(fb))) if fa[i] != fb[i]), min(len(fa), len(fb)))
        print(f"samples differ: {len(fa) // width} against {len(fb) // width} frames, "
              f"first difference at frame {first // width}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
