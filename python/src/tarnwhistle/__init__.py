"""tarnwhistle: YM2149 chip music from Python.

Opens tunes of the YM family (YM2!, YM3!, YM3b, YM5!, YM6!, YMT1, YMT2, MIX1; plain or in
an LZH archive) and renders them into NumPy arrays::

    import tarnwhistle
    with tarnwhistle.open("tune.ym", channels=2) as tune:
        print(tune.title, tune.duration)
        samples = tune.render()          # int16, shape (frames, 2)

Rendering releases the GIL: threads render different tunes in parallel.
"""

from ._api import Refused, Tune, TuneInfo, Voice, open, unpack
from ._tarnwhistle import version as __version__

__all__ = ["Refused", "Tune", "TuneInfo", "Voice", "open", "unpack", "__version__"]
