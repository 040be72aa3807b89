"""train --plot: the learning curve's points are the iterations train logs, it parses as XML,
rsvg-convert draws it, and a file it cannot write stops train before training."""

import os
import random
import re
import shutil
import subprocess
import tempfile
import time
import unittest
import xml.etree.ElementTree as ET

TOOL = os.environ["RER_UDAROD_TOOL_BIN"]
DATA = os.environ["TEST_DATA_DIR"]
HAS_TRAINER = os.environ.get("RER_UDAROD_HAS_TRAINER") == "1"
SVG = "{http://www.w3.org/2000/svg}"
TEMPLATE = os.path.join(DATA, "train", "words.template")
CORPUS = os.path.join(DATA, "train", "tiny.txt")
ITERATION = re.compile(r"^iteration (\d+): objective ([0-9.]+), training error ([0-9.]+)%"
                       r".*?(?:, held-out accuracy ([0-9.]+)%)?, [0-9.]+ s$", re.M)


def curves(root):
    """Each polyline's class and points, and each point's value from its title."""
    lines = {}
    for line in root.iter(SVG + "polyline"):
        points = [tuple(map(float, p.split(","))) for p in line.get("points").split()]
        lines[line.get("class")] = points
    values = {}
    for group in root.iter(SVG + "g"):
        name = group.get("class", "")
        if name.endswith("-points"):
            values[name[:-len("-points")]] = [
                (int(m.group(1)), float(m.group(2))) for m in
                (re.match(r"iteration (\d+): (\S+)$", c.find(SVG + "title").text)
                 for c in group.iter(SVG + "circle"))]
    return lines, values


@unittest.skipUnless(HAS_TRAINER, "built without the trainer")
class TrainPlot(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()

    def tearDown(self):
        shutil.rmtree(self.dir)

    def test_points_are_the_iterations(self):
        for dev in ([], ["--dev", CORPUS]):
            svg = os.path.join(self.dir, "curve.svg")
            model = os.path.join(self.dir, "m.txt")
            r = subprocess.run([TOOL, "train", "-c", "10", "--plot", svg] + dev +
                               [TEMPLATE, CORPUS, model], capture_output=True, check=False)
            self.assertEqual((r.returncode, r.stdout), (0, b""), r.stderr)
            logged = ITERATION.findall(r.stderr.decode())
            self.assertGreater(len(logged), 3)
            root = ET.parse(svg).getroot()
            self.assertEqual((root.tag, root.get("version")), (SVG + "svg", "1.1"))
            lines, values = curves(root)
            wanted = ["objective", "training-error"] + (["held-out-accuracy"] if dev else [])
            self.assertEqual(sorted(lines), sorted(wanted))
            columns = {"objective": 1, "training-error": 2, "held-out-accuracy": 3}
            for name in wanted:
                self.assertEqual(len(lines[name]), len(logged), name)
                xs = [x for x, _ in lines[name]]
                self.assertEqual(xs, sorted(set(xs)), name)
                self.assertEqual([k for k, _ in values[name]],
                                 list(range(1, len(logged) + 1)), name)
                for (k, value), row in zip(values[name], logged):
                    self.assertEqual(k, int(row[0]))
                    self.assertAlmostEqual(value, float(row[columns[name]]),
                                           delta=abs(value) * 1e-5 + 1e-3, msg=name)
            # The point drawn highest is the largest value.
            objective = [v for _, v in values["objective"]]
            ys = [y for _, y in lines["objective"]]
            self.assertEqual(ys.index(min(ys)), objective.index(max(objective)))
            if shutil.which("rsvg-convert") is None:
                print("rsvg-convert is not installed (Debian: librsvg2-bin): not drawing")
                continue
            c = subprocess.run(["rsvg-convert", "-w", "800", "-o", svg + ".png", svg],
                               capture_output=True, check=False)
            self.assertEqual((c.returncode, c.stderr), (0, b""))

    def test_it_can_be_watched_as_training_goes(self):
        # A made-up corpus large enough for iterations that take a while.
        rng = random.Random(7)
        tags = ["T%d" % i for i in range(12)]
        words = ["".join(rng.choice("abcdefghij") for _ in range(rng.randint(2, 9)))
                 for _ in range(3000)]
        word_tag = {w: rng.choice(tags) for w in words}
        corpus = os.path.join(self.dir, "corpus.txt")
        with open(corpus, "w", encoding="utf-8") as f:
            for _ in range(4000):
                sentence = [rng.choice(words) for _ in range(15)]
                f.write(" ".join("%s/%s" % (w, word_tag[w] if rng.random() < 0.9 else
                                            rng.choice(tags)) for w in sentence) + "\n")
        svg = os.path.join(self.dir, "curve.svg")
        template = os.path.join(DATA, "..", "..", "models", "pos.template")
        process = subprocess.Popen([TOOL, "train", "-e", "0", "-m", "30", "-p", "4", "--plot",
                                    svg, template, corpus, os.path.join(self.dir, "m.txt")],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        seen = []
        while process.poll() is None:
            if os.path.exists(svg):
                # Every version read is whole: it parses.
                lines, _ = curves(ET.parse(svg).getroot())
                seen.append(len(lines["objective"]))
            time.sleep(0.05)
        self.assertEqual(process.wait(), 0, process.stderr.read())
        process.stderr.close()
        lines, _ = curves(ET.parse(svg).getroot())
        self.assertEqual(len(lines["objective"]), 30)
        self.assertTrue([n for n in seen if 0 < n < 30], seen)
        self.assertEqual(seen, sorted(seen))

    def test_a_plot_it_cannot_write(self):
        missing = os.path.join(self.dir, "missing")
        model = os.path.join(self.dir, "m.txt")
        cases = [
            (missing + "/c.svg", 'ERROR: cannot write "%s/c.svg" into "%s/": No such file or '
             'directory\n' % (missing, missing)),
            ("-", 'ERROR: --plot wants a file to write the SVG picture to, not "-"\n'),
            (CORPUS, 'ERROR: the output "%s" is the same file as the input "%s": writing it '
             'would destroy what is read; give another output path\n' % (CORPUS, CORPUS)),
        ]
        for plot, err in cases:
            r = subprocess.run([TOOL, "train", "--plot", plot, TEMPLATE, CORPUS, model],
                               capture_output=True, check=False)
            self.assertEqual((r.returncode, r.stdout, r.stderr.decode()), (1, b"", err))
            self.assertFalse(os.path.exists(model))


if __name__ == "__main__":
    unittest.main()
