// SPDX-License-Identifier: MIT
#include <libsigrokdecode/libsigrokdecode.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>

#include "common/Closest.h"
#include "decode/Decoders.h"
#include "decode/Library.h"

namespace vantix::decode {
namespace {

// Descriptions live until the process ends, so the dialog and a running decode can keep pointers.
struct Cache {
    std::mutex mutex;
    std::map<std::string, std::unique_ptr<DecoderInfo>, std::less<>> byId;
    bool allLoaded = false;
    std::string startError;
    std::vector<DecoderInfo> all;
};

Cache& cache() {
    static Cache c;
    return c;
}

// Whether a decoder of that name is installed: a folder of that name in one of libsigrokdecode's
// search paths holding a decoder's files. Loading a name imports the Python module of that name,
// so a name that is no decoder (os, antigravity) must never get as far as the import.
bool inCatalogue(const std::string& name) {
    GSList* paths = srd_searchpaths_get();
    bool found = false;
    for (const GSList* l = paths; l && !found; l = l->next) {
        const std::string folder = std::string(static_cast<const char*>(l->data)) + "/" + name + "/";
        found = g_file_test((folder + "__init__.py").c_str(), G_FILE_TEST_IS_REGULAR) &&
                g_file_test((folder + "pd.py").c_str(), G_FILE_TEST_IS_REGULAR);
    }
    g_slist_free_full(paths, g_free);
    return found;
}

// Decoder folders on the search paths, sorted and unique; nothing is imported.
std::vector<std::string> decoderFolders() {
    std::vector<std::string> ids;
    GSList* paths = srd_searchpaths_get();
    for (const GSList* l = paths; l; l = l->next) {
        GDir* dir = g_dir_open(static_cast<const char*>(l->data), 0, nullptr);
        if (!dir) continue;
        while (const char* entry = g_dir_read_name(dir)) {
            if (entry[0] != '_' && entry[0] != '.' && inCatalogue(entry)) ids.emplace_back(entry);
        }
        g_dir_close(dir);
    }
    g_slist_free_full(paths, g_free);
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

}  // namespace

std::string optionText(const OptionValue& value) {
    if (const auto* s = std::get_if<std::string>(&value)) return *s;
    if (const auto* i = std::get_if<int64_t>(&value)) return std::to_string(*i);
    std::ostringstream out;
    out << std::get<double>(value);
    return out.str();
}

bool DecoderInfo::readsSamples() const {
    return std::find(inputs.begin(), inputs.end(), "logic") != inputs.end();
}

int DecoderInfo::rowOfClass(int cls) const {
    for (size_t r = 0; r < rows.size(); ++r) {
        if (std::find(rows[r].classes.begin(), rows[r].classes.end(), cls) != rows[r].classes.end()) {
            return static_cast<int>(r);
        }
    }
    return -1;
}

int DecoderInfo::classIndex(std::string_view classId) const {
    for (size_t c = 0; c < classes.size(); ++c) {
        if (classes[c].id == classId) return static_cast<int>(c);
    }
    return -1;
}

int DecoderInfo::rowIndex(std::string_view rowId) const {
    for (size_t r = 0; r < rows.size(); ++r) {
        if (rows[r].id == rowId) return static_cast<int>(r);
    }
    return -1;
}

const OptionInfo* DecoderInfo::option(std::string_view optionId) const {
    for (const auto& o : options) {
        if (o.id == optionId) return &o;
    }
    return nullptr;
}

const ChannelInfo* DecoderInfo::channel(std::string_view channelId) const {
    for (const auto& c : channels) {
        if (c.id == channelId) return &c;
    }
    return nullptr;
}

const std::vector<DecoderInfo>& installedDecoders(std::string* error) {
    Cache& c = cache();
    std::lock_guard lock(c.mutex);
    if (!c.allLoaded) {
        detail::LibraryLock library;
        c.startError = library.startError();
        if (c.startError.empty()) {
            srd_decoder_load_all();
            library.takeLoggedError();  // a broken decoder file only leaves that decoder out
            for (const GSList* l = srd_decoder_list(); l; l = l->next) {
                c.all.push_back(detail::describe(*static_cast<const srd_decoder*>(l->data)));
            }
            std::sort(c.all.begin(), c.all.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
            if (c.all.empty()) c.startError = "libsigrokdecode found no protocol decoders";
        }
        c.allLoaded = true;
    }
    if (error) *error = c.startError;
    return c.all;
}

const DecoderInfo* findDecoder(std::string_view id, std::string* error) {
    Cache& c = cache();
    std::lock_guard lock(c.mutex);
    if (const auto it = c.byId.find(id); it != c.byId.end()) return it->second.get();
    detail::LibraryLock library;
    if (!library.startError().empty()) {
        if (error) *error = library.startError();
        return nullptr;
    }
    const std::string name(id);
    // Decoder ids are folder names under the decoders' directory: anything else is no decoder.
    const bool plain = !name.empty() && name.find_first_of("/\\.") == std::string::npos;
    const srd_decoder* d = plain ? srd_decoder_get_by_id(name.c_str()) : nullptr;
    if (!d && plain && inCatalogue(name) && srd_decoder_load(name.c_str()) == SRD_OK)
        d = srd_decoder_get_by_id(name.c_str());
    library.takeLoggedError();
    if (!d) {
        if (error) {
            *error = "unknown decoder '" + name + "'";
            const auto near = closestNames(name, decoderFolders());
            for (std::size_t i = 0; i < near.size(); ++i)
                *error += (i == 0 ? "; did you mean " : i + 1 == near.size() ? " or " : ", ") + near[i];
            if (!near.empty()) *error += "?";
        }
        return nullptr;
    }
    auto& slot = c.byId[name];
    slot = std::make_unique<DecoderInfo>(detail::describe(*d));
    return slot.get();
}

}  // namespace vantix::decode
