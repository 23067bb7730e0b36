// SPDX-License-Identifier: MIT
#include "decode/Library.h"

#include <libsigrokdecode/libsigrokdecode.h>

#include <signal.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <iterator>
#include <utility>

namespace vantix::decode::detail {
namespace {

// Gives the program serialised access to libsigrokdecode and copies its C structures into the
// program's own types. A LibraryLock holds this one mutex for its whole life; under it,
// startError() starts the library and takeLoggedError() drains what onLog stored from the
// library's errors. describe() walks a decoder's linked lists into a DecoderInfo, with
// fromVariant() turning option defaults into OptionValues, and toVariant() goes the other way.
std::mutex& libraryMutex() {
    static std::mutex m;
    return m;
}

// Decoders log from their own threads while the caller waits in the library, so the log keeps its
// own lock.
std::mutex logMutex;
std::string loggedError;
std::string firstError;  // the first since the last take, whole: where a stacked decoder's failure is

// Keeps the error's last non-empty line: for a Python traceback that is "Type: message".
int onLog(void*, int level, const char* format, va_list args) {
    // Levels grow with verbosity, so anything above SRD_LOG_ERR is a warning or chattier and is
    // dropped.
    if (level > SRD_LOG_ERR) return SRD_OK;
    char buffer[4096];
    std::vsnprintf(buffer, sizeof buffer, format, args);
    std::string text(buffer);
    std::string line;
    size_t end = text.size();
    // Walks back from the end a line at a time. "Traceback\nValueError: bad\n" first gives the
    // empty piece after the last newline, then "ValueError: bad", where it stops.
    while (end > 0) {
        const size_t begin = text.find_last_of('\n', end - 1);
        const size_t from = begin == std::string::npos ? 0 : begin + 1;
        line = text.substr(from, end - from);
        // On a line of blanks the search gives npos and the whole line goes; the next erase then
        // gets npos + 1 = 0, which is valid on an empty string.
        line.erase(0, line.find_first_not_of(" \t\r"));
        line.erase(line.find_last_not_of(" \t\r") + 1);
        if (!line.empty() || begin == std::string::npos) break;
        end = begin;
    }
    if (line.empty()) return SRD_OK;
    std::lock_guard lock(logMutex);
    loggedError = line;
    if (firstError.empty()) firstError = std::move(text);
    return SRD_OK;
}

// The callback goes in before srd_init so that errors logged during the start are caught too.
std::string start() {
    srd_log_loglevel_set(SRD_LOG_ERR);
    srd_log_callback_set(onLog, nullptr);
    const int rc = srd_init(nullptr);
    if (rc != SRD_OK) return std::string("libsigrokdecode cannot start: ") + srd_strerror(rc);
    return {};
}

std::vector<std::string> strings(const GSList* list) {
    std::vector<std::string> out;
    for (const GSList* l = list; l; l = l->next) out.emplace_back(static_cast<const char*>(l->data));
    return out;
}

}  // namespace

// The mutex is taken before the handlers are read, so they are not read while another holder may
// have Python's in place.
LibraryLock::LibraryLock() : lock_(libraryMutex()) {
    for (size_t i = 0; i < std::size(kKeptSignals); ++i) sigaction(kKeptSignals[i], nullptr, &saved_[i]);
}

// This body runs before lock_ is destroyed, so the handlers are back before another thread can get
// the mutex.
LibraryLock::~LibraryLock() {
    for (size_t i = 0; i < std::size(kKeptSignals); ++i) sigaction(kKeptSignals[i], &saved_[i], nullptr);
}

// The static makes start() run once per process, on the first call; a failure is kept and returned
// again, not retried.
const std::string& LibraryLock::startError() const {
    static const std::string error = start();
    return error;
}

// Both texts are emptied even when first is null, so the next call reports only newer errors.
std::string LibraryLock::takeLoggedError(std::string* first) {
    std::lock_guard lock(logMutex);
    std::string text = std::exchange(firstError, {});
    if (first) *first = std::move(text);
    return std::exchange(loggedError, {});
}

Variant toVariant(const OptionValue& value) {
    if (const auto* s = std::get_if<std::string>(&value)) return Variant(g_variant_new_string(s->c_str()));
    if (const auto* i = std::get_if<int64_t>(&value)) return Variant(g_variant_new_int64(*i));
    return Variant(g_variant_new_double(std::get<double>(value)));
}

// A type other than these three becomes its printed text, without a type prefix: a boolean gives
// "true".
OptionValue fromVariant(GVariant* v) {
    if (g_variant_is_of_type(v, G_VARIANT_TYPE_STRING)) return std::string(g_variant_get_string(v, nullptr));
    if (g_variant_is_of_type(v, G_VARIANT_TYPE_INT64)) return static_cast<int64_t>(g_variant_get_int64(v));
    if (g_variant_is_of_type(v, G_VARIANT_TYPE_DOUBLE)) return g_variant_get_double(v);
    gchar* printed = g_variant_print(v, FALSE);
    std::string text(printed);
    g_free(printed);
    return text;
}

DecoderInfo describe(const srd_decoder& d) {
    DecoderInfo info;
    info.id = d.id;
    info.name = d.name;
    info.longName = d.longname;
    info.desc = d.desc;
    info.inputs = strings(d.inputs);
    info.outputs = strings(d.outputs);
    for (const auto& [list, required] : {std::pair{d.channels, true}, std::pair{d.opt_channels, false}}) {
        for (const GSList* l = list; l; l = l->next) {
            const auto* c = static_cast<const srd_channel*>(l->data);
            info.channels.push_back({c->id, c->name, c->desc, required});
        }
    }
    for (const GSList* l = d.options; l; l = l->next) {
        const auto* o = static_cast<const srd_decoder_option*>(l->data);
        OptionInfo option{o->id, o->desc, fromVariant(o->def), {}};
        for (const GSList* v = o->values; v; v = v->next) {
            option.values.push_back(fromVariant(static_cast<GVariant*>(v->data)));
        }
        info.options.push_back(std::move(option));
    }
    // Each class is a NULL-terminated pair of strings: id, description.
    for (const GSList* l = d.annotations; l; l = l->next) {
        const auto* pair = static_cast<char* const*>(l->data);
        info.classes.push_back({pair[0], pair[1] ? pair[1] : ""});
    }
    // A class goes to the first row that names it. With three classes and rows {0,1} and {1}, the
    // second row is kept but empty, and class 2 gets a row of its own below.
    std::vector<bool> inRow(info.classes.size(), false);
    for (const GSList* l = d.annotation_rows; l; l = l->next) {
        const auto* r = static_cast<const srd_decoder_annotation_row*>(l->data);
        RowInfo row{r->id, r->desc, {}};
        for (const GSList* c = r->ann_classes; c; c = c->next) {
            // The list holds the class index in the pointer itself, not an address.
            const int cls = GPOINTER_TO_INT(c->data);
            if (cls < 0 || cls >= static_cast<int>(info.classes.size()) || inRow[cls]) continue;
            inRow[cls] = true;
            row.classes.push_back(cls);
        }
        info.rows.push_back(std::move(row));
    }
    for (size_t cls = 0; cls < info.classes.size(); ++cls) {
        if (!inRow[cls])
            info.rows.push_back({info.classes[cls].id, info.classes[cls].desc, {static_cast<int>(cls)}});
    }
    return info;
}

}  // namespace vantix::decode::detail
