/*
 * Turns a partition tree into the bytes of a pre-segmentation file and back. Writing goes from
 * encode, which packs the tree behind a fixed header and closes it with a CRC-32, to
 * writeFileAtomically; reading goes from readFile, bounded by maximumFileBytes, to decode. Leaf
 * positions are not stored: both directions derive them from the image's extents through
 * LeafOrder. The two directions also keep the same running state, the anchor of each merge and the
 * first leaf of the previous leaf pair, so a change to one must be mirrored in the other. Failures
 * leave as a PresegmentationError raised through fail.
 */
#include "segmenter/presegfile/presegmentationfile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/atomicfile.h"
#include "common/memory.h"
#include "common/parallel.h"
#include "common/version.h"

namespace bpt::presegfile {

namespace {

using Reason = PresegmentationError::Reason;

// Fills the bytes before AT_FORMAT and is compared before any other field, so a foreign file is
// reported as such and not as a truncated or damaged one.
constexpr std::uint8_t MAGIC[8] = {0x89, 'B', 'P', 'T', 'S', 'E', 'G', '\n'};
constexpr std::size_t VERSION_BYTES = 16;
constexpr int TINY_SIDE = 4;  // images with this many rows or columns or fewer get no tree
// Offsets of the header's fields.
constexpr std::size_t AT_FORMAT = 8, AT_LIBRARY = 12, AT_ROWS = 28, AT_COLUMNS = 32, AT_PIXELS = 36, AT_LEAVES = 68,
                      AT_NODES = 72, AT_PAYLOAD = 76;
// The fields lie without gaps: 12 + 16 = 28 is the rows' offset, 36 + 32 = 68 that of the leaf
// count, and 76 + 8 = 84 is where the tag bytes begin.
static_assert(AT_PAYLOAD + 8 == HEADER_BYTES, "the header ends with the payload's length");
// The longest varint: five bytes of seven bits hold 32 bits.
constexpr std::size_t MAX_VARINT_BYTES = 5;
// Tag bits of an inner node: which of its children are leaves.
constexpr unsigned FIRST_IS_LEAF = 1, SECOND_IS_LEAF = 2;

// Lowest byte first, whatever the byte order of the machine, and with no alignment asked of the
// address: 0x01020304 is stored as 04 03 02 01.
void putU32(std::uint8_t* at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void putU64(std::uint8_t* at, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
// Each byte is widened to the unsigned result type before the shift; as a plain int, a byte of
// 0x80 or more shifted by 24 would run into the sign bit.
std::uint32_t getU32(const std::uint8_t* at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= std::uint32_t{at[i]} << (8 * i);
    return v;
}
std::uint64_t getU64(const std::uint8_t* at) {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= std::uint64_t{at[i]} << (8 * i);
    return v;
}

// Seven bits a byte, the lowest first, with the high bit set on every byte but the last. 300
// becomes 0xAC 0x02: its low seven bits 0x2C with the high bit, then 300 >> 7 = 2. Zero still
// takes one byte.
void putVarint(std::vector<std::uint8_t>& out, std::uint32_t v) {
    while (v >= 0x80) {
        out.push_back(static_cast<std::uint8_t>(v | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<std::uint8_t>(v));
}

// Interleaves the signs so that small offsets either way give short varints: 0, -1, 1, -2 become
// 0, 1, 2, 3. The offsets coded here are differences of two leaf indices, hence smaller than the
// leaf count in size, and doubled they still fit 32 bits.
std::uint32_t zigzag(std::int64_t v) { return static_cast<std::uint32_t>(v >= 0 ? 2 * v : -2 * v - 1); }
// Accepts any 32-bit value, since the result is 64 bits wide: 3 gives -1 - 1 = -2, and 0xFFFFFFFF
// gives -2147483648. Whether the offset leads to a real leaf is for the caller to check.
std::int64_t unzigzag(std::uint32_t v) {
    return (v & 1) ? -static_cast<std::int64_t>(v >> 1) - 1 : static_cast<std::int64_t>(v >> 1);
}

// The pixel (x = row, y = column) of leaf i: leaves come in 2 x 2 blocks, the blocks down the
// rows within each pair of columns (the engine's region graph, rsst_initRegionsArray).
struct LeafOrder {
    // The row count cut to an even number. It must be at least 2, or pixel would divide by zero;
    // images that get a tree have 4 or more.
    int frameRows;
    void pixel(int i, int& x, int& y) const {
        // With frameRows = 6 there are 3 blocks down a pair of columns. Leaf 14 is place 2 of
        // block 3, the top block of the second pair, so x = 2 * 0 + 0 = 0 and y = 2 * 1 + 1 = 3.
        // Within a block, bit 0 steps down a row and bit 1 steps across a column.
        const int l_iBlock = i / 4, l_iInBlock = i % 4;
        const int l_iBlocksDown = frameRows / 2;
        x = 2 * (l_iBlock % l_iBlocksDown) + (l_iInBlock & 1);
        y = 2 * (l_iBlock / l_iBlocksDown) + (l_iInBlock >> 1);
    }
};

// A version that fills all 16 bytes has no terminating zero, so the scan is bounded by the field
// and the string is built from a length.
std::string libraryVersionField(const std::uint8_t* at) {
    std::size_t l_uiLength = 0;
    while (l_uiLength < VERSION_BYTES && at[l_uiLength] != 0) ++l_uiLength;
    std::string l_version(reinterpret_cast<const char*>(at), l_uiLength);
    for (char& c : l_version) {
        if (c < 0x20 || c > 0x7e) c = '?';  // the message stays one printable line
    }
    return l_version;
}

// Two bits for each of the leaves - 1 inner nodes, four nodes to a byte, rounded up: 16 leaves
// have 15 inner nodes and take (15 + 3) / 4 = 4 bytes.
std::size_t tagBytes(int leaves) { return leaves > 1 ? (static_cast<std::size_t>(leaves) - 1 + 3) / 4 : 0; }

// Reads the payload's varints, never past its end.
class Cursor {
public:
    // Keeps pointers into the caller's bytes, which must outlive the cursor; begin must not lie
    // after end, because the end is recognised by equality alone.
    Cursor(const std::uint8_t* begin, const std::uint8_t* end) : m_p(begin), m_pEnd(end) {}
    // Sets value only on success. The fifth byte lands at bit 28, so just its low four bits fit;
    // the test against 0x0f also refuses a continuation bit there, which ends every varint within
    // five bytes.
    bool next(std::uint32_t& value) {
        std::uint32_t v = 0;
        for (std::size_t i = 0; i < MAX_VARINT_BYTES; ++i) {
            if (m_p == m_pEnd) return false;
            const std::uint8_t b = *m_p++;
            if (i == MAX_VARINT_BYTES - 1 && b > 0x0f) return false;  // beyond 32 bits
            v |= std::uint32_t{b & 0x7fu} << (7 * i);
            if ((b & 0x80) == 0) {
                value = v;
                return true;
            }
        }
        return false;
    }
    bool atEnd() const { return m_p == m_pEnd; }

private:
    const std::uint8_t* m_p;
    const std::uint8_t* m_pEnd;
};

}  // namespace

void fail(Reason reason, const std::string& name, const std::string& what) {
    throw PresegmentationError(reason, "pre-segmentation file " + name + ": " + what);
}

// The factors are widened before they are multiplied, so a large photo does not overflow an int.
// The digest covers the bytes alone and would be equal for the same bytes read as columns x rows,
// which is why the file records both extents as well.
Sha256Digest hashPixels(const unsigned char* rgb, int rows, int columns, Route route) {
    return sha256(rgb, std::size_t{3} * static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns), route);
}

// An odd last row or column is left out: 7 x 5 pixels give 6 * 4 = 24 leaves, while 4 x 100 give
// none. The callers compute 2 * n - 1 in an int, so the image must be small enough for that.
int leavesOfImage(int rows, int columns) {
    if (rows <= TINY_SIDE || columns <= TINY_SIDE) return 0;
    return (rows & ~1) * (columns & ~1);
}

// Assumes the longest varint for both children of every inner node. A 5 x 5 image has 16 leaves
// and so at most 84 + 4 + 2 * 5 * 15 + 4 = 242 bytes.
std::size_t maximumFileBytes(const SImage& image) {
    const int n = leavesOfImage(image.rows, image.columns);
    const std::size_t l_uiInner = n > 0 ? static_cast<std::size_t>(n) - 1 : 0;
    return HEADER_BYTES + tagBytes(n) + 2 * MAX_VARINT_BYTES * l_uiInner + TRAILER_BYTES;
}

// Each inner node k is two tag bits and two varints, the children told apart by their kind:
// an inner child as k minus its index (at least 1); a leaf beside an inner sibling as its offset
// from the sibling's anchor (the leaf its chain of surviving children ends in); two leaves as the
// first's offset from the first leaf of the previous such pair, and the second's from the first.
// Offsets are zigzag-coded. Regions merge with their neighbours, so the offsets are mostly small.
std::vector<std::uint8_t> encode(const CBinaryTree& tree, const SImage& image, const std::string& name) {
    const int n = leavesOfImage(image.rows, image.columns);
    // Every merge takes two nodes and adds one, so n leaves end in a single root after n - 1
    // merges, 2 * n - 1 nodes in all.
    const int N = n > 0 ? 2 * n - 1 : 0;
    if (tree.m_iNumberOfLeaves != n || tree.m_iNumberOfNodes != N)
        fail(Reason::Tree, name, "the tree is not complete, so there is nothing to save");
    const STreeNode* l_pNodes = tree.m_pNodes;
    const LeafOrder l_order{image.rows & ~1};
    // The file holds no leaf coordinates, so a tree with its leaves in another order would come
    // back with them at the wrong pixels; it is refused here instead.
    for (int i = 0; i < n; ++i) {
        int x = 0, y = 0;
        l_order.pixel(i, x, y);
        if (l_pNodes[i].x != x || l_pNodes[i].y != y || l_pNodes[i].firstChild != -1 || l_pNodes[i].secondChild != -1)
            fail(Reason::Tree, name, "the tree's leaves are not in the engine's order");
    }
    // The tags are set with |= below and so need zeroed bytes to start from. The unused bits of
    // the last tag byte stay zero, as decodeChildren demands.
    std::vector<std::uint8_t> l_bytes(HEADER_BYTES + tagBytes(n), 0);
    std::memcpy(l_bytes.data(), MAGIC, sizeof MAGIC);
    putU32(&l_bytes[AT_FORMAT], FORMAT_VERSION);
    // strncpy pads the rest of the field with zeros, which keeps the file's bytes determined by
    // the tree and the image; a version of 16 characters leaves no terminator.
    std::strncpy(reinterpret_cast<char*>(&l_bytes[AT_LIBRARY]), LibraryVersion(), VERSION_BYTES);
    putU32(&l_bytes[AT_ROWS], static_cast<std::uint32_t>(image.rows));
    putU32(&l_bytes[AT_COLUMNS], static_cast<std::uint32_t>(image.columns));
    std::memcpy(&l_bytes[AT_PIXELS], image.pixels.data(), image.pixels.size());
    putU32(&l_bytes[AT_LEAVES], static_cast<std::uint32_t>(n));
    putU32(&l_bytes[AT_NODES], static_cast<std::uint32_t>(N));
    // An estimate of three bytes a leaf to spare reallocations, not a limit. As the vector may
    // still move, the loop reaches the tags by index and not through a kept pointer.
    l_bytes.reserve(HEADER_BYTES + tagBytes(n) + 3 * static_cast<std::size_t>(n) + TRAILER_BYTES);
    // A leaf is its own anchor; the entries of inner nodes are filled as the loop passes them,
    // always before a later node refers to them.
    std::vector<std::int32_t> l_aiAnchor(static_cast<std::size_t>(N));
    for (int i = 0; i < n; ++i) l_aiAnchor[static_cast<std::size_t>(i)] = i;
    std::int64_t l_iPreviousPair = 0;
    for (int k = n; k < N; ++k) {
        const int a = l_pNodes[k].firstChild, b = l_pNodes[k].secondChild;
        // A node has one parent field, so requiring it to be k for both children also rules out
        // that two merges share a child. Children below k let the decoder rebuild the nodes in a
        // single forward pass.
        if (a < 0 || a >= k || b < 0 || b >= k || a == b || l_pNodes[a].parent != k || l_pNodes[b].parent != k)
            fail(Reason::Tree, name, "the tree's node " + std::to_string(k) + " is not a merge of two earlier nodes");
        const unsigned l_uTag = (a < n ? FIRST_IS_LEAF : 0u) | (b < n ? SECOND_IS_LEAF : 0u);
        // Four tags to a byte from the low bits up: node n + 5 has its tag in byte 1, shifted left
        // by 2.
        l_bytes[HEADER_BYTES + static_cast<std::size_t>(k - n) / 4] |=
            static_cast<std::uint8_t>(l_uTag << (2 * ((k - n) % 4)));
        if (l_uTag == (FIRST_IS_LEAF | SECOND_IS_LEAF)) {
            // After a pair that began at leaf 12, the leaves 20 and 21 are stored as zigzag(8) =
            // 16 and zigzag(1) = 2, one byte each.
            putVarint(l_bytes, zigzag(a - l_iPreviousPair));
            putVarint(l_bytes, zigzag(static_cast<std::int64_t>(b) - a));
            l_iPreviousPair = a;
        } else {
            // The first child is written first even when it is the leaf and is measured from the
            // second; the decoder reads both values before it resolves either.
            putVarint(l_bytes, (l_uTag & FIRST_IS_LEAF) ? zigzag(static_cast<std::int64_t>(a) - l_aiAnchor[b])
                                                        : static_cast<std::uint32_t>(k - a));
            putVarint(l_bytes, (l_uTag & SECOND_IS_LEAF) ? zigzag(static_cast<std::int64_t>(b) - l_aiAnchor[a])
                                                         : static_cast<std::uint32_t>(k - b));
        }
        // The second child is the one that hands its anchor on. The decoder must follow the same
        // child, or every leaf offset above this node would resolve wrongly.
        l_aiAnchor[static_cast<std::size_t>(k)] = l_aiAnchor[static_cast<std::size_t>(b)];
    }
    // The length is known only now, and it must be in place before the checksum, which covers the
    // header too.
    putU64(&l_bytes[AT_PAYLOAD], l_bytes.size() - HEADER_BYTES);
    const std::uint32_t l_uCrc = crc32(l_bytes.data(), l_bytes.size());
    l_bytes.resize(l_bytes.size() + TRAILER_BYTES);
    putU32(&l_bytes[l_bytes.size() - TRAILER_BYTES], l_uCrc);
    return l_bytes;
}

namespace {

// The children of the inner nodes of a payload, checked one by one: each an earlier node of the
// kind its tag says, no node the child of two merges. first and second receive the children of
// node n + j at j (n - 1 of each); false at the first fault, with what in why. Only arrays of
// the image's size are touched: the children and anchors (4 bytes a node) and a bit a node.
bool decodeChildren(const std::uint8_t* tags, Cursor& in, int n, std::int32_t* first, std::int32_t* second,
                    std::string& why, int threads) {
    const int N = 2 * n - 1;
    // The anchor of every inner node, and whether a node has been merged already.
    std::vector<std::int32_t> l_aiAnchor;
    // Holds inner nodes only, node n + j at j, since a leaf's anchor is its own index.
    bpt::memory::assignPresent(l_aiAnchor, static_cast<std::size_t>(n > 1 ? n - 1 : 0), std::int32_t{0}, threads);
    std::vector<std::uint64_t> l_auMerged((static_cast<std::size_t>(N) + 63) / 64, 0);
    // Meaningful only for nodes before the current one: later entries still hold their initial
    // zero, and an index out of range is not caught here.
    auto anchor = [&](std::int64_t node) { return node < n ? node : l_aiAnchor[static_cast<std::size_t>(node - n)]; };
    // Marks the node and tells whether this was its first merge, so asking twice about one node
    // gives true, then false.
    auto mergeOnce = [&](std::int64_t node) {
        std::uint64_t& l_uWord = l_auMerged[static_cast<std::size_t>(node) / 64];
        const std::uint64_t l_uBit = std::uint64_t{1} << (node % 64);
        const bool l_bFresh = (l_uWord & l_uBit) == 0;
        l_uWord |= l_uBit;
        return l_bFresh;
    };
    std::int64_t l_iPreviousPair = 0;
    for (int k = n; k < N; ++k) {
        const unsigned l_uTag = (tags[static_cast<std::size_t>(k - n) / 4] >> (2 * ((k - n) % 4))) & 3u;
        std::uint32_t u = 0, v = 0;
        if (!in.next(u) || !in.next(v)) {
            why = "its tree ends at node " + std::to_string(k) + " of " + std::to_string(N);
            return false;
        }
        std::int64_t a = 0, b = 0;
        if (l_uTag == (FIRST_IS_LEAF | SECOND_IS_LEAF)) {
            // Sums are made in 64 bits from a previous pair that has already passed the range
            // check, so even extreme varints cannot overflow before a and b are checked below.
            a = l_iPreviousPair + unzigzag(u);
            b = a + unzigzag(v);
            l_iPreviousPair = a;
        } else {
            // The inner child first, since a leaf is placed from its sibling's anchor.
            if (!(l_uTag & FIRST_IS_LEAF)) a = static_cast<std::int64_t>(k) - u;
            if (!(l_uTag & SECOND_IS_LEAF)) b = static_cast<std::int64_t>(k) - v;
            const std::int64_t l_iInner = (l_uTag & FIRST_IS_LEAF) ? b : a;
            // This has to come before anchor is called, which would otherwise index its array with
            // an unchecked number: a distance of 0 names node k itself, and one above k gives a
            // negative index. With tag 0 no anchor is needed, and the range check below covers
            // both children.
            if (l_uTag != 0 && (l_iInner < n || l_iInner >= k)) {
                why = "its node " + std::to_string(k) + " names a child that is not an earlier merge";
                return false;
            }
            if (l_uTag & FIRST_IS_LEAF) a = anchor(b) + unzigzag(u);
            if (l_uTag & SECOND_IS_LEAF) b = anchor(a) + unzigzag(v);
        }
        const bool l_bFirstOk = (l_uTag & FIRST_IS_LEAF) ? (a >= 0 && a < n) : (a >= n && a < k);
        const bool l_bSecondOk = (l_uTag & SECOND_IS_LEAF) ? (b >= 0 && b < n) : (b >= n && b < k);
        if (!l_bFirstOk || !l_bSecondOk || a == b) {
            why = "its node " + std::to_string(k) + " names a child outside the tree";
            return false;
        }
        // These checks also prove that there is one root. The n - 1 merges use up 2 * n - 2
        // different nodes of 2 * n - 1, and the last node cannot be a child because children come
        // earlier.
        if (!mergeOnce(a) || !mergeOnce(b)) {
            why = "its node " + std::to_string(k) + " merges a node that was merged before";
            return false;
        }
        first[k - n] = static_cast<std::int32_t>(a);
        second[k - n] = static_cast<std::int32_t>(b);
        l_aiAnchor[static_cast<std::size_t>(k - n)] = static_cast<std::int32_t>(anchor(b));
    }
    if (!in.atEnd()) {
        why = "bytes follow its tree's last node";
        return false;
    }
    const std::size_t l_uiTagBytes = tagBytes(n);
    // With 16 leaves the last byte holds 15 % 4 = 3 tags in 6 bits, and its upper two must be
    // zero. A result of 0 means the last byte is full and has no spare bits.
    const unsigned l_uUsedBits = 2 * static_cast<unsigned>((N - n) % 4);
    if (l_uiTagBytes > 0 && l_uUsedBits > 0 && (tags[l_uiTagBytes - 1] >> l_uUsedBits) != 0) {
        why = "its tree has tags beyond its last node";
        return false;
    }
    return true;
}

// Parts of at least this many nodes a thread.
constexpr int MINIMUM_PART_NODES = 1 << 16;

// The node array of a checked tree: every node written by one part, then every parent by the
// part of its parent (each node is the child of one merge, so no two parts write one node).
void fillNodes(const std::int32_t* first, const std::int32_t* second, int n, const LeafOrder& order, STreeNode* nodes,
               int threads) {
    const int N = 2 * n - 1;
    bpt::memory::adviseLargePages(nodes, static_cast<std::size_t>(N) * sizeof(STreeNode));
    bpt::memory::populateForWriting(nodes, static_cast<std::size_t>(N) * sizeof(STreeNode), threads);
    // This pass has to be complete before the parents are set: it overwrites whole nodes and would
    // wipe out a parent written earlier.
    bpt::parallelFor(threads, N, MINIMUM_PART_NODES, [&](int begin, int end, int /*part*/) {
        for (int i = begin; i < end; ++i) {
            STreeNode& l_node = nodes[i];
            l_node = STreeNode{-1, -1, -1, -1, -1, LABEL_NONE, 0};
            if (i < n)
                order.pixel(i, l_node.x, l_node.y);
            else {
                l_node.firstChild = first[i - n];
                l_node.secondChild = second[i - n];
            }
        }
    });
    // The root is nobody's child, so it keeps the parent it got in the first pass.
    bpt::parallelFor(threads, N - n, MINIMUM_PART_NODES, [&](int begin, int end, int /*part*/) {
        for (int j = begin; j < end; ++j) {
            nodes[first[j]].parent = n + j;
            nodes[second[j]].parent = n + j;
        }
    });
}

}  // namespace

void decode(const std::uint8_t* data, std::size_t size, const SImage& image, CBinaryTree* tree, const std::string& name,
            int threads) {
    if (size < sizeof MAGIC || std::memcmp(data, MAGIC, sizeof MAGIC) != 0)
        fail(Reason::NotAFile, name, "not a pre-segmentation file (its first bytes are not the format's)");
    // The format number is read before the full header length is demanded, so that a file of
    // another format version, whose header may be shorter, is reported by its version.
    if (size < AT_FORMAT + 4) fail(Reason::Truncated, name, "truncated: it ends inside its header");
    const std::uint32_t l_uFormat = getU32(data + AT_FORMAT);
    if (l_uFormat != FORMAT_VERSION)
        fail(Reason::FormatVersion, name,
             "format version " + std::to_string(l_uFormat) + ", this library reads version " +
                 std::to_string(FORMAT_VERSION));
    if (size < HEADER_BYTES + TRAILER_BYTES) fail(Reason::Truncated, name, "truncated: it ends inside its header");
    const std::uint64_t l_uiPayload = getU64(data + AT_PAYLOAD);
    const std::size_t l_uiMaximum = maximumFileBytes(image);
    // Tested on the 64-bit value before it is converted and added to, so the announced length
    // below can neither be cut short nor wrap around.
    if (l_uiPayload > l_uiMaximum - HEADER_BYTES - TRAILER_BYTES)
        fail(Reason::Length, name,
             "its header announces " + std::to_string(l_uiPayload) + " bytes of tree, more than an image of " +
                 std::to_string(image.rows) + " x " + std::to_string(image.columns) + " pixels can take");
    const std::size_t l_uiAnnounced = HEADER_BYTES + static_cast<std::size_t>(l_uiPayload) + TRAILER_BYTES;
    if (size < l_uiAnnounced)
        fail(Reason::Truncated, name,
             "truncated: " + std::to_string(size) + " bytes where its header announces " +
                 std::to_string(l_uiAnnounced));
    if (size > l_uiAnnounced)
        fail(Reason::Length, name,
             std::to_string(size) + " bytes where its header announces " + std::to_string(l_uiAnnounced));
    // Comes before the remaining header fields are compared, so that a flipped bit in one of them
    // is reported as damage and not as another library version or another photo.
    if (crc32(data, size - TRAILER_BYTES) != getU32(data + size - TRAILER_BYTES))
        fail(Reason::Checksum, name, "damaged: its checksum does not match its content");
    const std::string l_library = libraryVersionField(data + AT_LIBRARY);
    if (l_library != LibraryVersion())
        fail(Reason::LibraryVersion, name,
             "written by library version " + l_library + ", whose trees may differ from those of version " +
                 LibraryVersion());
    const std::uint32_t l_uRows = getU32(data + AT_ROWS), l_uColumns = getU32(data + AT_COLUMNS);
    // Compared as unsigned numbers, so a stored value too large for an int simply fails to match.
    if (l_uRows != static_cast<std::uint32_t>(image.rows) || l_uColumns != static_cast<std::uint32_t>(image.columns))
        fail(Reason::ImageSize, name,
             "made for an image of " + std::to_string(l_uColumns) + " x " + std::to_string(l_uRows) +
                 " pixels, this one has " + std::to_string(image.columns) + " x " + std::to_string(image.rows));
    if (std::memcmp(data + AT_PIXELS, image.pixels.data(), image.pixels.size()) != 0)
        fail(Reason::Pixels, name, "made for another photo of this size (the pixels' SHA-256 differs)");
    const int n = leavesOfImage(image.rows, image.columns);
    const std::uint32_t l_uLeaves = getU32(data + AT_LEAVES), l_uNodes = getU32(data + AT_NODES);
    // Both counts follow from the image, and the code below goes on with n from the image: no
    // allocation is sized by a number from the file.
    if (l_uLeaves != static_cast<std::uint32_t>(n) || l_uNodes != static_cast<std::uint32_t>(n > 0 ? 2 * n - 1 : 0))
        fail(Reason::Tree, name,
             "its tree has " + std::to_string(l_uLeaves) + " leaves and " + std::to_string(l_uNodes) +
                 " nodes, the image's has " + std::to_string(n) + " and " + std::to_string(n > 0 ? 2 * n - 1 : 0));
    const std::size_t l_uiTags = tagBytes(n);
    // Without this the cursor would start behind its end and read past the payload.
    if (l_uiPayload < l_uiTags) fail(Reason::Tree, name, "its tree ends inside its tags");
    // The payload is known to be empty here: the maximum for a tiny image is 84 + 4 bytes, so the
    // length check has refused anything longer.
    if (n == 0) {
        if (tree != nullptr) tree->deallocateTree();
        return;
    }
    // The children are checked before any node is written, and the nodes are made in a tree of
    // their own, so that a fault leaves tree as it was.
    std::vector<std::int32_t> l_aiFirst, l_aiSecond;
    bpt::memory::assignPresent(l_aiFirst, static_cast<std::size_t>(n - 1), std::int32_t{0}, threads);
    bpt::memory::assignPresent(l_aiSecond, static_cast<std::size_t>(n - 1), std::int32_t{0}, threads);
    const std::uint8_t* l_pTags = data + HEADER_BYTES;
    Cursor l_in(l_pTags + l_uiTags, data + HEADER_BYTES + l_uiPayload);
    std::string l_why;
    if (!decodeChildren(l_pTags, l_in, n, l_aiFirst.data(), l_aiSecond.data(), l_why, threads))
        fail(Reason::Tree, name, "no partition tree of the image: " + l_why);
    // A null tree asks for the checks alone, and by now all of them have passed.
    if (tree == nullptr) return;
    CBinaryTree l_tree;
    l_tree.allocateTree(n);
    fillNodes(l_aiFirst.data(), l_aiSecond.data(), n, LeafOrder{image.rows & ~1}, l_tree.m_pNodes, threads);
    // fillNodes writes straight into the array, so the count has to be set by hand.
    l_tree.m_iNumberOfNodes = 2 * n - 1;
    // Nothing after this point raises an error of the format. The old arrays are released first,
    // then the pointers and counts change hands together, so each tree keeps counts that match its
    // own arrays.
    tree->deallocateTree();
    std::swap(tree->m_pNodes, l_tree.m_pNodes);
    std::swap(tree->m_piFGLeaves, l_tree.m_piFGLeaves);
    std::swap(tree->m_piBGLeaves, l_tree.m_piBGLeaves);
    std::swap(tree->m_iNumberOfNodes, l_tree.m_iNumberOfNodes);
    std::swap(tree->m_iNumberOfLeaves, l_tree.m_iNumberOfLeaves);
    std::swap(tree->m_iMaxNumberOfNodes, l_tree.m_iMaxNumberOfNodes);
    // The leaf lists that came with the new arrays have no entries yet; counts from the earlier
    // tree must not carry over to them.
    tree->m_iNumberOfZones = 0;
    tree->m_iNumberOfFGLeaves = 0;
    tree->m_iNumberOfBGLeaves = 0;
}

#ifdef _WIN32
constexpr int READ_FLAGS = O_RDONLY | O_BINARY;  // no translation of line ends
#else
// Keeps the descriptor from being inherited by a program that another thread starts during the
// read.
constexpr int READ_FLAGS = O_RDONLY | O_CLOEXEC;
#endif

std::vector<std::uint8_t> readFile(const std::string& path, std::size_t maxBytes) {
    const int l_iFile = ::open(path.c_str(), READ_FLAGS);
    if (l_iFile < 0) fail(Reason::Unreadable, path, std::string("cannot be opened (") + std::strerror(errno) + ")");
    // Closes the file on every way out, including the exceptions thrown by fail and by a failed
    // allocation.
    struct Closer {
        int file;
        ~Closer() { ::close(file); }
    } l_closer{l_iFile};
    struct stat l_stat {};
    // Asks about the open descriptor and not the path, so the answer concerns the very file that
    // is read, even if the path is replaced meanwhile.
    if (::fstat(l_iFile, &l_stat) != 0 || !S_ISREG(l_stat.st_mode))
        fail(Reason::Unreadable, path, "not a regular file");
    // Precedes the allocation, so an oversized file costs no memory.
    if (static_cast<std::uint64_t>(l_stat.st_size) > maxBytes)
        fail(Reason::Length, path,
             std::to_string(l_stat.st_size) + " bytes, more than a pre-segmentation of this image can take (" +
                 std::to_string(maxBytes) + ")");
    // One byte more than the size says, to see a file that grew meanwhile.
    std::vector<std::uint8_t> l_bytes;
    bpt::memory::assignPresent(l_bytes, static_cast<std::size_t>(l_stat.st_size) + 1, std::uint8_t{0});
    std::size_t l_uiRead = 0;
    // A read may deliver less than was asked for, so the loop goes on until the buffer is full or
    // the file ends; a read interrupted by a signal is repeated.
    while (l_uiRead < l_bytes.size()) {
        const ssize_t l_iGot = ::read(l_iFile, l_bytes.data() + l_uiRead, l_bytes.size() - l_uiRead);
        if (l_iGot < 0 && errno == EINTR) continue;
        if (l_iGot < 0) fail(Reason::Unreadable, path, std::string("cannot be read (") + std::strerror(errno) + ")");
        if (l_iGot == 0) break;
        l_uiRead += static_cast<std::size_t>(l_iGot);
    }
    // Catches a file that had exactly maxBytes bytes and then grew, which fills the extra byte.
    // One that grew below the limit is returned with its surplus byte, and decode refuses it by
    // its length.
    if (l_uiRead > maxBytes) fail(Reason::Length, path, "more bytes than a pre-segmentation of this image can take");
    // Drops the extra byte, and more if the file shrank while it was read.
    l_bytes.resize(l_uiRead);
    return l_bytes;
}

// A short fwrite makes the callback return false. An empty string from writeAtomically means
// success; other text is the reason and goes into the message.
void writeFileAtomically(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    const std::string l_problem = bpt::files::writeAtomically(
        path, [&](std::FILE* file) { return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size(); });
    if (!l_problem.empty()) fail(Reason::Unwritable, path, "cannot be written: " + l_problem);
}

}  // namespace bpt::presegfile

// The reason is kept beside the text, so a caller can tell the cases apart without parsing the
// message.
PresegmentationError::PresegmentationError(Reason reason, const std::string& message)
    : std::runtime_error(message), m_eReason(reason) {}
