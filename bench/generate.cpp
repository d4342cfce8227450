// Writes a data folder of one size tier for trying the program at scale:
//   lr_bench_generate S|M|L|XL WORK_DIR      (the data lands in WORK_DIR/data)
#include "Generator.h"

#include <QCoreApplication>
#include <QTextStream>

#include <exception>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QTextStream err(stderr);
    std::optional<Tier> tier;
    if (args.size() == 3)
        tier = parse_tier(args.at(1));
    if (!tier.has_value()) {
        err << "usage: lr_bench_generate S|M|L|XL WORK_DIR\n";
        return 2;
    }
    try {
        const TierData data = generate_tier(*tier, args.at(2));
        QTextStream(stdout) << "tier " << tier_name(*tier) << ": " << data.suppliers << " suppliers, " << data.contacts
                            << " contacts, " << data.files << " file records; busiest supplier " << data.busiest_id
                            << " \"" << data.busiest_name << "\" with " << data.busiest_files << " files in "
                            << data.busiest_labels << " labels\n";
    } catch (const std::exception& e) {
        err << "failed: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
