#pragma once

#include <QString>

#include <vector>

// The preview of a 20-page PDF in a shown window: from the selection of its
// row to its first page on screen, against QtPdf alone rendering that page at
// the same size, and the longest event-loop stall meanwhile.
struct PreviewFigures {
    std::vector<double> shown_ms;     // selection until the page is painted
    std::vector<double> reference_ms; // QPdfDocument load and render of page 1, same thread
    std::vector<double> stall_ms;     // longest gap between ticks of a 1 ms timer per run
    int pages = 0;
    int width = 0; // pixels of the rendered page
};

// Works in a new data folder below `work_dir`; `reps` timed runs after one untimed.
PreviewFigures measure_preview(const QString& work_dir, int reps);
