"""Texts come out as str, converted from the Atari ST character set the files use."""

import pytest

import tarnwhistle
from conftest import FIXTURES, OWN_FIXTURES


def test_st_characters_become_their_unicode_letters():
    # st_texts.ym (made by fixtures/make_fixtures.py) stores these in ST bytes 0x81 0x84
    # 0x94 0x9E.
    with tarnwhistle.open(OWN_FIXTURES / "st_texts.ym") as tune:
        assert (tune.title, tune.author, tune.comment) == ("Fünf Tänze", "Groß & Schön", "äöüß")
        assert tune.info.title == "Fünf Tänze" and tune.info.texts_from_file


@pytest.mark.parametrize("name", ["ym2_small.ym", "ym6_effects.lzh", "ymt1.ym", "mix1_signed.ym",
                                  "titles/title_control.ym"])
def test_texts_are_printable_str(name):
    with tarnwhistle.open(FIXTURES / name) as tune:
        for key in ("title", "author", "comment", "format", "driver", "member", "method"):
            text = tune.text(key)
            assert isinstance(text, str)
            assert all(c.isprintable() for c in text), (key, text)
        assert tune.format
