/*
 * Folds text into a plain form for searching and cuts a one-line excerpt around a hit. Each
 * character goes through fold_char, which emits no, one or several letters, and each of those
 * passes a DigraphFold that may drop an e. The second fold_for_search also records which source
 * character every kept letter came from. make_snippet searches the folded text and uses that
 * record to find the hit in the original, so the term it gets must already be folded.
 */
#include "common/TextFold.h"

namespace {

// Letters that no decomposition takes apart.
const char* special_fold(char16_t c)
{
    // Both cases map to lower case here, so callers emit the letters as they are. A null result
    // means the character goes on to the other rules.
    switch (c) {
    case 0x00DF: case 0x1E9E: return "ss";
    case 0x00C6: case 0x00E6: return "ae";
    case 0x0152: case 0x0153: return "oe";
    case 0x00D8: case 0x00F8: return "o";
    case 0x0110: case 0x0111: return "d";
    case 0x0141: case 0x0142: return "l";
    case 0x00DE: case 0x00FE: return "th";
    case 0x0131: return "i";
    default: return nullptr;
    }
}

bool is_mark(QChar c)
{
    const QChar::Category cat = c.category();
    return cat == QChar::Mark_NonSpacing || cat == QChar::Mark_SpacingCombining || cat == QChar::Mark_Enclosing;
}

template <typename Emit>
void fold_char(QChar c, Emit&& emit)
{
    const char16_t u = c.unicode();
    if (u < 0x80) {
        if (u >= 'A' && u <= 'Z')
            emit(QChar(u + 32));
        else if (u == '\t' || u == '\n' || u == '\r' || u == '\v' || u == '\f' || u == 0)
            emit(QChar(u' '));
        else
            emit(c);
        return;
    }
    // Must come before the decomposition test: ß has no decomposition and would otherwise pass
    // through as one letter.
    if (const char* special = special_fold(u)) {
        for (const char* p = special; *p; ++p)
            emit(QChar(char16_t(*p)));
        return;
    }
    if (c.isSpace()) {
        emit(QChar(u' '));
        return;
    }
    // Characters arrive as single UTF-16 units, so half of a surrogate pair cannot be normalized
    // on its own and passes through. A lone combining mark emits nothing.
    if (is_mark(c) || c.isSurrogate() || c.decompositionTag() == QChar::NoDecomposition) {
        if (is_mark(c))
            return;
        emit(c.toLower());
        return;
    }
    // É becomes E plus an accent, and the accent is skipped below; the compatibility form also
    // splits the single character ﬁ into f and i.
    const QString decomposed = QString(c).normalized(QString::NormalizationForm_KD);
    for (const QChar d : decomposed) {
        if (is_mark(d))
            continue;
        // A decomposed part can itself be special: Ǽ gives Æ plus an accent, and Æ then gives
        // "ae".
        if (const char* special = special_fold(d.unicode())) {
            for (const char* p = special; *p; ++p)
                emit(QChar(char16_t(*p)));
        } else {
            emit(d.toLower());
        }
    }
}

bool is_vowel(char16_t c)
{
    return c == u'a' || c == u'e' || c == u'i' || c == u'o' || c == u'u' || c == u'y';
}

// "ae", "oe" and "ue" written for ä, ö and ü lose their e, so that "Mueller"
// and "Müller" meet as "muller". Not where the vowel follows another vowel
// ("Feuer", "Bauer") or u follows q ("Quelle"): there the e is a letter of
// its own. Works on the folded letters, so text and query agree.
class DigraphFold {
public:
    bool keep(QChar c)
    {
        const char16_t u = c.unicode();
        // For "Mueller", last_ is u and before_ is m when the e arrives, so it is dropped. The
        // "ae" emitted for æ passes here too and usually ends as "a".
        if (u == u'e' && !after_drop_ && (last_ == u'a' || last_ == u'o' || last_ == u'u') && !is_vowel(before_)
            && !(last_ == u'u' && before_ == u'q')) {
            // last_ still holds the vowel after a drop; this flag keeps a second e, so "uee"
            // becomes "ue" and not "u".
            after_drop_ = true;
            return false;
        }
        after_drop_ = false;
        before_ = last_;
        last_ = u;
        return true;
    }

private:
    // Starting with blanks treats the first letter like one after a space: "Aerzte" becomes
    // "arzte".
    char16_t last_ = u' ';
    char16_t before_ = u' ';
    bool after_drop_ = false;
};

} // namespace

QString fold_for_search(const QString& text)
{
    QString folded;
    folded.reserve(text.size() + text.size() / 16);
    DigraphFold digraphs;
    for (const QChar c : text)
        fold_char(c, [&folded, &digraphs](QChar f) {
            if (digraphs.keep(f))
                folded.append(f);
        });
    return folded;
}

QString fold_for_search(const QString& text, QVector<int>& origin)
{
    QString folded;
    folded.reserve(text.size() + text.size() / 16);
    origin.clear();
    origin.reserve(folded.capacity());
    DigraphFold digraphs;
    for (int i = 0; i < text.size(); ++i)
        fold_char(text.at(i), [&folded, &origin, &digraphs, i](QChar f) {
            if (!digraphs.keep(f))
                return;
            // Both grow together, so origin has one entry per folded letter, never decreasing:
            // "Straße" gives "strasse" with 0 1 2 3 4 4 5.
            folded.append(f);
            origin.append(i);
        });
    return folded;
}

QString Snippet::marked() const
{
    if (mark_start < 0)
        return text;
    return text.left(mark_start) + QStringLiteral("«") + text.mid(mark_start, mark_length) + QStringLiteral("»")
           + text.mid(mark_start + mark_length);
}

Snippet make_snippet(const QString& text, const QString& folded_term, int context)
{
    QVector<int> origin;
    const QString folded = fold_for_search(text, origin);
    const int at = folded_term.isEmpty() ? -1 : folded.indexOf(folded_term);
    int hit_start = 0, hit_end = 0;
    if (at >= 0) {
        hit_start = origin.at(at);
        // Searching "mu" in "Mueller" ends at folded index 1; the next letter comes from index 3,
        // so "Mue" is marked. The qMax matters when a hit ends inside ß, where both letters share
        // one origin.
        const int last = at + folded_term.size() - 1;
        // Up to the next folded letter: a dropped e or accent belongs to the hit.
        hit_end = last + 1 < origin.size() ? qMax(origin.at(last) + 1, origin.at(last + 1)) : text.size();
    }
    const int from = qMax(0, hit_start - context);
    // Without a hit the excerpt is the start of the text, twice `context` long.
    const int to = qMin(text.size(), hit_end + context + (at < 0 ? context : 0));

    Snippet snippet;
    if (from > 0)
        snippet.text = QStringLiteral("…");
    // One line: breaks and tabs become blanks, runs of them one.
    const auto append = [&snippet](const QString& part) {
        for (const QChar c : part) {
            const bool space = c.isSpace() || c.unicode() == 0;
            // Looks at the snippet built so far, so a run of blanks is also joined across the
            // edges of the hit.
            if (space && snippet.text.endsWith(QLatin1Char(' ')))
                continue;
            snippet.text.append(space ? QChar(u' ') : c);
        }
    };
    append(text.mid(from, hit_start - from));
    if (at >= 0) {
        // Measured in the snippet, because the ellipsis and joined blanks shift positions against
        // `text`.
        snippet.mark_start = snippet.text.size();
        append(text.mid(hit_start, hit_end - hit_start));
        snippet.mark_length = snippet.text.size() - snippet.mark_start;
    }
    append(text.mid(hit_end, to - hit_end));
    if (to < text.size())
        snippet.text.append(QStringLiteral("…"));
    return snippet;
}
