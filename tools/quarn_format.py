"""What edgelist2quarn and lad2quarn share: reading input files as bytes,
the checks on label texts, error reporting and writing a quarn graph file.

Everything is handled as bytes: quarn compares labels byte for byte and
splits words at ASCII whitespace only, which is exactly what bytes.split()
does.
"""

import os
import sys
import tempfile

INT_MAX = 2**31 - 1

# Every node carries the empty label, written as a leading comma: ",A,B" is
# the empty label, A and B; "," is the empty label alone. A node without
# labels cannot be written (a node entry is one non-empty word), and since
# every converted node has the empty label, "unlabelled" keeps its meaning
# under label-set containment: such a pattern node fits any reference node.
BASE_ENTRY = b","


class InputError(Exception):
    """A fault in an input file, at a 1-based line."""

    def __init__(self, file_name, line, reason):
        super().__init__(reason)
        self.file_name = file_name
        self.line = line
        self.reason = reason


class OpenError(Exception):
    """An input file that cannot be read."""

    def __init__(self, file_name, reason):
        super().__init__(reason)
        self.file_name = file_name
        self.reason = reason


class WriteError(Exception):
    """The output that cannot be written."""

    def __init__(self, file_name, reason):
        super().__init__(reason)
        self.file_name = file_name
        self.reason = reason


def quoted(word):
    """A word for a message: in double quotes, with quotes, backslashes and
    bytes a terminal would mangle escaped, cut short after 40 bytes."""
    shown = 40
    out = ['"']
    for c in word[:shown]:
        if c in (0x22, 0x5C):
            out.append("\\" + chr(c))
        elif c < 0x20 or c >= 0x7F:
            out.append("\\x%02x" % c)
        else:
            out.append(chr(c))
    if len(word) > shown:
        out.append("...")
    out.append('"')
    return "".join(out)


def plural(count, noun):
    return "%d %s%s" % (count, noun, "" if count == 1 else "s")


def read_input(file_name):
    """The bytes of a file; "-" is standard input."""
    try:
        if file_name == "-":
            return sys.stdin.buffer.read()
        with open(file_name, "rb") as f:
            return f.read()
    except OSError as e:
        raise OpenError(file_name, e.strerror or str(e)) from None


def numbered_lines(data):
    """(1-based line number, words) for every line of `data`, blank lines
    included (with no words). Lines end at line feeds; a CR before one is
    whitespace like any other."""
    lines = data.split(b"\n")
    if lines and lines[-1] == b"":
        lines.pop()
    for number, line in enumerate(lines, 1):
        yield number, line.split()


def last_line(data):
    """The number of the file's last line, for faults found at its end."""
    if not data:
        return 1
    count = data.count(b"\n")
    return count if data.endswith(b"\n") else count + 1


def parse_natural(word):
    """The value of a word of ASCII digits, or None."""
    if not word.isdigit():  # bytes.isdigit() accepts ASCII digits only
        return None
    digits = word.lstrip(b"0")
    # Anything this long is out of every range; int() would refuse very
    # long digit strings anyway.
    return int(digits or b"0") if len(digits) <= 18 else 10**18


def label_list(word, file_name, line):
    """The labels of a comma-separated list, each checked to be writable."""
    labels = word.split(b",")
    if any(not label for label in labels):
        raise InputError(file_name, line, "empty label in %s" % quoted(word))
    return labels


def header_word(file_name):
    """The header word written for a graph read from `file_name`: the file's
    name without folder and extension, or "graph"."""
    if file_name == "-":
        return b"graph"
    stem = os.path.splitext(os.path.basename(os.fsencode(file_name)))[0]
    stem = b"_".join(stem.split())
    return stem or b"graph"


def node_entry(labels):
    """A node's entry: the empty label followed by `labels`."""
    return BASE_ENTRY + b",".join(labels)


class Edges:
    """Undirected edges in order of first appearance, each oriented as first
    given; a pair given again adds its labels to the pair's labels."""

    def __init__(self):
        self._edges = {}

    def add(self, u, v, labels=()):
        key = (u, v) if u <= v else (v, u)
        edge = self._edges.get(key)
        if edge is None:
            edge = self._edges[key] = (u, v, {})
        for label in labels:
            edge[2].setdefault(label, None)  # a dict keeps first-seen order

    def __len__(self):
        return len(self._edges)

    def lines(self):
        for u, v, labels in self._edges.values():
            line = b"%d %d" % (u, v)
            if labels:
                line += b" " + b",".join(labels)
            yield line + b"\n"


def write_graph(out_name, header, node_count, entries, edges):
    """Writes the graph to `out_name`, or to standard output when it is None.
    A file is written beside its destination and renamed over it once
    complete, so a failed run leaves no partial file behind."""
    def write_to(out):
        out.write(header + b"\n%d\n" % node_count)
        for entry in entries:
            out.write(entry + b"\n")
        out.write(b"%d\n" % len(edges))
        for line in edges.lines():
            out.write(line)

    if out_name is None:
        out = sys.stdout.buffer
        write_to(out)
        out.flush()
        return
    folder = os.path.dirname(out_name) or "."
    try:
        fd, temp = tempfile.mkstemp(dir=folder, prefix="." + os.path.basename(out_name) + ".")
    except OSError as e:
        raise WriteError(out_name, e.strerror or str(e)) from None
    try:
        with os.fdopen(fd, "wb") as out:
            write_to(out)
        try:
            mode = os.stat(out_name).st_mode & 0o7777
        except OSError:
            umask = os.umask(0)
            os.umask(umask)
            mode = 0o666 & ~umask
        os.chmod(temp, mode)
        os.replace(temp, out_name)
    except OSError as e:
        os.unlink(temp)
        raise WriteError(out_name, e.strerror or str(e)) from None
    except BaseException:
        os.unlink(temp)
        raise


def run(prog, convert):
    """Runs `convert()` and turns its faults into messages and exit statuses:
    1 for bad input and files that cannot be read or written."""
    try:
        convert()
    except InputError as e:
        sys.stderr.write("%s: %s:%d: %s\n" % (prog, e.file_name, e.line, e.reason))
        sys.exit(1)
    except OpenError as e:
        sys.stderr.write("%s: cannot open %s: %s\n" % (prog, e.file_name, e.reason))
        sys.exit(1)
    except WriteError as e:
        sys.stderr.write("%s: cannot write %s: %s\n" % (prog, e.file_name, e.reason))
        sys.exit(1)
    except BrokenPipeError:
        # The reader of standard output went away; say nothing more to it.
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        sys.exit(1)
    except OSError as e:
        sys.stderr.write("%s: cannot write standard output: %s\n" % (prog, e.strerror or str(e)))
        sys.exit(1)
