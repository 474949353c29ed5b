"""Tests of tools/edgelist2quarn and tools/lad2quarn.

The converters run as programs in a temporary folder (so messages name
short relative paths); their output is compared exactly, and converted
graphs are counted with the quarn binary named by QUARN_BINARY.
"""

import itertools
import os
import random
import subprocess
import sys
import tempfile
import unittest

TOOLS = os.environ.get("QUARN_TOOLS_DIR",
                       os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
QUARN = os.environ.get("QUARN_BINARY")


class Folder:
    """A temporary folder to run the tools in."""

    def __init__(self, test):
        self._dir = tempfile.TemporaryDirectory()
        test.addCleanup(self._dir.cleanup)
        self.path = self._dir.name

    def write(self, name, data):
        if isinstance(data, str):
            data = data.encode()
        with open(os.path.join(self.path, name), "wb") as f:
            f.write(data)

    def read(self, name):
        with open(os.path.join(self.path, name), "rb") as f:
            return f.read()

    def run(self, program, *args, stdin=b""):
        command = [program] if program == QUARN else [sys.executable, os.path.join(TOOLS, program)]
        done = subprocess.run(command + list(args), cwd=self.path, input=stdin,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        return done.returncode, done.stdout, done.stderr.decode()

    def convert(self, program, *args):
        status, out, err = self.run(program, *args)
        if status != 0:
            raise AssertionError("%s %s failed with %d: %s" % (program, " ".join(args), status, err))
        return out

    def count(self, reference, pattern):
        """quarn's number of matches of `pattern` in `reference`."""
        status, out, err = self.run(QUARN, reference, pattern)
        if status != 0:
            raise AssertionError("quarn %s %s failed with %d: %s" % (reference, pattern, status, err))
        for line in out.decode().splitlines():
            if line.startswith("Number of matches: "):
                return int(line[len("Number of matches: "):])
        raise AssertionError("no match count in quarn's report: %r" % out)


class EdgelistOutput(unittest.TestCase):
    def test_ids_by_first_appearance_duplicates_labels_and_self_loops(self):
        folder = Folder(self)
        folder.write("net.txt",
                     "# a comment\n"
                     "% another\n"
                     "b a x\n"
                     "\n"
                     "a c\r\n"
                     "c b y,z\n"
                     "a b w,x\n"   # the same pair reversed: its labels join b-a's
                     "c a\n"       # the same pair, nothing to add
                     "d d\n")      # a self-loop is kept
        folder.write("labels.txt", "a A\n# comment\nd \xe9\nc B,C\na D,A\n")
        expected = (b"net\n4\n"
                    b",\n"            # b: no labels
                    b",A,D\n"         # a: two lines, joined
                    b",B,C\n"
                    b",\xc3\xa9\n"    # labels are bytes, passed through
                    b"4\n0 1 x,w\n1 2\n2 0 y,z\n3 3\n")
        self.assertEqual(folder.convert("edgelist2quarn", "net.txt", "--labels", "labels.txt"), expected)
        # Tokens are compared byte for byte: 1 and 01 are two nodes.
        folder.write("numbers.txt", "1 01\n01 2\n")
        self.assertEqual(folder.convert("edgelist2quarn", "numbers.txt"),
                         b"numbers\n3\n,\n,\n,\n2\n0 1\n1 2\n")

    def test_keep_ids(self):
        folder = Folder(self)
        folder.write("sparse.txt", "5 2\n2 05\n0 2 e\n")
        folder.write("labels.txt", "4 L\n005 M\n")
        self.assertEqual(folder.convert("edgelist2quarn", "--keep-ids", "sparse.txt", "--labels", "labels.txt"),
                         b"sparse\n6\n,\n,\n,\n,\n,L\n,M\n2\n5 2\n0 2 e\n")

    def test_standard_input_and_output_file(self):
        folder = Folder(self)
        status, out, err = folder.run("edgelist2quarn", "-", stdin=b"x y\n")
        self.assertEqual((status, out, err), (0, b"graph\n2\n,\n,\n1\n0 1\n", ""))
        folder.write("my graph.edges", "x y\n")
        status, out, err = folder.run("edgelist2quarn", "my graph.edges", "-o", "out.graph")
        self.assertEqual((status, out, err), (0, b"", ""))
        self.assertEqual(folder.read("out.graph"), b"my_graph\n2\n,\n,\n1\n0 1\n")
        self.assertEqual(sorted(os.listdir(folder.path)), ["my graph.edges", "out.graph"])

    def test_empty_edge_list(self):
        folder = Folder(self)
        folder.write("none.txt", "# nothing\n")
        self.assertEqual(folder.convert("edgelist2quarn", "none.txt"), b"none\n0\n0\n")


class LadOutput(unittest.TestCase):
    def test_unlabelled(self):
        folder = Folder(self)
        # 0-1 listed at both ends, 0-2 at one, 3 a self-loop, 4 isolated;
        # blank lines and CRLF line ends are accepted.
        folder.write("g.lad", "5\n\n2 1 2\r\n1 0\n0\n2 3 3\n0\n\n")
        self.assertEqual(folder.convert("lad2quarn", "g.lad"),
                         b"g\n5\n,\n,\n,\n,\n,\n3\n0 1\n0 2\n3 3\n")

    def test_labelled(self):
        folder = Folder(self)
        folder.write("g.lad", "3\n7 1 2\n7 1 0\nC 1 0\n")
        self.assertEqual(folder.convert("lad2quarn", "--labelled", "g.lad"),
                         b"g\n3\n,7\n,7\n,C\n2\n0 2\n1 0\n")


# (program, arguments, files, expected standard error, expected status).
# Files not named in `files` do not exist.
BAD_INPUT = [
    # edgelist2quarn
    ("edgelist2quarn", ["missing.txt"], {},
     "edgelist2quarn: cannot open missing.txt: No such file or directory\n", 1),
    ("edgelist2quarn", ["."], {},
     "edgelist2quarn: cannot open .: Is a directory\n", 1),
    ("edgelist2quarn", ["g.txt"], {"g.txt": "0 1\n# c\n2\n"},
     "edgelist2quarn: g.txt:3: expected two node ids, got 1 word\n", 1),
    ("edgelist2quarn", ["g.txt"], {"g.txt": "0 1 a b\n"},
     "edgelist2quarn: g.txt:1: expected two node ids and at most one label list, got 4 words\n", 1),
    ("edgelist2quarn", ["g.txt"], {"g.txt": "0 1 a,,b\n"},
     'edgelist2quarn: g.txt:1: empty label in "a,,b"\n', 1),
    ("edgelist2quarn", ["g.txt"], {"g.txt": "0 1\n0 2 a,\n"},
     'edgelist2quarn: g.txt:2: empty label in "a,"\n', 1),
    ("edgelist2quarn", ["--keep-ids", "g.txt"], {"g.txt": "0 x\n"},
     'edgelist2quarn: g.txt:1: expected a non-negative integer node id (--keep-ids), got "x"\n', 1),
    ("edgelist2quarn", ["--keep-ids", "g.txt"], {"g.txt": "0 1\n-1 0\n"},
     'edgelist2quarn: g.txt:2: expected a non-negative integer node id (--keep-ids), got "-1"\n', 1),
    ("edgelist2quarn", ["--keep-ids", "g.txt"], {"g.txt": "0 2147483647\n"},
     'edgelist2quarn: g.txt:1: node id "2147483647" is beyond 2147483646\n', 1),
    ("edgelist2quarn", ["g.txt", "--labels", "l.txt"], {"g.txt": "a b\n", "l.txt": "a A\nz B\n"},
     'edgelist2quarn: l.txt:2: node "z" is not in the edge list\n', 1),
    ("edgelist2quarn", ["g.txt", "--labels", "l.txt"], {"g.txt": "a b\n", "l.txt": b"\xff\"x A\n"},
     'edgelist2quarn: l.txt:1: node "\\xff\\"x" is not in the edge list\n', 1),
    ("edgelist2quarn", ["--keep-ids", "g.txt", "--labels", "l.txt"], {"g.txt": "0 2\n", "l.txt": "3 A\n"},
     "edgelist2quarn: l.txt:1: node 3 is not in the graph (its ids are 0 to 2)\n", 1),
    ("edgelist2quarn", ["--keep-ids", "g.txt", "--labels", "l.txt"], {"g.txt": "", "l.txt": "0 A\n"},
     "edgelist2quarn: l.txt:1: node 0 is not in the graph (the edge list has no edges)\n", 1),
    ("edgelist2quarn", ["g.txt", "--labels", "l.txt"], {"g.txt": "a b\n", "l.txt": "a big cat\n"},
     "edgelist2quarn: l.txt:1: expected a node and one comma-separated label list, got 3 words "
     "(a label cannot contain whitespace)\n", 1),
    ("edgelist2quarn", ["g.txt", "--labels", "l.txt"], {"g.txt": "a b\n", "l.txt": "a\n"},
     "edgelist2quarn: l.txt:1: expected a node and its labels, got 1 word\n", 1),
    ("edgelist2quarn", ["g.txt", "--labels", "l.txt"], {"g.txt": "a b\n", "l.txt": "b ,A\n"},
     'edgelist2quarn: l.txt:1: empty label in ",A"\n', 1),
    ("edgelist2quarn", ["g.txt", "--labels", "none.txt"], {"g.txt": "a b\n"},
     "edgelist2quarn: cannot open none.txt: No such file or directory\n", 1),
    ("edgelist2quarn", ["g.txt", "-o", "no/such/folder.graph"], {"g.txt": "a b\n"},
     "edgelist2quarn: cannot write no/such/folder.graph: No such file or directory\n", 1),
    # lad2quarn
    ("lad2quarn", ["missing.lad"], {},
     "lad2quarn: cannot open missing.lad: No such file or directory\n", 1),
    ("lad2quarn", ["g.lad"], {"g.lad": ""},
     "lad2quarn: g.lad:1: the file is empty\n", 1),
    ("lad2quarn", ["g.lad"], {"g.lad": "\n \n"},
     "lad2quarn: g.lad:2: the file is empty\n", 1),
    ("lad2quarn", ["g.lad"], {"g.lad": "three\n"},
     'lad2quarn: g.lad:1: expected the node count, got "three"\n', 1),
    ("lad2quarn", ["g.lad"], {"g.lad": "2 1\n0\n0\n"},
     "lad2quarn: g.lad:1: expected the node count alone on its line, got 2 words\n", 1),
    ("lad2quarn", ["g.lad"], {"g.lad": "2147483648\n"},
     'lad2quarn: g.lad:1: node count "2147483648" is beyond 2147483647\n', 1),
    ("lad2quarn", ["g.lad"], {"g.lad": "3\n1 1\n1 0\n"},
     "lad2quarn: g.lad:3: the file ends after 2 of 3 node lines\n", 1),
    ("lad2quarn", ["g.lad"], {"g.lad": "2\n1 1\n1 0\n0\n"},
     "lad2quarn: g.lad:4: text after the last node line (the node count is 2)\n", 1),
    ("lad2quarn", ["g.lad"], {"g.lad": "1\nx\n"},
     'lad2quarn: g.lad:2: expected the degree of node 0, got "x"\n', 1),
    ("lad2quarn", ["g.lad"], {"g.lad": "2\n1 1\n2 0\n"},
     "lad2quarn: g.lad:3: node 1 has degree 2 but lists 1 neighbour\n", 1),
    ("lad2quarn", ["g.lad"], {"g.lad": "2\n0 1\n0\n"},
     "lad2quarn: g.lad:2: node 0 has degree 0 but lists 1 neighbour\n", 1),
    ("lad2quarn", ["g.lad"], {"g.lad": "2\n7 1 1\n7 1 0\n"},
     "lad2quarn: g.lad:2: node 0 has degree 7 but lists 2 neighbours (a vertex-labelled file? use --labelled)\n", 1),
    ("lad2quarn", ["g.lad"], {"g.lad": "2\n1 one\n0\n"},
     'lad2quarn: g.lad:2: expected a neighbour id of node 0, got "one"\n', 1),
    ("lad2quarn", ["g.lad"], {"g.lad": "2\n1 -1\n0\n"},
     'lad2quarn: g.lad:2: expected a neighbour id of node 0, got "-1"\n', 1),
    ("lad2quarn", ["g.lad"], {"g.lad": "2\n1 1\n1 2\n"},
     'lad2quarn: g.lad:3: neighbour "2" of node 1 is out of range (node ids are 0 to 1)\n', 1),
    ("lad2quarn", ["g.lad"], {"g.lad": "2\nA 1 1\nB 1 0\n"},
     'lad2quarn: g.lad:2: expected the degree of node 0, got "A" (a vertex-labelled file? use --labelled)\n', 1),
    ("lad2quarn", ["--labelled", "g.lad"], {"g.lad": "2\n1 1\n1 0\n"},
     "lad2quarn: g.lad:2: node 0 has degree 1 but lists 0 neighbours (an unlabelled file? leave out --labelled)\n",
     1),
    ("lad2quarn", ["--labelled", "g.lad"], {"g.lad": "1\na,b 0\n"},
     'lad2quarn: g.lad:2: label "a,b" of node 0 contains a comma, which the graph format '
     'takes as a label separator\n', 1),
    ("lad2quarn", ["--labelled", "g.lad"], {"g.lad": "2\nA 0\nB\n"},
     "lad2quarn: g.lad:3: expected the degree of node 1 after its label\n", 1),
    ("lad2quarn", ["--labelled", "g.lad"], {"g.lad": "1\nA x\n"},
     'lad2quarn: g.lad:2: expected the degree of node 0, got "x"\n', 1),
]


class BadInput(unittest.TestCase):
    def test_messages_and_statuses(self):
        for program, args, files, message, status in BAD_INPUT:
            with self.subTest(program=program, args=args, files=files):
                folder = Folder(self)
                for name, data in files.items():
                    folder.write(name, data)
                got_status, out, err = folder.run(program, *args)
                self.assertEqual((got_status, out, err), (status, b"", message))

    def test_usage_errors(self):
        folder = Folder(self)
        for program, args in [("edgelist2quarn", []), ("edgelist2quarn", ["a", "b"]),
                              ("edgelist2quarn", ["--labels"]), ("lad2quarn", []),
                              ("lad2quarn", ["--labeled-typo", "g.lad"])]:
            with self.subTest(program=program, args=args):
                status, out, err = folder.run(program, *args)
                self.assertEqual(status, 2)
                self.assertEqual(out, b"")
                self.assertTrue(err.startswith("usage: %s " % program), err)

    def test_failed_run_leaves_output_file_alone(self):
        for program, good, bad in [("edgelist2quarn", "0 1\n", "0 1\n2\n"),
                                   ("lad2quarn", "1\n0\n", "2\n0\n")]:
            with self.subTest(program=program):
                folder = Folder(self)
                folder.write("bad", bad)
                folder.write("good", good)
                status, _, _ = folder.run(program, "bad", "-o", "new.graph")
                self.assertEqual(status, 1)
                folder.write("old.graph", "old\n")
                status, _, _ = folder.run(program, "bad", "-o", "old.graph")
                self.assertEqual(status, 1)
                self.assertEqual(folder.read("old.graph"), b"old\n")
                self.assertEqual(sorted(os.listdir(folder.path)), ["bad", "good", "old.graph"])
                status, _, _ = folder.run(program, "good", "-o", "old.graph")
                self.assertEqual(status, 0)
                self.assertNotEqual(folder.read("old.graph"), b"old\n")


class EndToEnd(unittest.TestCase):
    def setUp(self):
        if not QUARN:
            self.skipTest("QUARN_BINARY is not set")
        self.folder = Folder(self)

    def edgelist(self, name, text, labels=None):
        self.folder.write(name + ".txt", text)
        args = [name + ".txt", "-o", name + ".graph"]
        if labels is not None:
            self.folder.write(name + ".labels", labels)
            args += ["--labels", name + ".labels"]
        self.folder.convert("edgelist2quarn", *args)
        return name + ".graph"

    def lad(self, name, text, labelled=False):
        self.folder.write(name + ".lad", text)
        self.folder.convert("lad2quarn", name + ".lad", "-o", name + ".graph", *(["--labelled"] if labelled else []))
        return name + ".graph"

    def test_unlabelled_counts(self):
        triangle = self.edgelist("triangle", "a b\nb c\nc a\n")
        path = self.edgelist("path", "x y\ny z\n")
        self.assertEqual(self.folder.count(triangle, path), 3)
        k4 = self.lad("k4", "4\n3 1 2 3\n3 0 2 3\n3 0 1 3\n3 0 1 2\n")
        lad_triangle = self.lad("lad-triangle", "3\n1 1\n1 2\n1 0\n")  # each edge at one end
        self.assertEqual(self.folder.count(k4, triangle), 4)
        self.assertEqual(self.folder.count(k4, lad_triangle), 4)
        self.assertEqual(self.folder.count(k4, path), 12)
        # A self-loop kept in the reference changes no count of loop-free patterns.
        looped = self.edgelist("looped", "a b\nb c\nc a\na a\n")
        self.assertEqual(self.folder.count(looped, path), 3)

    def test_label_containment(self):
        # Triangle p{A,B}, q{A}, r{B}.
        reference = self.edgelist("ref", "p q x,y\nq r x\nr p y\n", "p A,B\nq A\nr B\n")
        self.assertEqual(self.folder.count(reference, self.edgelist("ab", "1 2\n", "1 A\n2 B\n")), 3)
        # An unlabelled pattern node fits labelled reference nodes.
        self.assertEqual(self.folder.count(reference, self.edgelist("b", "1 2\n", "2 B\n")), 4)
        self.assertEqual(self.folder.count(reference, self.edgelist("ab-ab", "1 2\n", "1 A,B\n2 A,B\n")), 0)
        self.assertEqual(self.folder.count(reference, self.edgelist("edge-x", "1 2 x\n")), 2)
        self.assertEqual(self.folder.count(reference, self.edgelist("edge-xy", "1 2 y\n2 1 x\n")), 1)
        # Labelled LAD: K4 labelled 1 1 2 2; triangles labelled 1 1 2.
        k4 = self.lad("k4", "4\n1 3 1 2 3\n1 3 0 2 3\n2 3 0 1 3\n2 3 0 1 2\n", labelled=True)
        self.assertEqual(self.folder.count(k4, self.lad("t112", "3\n1 2 1 2\n1 1 2\n2 0\n", labelled=True)), 2)
        self.assertEqual(self.folder.count(k4, self.lad("t", "3\n1 1\n1 2\n1 0\n")), 4)
        # A labelled pattern does not fit an unlabelled reference.
        self.assertEqual(self.folder.count(self.lad("plain", "2\n1 1\n0\n"), self.lad("one", "1\n1 0\n", labelled=True)), 0)


def brute_force(ref_nodes, ref_edges, pattern_nodes, pattern_edges):
    """Occurrences by definition: injective maps keeping node label-set and
    edge label-set containment, divided by the pattern's automorphisms
    (which keep label sets exactly). Nodes are lists of label sets, edges
    dicts from frozenset pairs to label sets; pattern edges are loop-free."""
    def embeddings(target_nodes, target_edges, fits):
        found = 0
        for image in itertools.permutations(range(len(target_nodes)), len(pattern_nodes)):
            if not all(fits(pattern_nodes[v], target_nodes[image[v]]) for v in range(len(pattern_nodes))):
                continue
            if all(frozenset((image[u], image[v])) in target_edges and
                   fits(labels, target_edges[frozenset((image[u], image[v]))])
                   for (u, v), labels in ((tuple(pair), labels) for pair, labels in pattern_edges.items())):
                found += 1
        return found

    occurrences = embeddings(ref_nodes, ref_edges, lambda small, big: small <= big)
    automorphisms = embeddings(pattern_nodes, pattern_edges, lambda small, big: small == big)
    return occurrences // automorphisms


class RoundTrip(unittest.TestCase):
    """Random graphs written as edge lists and as LAD: both conversions must
    give the same count, and that count must be the brute-force one."""

    def setUp(self):
        if not QUARN:
            self.skipTest("QUARN_BINARY is not set")

    @staticmethod
    def random_graph(rng, n, density, loops, labelled):
        nodes = [({rng.choice("12")} if labelled else set()) for _ in range(n)]
        edges = {}
        for u in range(n):
            for v in range(u if loops else u + 1, n):
                if rng.random() < density:
                    edges[frozenset((u, v))] = set(rng.sample("xy", rng.randint(0, 2)))
        return nodes, edges

    @staticmethod
    def as_edgelist(rng, nodes, edges, edge_labels):
        """An edge list with shuffled random node names, random directions,
        repeated lines and each edge's labels spread over its lines."""
        names = ["n%d_%d" % (rng.randrange(1000), v) for v in range(len(nodes))]
        lines = []
        for pair, labels in edges.items():
            u, v = sorted(pair) if len(pair) == 2 else (min(pair), min(pair))
            pieces = sorted(labels) if edge_labels else []
            copies = max(1, len(pieces)) + rng.randint(0, 1)
            for copy in range(copies):
                a, b = (u, v) if rng.random() < 0.5 else (v, u)
                label = [pieces[copy]] if copy < len(pieces) else []
                lines.append(" ".join([names[a], names[b]] + label))
        rng.shuffle(lines)
        text = "# random graph\n" + "".join(line + "\n" for line in lines)
        labels = "".join("%s %s\n" % (names[v], ",".join(sorted(ls))) for v, ls in enumerate(nodes) if ls)
        return text, labels

    @staticmethod
    def as_lad(rng, nodes, edges):
        """LAD with each edge listed at one end or at both."""
        lists = [[] for _ in nodes]
        for pair in edges:
            u, v = sorted(pair) if len(pair) == 2 else (min(pair), min(pair))
            ends = rng.choice([(u,), (v,), (u, v)]) if u != v else (u,)
            for end in ends:
                lists[end].append(v if end == u else u)
        labelled = any(nodes)
        lines = []
        for v, neighbours in enumerate(lists):
            rng.shuffle(neighbours)
            words = ([min(nodes[v])] if labelled else []) + [str(len(neighbours))] + [str(w) for w in neighbours]
            lines.append(" ".join(words))
        return "%d\n" % len(nodes) + "".join(line + "\n" for line in lines), labelled

    def connected(self, rng, n, density, loops, labelled):
        """A random graph in which every node has an edge to another node,
        so that an edge list holds all of it."""
        while True:
            nodes, edges = self.random_graph(rng, n, density, loops, labelled)
            if all(any(v in pair and len(pair) == 2 for pair in edges) for v in range(n)):
                return nodes, edges

    def test_random_round_trip(self):
        seed = int(os.environ.get("QUARN_TOOLS_SEED", "1"))
        cases = int(os.environ.get("QUARN_TOOLS_CASES", "20"))
        rng = random.Random(seed)
        for case in range(cases):
            labelled_ref = rng.random() < 0.7
            labelled_pattern = rng.random() < 0.6
            ref_nodes, ref_edges = self.connected(rng, rng.randint(3, 7), 0.5, True, labelled_ref)
            pattern_nodes, pattern_edges = self.connected(rng, rng.randint(2, 4), 0.6, False, labelled_pattern)
            with self.subTest(case=case, seed=seed):
                folder = Folder(self)
                for role, (nodes, edges) in (("ref", (ref_nodes, ref_edges)),
                                             ("pattern", (pattern_nodes, pattern_edges))):
                    lad, labelled = self.as_lad(rng, nodes, edges)
                    folder.write(role + ".lad", lad)
                    folder.convert("lad2quarn", role + ".lad", "-o", role + "-lad.graph",
                                   *(["--labelled"] if labelled else []))
                    for edge_labels in (False, True):
                        text, labels = self.as_edgelist(rng, nodes, edges, edge_labels)
                        name = "%s-%s" % (role, "el" if edge_labels else "e")
                        folder.write(name + ".txt", text)
                        folder.write(name + ".labels", labels)
                        folder.convert("edgelist2quarn", name + ".txt", "--labels", name + ".labels",
                                       "-o", name + ".graph")

                def unlabelled_edges(edges):
                    return {pair: set() for pair in edges}

                expected = brute_force(ref_nodes, unlabelled_edges(ref_edges),
                                       pattern_nodes, unlabelled_edges(pattern_edges))
                self.assertEqual(folder.count("ref-lad.graph", "pattern-lad.graph"), expected)
                self.assertEqual(folder.count("ref-e.graph", "pattern-e.graph"), expected)
                self.assertEqual(folder.count("ref-el.graph", "pattern-el.graph"),
                                 brute_force(ref_nodes, ref_edges, pattern_nodes, pattern_edges))


if __name__ == "__main__":
    unittest.main()
