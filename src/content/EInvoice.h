#pragma once

#include "content/TextExtraction.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>

// Electronic invoices: XRechnung (UBL or CII syntax) as an XML file, and
// ZUGFeRD / Factur-X, a PDF with the CII XML as an attachment. Only the
// fields the program shows and searches are read; the stored file is never
// changed. Every reader is bounded like the text readers and may run on
// several threads at once.
namespace einvoice {

struct Line {
    QString name;
    QString quantity; // decimal as written in the XML
    QString unit;     // UN/ECE code, e.g. "H87", "C62", "HUR"
    QString net;      // line net amount, decimal as written
};

struct Invoice {
    enum class Syntax { Ubl, Cii };
    Syntax syntax = Syntax::Ubl;
    bool credit_note = false;
    QString number;
    QString issue_date; // yyyy-MM-dd, or as written where it is no date
    QString due_date;   // the same; empty when the invoice names none
    QString payment_terms;
    QString currency;
    QString seller_name;
    QString seller_vat_id;
    QString seller_address; // lines joined by ", "
    QStringList ibans;      // as written
    QVector<Line> lines;
    QString net_total;
    QString tax_total;
    QString gross_total;
    QString payable;
    // What the structural check and the reader found wrong, for the user.
    QStringList problems;
};

struct Reading {
    std::optional<Invoice> invoice;
    QString skipped; // why there is no invoice; empty for a document that simply is none
};

// An XRechnung or the XML of a ZUGFeRD PDF. A document with a DTD, more
// nesting than the limits allow or larger than max_inflated_bytes is not
// read; no file or network is ever loaded for it.
Reading read_xml(const QByteArray& xml, const ExtractionLimits& limits = {});

// The invoice XML attached to a PDF (factur-x.xml, zugferd-invoice.xml,
// xrechnung.xml, else any XML attachment that is an invoice). Damaged and
// encrypted PDFs and attachments beyond the limit give the reason in `skipped`.
Reading read_pdf(const QByteArray& pdf, const ExtractionLimits& limits = {});

// By the file's suffix: .xml and .pdf; anything else is no invoice.
Reading read_file(const QString& path, const ExtractionLimits& limits = {});

// The structural check of the fields read, against the compact schemas built
// into the program: "Schema-Prüfung: <Meldung> (Zeile n)" per problem.
QStringList check_schema(const QByteArray& xml, const ExtractionLimits& limits = {});

// What the search finds the invoice by: seller, number, items, totals, IBAN.
QString search_text(const Invoice& invoice);

// What the register knows of the supplier the document belongs to.
struct SupplierFacts {
    QString steuernr;
    QStringList texts; // payment terms, notes: searched for IBANs
};

// IBANs in free text, without blanks and in capitals, each once.
QStringList find_ibans(const QString& text);
// Without blanks, dots and dashes, in capitals.
QString normalized_id(const QString& id);
// "DE02 1203 0000 0000 2020 51"
QString grouped_iban(const QString& iban);

// Warnings about the seller's bank account and VAT ID against the supplier's data.
QStringList supplier_warnings(const Invoice& invoice, const SupplierFacts& supplier);

// "1.234,56 €"; another currency by its code: "1.234,56 USD".
QString format_amount(const QString& decimal, const QString& currency);
// "2024-03-01" or "20240301" as "01.03.2024"; anything else as written.
QString format_date(const QString& date);

// The German view of the invoice, as HTML, with the warnings at the top.
QString view_html(const Invoice& invoice, const QStringList& warnings);

} // namespace einvoice
