#pragma once

#include <QString>
#include <QVector>

// One kind of document the archive keeps. The keys are the values of files.typ.
struct DocumentType {
    QString key;
    QString display_name; // tables, history and the type filter
    QString upload_text;  // the upload dialog's type choice
    QString subfolder;    // below the supplier's archive folder
};

// Every type in display order: general documents, purchase, then sales price lists.
const QVector<DocumentType>& document_types();

// The type of a key; anything unknown counts as a general document.
const DocumentType& document_type(const QString& key);

// True for the two price list types.
bool is_pricelist_type(const QString& key);
