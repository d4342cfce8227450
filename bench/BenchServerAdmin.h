#pragma once

#include "common/AppError.h"
#include "db/PgConnection.h"
#include "services/SupplierService.h"

#include <libpq-fe.h>

#include <memory>
#include <mutex>

// The benchmarks' admin on a server, where people are login roles: one login
// of the group lieferanten_admin, made once per run over the superuser's
// connection `conninfo`; its password goes only as a SCRAM verifier.
inline bool login_bench_admin(SupplierService& service, const QString& conninfo, const QString& password)
{
    static const QByteArray name = "lr_bench_admin";
    static std::once_flag made;
    std::call_once(made, [&] {
        PgConnection c(conninfo);
        const QByteArray clear = password.toUtf8();
        const std::unique_ptr<char, decltype(&PQfreemem)> verifier(
            PQencryptPasswordConn(c.handle(), clear.constData(), name.constData(), "scram-sha-256"), &PQfreemem);
        if (!verifier)
            throw AppError(c.last_error());
        c.exec("DO $$ BEGIN CREATE ROLE lr_bench_admin LOGIN; EXCEPTION WHEN duplicate_object THEN NULL; END $$");
        c.exec(QByteArray("ALTER ROLE lr_bench_admin LOGIN PASSWORD " + c.literal(verifier.get())).constData());
        c.exec("GRANT lieferanten_admin TO lr_bench_admin");
    });
    return service.login(QString::fromLatin1(name), password);
}
