// SPDX-License-Identifier: Apache-2.0
#include "platform/cf/plist_guard.hpp"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

namespace cf {
namespace {

// The layout of a binary property list as libplist reads it: trailer fields, offset table and
// the object lengths and references, located the same way libplist locates them, so that the
// checks below judge exactly the objects that libplist will build.
class BinaryList {
public:
    explicit BinaryList(std::span<const uint8_t> b) : b_(b) {
        static constexpr char kMagic[] = "bplist";
        if (b.size() < 40 || std::memcmp(b.data(), kMagic, 6) != 0) return;
        trailer_ = b.size() - 32;
        offsetSize_ = b[trailer_ + 6];
        refSize_ = b[trailer_ + 7];
        uint64_t table = 0;
        if (!readBE(trailer_ + 8, 8, objects_) || !readBE(trailer_ + 16, 8, root_) ||
            !readBE(trailer_ + 24, 8, table) || offsetSize_ == 0 || refSize_ == 0 || table > trailer_)
            return;
        table_ = static_cast<size_t>(table);
        objects_ = std::min<uint64_t>(objects_, (trailer_ - table_) / offsetSize_);
        valid_ = root_ < objects_;
    }

    bool valid() const { return valid_; }
    uint64_t objects() const { return objects_; }
    uint64_t root() const { return root_; }

    // The offset of object i (entries wider than eight bytes count by their last eight, as in
    // libplist); false when it lies outside the object area.
    bool objectAt(uint64_t i, size_t& at) const {
        uint64_t offset = 0;
        const size_t used = std::min<size_t>(offsetSize_, 8);
        if (i >= objects_ ||
            !readBE(table_ + static_cast<size_t>(i) * offsetSize_ + offsetSize_ - used, used, offset) || offset < 8 ||
            offset >= table_)
            return false;
        at = static_cast<size_t>(offset);
        return true;
    }

    // The object's type nibble, its length and where its contents start. A length nibble of 15
    // is followed by an integer object of 2^n bytes, of which libplist uses the last eight.
    bool header(size_t at, unsigned& type, uint64_t& length, size_t& data) const {
        type = b_[at] >> 4;
        length = b_[at] & 0x0F;
        data = at + 1;
        if (length != 0x0F || (type != 0x4 && type != 0x5 && type != 0x6 && type != 0xA && type != 0xC && type != 0xD))
            return true;
        if (data >= table_ || (b_[data] >> 4) != 0x1) return false;
        const size_t width = size_t{1} << (b_[data] & 0x0F);
        if (width > table_ - data - 1) return false;
        const size_t used = std::min<size_t>(width, 8);
        if (!readBE(data + 1 + width - used, used, length)) return false;
        data += 1 + width;
        return true;
    }

    // Reference j of a container whose references start at data (read as the offsets are);
    // false past the object area.
    bool reference(size_t data, uint64_t j, uint64_t& ref) const {
        if (data >= table_ || j >= (table_ - data) / refSize_) return false;
        const size_t at = data + static_cast<size_t>(j) * refSize_;
        const size_t used = std::min<size_t>(refSize_, 8);
        return readBE(at + refSize_ - used, used, ref);
    }

    // Whether the count contents units of unitSize bytes at data lie inside the object area.
    bool fits(size_t data, uint64_t count, uint64_t unitSize) const {
        return data <= table_ && count <= (table_ - data) / unitSize;
    }

    const uint8_t* bytes() const { return b_.data(); }

private:
    bool readBE(size_t at, size_t width, uint64_t& out) const {
        if (width == 0 || width > 8 || at > b_.size() || b_.size() - at < width) return false;
        out = 0;
        for (size_t i = 0; i < width; ++i) out = (out << 8) | b_[at + i];
        return true;
    }

    std::span<const uint8_t> b_;
    size_t trailer_ = 0;
    size_t table_ = 0;
    size_t offsetSize_ = 0;
    size_t refSize_ = 0;
    uint64_t objects_ = 0;
    uint64_t root_ = 0;
    bool valid_ = false;
};

// Whether a binary property list holds a string object with a zero character. libplist
// asserts (and aborts) when it hands out such a string as a dictionary key, so these lists are
// refused before parsing. Objects that libplist cannot locate either are left to it to refuse.
bool binaryListHasZeroInString(const BinaryList& list) {
    for (uint64_t i = 0; i < list.objects(); ++i) {
        size_t at = 0, data = 0;
        unsigned type = 0;
        uint64_t length = 0;
        if (!list.objectAt(i, at) || !list.header(at, type, length, data) || (type != 0x5 && type != 0x6)) continue;
        const uint64_t unit = type == 0x6 ? 2 : 1;
        if (!list.fits(data, length, unit)) continue;
        for (uint64_t j = 0; j < length; ++j) {
            const uint8_t* p = list.bytes() + data + static_cast<size_t>(j * unit);
            if (p[0] == 0 && (unit == 1 || p[1] == 0)) return true;
        }
    }
    return false;
}

// Property lists that libplist would build as more nodes than this are refused: a binary list
// can reference one container many times, and libplist copies it for every reference.
constexpr uint64_t kMaxBinaryNodes = uint64_t{1} << 20;
constexpr uint64_t kMaxBinaryReferences = kMaxBinaryNodes * 16;

// Whether the tree that libplist would build from a binary list nests deeper than kMaxPlistDepth
// (libplist recurses once per level and would exhaust the stack) or holds more than
// kMaxBinaryNodes nodes. Each object's depth and node count are computed once.
bool binaryListTooLarge(const BinaryList& list) {
    struct Frame {
        uint64_t object;
        uint64_t next = 0;  // the next reference to visit
        uint64_t refs = 0;
        size_t data = 0;
    };
    struct Result {
        uint32_t depth = 0;
        uint64_t nodes = 1;
        uint8_t state = 0;  // 0 unseen, 1 on the walk, 2 done
    };
    // A real list has a few thousand objects; one with more than the node limit is refused
    // without building the per-object records.
    if (list.objects() > kMaxBinaryNodes) return true;
    std::vector<Result> results(static_cast<size_t>(list.objects()));
    std::vector<Frame> stack;
    uint64_t visits = 0;
    auto open = [&](uint64_t object) {
        results[object].state = 1;
        Frame frame{object};
        size_t at = 0;
        unsigned type = 0;
        uint64_t length = 0;
        if (list.objectAt(object, at) && list.header(at, type, length, frame.data) &&
            (type == 0xA || type == 0xC || type == 0xD)) {
            frame.refs = type == 0xD ? length * 2 : length;
            if (frame.refs < length) frame.refs = 0;  // overflow: libplist refuses it
        }
        stack.push_back(frame);
    };
    open(list.root());
    while (!stack.empty()) {
        Frame& top = stack.back();
        Result& mine = results[top.object];
        uint64_t ref = 0;
        if (top.next < top.refs && list.reference(top.data, top.next, ref)) {
            ++top.next;
            // Objects may overlap; the references walked are bounded like the nodes built.
            if (++visits > kMaxBinaryReferences) return true;
            if (ref >= list.objects()) continue;
            if (results[ref].state == 0) {
                if (stack.size() > static_cast<size_t>(kMaxPlistDepth) + 1) return true;
                open(ref);
                continue;
            }
            if (results[ref].state == 2) {
                mine.depth = std::max(mine.depth, results[ref].depth + 1);
                mine.nodes += results[ref].nodes;
                if (mine.depth > static_cast<uint32_t>(kMaxPlistDepth) || mine.nodes > kMaxBinaryNodes) return true;
            }
            continue;  // a reference back into the walk: libplist refuses the cycle
        }
        mine.state = 2;
        const Result done = mine;
        stack.pop_back();
        if (!stack.empty()) {
            Result& parent = results[stack.back().object];
            parent.depth = std::max(parent.depth, done.depth + 1);
            parent.nodes += done.nodes;
            if (parent.depth > static_cast<uint32_t>(kMaxPlistDepth) || parent.nodes > kMaxBinaryNodes) return true;
        }
    }
    return false;
}

// Whether an XML property list nests its elements deeper than a converted list may be (the
// plist element, kMaxPlistDepth containers and a leaf). libplist's XML reader recurses once per
// element and would exhaust the stack. Comments, CDATA sections and declarations are skipped.
bool xmlListTooDeep(std::span<const uint8_t> b) {
    const std::string_view text(reinterpret_cast<const char*>(b.data()), b.size());
    auto skipPast = [&text](size_t from, std::string_view end) {
        const size_t at = text.find(end, from);
        return at == std::string_view::npos ? text.size() : at + end.size();
    };
    int depth = 0;
    size_t i = 0;
    while ((i = text.find('<', i)) != std::string_view::npos) {
        const std::string_view rest = text.substr(i);
        if (rest.starts_with("<!--")) {
            i = skipPast(i + 4, "-->");
        } else if (rest.starts_with("<![CDATA[")) {
            i = skipPast(i + 9, "]]>");
        } else if (rest.starts_with("<?") || rest.starts_with("<!")) {
            i = skipPast(i + 2, ">");
        } else if (rest.starts_with("</")) {
            depth = std::max(depth - 1, 0);
            i = skipPast(i + 2, ">");
        } else {
            const size_t close = skipPast(i + 1, ">");
            if (close < 2 || text[close - 2] != '/') {
                if (++depth > kMaxPlistDepth + 2) return true;
            }
            i = close;
        }
    }
    return false;
}

}  // namespace

// Whether libplist could abort or exhaust the stack on these bytes; such lists are refused.
bool unsafeForLibplist(std::span<const uint8_t> bytes) {
    const BinaryList list(bytes);
    if (list.valid()) return binaryListHasZeroInString(list) || binaryListTooLarge(list);
    return xmlListTooDeep(bytes);
}

}  // namespace cf
