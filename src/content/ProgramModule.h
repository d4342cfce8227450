#pragma once

// Libraries of the program's own, beside the program, loaded on first use:
// what they link (Tesseract, qpdf and theirs) is not loaded at the start.
#include <QFunctionPointer>

namespace content {

// `symbol` of the library `file` (e.g. "lieferantenregister-ocr.so"), or null
// when the library is not there or lacks it. A loaded library stays loaded.
QFunctionPointer program_module_symbol(const char* file, const char* symbol);

} // namespace content
