"""Progress lines of `rer_udarod-tool tag` and `train`: on a terminal (a pseudo-terminal here)
by default, never on a pipe unless --progress asks, and never from `rer_udarod` itself."""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

TOOL = os.environ["RER_UDAROD_TOOL_BIN"]
TAGGER = os.environ["RER_UDAROD_BIN"]
DATA = os.environ["TEST_DATA_DIR"]
HAS_TRAINER = os.environ.get("RER_UDAROD_HAS_TRAINER") == "1"
MODEL = os.path.join(DATA, "..", "..", "models", "en-brown-universal.bin")
FINAL = r"tag: %d sentences, %d tokens in \d+\.\d s, \d+ tokens/s"


def on_terminal(args, stdin_path, stdout_to_terminal=False):
    """Runs `args` with standard error (and perhaps standard output) on a pseudo-terminal:
    what the terminal showed, with its "\\r\\n" for "\\n" undone, and the exit status."""
    master, slave = os.openpty()
    with open(stdin_path, "rb") as stdin, tempfile.TemporaryFile() as out:
        process = subprocess.Popen(args, stdin=stdin,
                                   stdout=slave if stdout_to_terminal else out, stderr=slave)
        os.close(slave)
        shown = b""
        while True:
            try:
                chunk = os.read(master, 65536)
            except OSError:  # EIO: the terminal's last writer is gone
                break
            if not chunk:
                break
            shown += chunk
        os.close(master)
        status = process.wait()
    return shown.decode().replace("\r\n", "\n"), status


class TagProgress(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()
        with open(os.path.join(DATA, "brown-heldout-20.txt"), encoding="utf-8") as f:
            words = re.sub(r"/[^ \n]*", "", f.read())
        self.words = self.write("words.txt", words)
        self.tagged = subprocess.run([TAGGER, MODEL], input=words.encode(),
                                     capture_output=True, check=True).stdout

    def tearDown(self):
        shutil.rmtree(self.dir)

    def write(self, name, text):
        path = os.path.join(self.dir, name)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        return path

    def test_on_a_pipe_only_when_asked(self):
        cases = [  # options, whether a progress line comes
            ([], False), (["--no-progress"], False), (["--progress"], True),
            (["--progress", "--no-progress"], False), (["-t", "3", "--progress"], True),
            (["-t", "3"], False),
        ]
        for options, shown in cases:
            with open(self.words, "rb") as stdin:
                r = subprocess.run([TOOL, "tag"] + options + [MODEL], stdin=stdin,
                                   capture_output=True, check=False)
            self.assertEqual((r.returncode, r.stdout), (0, self.tagged), options)
            if shown:
                # Full lines, not "\r" updates: this fast, only the totals.
                self.assertRegex(r.stderr.decode(), "^" + FINAL % (20, 452) + "\n$")
            else:
                self.assertEqual(r.stderr, b"", options)

    def test_on_a_terminal(self):
        shown, status = on_terminal([TOOL, "tag", MODEL], self.words)
        self.assertEqual(status, 0)
        self.assertRegex(shown, "^\r" + FINAL % (20, 452) + " *\n$")
        for options, stdout_to_terminal in ((["--no-progress"], False), ([], True)):
            shown, status = on_terminal([TOOL, "tag"] + options + [MODEL], self.words,
                                        stdout_to_terminal)
            self.assertEqual(status, 0)
            self.assertEqual(shown.replace("\n", "").encode(),
                             self.tagged.replace(b"\n", b"") if stdout_to_terminal else b"")
        # The tagger itself never shows progress.
        shown, status = on_terminal([TAGGER, MODEL], self.words)
        self.assertEqual((shown, status), ("", 0))

    def test_share_and_time_left_of_a_regular_file(self):
        with open(self.words, encoding="utf-8") as f:
            text = f.read()
        # Long enough for updates (a few a second) at millions of tokens a second.
        big = self.write("big.txt", text * 5000)
        shown, status = on_terminal([TOOL, "tag", MODEL], big)
        self.assertEqual(status, 0)
        updates = shown.split("\r")
        self.assertEqual(updates[0], "")
        self.assertRegex(updates[-1], "^" + FINAL % (100000, 2260000) + " *\n$")
        middle = updates[1:-1]
        self.assertTrue(middle, "no update before the end")
        figures = []
        for update in middle:
            m = re.match(r"^tag: (\d+) sentences, (\d+) tokens, \d+ tokens/s, "
                         r"(\d+\.\d)%, \d+ (s|min|h) left *$", update)
            self.assertTrue(m, update)
            figures.append(tuple(float(x) for x in m.groups()[:3]))
        self.assertEqual(figures, sorted(figures))
        self.assertTrue(all(0 < share <= 100 for _, _, share in figures))


@unittest.skipUnless(HAS_TRAINER, "built without the trainer")
class TrainProgress(unittest.TestCase):
    def test_reading_the_corpora(self):
        template = os.path.join(DATA, "train", "words.template")
        corpora = [os.path.join(DATA, "train", name) for name in ("tiny.txt", "tiny.conllu")]
        with tempfile.TemporaryDirectory() as folder:
            model = os.path.join(folder, "m.txt")
            # CoNLL-U: words only, not the lines of multiword tokens or empty nodes.
            for corpus, sentences, tokens in ((corpora[0], 5, 18), (corpora[1], 2, 7)):
                reading = (r"reading \"%s\": %d sentences, %d tokens in \d+\.\d s, "
                           r"\d+ tokens/s\n" % (re.escape(corpus), sentences, tokens))
                args = [TOOL, "train", "-m", "2", "--dev", corpus, template, corpus, model]
                r = subprocess.run(args[:2] + ["--progress"] + args[2:], capture_output=True,
                                   check=False)
                self.assertEqual(r.returncode, 0)
                self.assertRegex(r.stderr.decode(), "^" + reading + "corpus .*\nfeatures.*\n" +
                                 reading + "held-out corpus ")
                r = subprocess.run(args, capture_output=True, check=False)
                self.assertNotIn(b"reading", r.stderr)
                shown, status = on_terminal(args, os.devnull)
                self.assertEqual(status, 0)
                self.assertRegex(shown, "^\r" + reading.replace(r"\n", r" *\n") + "corpus ")


if __name__ == "__main__":
    unittest.main()
