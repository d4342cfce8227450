// What the user sees of an e-invoice, what the search finds it by, and the
// checks against the supplier's data. QtCore only.
#include "content/EInvoice.h"

#include <QDate>
#include <QLocale>
#include <QRegularExpression>

namespace einvoice {

namespace {

// Turns an Invoice, whose values are kept as text, into HTML for display, into plain lines for the
// search and into warnings against the supplier's data. Values are parsed only while being
// formatted, and one that cannot be parsed is shown as it came. IBANs and VAT IDs are compared in
// the form normalized_id gives them, which is also the form find_ibans returns. The warnings from
// supplier_warnings are not added here by themselves: the caller passes them to view_html. The
// only shared state is constant tables and patterns built on first use.
const QLocale& german()
{
    // Fixed to German, so that the output does not follow the system's settings; format_quantity
    // relies on the decimal comma this locale gives.
    static const QLocale locale(QLocale::German, QLocale::Germany);
    return locale;
}

// The length of an IBAN by country, for the countries a German business
// pays most; others are taken at the longest length that checks out.
int iban_length(const QString& country)
{
    static const QHash<QString, int> lengths = {
        {QStringLiteral("DE"), 22}, {QStringLiteral("AT"), 20}, {QStringLiteral("CH"), 21},
        {QStringLiteral("LI"), 21}, {QStringLiteral("NL"), 18}, {QStringLiteral("BE"), 16},
        {QStringLiteral("LU"), 20}, {QStringLiteral("FR"), 27}, {QStringLiteral("IT"), 27},
        {QStringLiteral("ES"), 24}, {QStringLiteral("PL"), 28}, {QStringLiteral("CZ"), 24},
        {QStringLiteral("DK"), 18}, {QStringLiteral("GB"), 22}, {QStringLiteral("IE"), 22},
        {QStringLiteral("SE"), 24}, {QStringLiteral("FI"), 18}, {QStringLiteral("PT"), 25},
        {QStringLiteral("HU"), 28}, {QStringLiteral("SK"), 24}, {QStringLiteral("SI"), 19},
        {QStringLiteral("HR"), 21}};
    // 0 stands for a country without an entry; find_ibans then tries each length instead of a
    // single one.
    return lengths.value(country, 0);
}

// The usual modulo 97 check: the first four characters move to the end, letters count as 10 to 35,
// and the whole number must leave a remainder of 1. Expects capitals without blanks; any other
// character fails the check.
bool iban_checks_out(const QString& iban)
{
    if (iban.size() < 15 || iban.size() > 34)
        return false;
    const QString moved = iban.mid(4) + iban.left(4);
    int rest = 0;
    for (const QChar c : moved) {
        int value = 0;
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            value = c.unicode() - '0';
        else if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            value = c.unicode() - 'A' + 10;
        else
            return false;
        // Only the remainder is carried along, so the long number never has to fit an integer. A
        // letter stands for two digits and therefore shifts by 100: with a remainder of 5, "D"
        // (13) gives 513, which leaves 28. The intermediate value stays below 10000.
        rest = (value >= 10 ? rest * 100 + value : rest * 10 + value) % 97;
    }
    return rest == 1;
}

QString escaped(const QString& text)
{
    return text.toHtmlEscaped();
}

// Several codes share one German name. An unknown code is returned unchanged, so the user still
// sees what the invoice said.
QString unit_name(const QString& code)
{
    static const QHash<QString, QString> names = {
        {QStringLiteral("H87"), QStringLiteral("Stück")}, {QStringLiteral("C62"), QStringLiteral("Stück")},
        {QStringLiteral("XPP"), QStringLiteral("Stück")}, {QStringLiteral("EA"), QStringLiteral("Stück")},
        {QStringLiteral("HUR"), QStringLiteral("Std.")},  {QStringLiteral("DAY"), QStringLiteral("Tag")},
        {QStringLiteral("MON"), QStringLiteral("Monat")}, {QStringLiteral("KGM"), QStringLiteral("kg")},
        {QStringLiteral("MTR"), QStringLiteral("m")},     {QStringLiteral("MTK"), QStringLiteral("m²")},
        {QStringLiteral("LTR"), QStringLiteral("l")},     {QStringLiteral("SET"), QStringLiteral("Set")},
        {QStringLiteral("LS"), QStringLiteral("pauschal")}};
    return names.value(code, code);
}

// Shows at most four decimals and no trailing zeros: "1.5000" becomes "1,5000" and then "1,5".
// Text that is not a number is returned as it is.
QString format_quantity(const QString& decimal)
{
    bool ok = false;
    const double value = decimal.toDouble(&ok);
    if (!ok)
        return decimal;
    QString text = german().toString(value, 'f', 4);
    // Four decimals are always written, so the comma stops this loop before it reaches the whole
    // number: "10" becomes "10,0000", then "10," and, without the comma, "10".
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char(',')))
        text.chop(1);
    return text;
}

// Gives for example "Rechnung 4711 vom 01.03.2024"; a missing number is named as such and a
// missing date is left out. Both the view and the search text use it, and it is not escaped for
// HTML.
QString title(const Invoice& invoice)
{
    QString text = (invoice.credit_note ? QStringLiteral("Gutschrift ") : QStringLiteral("Rechnung "))
                   + (invoice.number.isEmpty() ? QStringLiteral("ohne Nummer") : invoice.number);
    if (!invoice.issue_date.isEmpty())
        text += QStringLiteral(" vom ") + format_date(invoice.issue_date);
    return text;
}

QString or_dash(const QString& text)
{
    return text.isEmpty() ? QStringLiteral("–") : text;
}

} // namespace

// Makes differently written numbers comparable: "de12 3456-78" becomes "DE12345678". Letters
// outside A to Z are kept, so the result is not necessarily a well-formed number.
QString normalized_id(const QString& id)
{
    QString out;
    for (const QChar c : id)
        if (c.isLetterOrNumber())
            out += c.toUpper();
    return out;
}

// Normalizes first, so text that is already grouped is not split wrongly. 22 characters give five
// groups of four and a last one of two.
QString grouped_iban(const QString& iban)
{
    const QString plain = normalized_id(iban);
    QStringList groups;
    for (int i = 0; i < plain.size(); i += 4)
        groups << plain.mid(i, 4);
    return groups.join(QLatin1Char(' '));
}

// Finds IBANs in free text and returns them in capitals without blanks, each once, in order of
// appearance. Only numbers that pass the checksum are returned, so a mistyped one is not found.
QStringList find_ibans(const QString& text)
{
    QStringList found;
    const QString upper = text.toUpper();
    // The lookbehind keeps a match from starting inside a longer word or number.
    static const QRegularExpression start(QStringLiteral("(?<![A-Z0-9])[A-Z]{2}[0-9]{2}"));
    auto it = start.globalMatch(upper);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        // The characters that follow, single blanks between groups allowed.
        QString plain;
        // Holds one entry per character of `plain`: whether a word or number ends there in the
        // original text. The search below may cut only at such places.
        QVector<bool> ends_token;
        for (int i = m.capturedStart(); i < upper.size() && plain.size() < 34; ++i) {
            const QChar c = upper.at(i);
            if ((c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'))) {
                plain += c;
                const bool last = i + 1 >= upper.size() || !upper.at(i + 1).isLetterOrNumber();
                ends_token << last;
            } else if (c == QLatin1Char(' ') && i + 1 < upper.size() && upper.at(i + 1).isLetterOrNumber()
                       && !plain.isEmpty()) {
                // A blank is skipped only if a letter or digit follows directly. Two blanks in a
                // row, a line break or punctuation therefore end the run.
                continue;
            } else {
                break;
            }
        }
        const int known = iban_length(plain.left(2));
        // The run may have taken in words after the IBAN, so it is shortened from the end. With
        // "BIC" behind a German IBAN the run has 25 characters, and only length 22 is tried. For a
        // country without a known length the longest cut that passes wins; 15 is also the lower
        // limit of iban_checks_out.
        for (int length = plain.size(); length >= 15; --length) {
            if (known > 0 && length != known)
                continue;
            // Without this, the first 22 characters of a longer unbroken number could pass as an
            // IBAN.
            if (!ends_token.at(length - 1))
                continue;
            const QString candidate = plain.left(length);
            if (iban_checks_out(candidate)) {
                if (!found.contains(candidate))
                    found << candidate;
                break;
            }
        }
    }
    return found;
}

// "1234.5" with "EUR" becomes "1.234,50 €". A missing currency is shown as euro, and other codes
// follow the number in capitals. Text that is not a number, the empty text included, comes back
// without a currency.
QString format_amount(const QString& decimal, const QString& currency)
{
    bool ok = false;
    const double value = decimal.trimmed().toDouble(&ok);
    if (!ok)
        return decimal;
    const QString number = german().toString(value, 'f', 2);
    const QString code = currency.trimmed().toUpper();
    if (code.isEmpty() || code == QLatin1String("EUR"))
        return number + QStringLiteral(" €");
    return number + QLatin1Char(' ') + code;
}

// Accepts both spellings the XML readers store, "2024-03-01" and "20240301", and gives
// "01.03.2024" for either. Anything else is returned unchanged.
QString format_date(const QString& date)
{
    QDate parsed = QDate::fromString(date, QStringLiteral("yyyy-MM-dd"));
    if (!parsed.isValid() && date.size() == 8)
        parsed = QDate::fromString(date, QStringLiteral("yyyyMMdd"));
    return parsed.isValid() ? parsed.toString(QStringLiteral("dd.MM.yyyy")) : date;
}

// Gives one warning per unknown IBAN and at most one for the VAT ID; an empty list means that no
// difference was found.
QStringList supplier_warnings(const Invoice& invoice, const SupplierFacts& supplier)
{
    QStringList warnings;
    QStringList known;
    // The supplier's IBANs are picked out of free text, so they may stand in any of its entries
    // and be grouped in any way.
    for (const QString& text : supplier.texts)
        for (const QString& iban : find_ibans(text))
            if (!known.contains(iban))
                known << iban;
    for (const QString& iban : invoice.ibans) {
        const QString plain = normalized_id(iban);
        if (known.contains(plain))
            continue;
        // With no valid IBAN on the supplier's side there is nothing to contradict, so the wording
        // is a notice; a differing one gets the stronger warning.
        if (known.isEmpty())
            warnings << QStringLiteral("Hinweis: Beim Lieferanten ist keine IBAN hinterlegt. Die IBAN dieser Rechnung (")
                            + grouped_iban(plain)
                            + QStringLiteral(") vor der ersten Zahlung telefonisch beim Lieferanten bestätigen lassen.");
        else
            warnings << QStringLiteral("Achtung: Die IBAN dieser Rechnung (") + grouped_iban(plain)
                            + QStringLiteral(") steht nicht in den Daten des Lieferanten. Vor der Zahlung telefonisch "
                                             "beim Lieferanten bestätigen lassen.");
    }
    // Only a stored VAT ID (two letters first) can be compared; a national
    // tax number says nothing about the invoice's.
    const QString stored = normalized_id(supplier.steuernr);
    const QString invoiced = normalized_id(invoice.seller_vat_id);
    static const QRegularExpression vat_id(QStringLiteral("^[A-Z]{2}[0-9A-Z]{2,13}$"));
    // Both sides are compared without blanks and punctuation but quoted as they were written. A
    // stored "12/345/67890" is reduced to digits, does not match the pattern and causes no
    // warning.
    if (!invoiced.isEmpty() && vat_id.match(stored).hasMatch() && stored != invoiced)
        warnings << QStringLiteral("Achtung: Die USt-IdNr. dieser Rechnung (") + invoice.seller_vat_id
                        + QStringLiteral(") weicht von der beim Lieferanten gespeicherten (") + supplier.steuernr.trimmed()
                        + QStringLiteral(") ab.");
    return warnings;
}

// Writes one fact per line, with dates and amounts formatted as in the view, so that what the user
// reads there can also be searched for.
QString search_text(const Invoice& invoice)
{
    QStringList lines;
    lines << QStringLiteral("E-Rechnung") << title(invoice) << invoice.number << invoice.seller_name
          << invoice.seller_vat_id << invoice.seller_address << invoice.payment_terms;
    if (!invoice.due_date.isEmpty())
        lines << QStringLiteral("Fällig am ") + format_date(invoice.due_date);
    // Both spellings are included, so a search finds the IBAN with or without blanks.
    for (const QString& iban : invoice.ibans)
        lines << normalized_id(iban) << grouped_iban(iban);
    for (const Line& line : invoice.lines)
        lines << line.name + QLatin1Char(' ') + format_amount(line.net, invoice.currency);
    lines << QStringLiteral("Netto ") + format_amount(invoice.net_total, invoice.currency)
          << QStringLiteral("Steuer ") + format_amount(invoice.tax_total, invoice.currency)
          << QStringLiteral("Brutto ") + format_amount(invoice.gross_total, invoice.currency);
    // Drops fields that are empty altogether; lines with a fixed label such as "Netto " stay even
    // without an amount.
    lines.removeAll(QString());
    return lines.join(QLatin1Char('\n'));
}

// Builds the view from top to bottom, warnings first. Text from the invoice and the warnings is
// escaped before it goes into the markup.
QString view_html(const Invoice& invoice, const QStringList& warnings)
{
    QString html;
    for (const QString& warning : warnings)
        html += QStringLiteral("<p style=\"background:#fde8e8; color:#8a1010; padding:6px;\"><b>") + escaped(warning)
                + QStringLiteral("</b></p>");
    html += QStringLiteral("<h3>") + escaped(title(invoice)) + QStringLiteral("</h3>");
    // Inserts the value as markup, because the IBAN row needs line breaks; callers must escape it
    // themselves.
    const auto row = [](const QString& label, const QString& value) -> QString {
        return QStringLiteral("<tr><td><b>") + label + QStringLiteral("</b></td><td>") + value + QStringLiteral("</td></tr>");
    };
    html += QStringLiteral("<table cellspacing=\"0\" cellpadding=\"3\">");
    html += row(QStringLiteral("Verkäufer"), escaped(or_dash(invoice.seller_name)));
    html += row(QStringLiteral("USt-IdNr."), escaped(or_dash(invoice.seller_vat_id)));
    html += row(QStringLiteral("Anschrift"), escaped(or_dash(invoice.seller_address)));
    html += row(QStringLiteral("Fällig am"), invoice.due_date.isEmpty() ? QStringLiteral("nicht angegeben")
                                                                       : escaped(format_date(invoice.due_date)));
    html += row(QStringLiteral("Zahlungsbedingungen"), escaped(or_dash(invoice.payment_terms)));
    QStringList ibans;
    // Each IBAN is escaped before joining, so that the "<br>" between them remains markup.
    for (const QString& iban : invoice.ibans)
        ibans << escaped(grouped_iban(iban));
    html += row(QStringLiteral("IBAN"), ibans.isEmpty() ? QStringLiteral("–") : ibans.join(QStringLiteral("<br>")));
    html += QStringLiteral("</table>");

    html += QStringLiteral("<h4>Positionen</h4>");
    if (invoice.lines.isEmpty()) {
        html += QStringLiteral("<p>Keine Positionen angegeben.</p>");
    } else {
        html += QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\"><tr><th align=\"left\">Bezeichnung"
                               "</th><th align=\"right\">Menge</th><th align=\"left\">Einheit</th>"
                               "<th align=\"right\">Netto</th></tr>");
        for (const Line& line : invoice.lines)
            html += QStringLiteral("<tr><td>") + escaped(line.name) + QStringLiteral("</td><td align=\"right\">")
                    + escaped(format_quantity(line.quantity)) + QStringLiteral("</td><td>")
                    + escaped(unit_name(line.unit)) + QStringLiteral("</td><td align=\"right\">")
                    + escaped(format_amount(line.net, invoice.currency)) + QStringLiteral("</td></tr>");
        html += QStringLiteral("</table>");
    }

    html += QStringLiteral("<h4>Summen</h4><table cellspacing=\"0\" cellpadding=\"3\">");
    // Unlike `row`, this escapes the amount itself, so callers pass the raw value from the
    // invoice.
    const auto sum = [&](const QString& label, const QString& amount) -> QString {
        return QStringLiteral("<tr><td><b>") + label + QStringLiteral("</b></td><td align=\"right\">")
               + escaped(amount.isEmpty() ? QStringLiteral("–") : format_amount(amount, invoice.currency))
               + QStringLiteral("</td></tr>");
    };
    html += sum(QStringLiteral("Netto"), invoice.net_total);
    html += sum(QStringLiteral("Steuer"), invoice.tax_total);
    html += sum(QStringLiteral("Brutto"), invoice.gross_total);
    // Shown only where it tells something new, as with a gross total of 119.00 of which 69.00 is
    // still to be paid.
    if (!invoice.payable.isEmpty() && invoice.payable != invoice.gross_total)
        html += sum(QStringLiteral("Zu zahlen"), invoice.payable);
    html += QStringLiteral("</table>");

    // Problems are listed below the invoice and do not hide it, so an invoice with schema errors
    // can still be read.
    if (!invoice.problems.isEmpty()) {
        html += QStringLiteral("<h4>Prüfung</h4>");
        for (const QString& problem : invoice.problems)
            html += QStringLiteral("<p>") + escaped(problem) + QStringLiteral("</p>");
    }
    return html;
}

} // namespace einvoice
