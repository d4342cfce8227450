#!/usr/bin/env python3
"""The program links none of the libraries it loads on first use (libpq,
libzip, Tesseract with Leptonica, qpdf, QtPdf, qt5keychain), so that its start does not map them.

  check_start_libraries.py PROGRAM                  fails when PROGRAM needs one
  check_start_libraries.py --expect-found PROGRAM   fails when it needs none
                                                    (shows that the check sees them)
"""
import subprocess
import sys

LOADED_ON_FIRST_USE = ("libpq.so", "libtesseract.so", "liblept.so", "libqpdf.so", "libQt5Pdf.so", "libqt5keychain.so", "libzip.so")


def needed(program):
    out = subprocess.run(["readelf", "-d", program], check=True, capture_output=True, text=True).stdout
    return [line.split("[", 1)[1].rstrip("]") for line in out.splitlines() if "(NEEDED)" in line]


def main(argv):
    expect_found = argv[:1] == ["--expect-found"]
    program = argv[-1]
    found = [lib for lib in needed(program) if lib.startswith(LOADED_ON_FIRST_USE)]
    if expect_found:
        if not found:
            print(f"{program}: none of {', '.join(LOADED_ON_FIRST_USE)} found, the check sees nothing")
            return 1
        print(f"{program}: found {', '.join(found)}, as expected")
        return 0
    for lib in found:
        print(f"{program} links {lib}, which it should load on first use")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
