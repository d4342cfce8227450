/*
 * Holds the fixed table of document types and looks them up by key. The table is built on first
 * use and kept until the program ends, so the references handed out stay valid.
 */
#include "common/DocumentTypes.h"

const QVector<DocumentType>& document_types()
{
    static const QVector<DocumentType> types = {
        {QStringLiteral("allgemein"), QStringLiteral("Allgemein"), QStringLiteral("Allgemein"),
         QStringLiteral("files/allgemeines")},
        {QStringLiteral("preisliste_einkauf"), QStringLiteral("Einkauf"), QStringLiteral("Einkaufspreisliste"),
         QStringLiteral("files/preislisten/einkauf")},
        {QStringLiteral("preisliste_verkauf"), QStringLiteral("Verkauf"), QStringLiteral("Verkaufspreisliste"),
         QStringLiteral("files/preislisten/verkauf")},
    };
    return types;
}

const DocumentType& document_type(const QString& key)
{
    for (const DocumentType& type : document_types())
        if (type.key == key)
            return type;
    // The fallback relies on the general type standing first in the table.
    return document_types().front();
}

bool is_pricelist_type(const QString& key)
{
    return key == QLatin1String("preisliste_einkauf") || key == QLatin1String("preisliste_verkauf");
}
