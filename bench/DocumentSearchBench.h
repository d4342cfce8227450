#pragma once

#include <QString>
#include <QStringList>

#include <random>
#include <vector>

class DocumentIndex;

// Times of searches inside the documents' text, and of the same searches as a
// scan of every text without the index, measured alternately.
struct DocumentSearchSamples {
    std::vector<double> indexed;
    std::vector<double> scan;
    std::vector<double> after_change; // the first search after a supplier was saved
    std::vector<double> after_upload; // the first search after a document was added
    int documents = 0;
    qint64 text_chars = 0;
    double fill_ms = 0;
    QStringList queries;
};

// The text the benchmark gives the document of file record `document`: eight
// lines of a price list, one document in a hundred names a contact.
QString document_text_for(int document, std::mt19937& rng);

// Gives every file record of the data folder in work_dir a text of its own in
// the local search index: what reading the documents would store. The
// generated records have no files, so the window would find nothing to read.
void fill_document_texts(const QString& work_dir, DocumentSearchSamples& samples);
// The same texts into any index (a server's as well).
void fill_document_texts(DocumentIndex& index, DocumentSearchSamples& samples);

// The counts of an index filled before.
void count_document_texts(const QString& work_dir, DocumentSearchSamples& samples);

// Runs each query `reps` times through the index the window searches with,
// each followed by the scan.
void time_document_search(const QString& work_dir, int reps, DocumentSearchSamples& samples);
