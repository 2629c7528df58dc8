// config_record.cpp - the parse record's reset and the bounded splitter the
// parser cuts its lines with.
#include <cstring>
#include <initializer_list>

#include "qx_utils.h"
#include "wg_client.h"

extern "C" void wg_stat_init(struct wg_stat *record)
{
    if (!record)
        return;
    record->valid = 1;
    for (int32_t &seen : record->seen)
        seen = 0;
    for (char *text : {record->private_key, record->public_key, record->preshared_key,
                       record->address, record->dns, record->allowed_ips, record->endpoint,
                       record->listen_port, record->mtu, record->persistent_keepalive})
        text[0] = '\0';
}

// Runs of separators count as one and yield no piece; a piece that trims to
// nothing is dropped without counting. Once max pieces are stored the rest
// of the text is left as it is, so "Key = abc=" with "=" and 2 gives "Key"
// and "abc".
extern "C" int split_string_max(char *text, const char *separators, char **pieces, int max)
{
    if (!text || !separators || !pieces || max <= 0)
        return 0;
    int stored = 0;
    char *rest = nullptr;
    for (char *piece = strtok_r(text, separators, &rest); piece;
         piece = strtok_r(nullptr, separators, &rest)) {
        char *trimmed = trim_string(piece);
        if (*trimmed)
            pieces[stored++] = trimmed;
        if (stored == max)
            break;
    }
    return stored;
}
