#pragma once

// libzip, loaded on its first use: a start that reads and writes no ZIP
// (backup, restore, Office documents) loads neither it nor OpenSSL's
// libcrypto, which it brings along.
#include <zip.h>

// clang-format off
#define LR_LIBZIP_FUNCTIONS(X)                                                                                         \
    X(zip_close) X(zip_dir_add) X(zip_discard) X(zip_error_fini) X(zip_error_init) X(zip_error_init_with_code)         \
    X(zip_error_set) X(zip_error_strerror) X(zip_error_to_data) X(zip_fclose) X(zip_file_add)                          \
    X(zip_file_get_error) X(zip_file_get_external_attributes) X(zip_file_set_external_attributes)                      \
    X(zip_file_set_mtime) X(zip_fopen_index) X(zip_fread) X(zip_get_error) X(zip_get_name) X(zip_get_num_entries)      \
    X(zip_name_locate) X(zip_open) X(zip_open_from_source) X(zip_set_file_compression) X(zip_source_buffer)            \
    X(zip_source_buffer_create) X(zip_source_file) X(zip_source_file_create) X(zip_source_free)                        \
    X(zip_source_function) X(zip_source_make_command_bitmap) X(zip_stat) X(zip_stat_index) X(zip_stat_init)
// clang-format on

struct LibZip {
#define LR_LIBZIP_MEMBER(name) decltype(&::name) name = nullptr;
    LR_LIBZIP_FUNCTIONS(LR_LIBZIP_MEMBER)
#undef LR_LIBZIP_MEMBER
};

// The functions of libzip.so.4, loaded once; throws AppError when it cannot be loaded.
const LibZip& libzip();
