"""eval --plot: the SVG parses as XML, its cells hold eval's counts, and rsvg-convert draws it."""

import json
import os
import re
import shutil
import subprocess
import tempfile
import unittest
import xml.etree.ElementTree as ET

TOOL = os.environ["RER_UDAROD_TOOL_BIN"]
TAGGER = os.environ["RER_UDAROD_BIN"]
DATA = os.environ["TEST_DATA_DIR"]
MODELS = os.path.join(DATA, "..", "..", "models")
SVG = "{http://www.w3.org/2000/svg}"
CELL = re.compile(r"gold (.*), tagged (.*): (\d+) tokens, ")


def run(args, stdin=""):
    return subprocess.run(args, input=stdin.encode(), capture_output=True, check=False)


def draws(test, svg_path):
    """rsvg-convert turns the picture into a PNG without a word on standard error."""
    if shutil.which("rsvg-convert") is None:
        print("rsvg-convert is not installed (Debian: librsvg2-bin): not drawing", svg_path)
        return
    png = svg_path + ".png"
    r = run(["rsvg-convert", "-w", "800", "-o", png, svg_path])
    test.assertEqual((r.returncode, r.stderr), (0, b""))
    with open(png, "rb") as f:
        test.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")


def matrix(root):
    """The cells as {(gold, tagged): count}, and the row and column labels in order."""
    cells = {}
    for group in root.iter(SVG + "g"):
        if "cell" not in group.get("class", "").split():
            continue
        gold, tagged, count = CELL.match(group.find(SVG + "title").text).groups()
        text = group.find(SVG + "text").text
        assert text == count, (text, count)
        assert "diagonal" in group.get("class").split() or gold != tagged
        cells[(gold, tagged)] = int(count)
    rows = [t.text for t in root.iter(SVG + "text") if t.get("class") == "row"]
    columns = [t.text for t in root.iter(SVG + "text") if t.get("class") == "column"]
    return cells, rows, columns


class EvalPlot(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()

    def tearDown(self):
        shutil.rmtree(self.dir)

    def write(self, name, text):
        path = os.path.join(self.dir, name)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        return path

    def plot(self, gold, tagged):
        """eval --json with --plot: the figures and the parsed picture."""
        svg = os.path.join(self.dir, "matrix.svg")
        plain = run([TOOL, "eval", gold, tagged])
        r = run([TOOL, "eval", "--plot", svg, gold, tagged])
        self.assertEqual((r.returncode, r.stderr), (0, b""))
        # The picture changes nothing that eval prints.
        self.assertEqual(r.stdout, plain.stdout)
        figures = json.loads(run([TOOL, "eval", "--json", gold, tagged]).stdout)
        draws(self, svg)
        return figures, ET.parse(svg).getroot()

    def check_counts(self, figures, root):
        cells, rows, columns = matrix(root)
        tags = [t["tag"] for t in figures["tags"]]
        self.assertEqual(rows, tags)
        self.assertEqual(columns, tags)
        for t in figures["tags"]:
            tag = t["tag"]
            self.assertEqual(sum(c for (g, _), c in cells.items() if g == tag), t["gold"], tag)
            self.assertEqual(sum(c for (_, x), c in cells.items() if x == tag), t["tagged"], tag)
            self.assertEqual(cells.get((tag, tag), 0), t["correct"], tag)
        for c in figures["confusions"]:
            self.assertEqual(cells[(c["gold"], c["tagged"])], c["count"])
        self.assertEqual(sum(cells.values()), figures["tokens"])
        recall = [t.text for t in root.iter(SVG + "text") if t.get("class") == "recall"]
        precision = [t.text for t in root.iter(SVG + "text") if t.get("class") == "precision"]
        self.assertEqual(recall, ["%.1f" % t["recall"] if t["recall"] is not None else "-"
                                  for t in figures["tags"]])
        self.assertEqual(precision, ["%.1f" % t["precision"] if t["precision"] is not None
                                     else "-" for t in figures["tags"]])
        title = root.find(SVG + "title").text
        self.assertEqual(title, "Confusion matrix: accuracy %.3f%% of %d tokens"
                         % (figures["accuracy"], figures["tokens"]))

    def test_shipped_model_on_held_out_brown(self):
        gold = os.path.join(DATA, "brown-heldout-20.txt")
        with open(gold, encoding="utf-8") as f:
            words = re.sub(r"/[^ \n]*", "", f.read())
        model = os.path.join(MODELS, "en-brown-universal.bin")
        tagged = run([TAGGER, model], words)
        self.assertEqual(tagged.returncode, 0)
        figures, root = self.plot(gold, self.write("tagged.txt", tagged.stdout.decode()))
        self.check_counts(figures, root)

    def test_labels_that_xml_must_escape(self):
        # Tags of Penn-style punctuation and worse; one tag appears only as a tagger's answer.
        tags = ["''", "&", "<x>", '"q"', "é", "]]>"]
        gold = " ".join("w%d/%s" % (i, t) for i, t in enumerate(tags)) + "\n"
        tagged = " ".join("w%d/%s" % (i, t) for i, t in enumerate(tags[:-1] + ["NEW"])) + "\n"
        figures, root = self.plot(self.write("gold.txt", gold), self.write("tagged.txt", tagged))
        self.check_counts(figures, root)
        self.assertIn("NEW", matrix(root)[1])

    def test_bytes_that_are_not_utf8(self):
        # Tags no XML file can hold as they are: a stray byte, a control character.
        gold = self.write("gold.txt", "a/X b/Y\n")
        with open(os.path.join(self.dir, "tagged.txt"), "wb") as f:
            f.write(b"a/\xff\xfe b/\x01\n")
        svg = os.path.join(self.dir, "bytes.svg")
        r = run([TOOL, "eval", "--plot", svg, gold, os.path.join(self.dir, "tagged.txt")])
        self.assertEqual((r.returncode, r.stderr), (0, b""))
        _, rows, columns = matrix(ET.parse(svg).getroot())
        self.assertEqual(rows, ["?", "X", "Y", "\ufffd\ufffd"])
        self.assertEqual(columns, rows)
        draws(self, svg)

    def test_the_picture_grows_with_the_tags(self):
        sizes = {}
        for count in (12, 50):
            tags = ["TAG%02d" % i for i in range(count)]
            # Each tag right twice, and once taken for the next one.
            gold = "".join("a/%s b/%s c/%s\n" % (t, t, t) for t in tags)
            tagged = "".join("a/%s b/%s c/%s\n" % (t, t, tags[(i + 1) % count])
                             for i, t in enumerate(tags))
            figures, root = self.plot(self.write("g.txt", gold), self.write("t.txt", tagged))
            self.check_counts(figures, root)
            sizes[count] = (float(root.get("width")), float(root.get("height")))
            self.assertEqual(root.get("viewBox"), "0 0 %s %s" % (root.get("width"),
                                                                  root.get("height")))
            # Labels are drawn at a readable size, one row apart at least.
            rows = [t for t in root.iter(SVG + "text") if t.get("class") == "row"]
            ys = [float(t.get("y")) for t in rows]
            self.assertTrue(all(float(t.get("font-size")) >= 10 for t in rows))
            self.assertTrue(all(b - a >= 14 for a, b in zip(ys, ys[1:])))
        for i in (0, 1):
            self.assertGreater(sizes[50][i], sizes[12][i] * 2.5)

    def test_nothing_but_svg_and_no_scripts(self):
        gold = self.write("gold.txt", "a/X b/Y\n")
        _, root = self.plot(gold, self.write("tagged.txt", "a/X b/X\n"))
        self.assertEqual(root.tag, SVG + "svg")
        self.assertEqual(root.get("version"), "1.1")
        for element in root.iter():
            self.assertTrue(element.tag.startswith(SVG), element.tag)
            self.assertNotEqual(element.tag, SVG + "script")
            self.assertFalse(any(a.startswith("on") or "href" in a for a in element.attrib))


if __name__ == "__main__":
    unittest.main()
