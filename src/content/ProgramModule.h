#pragma once

// Libraries of the program's own, beside the program, loaded on first use:
// what they link (Tesseract, qpdf and theirs) is not loaded at the start.
#include <QFunctionPointer>
#include <QStringList>

namespace content {

// Where the program's own helpers and libraries are: beside the program, and
// in the build tree for the tests and benchmarks, which run from folders of their own.
QStringList program_folders();

// `symbol` of the library `file` (e.g. "lieferantenregister-ocr.so"), or null
// when the library is not there or lacks it. A loaded library stays loaded.
QFunctionPointer program_module_symbol(const char* file, const char* symbol);

// What the library's entry function `symbol` gives (its table of functions),
// or null when the library is not there or lacks it.
template <typename Result>
Result program_module_entry(const char* file, const char* symbol)
{
    using Entry = Result (*)();
    const auto entry = reinterpret_cast<Entry>(program_module_symbol(file, symbol));
    return entry ? entry() : nullptr;
}

} // namespace content
