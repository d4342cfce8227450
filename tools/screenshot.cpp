// Renders the window with a few sample documents, and the price-list review,
// into PNG files for the README:
//   lr_screenshot OUT_DIR
// It works in a temporary folder and never touches a real data folder.
#include "services/PriceReview.h"
#include "ui/MainWindow.h"
#include "ui/Prompt.h"
#include "ui/dialogs/PriceReviewDialog.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QTemporaryDir>
#include <QTextEdit>

namespace {

QString sample(const QString& name)
{
    QDir().mkpath(QStringLiteral("quellen"));
    const QString path = QStringLiteral("quellen/") + name;
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write("Beispielinhalt\n");
    return path;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));
    const QString out = QDir(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".")).absolutePath();
    QTemporaryDir work;
    QDir::setCurrent(work.path());
    Prompt::start_recording();

    MainWindow w;
    w.service->login(QStringLiteral("admin"), default_admin_password());
    w.set_admin_mode(true, QStringLiteral("admin"));
    const QString admin = QStringLiteral("admin");
    w.service->update_supplier_details(1, QStringLiteral("Liefert Verpackungsmaterial, Ansprechpartner siehe unten."),
                                       QStringLiteral("30 Tage netto, 2 % Skonto bei Zahlung binnen 10 Tagen"),
                                       QStringLiteral("Frei Haus ab 500 EUR"));
    w.service->upload_file(1, QStringLiteral("preisliste_einkauf"), sample(QStringLiteral("Preisliste 2024.pdf")),
                           QStringLiteral("2024-01-01"), admin, QStringLiteral("Standard"));
    w.service->upload_file(1, QStringLiteral("preisliste_einkauf"), sample(QStringLiteral("Preisliste 2025.pdf")),
                           QStringLiteral("2025-01-01"), admin, QStringLiteral("Standard"));
    w.service->upload_file(1, QStringLiteral("preisliste_einkauf"), sample(QStringLiteral("Aktion Fruehjahr.xlsx")),
                           QStringLiteral("2025-03-01"), admin, QStringLiteral("Aktion"));
    w.service->upload_file(1, QStringLiteral("preisliste_verkauf"), sample(QStringLiteral("VK-Liste.pdf")),
                           QStringLiteral("2025-02-15"), admin, QStringLiteral("Standard"));
    w.service->upload_file(1, QStringLiteral("allgemein"), sample(QStringLiteral("Rahmenvertrag.pdf")),
                           QStringLiteral("2023-06-01"), admin, QStringLiteral("Vertrag"));
    w.service->create_supplier(QStringLiteral("Nordlicht Verpackungen GmbH"), QStringLiteral("L-002"));
    w.service->create_supplier(QStringLiteral("Müller & Söhne KG"), QStringLiteral("L-003"));
    w.load_suppliers();
    for (QGroupBox* section : qAsConst(w.sections))
        section->setChecked(true);
    w.render_details(1);

    for (const QString& theme : {QStringLiteral("dark"), QStringLiteral("light")}) {
        w.apply_theme(theme, false);
        w.resize(1400, 1150);
        w.show();
        app.processEvents();
        w.grab().save(QDir(out).filePath(QStringLiteral("screenshot-%1.png").arg(theme)));
    }

    // The review, on a fixed day so the picture does not age.
    const qint64 nord = 2, mueller = 3;
    w.service->upload_file(nord, QStringLiteral("preisliste_einkauf"), sample(QStringLiteral("EK 2023.pdf")),
                           QStringLiteral("2023-10-01"), admin, QStringLiteral("Standard"));
    w.service->upload_file(nord, QStringLiteral("preisliste_verkauf"), sample(QStringLiteral("Grosshandel.pdf")),
                           QStringLiteral("2024-05-01"), admin, QStringLiteral("Großhandel"));
    w.service->upload_file(mueller, QStringLiteral("preisliste_verkauf"), sample(QStringLiteral("Export.pdf")),
                           QStringLiteral("2024-09-01"), admin, QStringLiteral("Export"));
    const qint64 alpen = w.service->create_supplier(QStringLiteral("Alpenkraft AG"), QStringLiteral("L-004"));
    w.service->upload_file(alpen, QStringLiteral("preisliste_einkauf"), sample(QStringLiteral("Preise.pdf")),
                           QStringLiteral("2025-06-01"), admin, QStringLiteral("Standard"));
    w.apply_theme(QStringLiteral("dark"), false);
    PriceReviewDialog review(&w, PriceReview::default_months,
                             [&w](int months) { return PriceReview::due(*w.service, QDate(2025, 11, 20), months); });
    review.show();
    app.processEvents();
    review.grab().save(QDir(out).filePath(QStringLiteral("screenshot-review.png")));
    return 0;
}
