#!/usr/bin/python3
"""The pinyin table the colleague search reads is what tools/make_pinyin.py
makes of Debian's Unihan data: made again into a temporary folder, it equals
the committed file."""

import os
import subprocess
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCRIPT = os.path.join(ROOT, "tools", "make_pinyin.py")
UNIHAN = "/usr/share/unicode/Unihan_Readings.txt.bz2"


def text(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


class MakePinyinTest(unittest.TestCase):
    def test_the_committed_tables_are_made_from_unihan(self):
        with tempfile.TemporaryDirectory() as folder:
            cpp = os.path.join(folder, "pinyintable.cpp")
            subprocess.run(["/usr/bin/python3", SCRIPT, UNIHAN, cpp], check=True)
            committed = os.path.join(ROOT, "src", "store", "pinyintable.cpp")
            self.assertEqual(text(cpp), text(committed), "%s is not what tools/make_pinyin.py makes" % committed)


if __name__ == "__main__":
    unittest.main()
