/*
 * Checks that a partition tree saved to disk and loaded again makes a segmenter answer as if it
 * had computed the tree from the pixels, and that damaged or unsuitable files are refused with an
 * exact reason and message. The round-trip tests compare masks, trees and saved bytes. The refusal
 * tests start from one valid file in memory, change its header, payload or trailer, write it back
 * and load it. Since the closing CRC covers all bytes before it, an edit meant to reach a check
 * behind the CRC must be followed by resign. After a refused or cancelled load, a segmenter that
 * held another image must still give that image's answers.
 */
#include "segmenter/presegfile/presegmentationfile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/version.h"
#include "segmenter/bptsegmenter.h"
#include "segmenter/detail/bptsegmenter_impl.h"
#include "test_support.h"

using bpt::detail::SCRIBBLE_BACKGROUND;
using bpt::detail::SCRIBBLE_FOREGROUND;
using bpt::presegfile::crc32;
using bpt::presegfile::HEADER_BYTES;
using bpt::presegfile::TRAILER_BYTES;
using Bytes = std::vector<std::uint8_t>;
using Reason = PresegmentationError::Reason;

namespace {

// Offsets of the header fields the tests rewrite.
constexpr std::size_t AT_FORMAT = 8, AT_LIBRARY = 12, AT_PAYLOAD = 76;

// Smooth areas with noise in them: regions of many sizes, so that the tree has leaf pairs, leaves
// beside regions and merges of two regions.
std::vector<unsigned char> photoLike(int width, int height, unsigned seed) {
    std::vector<unsigned char> l_rgb(static_cast<std::size_t>(3) * width * height);
    unsigned l_state = seed;
    for (int r = 0; r < height; ++r) {
        for (int c = 0; c < width; ++c) {
            // Unsigned arithmetic wraps, so the same seed gives the same image on each run. The
            // top four bits become a noise of 0 to 15, shared by the three channels of a pixel.
            l_state = l_state * 1664525u + 1013904223u;
            const int l_iNoise = static_cast<int>(l_state >> 28);
            // The disc is centred at row height / 2, column width / 3, with a radius of about a
            // third of the height. For 30 x 22 that is row 11, column 10 and a squared radius
            // below 53.
            const bool l_bDisc =
                (r - height / 2) * (r - height / 2) + (c - width / 3) * (c - width / 3) < (height * height) / 9;
            // Outside the disc red climbs by 3 per column and starts again every 20 columns,
            // because 3 * c % 60 is taken before 40 is added. Green grows with the row, so on tall
            // images 90 + r plus noise can pass 255 and needs the clamp below: row 240 gives at
            // least 330.
            const int l_aiBase[3] = {l_bDisc ? 200 : 40 + 3 * c % 60, l_bDisc ? 60 : 90 + r, l_bDisc ? 50 : 140};
            for (int k = 0; k < 3; ++k)
                l_rgb[3 * (static_cast<std::size_t>(r) * width + c) + k] =
                    static_cast<unsigned char>(std::min(255, l_aiBase[k] + l_iNoise));
        }
    }
    return l_rgb;
}

std::vector<unsigned char> strokes(int width, int height) {
    std::vector<unsigned char> l_scribbles(static_cast<std::size_t>(width) * height, 0);
    // At 30 x 22 this marks rows 7 to 13 of column 10, and the background line below takes rows 1
    // to 19 of column 27. At a width of 4 both lines fall on column 1 and the background, written
    // second, wins where they overlap. A 1 x 1 image gets no stroke at all, since both row bounds
    // are 0.
    for (int r = height / 3; r < 2 * height / 3; ++r) l_scribbles[r * width + width / 3] = SCRIBBLE_FOREGROUND;
    // A background line three columns from the right edge, on images wide enough to have one.
    if (width >= 3)
        for (int r = 1; r < height - 2; ++r) l_scribbles[r * width + width - 3] = SCRIBBLE_BACKGROUND;
    return l_scribbles;
}

// Each vector holds two masks end to end: the first half for the first strokes, the second half
// for the changed ones.
struct Results {
    std::vector<unsigned char> exact, refined;
    bool operator==(const Results& o) const { return exact == o.exact && refined == o.refined; }
};

// Two exact and two refined calls with other strokes in between, so that what a call leaves for
// the next one is compared too.
Results segmentTwice(BptSegmenter& segmenter, int width, int height) {
    const std::size_t l_uiPixels = static_cast<std::size_t>(width) * height;
    std::vector<unsigned char> l_scribbles = strokes(width, height);
    // The vectors start at zero, so a pixel that a call does not write compares as 0 and not as
    // leftover memory.
    Results l_results{std::vector<unsigned char>(2 * l_uiPixels), std::vector<unsigned char>(2 * l_uiPixels)};
    // The order is part of the comparison: exact, refined, then both again with changed strokes.
    // Two segmenters can only be compared if both go through the same sequence.
    segmenter.update(l_scribbles.data(), l_results.exact.data());
    segmenter.update(l_scribbles.data(), l_results.refined.data(), BptSegmenter::Mode::Refined);
    l_scribbles[0] = SCRIBBLE_BACKGROUND;
    // The modulo keeps the index inside tiny images. With 660 pixels it is 332, which is row 11,
    // column 2 at a width of 30; with a single pixel it is 0, and this foreground replaces the
    // background set just before.
    l_scribbles[(l_uiPixels / 2 + 2) % l_uiPixels] = SCRIBBLE_FOREGROUND;
    segmenter.update(l_scribbles.data(), l_results.exact.data() + l_uiPixels);
    segmenter.update(l_scribbles.data(), l_results.refined.data() + l_uiPixels, BptSegmenter::Mode::Refined);
    return l_results;
}

// Nodes are compared index by index, so trees of the same shape with their nodes numbered
// differently count as different. The counts come first because the loop reads both arrays up to
// a's count.
bool sameTree(const CBinaryTree& a, const CBinaryTree& b) {
    if (a.m_iNumberOfNodes != b.m_iNumberOfNodes || a.m_iNumberOfLeaves != b.m_iNumberOfLeaves) return false;
    for (int i = 0; i < a.m_iNumberOfNodes; ++i) {
        const STreeNode &p = a.m_pNodes[i], &q = b.m_pNodes[i];
        if (p.firstChild != q.firstChild || p.secondChild != q.secondChild || p.parent != q.parent || p.x != q.x ||
            p.y != q.y)
            return false;
    }
    return true;
}

// Owns a fresh directory for the life of the object and deletes it with the files in it. It
// handles one level only: a directory that still has something in it is not removed by rmdir.
class TemporaryFolder {
public:
    TemporaryFolder() {
        std::string l_template = ::testing::TempDir() + "presegfile-XXXXXX";
        // mkdtemp replaces the six X's in the string's own buffer, so l_template holds the real
        // path afterwards. On failure the constructor throws, the destructor does not run, and
        // there is nothing to clean up.
        if (::mkdtemp(l_template.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        m_path = l_template;
    }
    ~TemporaryFolder() {
        // rmdir removes empty directories only, so the entries must go first. names() returns a
        // finished list, so nothing is deleted while the directory is being read.
        for (const std::string& l_name : names()) std::remove((m_path + "/" + l_name).c_str());
        ::rmdir(m_path.c_str());
    }
    // Only joins the strings and creates nothing. An empty name gives the folder's own path with a
    // slash at the end, which OtherFilesAreRefused uses to load a directory.
    std::string file(const std::string& name) const { return m_path + "/" + name; }
    // readdir promises no order, so compare the result with an empty list or a single name, or
    // sort it first. A folder that cannot be opened gives an empty list.
    std::vector<std::string> names() const {
        std::vector<std::string> l_names;
        if (DIR* l_pDir = ::opendir(m_path.c_str())) {
            while (const dirent* l_pEntry = ::readdir(l_pDir)) {
                const std::string l_name = l_pEntry->d_name;
                if (l_name != "." && l_name != "..") l_names.push_back(l_name);
            }
            ::closedir(l_pDir);
        }
        return l_names;
    }

private:
    std::string m_path;
};

// A file that cannot be opened gives an empty vector, not an error.
Bytes readAll(const std::string& path) {
    std::ifstream l_in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(l_in), std::istreambuf_iterator<char>());
}

void writeAll(const std::string& path, const Bytes& bytes) {
    std::ofstream l_out(path, std::ios::binary | std::ios::trunc);
    l_out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Stores the value with its lowest byte first and leaves the CRC as it was; 1 << 40, for example,
// puts a 1 into byte at + 5 and zeros into the other seven. The vector must already reach to at +
// 8.
void putU64(Bytes& bytes, std::size_t at, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) bytes[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Writes the closing CRC-32 for the bytes before it, as a forger would.
void resign(Bytes& bytes) {
    // The vector must hold at least TRAILER_BYTES, because the unsigned subtraction would wrap
    // otherwise. Call this after the last edit, since any later change to the content makes the
    // CRC stale again.
    const std::uint32_t l_uCrc = crc32(bytes.data(), bytes.size() - TRAILER_BYTES);
    for (int i = 0; i < 4; ++i) bytes[bytes.size() - TRAILER_BYTES + i] = static_cast<std::uint8_t>(l_uCrc >> (8 * i));
}

// Replaces the tree's payload (tags and varints) and fixes its length and the CRC.
Bytes withPayload(const Bytes& file, const Bytes& payload) {
    // Keeping the genuine header lets the result pass the checks of version, size and pixels, so
    // that only the tree can be refused.
    Bytes l_bytes(file.begin(), file.begin() + HEADER_BYTES);
    l_bytes.insert(l_bytes.end(), payload.begin(), payload.end());
    l_bytes.resize(l_bytes.size() + TRAILER_BYTES);
    // The length lies in the header, which the CRC covers, so it has to be set before resign.
    putU64(l_bytes, AT_PAYLOAD, payload.size());
    resign(l_bytes);
    return l_bytes;
}

// The payload after the tags, as it is, and the tag bytes.
Bytes payloadOf(const Bytes& file) { return Bytes(file.begin() + HEADER_BYTES, file.end() - TRAILER_BYTES); }

// Runs work, which is expected to throw, and hands back the error's reason and text. An exception
// of another type passes through to the caller.
PresegmentationError::Reason reasonOf(const std::function<void()>& work, std::string& message) {
    try {
        work();
    } catch (const PresegmentationError& e) {
        message = e.what();
        return e.reason();
    }
    // The failure is recorded here and the test goes on, so the value returned below is only a
    // filler. In this case message keeps what it held before.
    ADD_FAILURE() << "no PresegmentationError";
    return Reason::NoImage;
}

// A saved image and its file, shared by the corruption cases.
class PresegmentationFile : public ::testing::Test {
protected:
    // Both extents are even, so ForgedTreesAreRefused can count 22 * 30 = 660 leaves.
    static constexpr int W = 30, H = 22;
    const std::vector<unsigned char> m_rgb = photoLike(W, H, 7);
    // Members are initialised in the order of declaration, so the folder must stay above m_path,
    // whose initialiser calls it. GoogleTest builds a new fixture for each test, which gives each
    // its own folder.
    TemporaryFolder m_folder;
    std::string m_path = m_folder.file("photo.bptseg");
    // The valid file as saved in SetUp. Tests edit copies of it, because failureOf overwrites the
    // file on disk.
    Bytes m_file;

    void SetUp() override {
        BptSegmenter l_segmenter;
        l_segmenter.init(W, H, m_rgb.data());
        l_segmenter.savePresegmentation(m_path);
        m_file = readAll(m_path);
    }

    // Loads bytes into a segmenter that holds another image, checks that a failure leaves that
    // image in use, and returns the reason and message of the failure.
    Reason failureOf(const Bytes& bytes, std::string& message, const std::vector<unsigned char>* rgb = nullptr,
                     int width = W, int height = H) {
        // Replaces whatever is at m_path and does not restore it. When rgb is given, it must hold
        // 3 * width * height bytes.
        writeAll(m_path, bytes);
        const int w0 = 12, h0 = 10;
        const std::vector<unsigned char> l_other = photoLike(w0, h0, 99);
        BptSegmenter l_segmenter;
        l_segmenter.init(w0, h0, l_other.data());
        const Results l_before = segmentTwice(l_segmenter, w0, h0);
        const Reason l_reason = reasonOf(
            [&] { l_segmenter.initFromPresegmentation(width, height, (rgb ? *rgb : m_rgb).data(), m_path); }, message);
        EXPECT_EQ(l_segmenter.width(), w0);
        EXPECT_EQ(l_segmenter.height(), h0);
        // This is the second run of segmentTwice on the same segmenter, so equality also needs the
        // four earlier calls to leave no trace in the answers.
        EXPECT_TRUE(segmentTwice(l_segmenter, w0, h0) == l_before) << "the segmenter changed: " << message;
        // The check without a segmenter must refuse the same file for the same reason and in the
        // same words as the load, so the two cannot drift apart.
        std::string l_checked;
        EXPECT_EQ(
            reasonOf([&] { BptSegmenter::checkPresegmentation(width, height, (rgb ? *rgb : m_rgb).data(), m_path); },
                     l_checked),
            l_reason);
        EXPECT_EQ(l_checked, message);
        return l_reason;
    }
};

// Sizes with odd extents, the smallest with a tree, and those without one (all undecided).
TEST(PresegmentationRoundTrip, LoadedSegmenterAnswersAsAfterInit) {
    const struct {
        int width, height;
    } l_sizes[] = {{30, 22}, {31, 23}, {5, 5}, {6, 40}, {64, 9}, {4, 30}, {30, 4}, {1, 1}};
    TemporaryFolder l_folder;
    for (const auto& l_size : l_sizes) {
        SCOPED_TRACE(std::to_string(l_size.width) + " x " + std::to_string(l_size.height));
        const std::vector<unsigned char> l_rgb = photoLike(l_size.width, l_size.height, 3);
        BptSegmenter l_initialised, l_loaded;
        l_initialised.init(l_size.width, l_size.height, l_rgb.data());
        const std::string l_path = l_folder.file("image.bptseg");
        l_initialised.savePresegmentation(l_path);
        l_loaded.initFromPresegmentation(l_size.width, l_size.height, l_rgb.data(), l_path);
        // The trees are read from two separate Impl objects taken through the same init and load.
        // Both must have segmentation set for every size in the table, even 1 x 1, because it is
        // dereferenced without a test.
        BptSegmenter::Impl l_initialisedState, l_loadedState;
        l_initialisedState.init(l_size.width, l_size.height, l_rgb.data());
        l_loadedState.initFromPresegmentation(l_size.width, l_size.height, l_rgb.data(), l_path, nullptr);
        EXPECT_TRUE(sameTree(l_initialisedState.segmentation->m_tree, l_loadedState.segmentation->m_tree));
        EXPECT_TRUE(segmentTwice(l_loaded, l_size.width, l_size.height) ==
                    segmentTwice(l_initialised, l_size.width, l_size.height));
        EXPECT_EQ(l_loaded.width(), l_size.width);
        EXPECT_EQ(l_loaded.height(), l_size.height);
    }
}

// A segmenter that held an image of the same size keeps its planes through a load as through an
// init: the mask values of pixels without a leaf that an earlier call wrote stay the same.
TEST(PresegmentationRoundTrip, LoadIntoAUsedSegmenterAnswersAsInitInto) {
    const int W = 31, H = 23;
    const std::vector<unsigned char> l_first = photoLike(W, H, 1), l_second = photoLike(W, H, 2);
    TemporaryFolder l_folder;
    const std::string l_path = l_folder.file("second.bptseg");
    BptSegmenter l_initialised, l_loaded;
    // This first init only serves to produce the file of the second image; the loop below then
    // gives both segmenters the first image.
    l_initialised.init(W, H, l_second.data());
    l_initialised.savePresegmentation(l_path);
    for (BptSegmenter* l_pSegmenter : {&l_initialised, &l_loaded}) {
        l_pSegmenter->init(W, H, l_first.data());
        // The masks are thrown away. The calls are there for the state they leave behind, which
        // the init and the load that follow must treat alike.
        segmentTwice(*l_pSegmenter, W, H);
    }
    l_initialised.init(W, H, l_second.data());
    l_loaded.initFromPresegmentation(W, H, l_second.data(), l_path);
    EXPECT_TRUE(segmentTwice(l_loaded, W, H) == segmentTwice(l_initialised, W, H));
}

// Records what a load lets it hear; says stop at the first fraction of at least stopAt.
class LoadListener : public ProgressListener {
public:
    explicit LoadListener(double stopAt) : m_dStopAt(stopAt) {}
    bool progress(double fraction) override {
        if (fraction < last) decreased = true;
        last = fraction;
        return fraction < m_dStopAt;
    }
    double last = 0;
    bool decreased = false;

private:
    double m_dStopAt;
};

// A load large enough that its mask cache is built beside the refined partition when it has
// threads: heard up to 1 in order and answering as after init, with four threads and with one;
// cancelled on the way, it leaves the segmenter with the image it held, answering as before.
TEST(PresegmentationRoundTrip, HeardOrCancelledLoadsOnEveryThreadCount) {
    const int W = 300, H = 241;
    const std::vector<unsigned char> l_rgb = photoLike(W, H, 4);
    TemporaryFolder l_folder;
    const std::string l_path = l_folder.file("large.bptseg");
    BptSegmenter l_initialised;
    l_initialised.init(W, H, l_rgb.data());
    l_initialised.savePresegmentation(l_path);
    const Results l_expected = segmentTwice(l_initialised, W, H);
    const int w0 = 12, h0 = 10;
    const std::vector<unsigned char> l_other = photoLike(w0, h0, 99);
    for (const int l_iThreads : {4, 1}) {
        SCOPED_TRACE(std::to_string(l_iThreads) + " threads");
        BptSegmenter l_heard;
        l_heard.setThreads(l_iThreads);
        // Fractions end at 1, so a limit of 2.0 is not reached and the listener hears the whole
        // load.
        LoadListener l_all(2.0);
        l_heard.initFromPresegmentation(W, H, l_rgb.data(), l_path, &l_all);
        // Exact equality is meant: the final report has to be 1.0 itself, not a sum that comes
        // close to it.
        EXPECT_EQ(l_all.last, 1.0);
        EXPECT_FALSE(l_all.decreased);
        EXPECT_TRUE(segmentTwice(l_heard, W, H) == l_expected);
        // At 0.0 the first report already stops the load. At 0.99 it stops near the end, and a
        // load whose first report that high is 1.0 must still be cancelled by it.
        for (const double l_dStopAt : {0.0, 0.3, 0.7, 0.99}) {
            SCOPED_TRACE(l_dStopAt);
            BptSegmenter l_cancelled;
            l_cancelled.setThreads(l_iThreads);
            l_cancelled.init(w0, h0, l_other.data());
            const Results l_before = segmentTwice(l_cancelled, w0, h0);
            LoadListener l_stop(l_dStopAt);
            EXPECT_THROW(l_cancelled.initFromPresegmentation(W, H, l_rgb.data(), l_path, &l_stop), CancelledError);
            EXPECT_EQ(l_cancelled.width(), w0);
            EXPECT_TRUE(segmentTwice(l_cancelled, w0, h0) == l_before);
            // The same segmenter loads the same file again without a listener, so a cancelled load
            // must not leave anything that spoils the next one.
            l_cancelled.initFromPresegmentation(W, H, l_rgb.data(), l_path);
            EXPECT_TRUE(segmentTwice(l_cancelled, W, H) == l_expected);
        }
    }
}

// What is written is a pure function of the pixels: saving twice, or after a load, gives the
// same bytes, and the plain route builds the same tree.
TEST(PresegmentationRoundTrip, SavedBytesDependOnThePixelsOnly) {
    const int W = 26, H = 18;
    const std::vector<unsigned char> l_rgb = photoLike(W, H, 5);
    TemporaryFolder l_folder;
    BptSegmenter l_fast, l_plain, l_loaded;
    // Route and thread count are set before init, where the tree is built. l_fast keeps the
    // defaults, so equal files mean that neither setting shows in the bytes.
    l_plain.setRoute(Route::PLAIN);
    l_plain.setThreads(1);
    l_fast.init(W, H, l_rgb.data());
    l_plain.init(W, H, l_rgb.data());
    l_fast.savePresegmentation(l_folder.file("fast"));
    // Segmenting between two saves shows that strokes and masks do not find their way into the
    // file.
    segmentTwice(l_fast, W, H);
    l_fast.savePresegmentation(l_folder.file("fast-after-segment"));
    l_plain.savePresegmentation(l_folder.file("plain"));
    // Loads one segmenter's file and saves it from another, so a load has to keep all that a save
    // writes.
    l_loaded.initFromPresegmentation(W, H, l_rgb.data(), l_folder.file("plain"));
    l_loaded.savePresegmentation(l_folder.file("loaded"));
    const Bytes l_bytes = readAll(l_folder.file("fast"));
    // Guards against an empty agreement: files with no tree in them could be equal without proving
    // anything.
    EXPECT_GT(l_bytes.size(), HEADER_BYTES + TRAILER_BYTES);
    for (const char* l_name : {"fast-after-segment", "plain", "loaded"}) {
        SCOPED_TRACE(l_name);
        EXPECT_EQ(readAll(l_folder.file(l_name)), l_bytes);
    }
}

TEST(PresegmentationRoundTrip, SavingWithoutAnImageFails) {
    TemporaryFolder l_folder;
    BptSegmenter l_segmenter;
    const std::string l_path = l_folder.file("none.bptseg");
    std::string l_message;
    EXPECT_EQ(reasonOf([&] { l_segmenter.savePresegmentation(l_path); }, l_message), Reason::NoImage);
    EXPECT_EQ(l_message, "pre-segmentation file " + l_path + ": nothing to save: no init has succeeded");
    EXPECT_TRUE(l_folder.names().empty());
}

// The file appears whole under its name or not at all; nothing is left beside it.
TEST(PresegmentationRoundTrip, WritingIsAtomicAndLeavesNoTemporaryFile) {
    TemporaryFolder l_folder;
    const std::vector<unsigned char> l_rgb = photoLike(20, 20, 4);
    BptSegmenter l_segmenter;
    l_segmenter.init(20, 20, l_rgb.data());
    const std::string l_path = l_folder.file("photo.bptseg");
    writeAll(l_path, Bytes(10, 0xAB));  // an older file under the name is replaced
    l_segmenter.savePresegmentation(l_path);
    // A temporary file left beside the result would show up here as a second name.
    EXPECT_EQ(l_folder.names(), std::vector<std::string>{"photo.bptseg"});
    BptSegmenter::checkPresegmentation(20, 20, l_rgb.data(), l_path);
    // A folder that does not exist: nothing is written, and the reason names the folder.
    std::string l_message;
    const std::string l_missing = l_folder.file("no-such-folder/photo.bptseg");
    EXPECT_EQ(reasonOf([&] { l_segmenter.savePresegmentation(l_missing); }, l_message), Reason::Unwritable);
    EXPECT_EQ(l_message, "pre-segmentation file " + l_missing +
                             ": cannot be written: cannot create a temporary file: No such file or directory");
    EXPECT_EQ(l_folder.names(), std::vector<std::string>{"photo.bptseg"});
    // A link in the file's place is refused and left as it is.
    const std::string l_link = l_folder.file("link.bptseg");
    // The link points to the valid file saved above, so the refusal is about the link itself and
    // not about a missing target.
    ASSERT_EQ(::symlink(l_path.c_str(), l_link.c_str()), 0);
    EXPECT_EQ(reasonOf([&] { l_segmenter.savePresegmentation(l_link); }, l_message), Reason::Unwritable);
    EXPECT_EQ(l_message,
              "pre-segmentation file " + l_link + ": cannot be written: is a symbolic link, which is not followed");
    ::unlink(l_link.c_str());
}

TEST_F(PresegmentationFile, AnotherPhotoOrSizeIsRefused) {
    std::string l_message;
    std::vector<unsigned char> l_changed = m_rgb;
    // The index is 3 * 157 + 1 = 472, the green value at row 5, column 7. Flipping its lowest bit
    // is the smallest change a photo can have.
    l_changed[3 * (W * 5 + 7) + 1] ^= 1;  // one bit of one pixel
    EXPECT_EQ(failureOf(m_file, l_message, &l_changed), Reason::Pixels);
    EXPECT_EQ(l_message, "pre-segmentation file " + m_path +
                             ": made for another photo of this size (the pixels' SHA-256 differs)");
    // The pixels differ here as well, yet ImageSize is expected, so the size has to be compared
    // before the digest.
    const std::vector<unsigned char> l_larger = photoLike(W + 2, H, 7);
    EXPECT_EQ(failureOf(m_file, l_message, &l_larger, W + 2, H), Reason::ImageSize);
    EXPECT_EQ(l_message,
              "pre-segmentation file " + m_path + ": made for an image of 30 x 22 pixels, this one has 32 x 22");
}

TEST_F(PresegmentationFile, AnotherVersionIsRefused) {
    std::string l_message;
    Bytes l_bytes = m_file;
    // The CRC is left stale on purpose: the format version is judged before it, since another
    // format might place its checksum elsewhere.
    l_bytes[AT_FORMAT] = 2;
    EXPECT_EQ(failureOf(l_bytes, l_message), Reason::FormatVersion);
    EXPECT_EQ(l_message, "pre-segmentation file " + m_path + ": format version 2, this library reads version 1");
    l_bytes = m_file;
    // The rest of the array is zero, so copying all 16 bytes overwrites the whole name field and
    // leaves no tail of the real version.
    const char l_acOther[16] = "0.0.9";
    std::copy(l_acOther, l_acOther + 16, l_bytes.begin() + AT_LIBRARY);
    // The library version is judged after the CRC, so without a fresh one the reason would be
    // Checksum.
    resign(l_bytes);
    EXPECT_EQ(failureOf(l_bytes, l_message), Reason::LibraryVersion);
    EXPECT_EQ(l_message, "pre-segmentation file " + m_path +
                             ": written by library version 0.0.9, whose trees may differ from those of version " +
                             LibraryVersion());
}

TEST_F(PresegmentationFile, TruncatedFilesAreRefused) {
    // The first 8 bytes identify the format. Lengths 0 and 5 cut into them and give NotAFile; from
    // 10 on they are whole and the file counts as truncated.
    const struct {
        std::size_t length;
        Reason reason;
    } l_cases[] = {{0, Reason::NotAFile},
                   {5, Reason::NotAFile},
                   {10, Reason::Truncated},
                   {HEADER_BYTES, Reason::Truncated},
                   {m_file.size() / 2, Reason::Truncated},
                   {m_file.size() - 1, Reason::Truncated}};
    for (const auto& l_case : l_cases) {
        SCOPED_TRACE(l_case.length);
        std::string l_message;
        EXPECT_EQ(failureOf(Bytes(m_file.begin(), m_file.begin() + l_case.length), l_message), l_case.reason);
        // The message can quote the announced size only if the header, which holds the payload's
        // length, was there to be read. The shorter cases are checked by reason alone.
        if (l_case.length > HEADER_BYTES) {
            EXPECT_EQ(l_message, "pre-segmentation file " + m_path + ": truncated: " + std::to_string(l_case.length) +
                                     " bytes where its header announces " + std::to_string(m_file.size()));
        }
    }
}

// A flipped bit in every byte, wherever it is, is refused, and the segmenter stays as it was.
TEST_F(PresegmentationFile, EveryFlippedBitIsRefused) {
    const int w0 = 12, h0 = 10;
    const std::vector<unsigned char> l_other = photoLike(w0, h0, 99);
    // One segmenter serves all the loads, so the state left by hundreds of refusals adds up before
    // the masks are compared after the loop.
    BptSegmenter l_segmenter;
    l_segmenter.init(w0, h0, l_other.data());
    const Results l_before = segmentTwice(l_segmenter, w0, h0);
    for (std::size_t i = 0; i < m_file.size(); ++i) {
        {
            const int l_iBit = static_cast<int>(i % 8);  // every bit position, over the bytes
            SCOPED_TRACE("byte " + std::to_string(i) + ", bit " + std::to_string(l_iBit));
            Bytes l_bytes = m_file;
            l_bytes[i] ^= static_cast<std::uint8_t>(1 << l_iBit);
            writeAll(m_path, l_bytes);
            std::string l_message;
            const Reason l_reason =
                reasonOf([&] { l_segmenter.initFromPresegmentation(W, H, m_rgb.data(), m_path); }, l_message);
            // The magic, the format version and the payload's length are read before the CRC.
            if (i >= HEADER_BYTES || (i >= AT_LIBRARY && i < AT_PAYLOAD)) {
                // A CRC-32 detects any single flipped bit, so Checksum is certain for these bytes,
                // the trailer included. For the remaining header bytes the loop only asks for some
                // PresegmentationError.
                EXPECT_EQ(l_reason, Reason::Checksum) << l_message;
            }
            // A load that got through would set the width to 30. The assertion stops the test
            // there, as later rounds would start from the wrong image.
            ASSERT_EQ(l_segmenter.width(), w0);
        }
    }
    EXPECT_TRUE(segmentTwice(l_segmenter, w0, h0) == l_before);
    std::string l_message;
    Bytes l_bytes = m_file;
    // This byte lies among the tree's tags, so the CRC has to be compared before the tree is
    // decoded, or the reason could be Tree.
    l_bytes[HEADER_BYTES + 3] ^= 0x10;
    EXPECT_EQ(failureOf(l_bytes, l_message), Reason::Checksum);
    EXPECT_EQ(l_message, "pre-segmentation file " + m_path + ": damaged: its checksum does not match its content");
}

TEST_F(PresegmentationFile, LyingLengthsAreRefusedBeforeAnythingIsAllocated) {
    const std::size_t l_uiPayload = m_file.size() - HEADER_BYTES - TRAILER_BYTES;
    // The extents are given as height, then width, which is why the message below reads 22 x 30.
    const std::size_t l_uiMaximum = bpt::presegfile::maximumFileBytes({H, W, {}}) - HEADER_BYTES - TRAILER_BYTES;
    // The largest value would wrap if header and trailer were added to it. One byte more than the
    // real payload is plausible for the image, so the file counts as truncated; one byte less
    // leaves a surplus byte and is a wrong length.
    const struct {
        std::uint64_t announced;
        Reason reason;
    } l_cases[] = {{~std::uint64_t{0}, Reason::Length}, {std::uint64_t{1} << 40, Reason::Length},
                   {l_uiMaximum + 1, Reason::Length},   {l_uiPayload + 1, Reason::Truncated},
                   {l_uiPayload - 1, Reason::Length},   {0, Reason::Length}};
    for (const auto& l_case : l_cases) {
        SCOPED_TRACE(l_case.announced);
        Bytes l_bytes = m_file;
        putU64(l_bytes, AT_PAYLOAD, l_case.announced);
        // With a valid CRC, only the length itself can be the cause of the refusal.
        resign(l_bytes);
        std::string l_message;
        EXPECT_EQ(failureOf(l_bytes, l_message), l_case.reason) << l_message;
    }
    std::string l_message;
    Bytes l_bytes = m_file;
    // No resign this time, and the message is still about the length: it is judged before the CRC
    // is computed.
    putU64(l_bytes, AT_PAYLOAD, std::uint64_t{1} << 40);
    failureOf(l_bytes, l_message);
    EXPECT_EQ(l_message, "pre-segmentation file " + m_path + ": its header announces 1099511627776 bytes of tree, " +
                             "more than an image of 22 x 30 pixels can take");
    // A file longer than any tree of the image is refused before it is read.
    l_bytes = m_file;
    // One byte above the maximum, which is why the message quotes size() - 1 as the limit. The
    // added bytes are zeros.
    l_bytes.resize(bpt::presegfile::maximumFileBytes({H, W, {}}) + 1);
    EXPECT_EQ(failureOf(l_bytes, l_message), Reason::Length);
    EXPECT_EQ(l_message, "pre-segmentation file " + m_path + ": " + std::to_string(l_bytes.size()) +
                             " bytes, more than a pre-segmentation of this image can take (" +
                             std::to_string(l_bytes.size() - 1) + ")");
}

// Trees that a forger signed with a fresh CRC: each fault named, the segmenter unchanged.
TEST_F(PresegmentationFile, ForgedTreesAreRefused) {
    // For 30 x 22 there are 660 leaves, numbered 0 to 659. The 659 merges become nodes 660 to
    // 1318, which makes 2 * n - 1 = 1319 nodes.
    const int n = (H & ~1) * (W & ~1);
    // Each merge has a tag of two bits, four to a byte, rounded up: (659 + 3) / 4 = 165 bytes.
    // They have room for 660 tags, so one stays unused.
    const std::size_t l_uiTags = (n - 1 + 3) / 4;
    const Bytes l_payload = payloadOf(m_file);
    // Leaves in pairs (0, 1), (2, 3), ... then merges of the two latest nodes: all tags of the
    // pairs 3, the rest 0. first of a pair: offset from the previous pair's first, zigzag.
    auto pairsThenChain = [&](int pairs, bool repeatPair) {
        Bytes l_bytes(l_uiTags, 0);
        // Tag j sits in byte j / 4, lowest bits first. Two pairs give 3 | 3 << 2 = 15 in the first
        // byte.
        for (int j = 0; j < pairs; ++j) l_bytes[j / 4] |= static_cast<std::uint8_t>(3 << (2 * (j % 4)));
        for (int j = 0; j < pairs; ++j) {
            // Zigzag maps 0, 1, 2, 3, 4 to 0, -1, 1, -2, 2. A 4 therefore moves on from leaf 0 to
            // leaf 2, while repeatPair writes 0 and names leaves 0 and 1 a second time.
            l_bytes.push_back(j == 0 || (repeatPair && j == 1) ? 0 : 4);  // +2: zigzag 4
            l_bytes.push_back(2);                                         // second = first + 1
        }
        return l_bytes;
    };
    const struct {
        const char* what;
        Bytes payload;
        std::string message;
    } l_cases[] = {
        {"the payload cut short", Bytes(l_payload.begin(), l_payload.end() - 1),
         "no partition tree of the image: its tree ends at node " + std::to_string(2 * n - 2) + " of " +
             std::to_string(2 * n - 1)},
        {"a byte after the last node",
         [&] {
             Bytes b = l_payload;
             b.push_back(0);
             return b;
         }(),
         "no partition tree of the image: bytes follow its tree's last node"},
        {"a leaf pair merged twice", pairsThenChain(2, true),
         "no partition tree of the image: its node " + std::to_string(n + 1) + " merges a node that was merged before"},
        {"an inner child that is the node itself",
         [&] {
             // The single pair becomes node n. The next merge has tag 0, and its two numbers are
             // distances back from itself, so 0 is the node itself and 1 is node n.
             Bytes b = pairsThenChain(1, false);
             b.push_back(0);  // k - 0: node n + 1 names itself
             b.push_back(1);
             return b;
         }(),
         "no partition tree of the image: its node " + std::to_string(n + 1) + " names a child outside the tree"},
        {"a leaf beyond the last",
         [&] {
             Bytes b(l_uiTags, 0);
             b[0] = 3;
             // The two bytes form the varint 127 + 127 * 128 = 16383, which zigzag turns into an
             // offset of size 8192, far outside the 660 leaves.
             b.push_back(static_cast<std::uint8_t>(0x80 | 0x7f));  // zigzag of a large offset
             b.push_back(0x7f);
             b.push_back(2);
             return b;
         }(),
         "no partition tree of the image: its node " + std::to_string(n) + " names a child outside the tree"},
        {"a varint beyond 32 bits",
         [&] {
             Bytes b(l_uiTags, 0);
             // Four bytes with the continuation bit set carry 28 bits and the fifth adds 7, which
             // makes 35. The refusal is worded like that of a payload that ends too early.
             for (int i = 0; i < 4; ++i) b.push_back(0xff);
             b.push_back(0x7f);
             return b;
         }(),
         "no partition tree of the image: its tree ends at node " + std::to_string(n) + " of " +
             std::to_string(2 * n - 1)},
        {"tags beyond the last node",
         [&] {
             Bytes b = l_payload;
             // With 659 merges the last byte holds three tags, and 0x80 sets a bit in its unused
             // fourth place. If the merges filled the byte there would be no spare place; the
             // message is then empty and the loop skips the case.
             if ((n - 1) % 4 != 0) b[l_uiTags - 1] |= 0x80;
             return b;
         }(),
         (n - 1) % 4 != 0 ? "no partition tree of the image: its tree has tags beyond its last node" : ""},
        {"only tags", Bytes(l_uiTags - 1, 0), "its tree ends inside its tags"},
    };
    for (const auto& l_case : l_cases) {
        if (l_case.message.empty()) continue;
        SCOPED_TRACE(l_case.what);
        std::string l_message;
        // withPayload has made the length and the CRC agree with the content, so Tree can only
        // come from decoding the payload.
        EXPECT_EQ(failureOf(withPayload(m_file, l_case.payload), l_message), Reason::Tree);
        EXPECT_EQ(l_message, "pre-segmentation file " + m_path + ": " + l_case.message);
    }
}

TEST_F(PresegmentationFile, OtherFilesAreRefused) {
    std::string l_message;
    // The start of a binary PPM image, 13 bytes long. It is longer than the format's 8 identifying
    // bytes, so it is refused for what they say and not for being short.
    EXPECT_EQ(failureOf(Bytes{'P', '6', '\n', '3', '0', ' ', '2', '2', '\n', '2', '5', '5', '\n'}, l_message),
              Reason::NotAFile);
    EXPECT_EQ(l_message, "pre-segmentation file " + m_path +
                             ": not a pre-segmentation file (its first bytes are not the format's)");
    ::unlink(m_path.c_str());
    BptSegmenter l_segmenter;
    EXPECT_EQ(reasonOf([&] { l_segmenter.initFromPresegmentation(W, H, m_rgb.data(), m_path); }, l_message),
              Reason::Unreadable);
    EXPECT_EQ(l_message, "pre-segmentation file " + m_path + ": cannot be opened (No such file or directory)");
    // file("") names the folder itself, which exists but cannot be read as a file.
    EXPECT_EQ(reasonOf([&] { l_segmenter.initFromPresegmentation(W, H, m_rgb.data(), m_folder.file("")); }, l_message),
              Reason::Unreadable);
    // A segmenter that failed to load holds nothing and refuses to segment, as before.
    std::vector<unsigned char> l_result(static_cast<std::size_t>(W) * H);
    // The temporary vector from strokes lives until the end of the full expression, so its pointer
    // stays valid during the call.
    EXPECT_EQ(errorMessageOf([&] { l_segmenter.update(strokes(W, H).data(), l_result.data()); }),
              "BptSegmenter::update(...) -> No image: init has not succeeded!");
}

}  // namespace
