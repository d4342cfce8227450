#pragma once

#include <QString>
#include <QVector>

// The form in which document texts are searched: lower case, accents and
// umlauts on their base letters, ß as "ss", ligatures spelt out, every kind of
// white space one blank; "ae", "oe" and "ue" written for an umlaut as its base
// letter. Text and query are folded alike, so that "muller" and "MUELLER" find
// "Müller", "strasse" finds "Straße", and "feuer" still finds "Feuer".
QString fold_for_search(const QString& text);

// Changes whenever the folding does: stored folded texts of another version
// are folded again from their originals.
constexpr const char* kFoldVersion = "2";

// The same; `origin` receives, for every character of the result, the index of
// the character of `text` it came from.
QString fold_for_search(const QString& text, QVector<int>& origin);

// A piece of text around a hit, on one line, with the hit's place in it.
struct Snippet {
    QString text;
    int mark_start = -1; // -1: the hit was not found in the text
    int mark_length = 0;

    // The snippet with the hit between « and ».
    QString marked() const;
};

// The first place where the folded `term` occurs in `text`, with up to
// `context` characters on each side; "…" where the text goes on.
Snippet make_snippet(const QString& text, const QString& folded_term, int context = 60);
