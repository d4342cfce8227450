#pragma once

// libpq, loaded on the first use of a server: a register in the data folder
// never loads it, nor what it brings along (Kerberos, LDAP, TLS).
#include <libpq-fe.h>
#include <libpq/libpq-fs.h>

#define LR_LIBPQ_FUNCTIONS(X)                                                                                         \
    X(PQbackendPID) X(PQclear) X(PQconnectdbParams) X(PQconnectionNeedsPassword) X(PQconsumeInput)                   \
    X(PQencryptPasswordConn) X(PQerrorMessage) X(PQescapeLiteral) X(PQexec) X(PQexecParams) X(PQfinish) X(PQfname)   \
    X(PQfreemem) X(PQftype) X(PQgetisnull) X(PQgetlength) X(PQgetvalue) X(PQnfields) X(PQnotifies) X(PQntuples)      \
    X(PQreset) X(PQresultErrorField) X(PQresultStatus) X(PQsetClientEncoding) X(PQsetNoticeProcessor) X(PQsocket)     \
    X(PQstatus) X(lo_close) X(lo_lseek64) X(lo_open) X(lo_read) X(lo_tell64) X(lo_write)

// Pipeline mode, from libpq 14 on: null where the library is older, and
// statements are then sent one at a time.
#define LR_LIBPQ_PIPELINE_FUNCTIONS(X)                                                                                 \
    X(PQenterPipelineMode)                                                                                             \
    X(PQexitPipelineMode) X(PQpipelineSync) X(PQsendPrepare) X(PQsendQueryPrepared) X(PQgetResult)

struct LibPq {
#define LR_LIBPQ_MEMBER(name) decltype(&::name) name = nullptr;
    LR_LIBPQ_FUNCTIONS(LR_LIBPQ_MEMBER)
    LR_LIBPQ_PIPELINE_FUNCTIONS(LR_LIBPQ_MEMBER)
#undef LR_LIBPQ_MEMBER
    bool has_pipeline() const
    {
        return PQenterPipelineMode && PQexitPipelineMode && PQpipelineSync && PQsendPrepare && PQsendQueryPrepared &&
               PQgetResult;
    }
};

// The functions of libpq.so.5, loaded once; throws AppError when it cannot be loaded.
const LibPq& libpq();
