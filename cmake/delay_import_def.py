#!/usr/bin/python3
"""Writes a module-definition file listing every function of a DLL that the
toolchain's import library names, for dlltool to make a delay-import library
from.

    delay_import_def.py NM IMPORT_LIBRARY DLL_NAME OUTPUT.def [--leading-underscore]

A function is an export for which the import library has both the import
pointer (__imp_NAME) and the call thunk (NAME); an export with only the
pointer is data, which a delay-import cannot provide, and is left out. On
i686 the symbols carry the C prefix underscore, which the definition file does
not (dlltool adds it again), and keep their @N suffix (dlltool -k drops it from
the imported name).
"""

import subprocess
import sys


def main(argv):
    if len(argv) not in (5, 6) or (len(argv) == 6 and argv[5] != "--leading-underscore"):
        sys.exit(__doc__)
    nm, library, dll, output = argv[1:5]
    prefix = "_" if len(argv) == 6 else ""
    listing = subprocess.run([nm, "-g", library], check=True, capture_output=True,
                             text=True).stdout
    pointers, thunks = set(), set()
    for line in listing.splitlines():
        fields = line.split()
        if len(fields) != 3:
            continue
        kind, symbol = fields[1], fields[2]
        if kind == "I" and symbol.startswith("__imp_"):
            pointers.add(symbol[len("__imp_"):])
        elif kind == "T":
            thunks.add(symbol)
    functions = sorted(name[len(prefix):] for name in pointers & thunks
                       if name.startswith(prefix))
    if not functions:
        sys.exit("%s: no functions found in %s" % (argv[0], library))
    with open(output, "w", encoding="ascii", newline="\n") as out:
        out.write("LIBRARY %s\nEXPORTS\n" % dll)
        for name in functions:
            out.write("    %s\n" % name)


if __name__ == "__main__":
    main(sys.argv)
