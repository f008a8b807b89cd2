/*
 * Opens a usdz archive through the zip reader and serves single entries from memory. Opening lists
 * the file entries once, in two parallel vectors holding the names and their indices in the
 * archive; lookups by name then search the first and use the second. The archive handle stays open
 * for the life of the package, because reading goes back to it for the header and the data.
 */
#include "korvel_sdk/usd/usdz_package.h"

#include <cctype>

#include "hl/path.h"
#include "hl/zip.h"

namespace hl::korvel_sdk::usd {

// Deflate cannot shrink data by more than about 1032 to 1; a larger stated ratio is a lie.
constexpr unsigned long long kMaxDeflateRatio = 1032;

// The struct is zeroed before anything else, so the destructor's reader_end meets a defined state
// even when opening the file failed.
struct UsdzPackage::Archive {
    hl_mz_zip_archive zip;
    Archive() { hl_mz_zip_zero_struct(&zip); }
    ~Archive() { hl_mz_zip_reader_end(&zip); }
};

// The whole tail must match, so "a.usda" does not end with ".usd": its last four characters are
// "usda". The casts matter because tolower is undefined for negative char values.
bool hasExtension(std::string_view name, std::string_view ext) {
    if (name.size() < ext.size()) return false;
    const std::string_view tail = name.substr(name.size() - ext.size());
    for (size_t i = 0; i < ext.size(); ++i)
        if (std::tolower((unsigned char)tail[i]) != std::tolower((unsigned char)ext[i]))
            return false;
    return true;
}

std::unique_ptr<UsdzPackage> UsdzPackage::open(const std::string& path, std::string* error) {
    std::unique_ptr<UsdzPackage> p(new UsdzPackage);
    p->path_ = path;
    p->archive_ = std::make_unique<Archive>();
    hl_mz_zip_archive* z = &p->archive_->zip;
    if (!hl_mz_zip_reader_init_file(z, path.c_str(), 0)) {
        if (error) *error = path + " is not a readable usdz package.";
        return nullptr;
    }
    p->archiveSize_ = hl::Path::size(hl::String(path.c_str()));
    const unsigned n = hl_mz_zip_reader_get_num_files(z);
    for (unsigned i = 0; i < n; ++i) {
        if (hl_mz_zip_reader_is_file_a_directory(z, i)) continue;
        // The returned length counts the terminating NUL: "a.usd" gives 6, and the resize below
        // cuts the string back to 5.
        const unsigned len = hl_mz_zip_reader_get_filename(z, i, nullptr, 0);
        if (len == 0) continue;
        std::string name(len, '\0');
        hl_mz_zip_reader_get_filename(z, i, name.data(), len);
        name.resize(len - 1);
        p->entries_.push_back(std::move(name));
        // Skipped folders make the two numberings differ. With a folder at 0 and a file at 1,
        // entries_[0] pairs with indices_[0] == 1, so both vectors must grow together.
        p->indices_.push_back(i);
    }
    return p;
}

// Defined here because the header only declares Archive, and unique_ptr needs the complete type to
// delete it.
UsdzPackage::~UsdzPackage() = default;

bool UsdzPackage::contains(std::string_view entry) const {
    for (const std::string& e : entries_)
        if (e == entry) return true;
    return false;
}

std::string UsdzPackage::rootLayerEntry() const {
    for (const std::string& e : entries_)
        if (hasExtension(e, ".usd") || hasExtension(e, ".usda") || hasExtension(e, ".usdc"))
            return e;
    return {};
}

bool UsdzPackage::read(std::string_view entry, std::string* bytes, std::string* error) {
    const std::string where = path_ + "[" + std::string(entry) + "]";
    // With duplicate names the first one in archive order is read.
    size_t k = 0;
    while (k < entries_.size() && entries_[k] != entry) ++k;
    if (k == entries_.size()) {
        if (error) *error = where + " does not exist.";
        return false;
    }
    hl_mz_zip_archive* z = &archive_->zip;
    hl_mz_zip_archive_file_stat st;
    // A packed size beyond the archive's own, or an implausible ratio, is refused before the
    // allocation below. For 1000 packed bytes the limit is 1000 * 1032 + 64 = 1032064.
    if (!hl_mz_zip_reader_file_stat(z, indices_[k], &st) ||
        !hl_mz_zip_reader_is_file_supported(z, indices_[k]) || st.m_comp_size > archiveSize_ ||
        st.m_uncomp_size > st.m_comp_size * kMaxDeflateRatio + 64) {
        if (error) *error = where + " has an invalid or unsupported entry header.";
        return false;
    }
    bytes->assign(size_t(st.m_uncomp_size), '\0');
    if (!hl_mz_zip_reader_extract_to_mem(z, indices_[k], bytes->data(), bytes->size(), 0)) {
        bytes->clear();
        if (error) *error = where + " cannot be read: the entry is damaged.";
        return false;
    }
    return true;
}

}  // namespace hl::korvel_sdk::usd
