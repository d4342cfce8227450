#!/usr/bin/env python3
"""Checks the include layering of a source tree.

Each folder below src/ may include only its own layer and the layers below:
  common < db, storage, workspace, content < services < ui < main.cpp
(pdf_text_helper.cpp, the main of the PDF helper, ranks with main.cpp)
and no file of the core (everything but ui/ and main.cpp) may include a Qt
Widgets header. Prints every violation; exits 1 when there is one.
With --expect-violations the tree is a fixture: every file named bad_* must
be reported and no file named good_*.
"""
import pathlib
import re
import sys

RANK = {"common": 0, "db": 1, "storage": 1, "workspace": 1, "content": 1, "services": 2, "ui": 3, "main.cpp": 4, "pdf_text_helper.cpp": 4}
CORE = {"common", "db", "storage", "workspace", "content", "services"}
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]')
# Qt Widgets headers by module path or by the names of widget classes.
WIDGET_CLASSES = re.compile(
    r"^Q(Application|Widget|MainWindow|Dialog\w*|MessageBox|FileDialog|PushButton|LineEdit|TextEdit|Label|"
    r"Layout|[HV]BoxLayout|FormLayout|GridLayout|ComboBox|TableWidget|TreeWidget|ListWidget|Action|Menu|"
    r"ToolBar|ToolButton|GroupBox|ScrollArea|Splitter|StatusBar|Style\w*|ProgressDialog|SpinBox|DateEdit|"
    r"AbstractItemView|HeaderView|TextBrowser|CheckBox|RadioButton|Frame|TabWidget|StackedWidget)$")


def layer_of(path: pathlib.Path, root: pathlib.Path) -> str:
    rel = path.relative_to(root)
    return rel.parts[0] if len(rel.parts) > 1 else rel.name


def violations(root: pathlib.Path):
    for path in sorted(root.rglob("*")):
        if path.suffix not in (".h", ".cpp") or not path.is_file():
            continue
        layer = layer_of(path, root)
        if layer not in RANK:
            yield f"{path}: not in any layer"
            continue
        for number, line in enumerate(path.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            target = m.group(1)
            first = target.split("/")[0]
            if "/" in target and first in RANK and RANK[first] > RANK[layer]:
                yield f"{path}:{number}: {layer} includes {target} from a higher layer"
            elif "/" in target and first in RANK and RANK[first] == RANK[layer] and first != layer:
                yield f"{path}:{number}: {layer} includes {target} from a sibling layer"
            if layer in CORE and (first == "QtWidgets" or WIDGET_CLASSES.match(target.split("/")[-1])):
                yield f"{path}:{number}: core file includes the Qt Widgets header {target}"


def main(argv):
    expect = "--expect-violations" in argv
    args = [a for a in argv[1:] if a != "--expect-violations"]
    root = pathlib.Path(args[0]).resolve()
    found = list(violations(root))
    for line in found:
        print(line)
    if expect:
        ok = True
        for path in sorted(root.rglob("*")):
            if not path.is_file():
                continue
            reported = any(line.startswith(f"{path}:") for line in found)
            if path.name.startswith("bad_") and not reported:
                print(f"{path}: planted wrong include not caught")
                ok = False
            if path.name.startswith("good_") and reported:
                print(f"{path}: reported though it is allowed")
                ok = False
        return 0 if ok else 1
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
