// SPDX-License-Identifier: Apache-2.0
#include "platform/cf/cf_value.hpp"

#include <fcntl.h>
#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>
#include <uriparser/Uri.h>
#include <utf8proc.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/cf/plist_guard.hpp"
#include "platform/cf/unique_fd.hpp"

namespace cf {
namespace {

// Property lists larger than this are not read.
constexpr off_t kMaxPlistBytes = 64 * 1024 * 1024;

// A plist_t is a plain void pointer, so the owner is a unique_ptr to void with this deleter. Only
// a root may be owned this way: plist_free releases the whole tree below it, and child nodes are
// merely borrowed.
struct PlistDeleter {
    void operator()(plist_t p) const { plist_free(p); }
};
using PlistOwner = std::unique_ptr<void, PlistDeleter>;

// For buffers that libplist and utf8proc allocate with malloc and hand to the caller; the default
// delete would not match them.
struct MallocDeleter {
    void operator()(void* p) const { std::free(p); }
};

// Converts one libplist node to a value; null when the node or a child cannot be converted.
ValueRef convertNode(plist_t node, int depth) {
    // The root is depth 0, so a node at depth kMaxPlistDepth still converts and one a level deeper
    // does not. The null travels up through each caller, so one bad node refuses the whole list
    // rather than leaving a gap in it.
    if (node == nullptr || depth > kMaxPlistDepth) return nullptr;
    switch (plist_get_node_type(node)) {
        case PLIST_DICT: {
            Dictionary dict;
            plist_dict_iter it = nullptr;
            plist_dict_new_iter(node, &it);
            // The iterator is a malloc block the caller must free; the owner covers the early
            // return below as well as the normal end.
            std::unique_ptr<void, MallocDeleter> iterOwner(it);
            for (;;) {
                char* key = nullptr;
                plist_t child = nullptr;
                plist_dict_next_item(node, it, &key, &child);
                // The key is a fresh copy in each round and is freed at the end of it, while child
                // still belongs to the tree. A null child marks the end of the dictionary.
                std::unique_ptr<char, MallocDeleter> keyOwner(key);
                if (child == nullptr) break;
                ValueRef v = convertNode(child, depth + 1);
                if (!v) return nullptr;
                // Should a key come up twice, the later value replaces the earlier one.
                dict.insert_or_assign(key != nullptr ? std::string(key) : std::string(), std::move(v));
            }
            return std::make_shared<const Value>(std::move(dict));
        }
        case PLIST_ARRAY: {
            Array arr;
            uint32_t n = plist_array_get_size(node);
            arr.reserve(n);
            for (uint32_t i = 0; i < n; ++i) {
                ValueRef v = convertNode(plist_array_get_item(node, i), depth + 1);
                if (!v) return nullptr;
                arr.push_back(std::move(v));
            }
            return std::make_shared<const Value>(std::move(arr));
        }
        case PLIST_STRING: {
            // Read through the pointer with its length: plist_get_string_val asserts (and
            // aborts) on a binary-list string that holds a zero character.
            uint64_t length = 0;
            // The pointer leads into the node itself and must not be freed, unlike the copies the
            // key and data cases receive.
            const char* s = plist_get_string_ptr(node, &length);
            return std::make_shared<const Value>(s != nullptr ? std::string(s, length) : std::string());
        }
        case PLIST_KEY: {
            char* s = nullptr;
            plist_get_string_val(node, &s);
            std::unique_ptr<char, MallocDeleter> owner(s);
            return std::make_shared<const Value>(std::string(s != nullptr ? s : ""));
        }
        case PLIST_BOOLEAN: {
            uint8_t b = 0;
            plist_get_bool_val(node, &b);
            return std::make_shared<const Value>(b != 0);
        }
        case PLIST_UINT:
        case PLIST_UID: {
            uint64_t u = 0;
            // The two integer kinds need different getters but end as the same Number, so a caller
            // cannot tell a UID from an ordinary integer afterwards.
            if (plist_get_node_type(node) == PLIST_UID)
                plist_get_uid_val(node, &u);
            else
                plist_get_uint_val(node, &u);
            Number n;
            n.integer = static_cast<int64_t>(u);  // libplist keeps negative integers in two's complement
            n.real = static_cast<double>(n.integer);
            return std::make_shared<const Value>(n);
        }
        case PLIST_REAL: {
            Number n;
            n.isInteger = false;
            plist_get_real_val(node, &n.real);
            return std::make_shared<const Value>(n);
        }
        case PLIST_DATA: {
            char* bytes = nullptr;
            uint64_t len = 0;
            plist_get_data_val(node, &bytes, &len);
            std::unique_ptr<char, MallocDeleter> owner(bytes);
            Data d;
            if (bytes != nullptr) d.assign(bytes, bytes + len);
            return std::make_shared<const Value>(std::move(d));
        }
        case PLIST_DATE: {
            int32_t sec = 0, usec = 0;
            plist_get_date_val(node, &sec, &usec);
            // Joins both parts into fractional seconds: sec 10 and usec 500000 give 10.5.
            return std::make_shared<const Value>(Date{sec + usec / 1e6});
        }
        default:
            return nullptr;
    }
}

// Reads a whole regular file into memory; nullopt when it cannot be read. The open does not
// block, so a FIFO or device at the path is refused instead of hanging the caller.
std::optional<std::vector<uint8_t>> readFile(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) return std::nullopt;
    struct stat st = {};
    // fstat looks at the open descriptor, not the path, so the file checked is the one read even
    // if the path is replaced meanwhile. The size limit is applied before the buffer is allocated.
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxPlistBytes) return std::nullopt;
    std::vector<uint8_t> bytes(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (got < bytes.size()) {
        ssize_t r = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
        if (r < 0 && errno == EINTR) continue;
        // A read of 0 here means the file ended before the size fstat reported; a shortened file
        // counts as a failure, not as a smaller list. An empty file skips the loop and yields an
        // empty vector, which propertyListCreateFromData refuses.
        if (r <= 0) return std::nullopt;
        got += static_cast<size_t>(r);
    }
    return bytes;
}

}  // namespace

ValueRef makeString(std::string s) {
    return std::make_shared<const Value>(std::move(s));
}
ValueRef makeInteger(int64_t v) {
    // Sets both the integer and the real form, as convertNode does for integers.
    return std::make_shared<const Value>(Number{true, v, static_cast<double>(v)});
}
ValueRef makeBoolean(bool v) {
    return std::make_shared<const Value>(v);
}
ValueRef makeArray(Array a) {
    return std::make_shared<const Value>(std::move(a));
}
ValueRef makeDictionary(Dictionary d) {
    return std::make_shared<const Value>(std::move(d));
}

// A null reference, a value that is not a dictionary and an absent key all give null, so lookups
// can be chained without a test between them. The returned reference shares ownership and stays
// valid after the dictionary is gone.
ValueRef dictionaryGetValue(const ValueRef& dict, std::string_view key) {
    if (!dict) return nullptr;
    const Dictionary* d = dict->asDictionary();
    if (d == nullptr) return nullptr;
    auto it = d->find(key);
    return it == d->end() ? nullptr : it->second;
}

// Counts entries of containers only: a string or number gives 0, the same as null or an empty
// container.
size_t getCount(const ValueRef& container) {
    if (!container) return 0;
    if (const Dictionary* d = container->asDictionary()) return d->size();
    if (const Array* a = container->asArray()) return a->size();
    return 0;
}

ValueRef arrayGetValueAtIndex(const ValueRef& array, size_t i) {
    if (!array) return nullptr;
    const Array* a = array->asArray();
    if (a == nullptr || i >= a->size()) return nullptr;
    return (*a)[i];
}

bool stringGetCString(const ValueRef& str, char* buf, size_t bufSize) {
    if (buf == nullptr || bufSize == 0) return false;
    // Cleared before the value is looked at, so after a failure the caller still holds a valid
    // empty string.
    buf[0] = '\0';
    if (!str) return false;
    const std::string* s = str->asString();
    // The terminator needs a byte too: "abcd" fits a buffer of 5 but fails with 4. A string that
    // is too long is refused, never cut.
    if (s == nullptr || s->size() + 1 > bufSize) return false;
    std::memcpy(buf, s->data(), s->size());
    buf[s->size()] = '\0';
    return true;
}

std::optional<int32_t> numberGetInt32(const ValueRef& num) {
    if (!num) return std::nullopt;
    const Number* n = num->asNumber();
    if (n == nullptr) return std::nullopt;
    // Keeps the low 32 bits instead of refusing large values: 4294967297 gives 1, and 2147483648
    // gives -2147483648.
    if (n->isInteger) return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(n->integer)));
    // The open bounds admit just the reals whose truncation fits: -2147483648.9 passes and becomes
    // -2147483648. Written as a negated test so that NaN, which fails both comparisons, is
    // refused; casting it would be undefined.
    if (!(n->real > -2147483649.0 && n->real < 2147483648.0)) return std::nullopt;
    return static_cast<int32_t>(n->real);
}

ValueRef propertyListCreateFromData(std::span<const uint8_t> bytes) {
    if (bytes.empty() || bytes.size() > static_cast<size_t>(kMaxPlistBytes)) return nullptr;
    // Must come before either reader is called, since it decides whether libplist gets to see the
    // bytes at all.
    if (unsafeForLibplist(bytes)) return nullptr;
    // A binary list by its magic, else XML, as libplist 2.2 (Debian 12) reads memory. Later
    // versions' plist_from_memory (Debian 13: 2.6) takes a fourth argument and also reads JSON
    // and OpenStep lists; calling the two readers keeps one set of accepted files everywhere.
    const char* data = reinterpret_cast<const char*>(bytes.data());
    // Loses nothing, because the size was held to kMaxPlistBytes above.
    const auto length = static_cast<uint32_t>(bytes.size());
    if (length < 8) return nullptr;
    plist_t root = nullptr;
    if (plist_is_binary(data, length) != 0)
        plist_from_bin(data, length, &root);
    else
        plist_from_xml(data, length, &root);
    // A failed parse leaves root null, which convertNode turns into a null result. On success the
    // values are copies, so the tree can be freed on return.
    PlistOwner owner(root);
    return convertNode(root, 0);
}

ValueRef propertyListCreateFromPath(const std::string& path) {
    auto bytes = readFile(path);
    if (!bytes) return nullptr;
    return propertyListCreateFromData(*bytes);
}

std::optional<std::string> normalizeNFC(std::string_view utf8) {
    utf8proc_uint8_t* out = nullptr;
    // The length is passed explicitly, so the input needs no terminator. An "e" followed by
    // U+0301, three bytes, comes back as the two bytes of U+00E9; invalid UTF-8 gives a negative
    // count and so nullopt.
    utf8proc_ssize_t n =
        utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(utf8.data()), static_cast<utf8proc_ssize_t>(utf8.size()),
                     &out, static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
    std::unique_ptr<utf8proc_uint8_t, MallocDeleter> owner(out);
    if (n < 0) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(out), static_cast<size_t>(n));
}

// Orders text with digit runs taken as numbers, so "a9" comes before "a10". A result of 0 does not
// mean equal bytes: "a07" and "a7" compare equal.
int compareNumeric(std::string_view a, std::string_view b) {
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            size_t ei = i, ej = j;
            while (ei < a.size() && isDigit(a[ei])) ++ei;
            while (ej < b.size() && isDigit(b[ej])) ++ej;
            // Compare the runs as numbers: skip leading zeros, then longer is larger.
            size_t si = i, sj = j;
            while (si + 1 < ei && a[si] == '0') ++si;
            while (sj + 1 < ej && b[sj] == '0') ++sj;
            // Without leading zeros, a run with more digits is the larger number. Runs of equal
            // length can then be compared as text, so no run is converted and none can overflow,
            // however long. The skipping stops at the last digit, which keeps "000" as "0".
            if (ei - si != ej - sj) return (ei - si) < (ej - sj) ? -1 : 1;
            int c = a.substr(si, ei - si).compare(b.substr(sj, ej - sj));
            if (c != 0) return c < 0 ? -1 : 1;
            i = ei;
            j = ej;
            continue;
        }
        // Compared unsigned, so bytes of 0x80 and above sort after ASCII whether or not char is
        // signed.
        auto ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[j]);
        if (ca != cb) return ca < cb ? -1 : 1;
        ++i;
        ++j;
    }
    // One text is used up: the one with something left is larger, so "1.2" comes before "1.2.1".
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

std::optional<std::string> fileUrlToPath(std::string_view url) {
    std::string text(url);
    // The parser takes a C string and would stop at a zero byte, accepting only the front part of
    // the URL.
    if (text.find('\0') != std::string::npos) return std::nullopt;
    UriUriA uri;
    const char* errorPos = nullptr;
    if (uriParseSingleUriA(&uri, text.c_str(), &errorPos) != URI_SUCCESS) return std::nullopt;
    struct UriFree {
        UriUriA* u;
        ~UriFree() { uriFreeUriMembersA(u); }
    } freer{&uri};
    // The parsed ranges point into text rather than holding copies, so text has to outlive uri.
    auto part = [](const UriTextRangeA& r) {
        return r.first == nullptr ? std::string() : std::string(r.first, static_cast<size_t>(r.afterLast - r.first));
    };
    std::string scheme = part(uri.scheme);
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (scheme != "file") return std::nullopt;
    std::string host = part(uri.hostText);
    if (!host.empty() && host != "localhost") return std::nullopt;
    if (uri.query.first != nullptr || uri.fragment.first != nullptr) return std::nullopt;
    // Rebuild the path from its segments and percent-decode it.
    std::string path;
    for (UriPathSegmentA* seg = uri.pathHead; seg != nullptr; seg = seg->next) {
        std::string s = part(seg->text);
        std::vector<char> buf(s.begin(), s.end());
        buf.push_back('\0');
        // Decodes within the buffer, hence the writable, terminated copy, and returns the position
        // of the new terminator, from which the length follows.
        const char* end = uriUnescapeInPlaceA(buf.data());
        std::string decoded(buf.data(), static_cast<size_t>(end - buf.data()));
        if (decoded.find('\0') != std::string::npos || decoded.find('/') != std::string::npos) return std::nullopt;
        path += '/';
        path += decoded;
    }
    if (path.empty()) return std::nullopt;
    return path;
}

bool writeDataToUrl(std::string_view url, std::span<const uint8_t> bytes) {
    auto path = fileUrlToPath(url);
    if (!path) return false;
    UniqueFd fd(::open(path->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!fd) return false;
    size_t done = 0;
    // write may take fewer bytes than offered, so the loop goes on from done. Empty input skips it
    // and leaves an empty file.
    while (done < bytes.size()) {
        ssize_t w = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        done += static_cast<size_t>(w);
    }
    // Some file systems report a failed write only at close, so its result belongs to the answer.
    return fd.close() == 0;
}

}  // namespace cf
