// The tuning tool end to end: each subcommand run as a program on small files, its outputs, its
// errors and exit codes; and the command-line helpers it shares.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stb_image.h>
#include <stb_image_write.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "commandline.h"
#include "interactive/csemiautimgseg.h"
#include "presegment.h"
#include "rsst/offline/offline_test_util.h"

namespace {

using offline_test::exists;
using offline_test::readFile;
using offline_test::readPnm;
using offline_test::ScratchDirectory;
using offline_test::writeFile;

// What one run of the tool left behind: its exit code, or -1 when it did not exit normally, for
// example because a signal ended it, and the full text of both output streams.
struct ToolRun {
    int m_iCode;
    std::string m_out, m_err;
};

// Runs the tool in the working directory with the arguments as given (already quoted).
ToolRun tune(const std::string& arguments) {
    // The quotes around the program path keep a path with spaces in one piece. Both streams go to
    // files in the working directory, which each run overwrites, so a result must be read before
    // the next run starts.
    const std::string l_command = std::string("'") + BPT_TUNE + "' " + arguments + " >stdout.txt 2>stderr.txt";
    const int l_iStatus = std::system(l_command.c_str());
    // The status from std::system is a wait status, not an exit code, and has to be unpacked
    // before it can be compared with 0, 1 or 2.
    return ToolRun{WIFEXITED(l_iStatus) ? WEXITSTATUS(l_iStatus) : -1, readFile("stdout.txt"), readFile("stderr.txt")};
}

// The same with writes limited to files of `bytes` bytes, as on a disk that fills up: a write
// beyond fails (EFBIG) instead of raising SIGXFSZ.
ToolRun tuneOnAFullDisk(const std::string& arguments, rlim_t bytes) {
    const std::string l_command = std::string("'") + BPT_TUNE + "' " + arguments + " >stdout.txt 2>stderr.txt";
    // The limit is set in a forked child so that it binds the shell and the tool only; set in this
    // process it would also cut the files the later checks write.
    const pid_t l_pid = fork();
    if (l_pid == 0) {
        // Both the soft and the hard limit are lowered. They survive execl and are inherited by
        // the tool, and they apply to stdout.txt and stderr.txt as well.
        const struct rlimit l_limit = {bytes, bytes};
        setrlimit(RLIMIT_FSIZE, &l_limit);
        // An ignored signal stays ignored across execl, whereas a handler function would be reset
        // to the default action, which ends the process.
        std::signal(SIGXFSZ, SIG_IGN);
        execl("/bin/sh", "sh", "-c", l_command.c_str(), static_cast<char*>(nullptr));
        // Reached only when execl fails. _exit leaves without running the test program's exit
        // handlers or flushing its buffers a second time; the parent then sees code 127.
        _exit(127);
    }
    int l_iStatus = 0;
    // The child must have ended before the two files are read, or their text could be incomplete.
    waitpid(l_pid, &l_iStatus, 0);
    return ToolRun{WIFEXITED(l_iStatus) ? WEXITSTATUS(l_iStatus) : -1, readFile("stdout.txt"), readFile("stderr.txt")};
}

// Counts newline characters, so a last line without one is not counted.
int lines(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

// The count is checked first: one newline means the text is not empty, which back() requires. Text
// after the newline makes the result false.
bool isOneLine(const std::string& text) { return lines(text) == 1 && text.back() == '\n'; }

// A small photo of flat patches with noise, three bytes a pixel, row after row.
std::vector<unsigned char> patchyPhoto(int columns, int rows, unsigned seed) {
    // A fixed seed repeats the same photo on one standard library. The distributions may draw
    // differently on another, so the tests compare with results computed from this photo, not with
    // stored pixel values.
    std::mt19937 l_rng(seed);
    std::uniform_int_distribution<int> l_byte(0, 255), l_noise(-10, 10);
    // Six colours of three bytes each.
    std::vector<unsigned char> l_palette(3 * 6);
    for (unsigned char& c : l_palette) c = static_cast<unsigned char>(l_byte(l_rng));
    std::vector<unsigned char> l_rgb;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            for (int k = 0; k < 3; ++k) {
                // Patches are 7 rows high and 9 columns wide. Pixel (r 8, c 20) gives 1 * 5 + 2 =
                // 7, and 7 % 6 picks colour 1, bytes 3 to 5 of the palette. The noise is drawn
                // anew for each byte.
                const int v = l_palette[3 * static_cast<std::size_t>((r / 7 * 5 + c / 9) % 6) + k] + l_noise(l_rng);
                // Clamped before the cast, since 250 + 10 = 260 would otherwise wrap to 4 and put
                // a dark speck into a bright patch.
                l_rgb.push_back(static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v));
            }
    return l_rgb;
}

// Writes the binary form: a text header, then the raw bytes. The string is built from a range, so
// zero bytes in the pixels do not end it early. The vector must hold 3 * columns * rows bytes.
void writePpm(const std::string& path, int columns, int rows, const std::vector<unsigned char>& rgb) {
    writeFile(path, "P6\n" + std::to_string(columns) + " " + std::to_string(rows) + "\n255\n" +
                        std::string(rgb.begin(), rgb.end()));
}

// 1200 pixels in total, the number behind the limits 1200 and 1201 and the node counts further
// down. The sides differ so that swapped rows and columns are noticed.
constexpr int COLUMNS = 40, ROWS = 30;

// Gives each test a scratch directory of its own with the same photo in two lossless formats. The
// directory is a member, so it exists before SetUp writes the relative paths into it, and it is
// torn down after the test.
class BptTune : public testing::Test {
protected:
    void SetUp() override {
        m_rgb = patchyPhoto(COLUMNS, ROWS, 4);
        writePpm("photo.ppm", COLUMNS, ROWS, m_rgb);
        // The last argument is the length of a row in bytes. The writer returns 0 on failure, and
        // the assertion then stops the test before its body runs.
        ASSERT_NE(stbi_write_png("photo.png", COLUMNS, ROWS, 3, m_rgb.data(), COLUMNS * 3), 0);
    }
    ScratchDirectory m_dir;
    std::vector<unsigned char> m_rgb;
};

TEST_F(BptTune, HelpAndUnknownSubcommands) {
    ToolRun r = tune("--help");
    EXPECT_EQ(r.m_iCode, 0);
    // The newline and the indent in front of the name tie the match to an entry of the list, not
    // to the same word within a description.
    for (const char* s : {"regions", "measures", "dump", "stats", "minmax", "median", "separator", "mapping", "search"})
        EXPECT_NE(r.m_out.find(std::string("\n  ") + s + " "), std::string::npos) << s;
    // Called without a subcommand the tool prints its usage as an error, on the other stream and
    // with code 2, unlike --help.
    r = tune("");
    EXPECT_EQ(r.m_iCode, 2);
    EXPECT_NE(r.m_err.find("usage: bpt-tune SUBCOMMAND"), std::string::npos);
    r = tune("frobnicate");
    EXPECT_EQ(r.m_iCode, 2);
    EXPECT_EQ(r.m_err, "bpt-tune: unknown subcommand 'frobnicate' (bpt-tune --help lists them)\n");
    for (const char* s :
         {"regions", "measures", "dump", "stats", "minmax", "median", "separator", "mapping", "search"}) {
        r = tune(std::string(s) + " --help");
        EXPECT_EQ(r.m_iCode, 0) << s;
        // rfind with position 0 can match only at the start, so this is a prefix test; the same
        // form is used throughout.
        EXPECT_EQ(r.m_out.rfind(std::string("usage: bpt-tune ") + s + " ", 0), 0u) << s;
    }
}

TEST_F(BptTune, RegionsPrintsTheCountsOfTheLibraryAndWritesTheCurves) {
    // The same photo pre-segmented by the segmentation object, searched in a folder of its own.
    const auto l_pSeg = std::make_unique<CSemiAutImgSeg>();
    std::vector<std::vector<unsigned char>> l_planes(3, std::vector<unsigned char>(COLUMNS * ROWS));
    std::vector<unsigned char*> l_rows[3];
    for (int k = 0; k < 3; ++k) {
        // Splits the interleaved bytes into three planes: channel k of pixel i sits at 3 * i + k.
        for (int i = 0; i < COLUMNS * ROWS; ++i) l_planes[k][i] = m_rgb[3 * static_cast<std::size_t>(i) + k];
        // The row pointers point into the planes, so the planes must not be resized while the
        // segmentation uses them.
        for (int r = 0; r < ROWS; ++r) l_rows[k].push_back(&l_planes[k][static_cast<std::size_t>(r) * COLUMNS]);
    }
    l_pSeg->pre_segment(ROWS, COLUMNS, l_rows[0].data(), l_rows[1].data(), l_rows[2].data());
    std::filesystem::create_directory("library");
    // The two searches write their curve files into the current folder. A separate one keeps them
    // apart from the files the tool writes, so that both sets can be compared below.
    std::filesystem::current_path("library");
    // Captured and dropped, so that the progress text of the searches stays out of the test's own
    // output.
    testing::internal::CaptureStderr();
    const int l_iKnee = l_pSeg->m_rsst.findOptimalNumberOfReg4();
    const int l_iBalance = l_pSeg->m_rsst.findOptimalNumberOfReg3();
    testing::internal::GetCapturedStderr();
    // Back to the scratch directory, because the photo paths and the redirected streams of tune
    // are relative.
    std::filesystem::current_path("..");

    // Both files decode to the same pixels, so the same counts and curves are expected from each.
    // The second run writes over the first one's output.
    for (const char* l_pPhoto : {"photo.ppm", "photo.png"}) {
        SCOPED_TRACE(l_pPhoto);
        const ToolRun r = tune(std::string("regions ") + l_pPhoto + " --out tune/curves --plot");
        ASSERT_EQ(r.m_iCode, 0) << r.m_err;
        EXPECT_EQ(r.m_out, "knee of the accumulated merge cost: " + std::to_string(l_iKnee) +
                               " regions\nbalance of colour variation and contrast: " + std::to_string(l_iBalance) +
                               " regions\n");
        for (const char* f : {"costs", "line", "linep", "log_ColorVar", "log_ColorContrast", "log_CombinedCost"}) {
            // The curves are compared as complete text, so a difference in the last printed digit
            // fails.
            EXPECT_EQ(readFile(std::string("tune/curves/") + f + ".txt"),
                      readFile(std::string("library/") + f + ".txt"))
                << f;
            const std::string l_svg = readFile(std::string("tune/curves/") + f + ".svg");
            EXPECT_EQ(l_svg.rfind("<svg xmlns=\"http://www.w3.org/2000/svg\"", 0), 0u) << f;
            EXPECT_NE(l_svg.find(" regions</text>"), std::string::npos) << f;  // the chosen count is marked
            // The closing tag and its newline are 7 characters; finding them at the end shows that
            // the picture was written to its end.
            EXPECT_EQ(l_svg.substr(l_svg.size() - 7), "</svg>\n") << f;
        }
    }
    // Without --out the curves land in the current folder; without --plot no pictures.
    ASSERT_EQ(tune("regions photo.ppm").m_iCode, 0);
    EXPECT_TRUE(exists("costs.txt"));
    EXPECT_FALSE(exists("costs.svg"));
    // JPEG photos are read too (their pixels differ a little from the others).
    ASSERT_NE(stbi_write_jpg("photo.jpg", COLUMNS, ROWS, 3, m_rgb.data(), 95), 0);
    const ToolRun l_jpeg = tune("regions photo.jpg");
    EXPECT_EQ(l_jpeg.m_iCode, 0) << l_jpeg.m_err;
    // JPEG is lossy, so the counts may differ from those of the other formats. Only the form of
    // the output, two lines, is checked.
    EXPECT_EQ(lines(l_jpeg.m_out), 2);
}

TEST_F(BptTune, PhotoErrors) {
    writeFile("notes.txt", "not a photo\n");
    writePpm("tiny.ppm", 4, 9, std::vector<unsigned char>(4 * 9 * 3, 7));
    // The frame leaves 8 x 8 = 64 pixels, below the 100 that regions asks for, while 4 x 9 already
    // fails the earlier size check.
    writePpm("small.ppm", 9, 9, std::vector<unsigned char>(9 * 9 * 3, 7));  // 8 x 8 pixels in the frame
    struct Case {
        const char* arguments;
        int code;
        const char* message;
    };
    // Code 1 stands for input or output that cannot be used, code 2 for a wrong command line. In
    // the last case a regular file stands where a folder is needed, so the folder cannot be
    // created.
    for (const Case& c :
         {Case{"regions missing.png", 1, "bpt-tune regions: cannot read photo missing.png: "},
          Case{"regions notes.txt", 1, "bpt-tune regions: cannot read photo notes.txt: "},
          Case{"regions tiny.ppm", 1, "bpt-tune regions: photo tiny.ppm is too small to segment"},
          Case{"regions small.ppm", 1, "bpt-tune regions: photo small.ppm has fewer than 100 pixels"},
          Case{"measures tiny.ppm --regions 2", 1, "bpt-tune measures: photo tiny.ppm is too small"},
          Case{"regions", 2, "bpt-tune regions: usage: bpt-tune regions PHOTO"},
          Case{"regions photo.ppm other.ppm", 2, "bpt-tune regions: usage: bpt-tune regions PHOTO"},
          Case{"regions photo.ppm --colour", 2, "bpt-tune regions: unknown option --colour"},
          Case{"regions photo.ppm --out", 2, "bpt-tune regions: --out needs DIR"},
          Case{"regions photo.ppm --out photo.ppm/x", 1, "bpt-tune regions: cannot create folder photo.ppm/x"}}) {
        SCOPED_TRACE(c.arguments);
        const ToolRun r = tune(c.arguments);
        EXPECT_EQ(r.m_iCode, c.code);
        EXPECT_TRUE(isOneLine(r.m_err)) << r.m_err;
        // Only the start is compared, because the rest can carry the reason given by the system or
        // the image reader.
        EXPECT_EQ(r.m_err.rfind(c.message, 0), 0u) << r.m_err;
        // A failed run leaves standard output empty, so a script reading it never takes a partial
        // result for a full one.
        EXPECT_EQ(r.m_out, "");
    }
}

TEST_F(BptTune, MeasuresAboveAndBelowOneHundredRegions) {
    // The counts are given out of order; the table lists them from the largest to the smallest, as
    // COUNTS expects.
    const ToolRun r = tune("measures photo.png --regions 50,1,400,100,2");
    ASSERT_EQ(r.m_iCode, 0) << r.m_err;
    ASSERT_EQ(lines(r.m_out), 6) << r.m_out;
    EXPECT_EQ(r.m_out.substr(0, r.m_out.find('\n')), "   regions   live links  median contrast         PSNR");
    std::vector<std::vector<std::string>> l_rows;
    std::istringstream l_in(r.m_out.substr(r.m_out.find('\n') + 1));
    // Reads four words at a time and stops at the first incomplete row, so the size check after it
    // also catches a missing column.
    for (std::string a, b, c, d; l_in >> a >> b >> c >> d;) l_rows.push_back({a, b, c, d});
    ASSERT_EQ(l_rows.size(), 5u);
    const char* const COUNTS[] = {"400", "100", "50", "2", "1"};
    for (std::size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(COUNTS[i]);
        EXPECT_EQ(l_rows[i][0], COUNTS[i]);
        // Joining n regions into one connected graph takes at least n - 1 links, for example 49
        // for 50 regions.
        EXPECT_GE(std::stoi(l_rows[i][1]), std::stoi(COUNTS[i]) - 1);  // a connected partition
        EXPECT_LE(std::stod(l_rows[i][2]), 2000.0);
    }
    // Two regions can share only one link, and a single region has no neighbour at all.
    EXPECT_EQ(l_rows[3][1], "1");
    EXPECT_EQ(l_rows[4][1], "0");
    // Column 3 is the PSNR, printed as nan for the single region.
    EXPECT_NE(l_rows[4][3].find("nan"), std::string::npos);
    // Without a count above 100 stage one runs on the compact graph: the same partitions.
    const ToolRun l_below = tune("measures photo.png --regions 100,50,2");
    ASSERT_EQ(l_below.m_iCode, 0) << l_below.m_err;
    std::istringstream l_belowRows(l_below.m_out.substr(l_below.m_out.find('\n') + 1));
    // Starts at 1 because row 0 of the first run is the count 400, which this run leaves out; 100,
    // 50 and 2 are then rows 1 to 3 in both.
    for (std::size_t i = 1; i <= 3; ++i) {
        std::vector<std::string> l_row(4);
        for (std::string& s : l_row) l_belowRows >> s;
        EXPECT_EQ(l_row, l_rows[i]) << COUNTS[i];
    }
}

TEST_F(BptTune, MeasuresCommandLineErrors) {
    // In turn: no list, a count below 1, an item that is not a number, an empty item, and one
    // region more than the 1200 pixels.
    for (const char* a : {"measures photo.png", "measures photo.png --regions 0", "measures photo.png --regions 5,x",
                          "measures photo.png --regions 5,,3", "measures photo.png --regions 1201"}) {
        SCOPED_TRACE(a);
        const ToolRun r = tune(a);
        EXPECT_EQ(r.m_iCode, 2);
        EXPECT_TRUE(isOneLine(r.m_err)) << r.m_err;
    }
    EXPECT_EQ(tune("measures photo.png --regions 1200").m_iCode, 0);  // every pixel its own region
}

TEST_F(BptTune, StatisticsFileSubcommands) {
    // Two closed examples, {1, 5} and {2, 8}, and an open one holding 7, since no separator
    // follows it.
    writeFile("v.txt", "1\n5\n-1000000000.000000\n2\n8\n-1000000000.000000\n7\n");
    ToolRun r = tune("minmax v.txt");
    ASSERT_EQ(r.m_iCode, 0);
    // The open example does not count: the minima 1 and 2 average 1.5, the maxima 5 and 8 average
    // 6.5. Two examples are too few for a median of either.
    EXPECT_EQ(r.m_out,
              "average minimum: 1.500000\nmedian minimum: none (fewer than 3 examples)\naverage maximum: 6.500000\n"
              "median maximum: none (fewer than 3 examples)\n");
    // Examples are numbered from 0 in the report, so index 1 is {2, 8}.
    EXPECT_NE(r.m_err.find("\nmin[1]=2.000000, max[1]=8.000000"), std::string::npos);

    r = tune("median v.txt");
    ASSERT_EQ(r.m_iCode, 0);
    // The median is taken over the single values, so the 7 of the open example counts here, while
    // the separators are skipped.
    EXPECT_EQ(r.m_out, "median: 5.000000\n");  // 1 2 5 7 8

    r = tune("separator v.txt");
    ASSERT_EQ(r.m_iCode, 0);
    // The separator is appended and the earlier bytes stay as they were. It closes the example
    // holding 7, which is why minmax then reports three.
    EXPECT_EQ(readFile("v.txt"), "1\n5\n-1000000000.000000\n2\n8\n-1000000000.000000\n7\n-1000000000.000000\n");
    EXPECT_NE(tune("minmax v.txt").m_err.find("numberOfExamples=3"), std::string::npos);

    // Values may share a line; white space separates them just as a line break does.
    writeFile("five.txt", "1 1 2 3 3\n");
    r = tune("stats five.txt --out hist --plot");
    ASSERT_EQ(r.m_iCode, 0) << r.m_err;
    // The output takes the input's name without its extension. Only the name is printed, although
    // the file itself lands in the folder given by --out.
    EXPECT_EQ(r.m_out, "histogram: five-histogram.txt\n");
    EXPECT_EQ(readFile("hist/five-histogram.txt"), "0.998242 2\n2.858650 2\n");
    EXPECT_NE(readFile("hist/five-histogram.svg").find("</svg>"), std::string::npos);
    EXPECT_NE(r.m_err.find("AVERAGE from "), std::string::npos);

    // Equal values have no deviation to bin by: no histogram, exit code 1.
    writeFile("flat.txt", "4 4 4\n");
    r = tune("stats flat.txt");
    EXPECT_EQ(r.m_iCode, 1);
    EXPECT_NE(r.m_err.find("ERROR in calcStat()!"), std::string::npos);
    EXPECT_NE(r.m_err.find("bpt-tune stats: no histogram written"), std::string::npos);

    // Files that cannot be opened give code 1 and one line. For separator, which appends, it is
    // the folder that does not exist.
    for (const char* a :
         {"stats missing.txt", "minmax missing.txt", "median missing.txt", "separator no/such/folder.txt"}) {
        SCOPED_TRACE(a);
        r = tune(a);
        EXPECT_EQ(r.m_iCode, 1);
        EXPECT_TRUE(isOneLine(r.m_err)) << r.m_err;
    }
    // A missing or surplus file name and an unknown option are mistakes in the command line, hence
    // code 2.
    for (const char* a : {"stats", "minmax a b", "median", "separator --x v.txt"}) EXPECT_EQ(tune(a).m_iCode, 2) << a;
}

TEST_F(BptTune, MappingOfAShape) {
    ToolRun r = tune("mapping init1 0 100 0.2 50 20 true --steps 4 --out tables --plot");
    ASSERT_EQ(r.m_iCode, 0) << r.m_err;
    EXPECT_EQ(r.m_out, "tables: log_doubt.txt log_merge.txt log_dontmerge.txt\n");
    // Four steps over 0 to 100 are 25 apart, and both ends are written, which makes five rows. The
    // peak falls on the row of the threshold, 50.
    EXPECT_EQ(readFile("tables/log_doubt.txt"),
              "0.000000 0.200000\n25.000000 0.200000\n50.000000 0.999800\n75.000000 0.200000\n100.000000 0.200000\n");
    // One row of this form is 8 + 1 + 8 characters and a newline, 18 in all, so just the first row
    // is compared.
    EXPECT_EQ(readFile("tables/log_merge.txt").substr(0, 18), "0.000000 0.800000\n");
    EXPECT_NE(readFile("tables/log_dontmerge.svg").find("threshold 50"), std::string::npos);
    // Without --steps one line per bin; the threshold report of the shape on standard error.
    r = tune("mapping init2 -1 1 0 0.5 0.75 false");
    ASSERT_EQ(r.m_iCode, 0) << r.m_err;
    // Without --out the tables go into the current folder, so this file is not the one from the
    // run above.
    EXPECT_EQ(lines(readFile("log_merge.txt")), 20000);
    EXPECT_NE(r.m_err.find("\nTHR=0.500000"), std::string::npos);
    // Among these are an unknown shape, a parameter too few, a flag that is neither true nor
    // false, MIN above MAX, text for a number, zero steps, and a shape combined with a file of
    // examples.
    for (const char* a :
         {"mapping init9 0 1 0 0.5 1 true", "mapping init1 0 1 0 0.5 true", "mapping init1 0 1 0 0.5 1 maybe",
          "mapping init1 1 0 0 0.5 1 true", "mapping init1 0 1 0 x 1 true", "mapping init1 0 1 0 0.5 1 true --steps 0",
          "mapping init_final 0 1 0.2 0.5 0.8 1 true", "mapping init1 0 1 0 0.5 1 true --good v.txt"}) {
        SCOPED_TRACE(a);
        r = tune(a);
        EXPECT_EQ(r.m_iCode, 2);
        EXPECT_TRUE(isOneLine(r.m_err)) << r.m_err;
    }
}

TEST_F(BptTune, MappingFromCountedExamples) {
    // Good examples at 2, bad ones at 8; 20 each, so that their bins hold more than 10.
    std::string l_good, l_bad;
    for (int i = 0; i < 20; ++i) {
        l_good += "2.0004\n";
        l_bad += "8.0004\n";
    }
    // The good file ends with a separator and the bad one does not; both forms are accepted here.
    writeFile("good-values.txt", l_good + "-1000000000.000000\n");
    writeFile("bad-values.txt", l_bad);
    ToolRun r = tune("mapping --good good-values.txt --bad bad-values.txt --range 0 10 --out counted --plot");
    ASSERT_EQ(r.m_iCode, 0) << r.m_err;
    // The row labels fit a spacing of 10 / 19999: 4000 steps give 2.0001 and 15999 give 7.9999.
    // Step 16000 lies a trace above 8.0004, so the bad examples belong to the row before it, which
    // is also the limit reported here.
    EXPECT_EQ(r.m_out,
              "histograms: log_goodcount.txt log_badcount.txt\ntables: log_doubt.txt log_merge.txt log_dontmerge.txt\n"
              "bad examples prevail from 7.999900 on\n");
    const std::string l_merge = readFile("counted/log_merge.txt");
    // 2.0004 falls into the bin of 2.0001, 8.0004 (as a float) into that of 7.9999.
    EXPECT_NE(l_merge.find("\n2.000100 1.000000\n"), std::string::npos);
    EXPECT_NE(readFile("counted/log_dontmerge.txt").find("\n7.999900 1.000000\n"), std::string::npos);
    // The histograms hold whole counts: the 20 good examples share a single bin.
    EXPECT_NE(readFile("counted/log_goodcount.txt").find("\n2.000100 20\n"), std::string::npos);
    for (const char* f : {"log_doubt", "log_merge", "log_dontmerge", "log_goodcount", "log_badcount"})
        EXPECT_TRUE(exists(std::string("counted/") + f + ".svg")) << f;
    r = tune("mapping --good good-values.txt --bad missing.txt --range 0 10");
    EXPECT_EQ(r.m_iCode, 1);
    // No range, a range of zero width, a range with one end, and --steps, which goes with a shape
    // and not with counted examples. These give code 2, while the missing file above gives code 1.
    for (const char* a : {"mapping --good good-values.txt --bad bad-values.txt",
                          "mapping --good good-values.txt --bad bad-values.txt --range 5 5",
                          "mapping --good good-values.txt --bad bad-values.txt --range 0",
                          "mapping --good good-values.txt --bad bad-values.txt --range 0 10 --steps 3"})
        EXPECT_EQ(tune(a).m_iCode, 2) << a;
}

TEST_F(BptTune, Search) {
    std::filesystem::create_directory("samples");
    // Each line holds a weight, a value and an argument. A line of three zeros is not a sample; a
    // file with nothing else is refused as empty further down.
    writeFile("samples/good.txt", "1 0.001 0.005\n1 0.001 0.02\n0 0 0\n");
    writeFile("samples/bad.txt", "2 1000 0.001\n1 1000 0.015\n0 0 0\n");
    ToolRun r = tune("search samples --plot");
    ASSERT_EQ(r.m_iCode, 0) << r.m_err;
    EXPECT_EQ(r.m_out, "correction of the best setting: prob2.txt\n");
    EXPECT_NE(r.m_err.find("\n\tFOUND BETTER PAR: l_best_p0=0.01200, l_best_p1=0.01000, l_best_p2=3.0000000"),
              std::string::npos);
    // The table of the best setting is written next to the samples, not into the current folder.
    EXPECT_EQ(lines(readFile("samples/prob2.txt")), 100);
    EXPECT_NE(readFile("samples/prob2.svg").find("1 / g(s) reaches 1"), std::string::npos);
    // Every setting scores 1 when every good value lies above every bad one: nothing written.
    std::filesystem::create_directory("reversed");
    writeFile("reversed/good.txt", "1 1000 0.005\n0 0 0\n");
    writeFile("reversed/bad.txt", "1 0.001 0.001\n0 0 0\n");
    r = tune("search reversed");
    // Finding no better setting is a valid result, so the exit code is 0 and the missing file is
    // explained on standard output.
    ASSERT_EQ(r.m_iCode, 0) << r.m_err;
    EXPECT_EQ(r.m_out, "no setting scored below 1 (or the search stopped, see its report): prob2.txt not written\n");
    EXPECT_FALSE(exists("reversed/prob2.txt"));
    std::filesystem::create_directory("half");
    // Only good.txt exists in this folder, and the search needs both files.
    writeFile("half/good.txt", "1 1 1\n");
    EXPECT_EQ(tune("search half").m_iCode, 1);
    EXPECT_EQ(tune("search nowhere").m_iCode, 1);
    EXPECT_EQ(tune("search").m_iCode, 2);
}

// Every input the tool reads is a regular file of numbers where numbers belong, checked before
// any routine reads it; otherwise one line names the file (and the line of the first text that is
// not a number), the exit code is 1 and nothing is written.
TEST_F(BptTune, InputsThatAreNotFilesOfNumbersAreRefusedBeforeAnyRoutineRuns) {
    writeFile("empty.txt", "");
    writeFile("garbage.txt", "garbage in\n");
    // The length is given because the zero bytes would otherwise end the text after six
    // characters. The literal is split after \x7f since E is a hexadecimal digit and would be read
    // as part of the escape.
    writeFile("binary.txt", std::string("\x7f"
                                        "ELF\x02\x01\x00\x00\xff",
                                        9));
    writeFile("late.txt", "1.5\n2\n3 abc\n4\n");
    writeFile("nan.txt", "1\nnan\n");
    // 1e39 is a valid double but above the largest 32-bit float, about 3.4e38, and is refused like
    // text.
    writeFile("huge.txt", "1\n1e39\n");
    // The number is followed at once by a letter; reading 2.5 and leaving the x behind would hide
    // the mistake.
    writeFile("stuck.txt", "1\n2.5x\n");
    writeFile("separators.txt", "-1000000000.000000\n-1000000000.000000\n");
    // Two values and a separator: a complete example, but one value short of a median.
    writeFile("two.txt", "1\n2\n-1000000000.000000\n");
    // The same values as fine.txt without the closing separator, so minmax finds no finished
    // example in it.
    writeFile("open.txt", "1\n2\n3\n");
    writeFile("fine.txt", "1\n2\n3\n-1000000000.000000\n");
    std::filesystem::create_directory("folder");
    ASSERT_EQ(mkfifo("fifo", 0600), 0);  // never written: reading it would block for ever
    for (const char* d : {"s-garbage", "s-pairs", "s-empty", "s-zeros"}) std::filesystem::create_directory(d);
    writeFile("s-garbage/good.txt", "1 0.5 0.1\n1 x 0.2\n");
    // A full line of three and a line of two make the 5 numbers of the expected message.
    writeFile("s-pairs/good.txt", "1 0.5 0.1\n1 0.5\n");
    writeFile("s-empty/good.txt", "");
    writeFile("s-zeros/good.txt", "0 0 0\n");
    // The bad samples are valid in each folder, so the refusal can only come from good.txt.
    for (const char* d : {"s-garbage", "s-pairs", "s-empty", "s-zeros"})
        writeFile(std::string(d) + "/bad.txt", "1 1000 0.1\n0 0 0\n");
    struct Case {
        std::string arguments, message;
    };
    // The mapping cases expect the absolute path for their files too, while minmax, median and
    // search repeat the path as it was typed.
    const std::string D = m_dir.path().string() + "/";  // stats names its file by its absolute path
    for (const Case& c : {
             Case{"stats empty.txt", D + "empty.txt holds no values"},
             Case{"stats garbage.txt", D + "garbage.txt, line 1: not a number: 'garbage'"},
             Case{"stats binary.txt", D + "binary.txt, line 1: not a number: '\\x7fELF\\x02\\x01\\x00\\x00\\xff'"},
             Case{"stats late.txt", D + "late.txt, line 3: not a number: 'abc'"},
             Case{"stats folder", "cannot read " + D + "folder: a folder, not a file"},
             Case{"stats fifo", "cannot read " + D + "fifo: not a regular file"},
             Case{"minmax empty.txt", "empty.txt holds no values"},
             Case{"minmax late.txt", "late.txt, line 3: not a number: 'abc'"},
             Case{"minmax nan.txt", "nan.txt, line 2: not a number: 'nan'"},
             Case{"minmax separators.txt", "separators.txt holds no values, only separators"},
             Case{"minmax open.txt", "open.txt holds no example: no separator line follows its values"},
             Case{"minmax folder", "cannot read folder: a folder, not a file"},
             Case{"median binary.txt", "binary.txt, line 1: not a number: '\\x7fELF\\x02\\x01\\x00\\x00\\xff'"},
             Case{"median huge.txt", "huge.txt, line 2: not a number: '1e39'"},
             Case{"median stuck.txt", "stuck.txt, line 2: not a number: '2.5x'"},
             Case{"median two.txt", "two.txt holds 2 values: a median needs at least 3"},
             Case{"median fifo", "cannot read fifo: not a regular file"},
             Case{"mapping --good garbage.txt --bad fine.txt --range 0 10 --out t",
                  D + "garbage.txt, line 1: not a number: 'garbage'"},
             Case{"mapping --good fine.txt --bad empty.txt --range 0 10 --out t", D + "empty.txt holds no values"},
             Case{"mapping --good fine.txt --bad folder --range 0 10 --out t",
                  "cannot read " + D + "folder: a folder, not a file"},
             Case{"search s-garbage", "s-garbage/good.txt, line 2: not a number: 'x'"},
             Case{"search s-pairs", "s-pairs/good.txt holds 5 numbers, not lines of three (weight value argument)"},
             Case{"search s-empty", "s-empty/good.txt holds no samples"},
             Case{"search s-zeros", "s-zeros/good.txt holds no samples"},
             Case{"regions fifo", "cannot read photo fifo: not a regular file"},
             Case{"dump folder --out t", "cannot read photo folder: a folder, not a file"},
         }) {
        SCOPED_TRACE(c.arguments);
        const ToolRun r = tune(c.arguments);
        EXPECT_EQ(r.m_iCode, 1);
        // The first word of the arguments is the subcommand, which the tool puts at the front of
        // its message.
        const std::string l_name = c.arguments.substr(0, c.arguments.find(' '));
        // The whole of standard error is compared, so a line printed by a library routine before
        // the refusal would fail the case.
        EXPECT_EQ(r.m_err, "bpt-tune " + l_name + ": " + c.message + "\n");
        EXPECT_EQ(r.m_out, "");
    }
    // Nothing was written: no histogram, no tables, no correction.
    for (const char* f : {"empty-histogram.txt", "garbage-histogram.txt", "t", "s-garbage/prob2.txt"})
        EXPECT_FALSE(exists(f)) << f;
    // What the tool accepts, the library reads in full.
    const ToolRun r = tune("minmax fine.txt");
    ASSERT_EQ(r.m_iCode, 0) << r.m_err;
    // The counterpart of the refusals: the example is closed by its separator, so its largest
    // value, 3, must reach the result.
    EXPECT_NE(r.m_out.find("average maximum: 3.000000\n"), std::string::npos);
}

TEST_F(BptTune, RangesWhoseWidthOverflowsAFloatAreRefused) {
    writeFile("fine.txt", "1\n2\n3\n-1000000000.000000\n");
    // Each end fits a float, but the width does not: 3e38 - (-3e38) is 6e38 and 1e38 - (-3.4e38)
    // is 4.4e38, both above about 3.4e38. An infinite width would spoil the rows computed from it.
    for (const char* a : {"mapping --good fine.txt --bad fine.txt --range -3e38 3e38 --out t",
                          "mapping --good fine.txt --bad fine.txt --range -3.4e38 1e38 --out t",
                          "mapping init1 -3e38 3e38 0.2 50 20 true --out t"}) {
        SCOPED_TRACE(a);
        const ToolRun r = tune(a);
        EXPECT_EQ(r.m_iCode, 2);
        EXPECT_TRUE(isOneLine(r.m_err)) << r.m_err;
        EXPECT_NE(r.m_err.find("MAX - MIN is not a finite 32-bit float"), std::string::npos) << r.m_err;
    }
    EXPECT_FALSE(exists("t"));
    // The widest range a float holds still gives finite tables.
    const ToolRun r = tune("mapping --good fine.txt --bad fine.txt --range -1.5e38 1.5e38 --out wide");
    ASSERT_EQ(r.m_iCode, 0) << r.m_err;
    const std::string l_merge = readFile("wide/log_merge.txt");
    EXPECT_EQ(lines(l_merge), 20000);
    EXPECT_EQ(l_merge.find("nan"), std::string::npos);
    EXPECT_EQ(l_merge.find("inf"), std::string::npos);
}

// A write that fails (here: beyond the largest file the process may write, as on a full disk)
// leaves the files of an earlier run as they were, writes no part of a table, and fails.
TEST_F(BptTune, FailedWritesLeaveNoCutFilesAndFail) {
    writeFile("good.txt", "2\n2\n-1000000000.000000\n");
    writeFile("bad.txt", "8\n8\n-1000000000.000000\n");
    // A first run without a limit leaves three small tables, which the limited runs below must not
    // touch.
    ASSERT_EQ(tune("mapping init1 0 100 0.2 50 20 true --steps 4 --out tables").m_iCode, 0);
    const std::string l_before = readFile("tables/log_merge.txt");
    struct Case {
        const char* arguments;
        rlim_t bytes;  // the tables written by the library do not fit, or the pictures of the tool
    };
    // Tables of 20000 rows cannot fit into 4096 bytes. With --steps 4 each table has five short
    // rows and fits into 1024, so there it is the picture that fails, after its tables were
    // already written.
    for (const Case& c : {
             Case{"mapping --good good.txt --bad bad.txt --range 0 10 --out tables", 4096},
             Case{"mapping init2 -1 1 0 0.5 0.75 false --out tables", 4096},
             Case{"mapping init1 0 100 0.2 50 20 true --steps 4 --out tables --plot", 1024},
         }) {
        SCOPED_TRACE(c.arguments);
        const ToolRun r = tuneOnAFullDisk(c.arguments, c.bytes);
        EXPECT_EQ(r.m_iCode, 1);
        EXPECT_NE(r.m_err.find("bpt-tune mapping: cannot write "), std::string::npos) << r.m_err;
        EXPECT_EQ(r.m_out, "");
        // The table is the one from the first run, byte for byte, even in the last case, where the
        // new tables themselves did fit.
        EXPECT_EQ(readFile("tables/log_merge.txt"), l_before);
        EXPECT_FALSE(exists("tables/log_goodcount.txt"));
        EXPECT_FALSE(exists("tables/log_merge.svg"));
        // No staging folder is left behind.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator("tables"), {}), 3);
    }
    // A separator that does not fit: the file keeps its length and its bytes.
    std::string l_values;
    // The separator line takes 19 bytes and 4090 + 19 = 4109 exceeds 4096. Six bytes would still
    // fit, so a write could succeed in part, and that part has to be taken back.
    for (int i = 0; i < 2045; ++i) l_values += "1\n";  // 4090 bytes
    writeFile("long.txt", l_values);
    ToolRun r = tuneOnAFullDisk("separator long.txt", 4096);
    EXPECT_EQ(r.m_iCode, 1);
    EXPECT_EQ(r.m_err, "bpt-tune separator: cannot append to long.txt (is the disk full?): the file is as it was\n");
    EXPECT_EQ(readFile("long.txt"), l_values);
    // A device or a folder is no statistics file to append to.
    for (const char* a : {"separator /dev/full", "separator tables"}) {
        SCOPED_TRACE(a);
        r = tune(a);
        EXPECT_EQ(r.m_iCode, 1);
        EXPECT_TRUE(isOneLine(r.m_err)) << r.m_err;
    }
    // Standard output that cannot be written.
    const int l_iStatus =
        std::system((std::string("'") + BPT_TUNE + "' median long.txt >/dev/full 2>stderr.txt").c_str());
    // The command is built here because tune sends standard output to a file. The input is valid,
    // so code 1 can only come from the failed output.
    EXPECT_TRUE(WIFEXITED(l_iStatus) && WEXITSTATUS(l_iStatus) == 1);
    EXPECT_NE(readFile("stderr.txt").find("bpt-tune median: cannot write standard output: "), std::string::npos);
}

TEST_F(BptTune, AnOutputThatIsASymlinkIsReplacedNotFollowed) {
    writeFile("victim.txt", "keep me\n");
    std::filesystem::create_directory("tables");
    // A relative link target is resolved from the folder of the link, so this one points to
    // victim.txt in the scratch directory. Writing through the link would overwrite that file.
    std::filesystem::create_symlink("../victim.txt", "tables/log_merge.txt");
    const ToolRun r = tune("mapping init1 0 100 0.2 50 20 true --steps 4 --out tables");
    ASSERT_EQ(r.m_iCode, 0) << r.m_err;
    EXPECT_EQ(readFile("victim.txt"), "keep me\n");
    // The link itself was replaced by a regular file, which the next check reads as the new table.
    EXPECT_FALSE(std::filesystem::is_symlink("tables/log_merge.txt"));
    EXPECT_EQ(readFile("tables/log_merge.txt").substr(0, 18), "0.000000 0.800000\n");
}

// Flattens the first nodes of a tree into pairs of child indices, first child before second, so
// that two trees can be compared with one vector comparison. The tree must hold at least that many
// nodes.
std::vector<int> childrenOf(const CBinaryTree& tree, int nodes) {
    std::vector<int> l_children;
    for (int i = 0; i < nodes; ++i) {
        l_children.push_back(tree.m_pNodes[i].firstChild);
        l_children.push_back(tree.m_pNodes[i].secondChild);
    }
    return l_children;
}

TEST_F(BptTune, StageTwoStoppedAtKRegionsHasTheMergesOfTheFullPreSegmentation) {
    // Built in memory, so the test calls the tool's pre-segmentation functions directly, without a
    // file or a separate process.
    bpt_tune::Photo l_photo;
    l_photo.m_path = "photo";
    l_photo.m_iRows = ROWS;
    l_photo.m_iColumns = COLUMNS;
    l_photo.m_rgb = m_rgb;
    const int n = ROWS * COLUMNS;
    for (const bool l_bBlur : {false, true}) {
        bpt_tune::PresegmentOptions l_options;
        l_options.m_bBlur = l_bBlur;
        // Capture covers the full run and the three partial ones; the text is read once at the end
        // to look for the note about blurring.
        testing::internal::CaptureStdout();
        const auto l_pFull = std::make_unique<bpt_tune::Frame>();
        bpt_tune::presegment(l_photo, l_options, *l_pFull);
        // 100 is where the compact stage begins, so no merge of it takes place there; 2 leaves
        // just one merge undone.
        for (const unsigned K : {100u, 37u, 2u}) {
            SCOPED_TRACE(testing::Message() << K << " regions" << (l_bBlur ? ", blurred" : ""));
            const auto l_pPart = std::make_unique<bpt_tune::Frame>();
            bpt_tune::presegmentDownTo(l_photo, l_options, K, *l_pPart);
            EXPECT_EQ(l_pPart->m_rsst.nreg, K);
            // Stopping early must still leave the colour models and the contours in place.
            EXPECT_NE(l_pPart->m_rsst.m_pLUVModels, nullptr);
            EXPECT_NE(l_pPart->m_rsst.m_pContours, nullptr);
            const int l_iNodes = l_pPart->m_tree.m_iNumberOfNodes;
            // The leaves come first, then one node for each merge: 1200 leaves, 1100 merges down
            // to 100 regions, and 100 - K after that. K = 37 gives 1200 + 1100 + 63 = 2363.
            ASSERT_EQ(l_iNodes, n + (n - 100) + (100 - static_cast<int>(K)));
            // The full tree goes on with further merges, so only its first nodes are compared.
            // Equal children in equal order mean the same merges in the same sequence.
            EXPECT_EQ(childrenOf(l_pPart->m_tree, l_iNodes), childrenOf(l_pFull->m_tree, l_iNodes));
        }
        const std::string l_out = testing::internal::GetCapturedStdout();
        // The note must appear with blurring and be absent without it; comparing two truth values
        // checks both directions.
        EXPECT_EQ(l_out.find("not the default pre-segmentation") != std::string::npos, l_bBlur);
    }
}

// A PNG copy must hold the samples of its plain file.
void expectPngCopy(const std::string& png, const offline_test::Pnm& plain, int channels) {
    int w = 0, h = 0, c = 0;
    // The last argument 0 keeps the number of channels stored in the file. Asking for a fixed
    // number would convert the pixels and hide a wrong format.
    unsigned char* l_pPixels = stbi_load(png.c_str(), &w, &h, &c, 0);
    // A failed assertion leaves only this helper, before the null pointer is used; the calling
    // test goes on.
    ASSERT_NE(l_pPixels, nullptr) << png;
    EXPECT_EQ(w, plain.m_iWidth);
    EXPECT_EQ(h, plain.m_iHeight);
    EXPECT_EQ(c, channels);
    // The samples are copied into ints, the type of the parsed plain file, before the decoder's
    // buffer is freed.
    const std::vector<int> l_samples(l_pPixels, l_pPixels + static_cast<std::size_t>(w) * h * c);
    stbi_image_free(l_pPixels);
    EXPECT_TRUE(l_samples == plain.m_samples) << png;
}

TEST_F(BptTune, DumpWritesBothPicturesAndTheirPngCopies) {
    ToolRun r = tune("dump photo.ppm --regions 6 --out pictures");
    ASSERT_EQ(r.m_iCode, 0) << r.m_err;
    EXPECT_EQ(r.m_out.find("--blur"), std::string::npos);
    // The library's progress lines, after the tool's own note when the pre-segmentation takes
    // over a second (a loaded machine, a sanitizer build).
    const std::size_t l_uLibrary = r.m_err.find("\nnlink=");
    ASSERT_NE(l_uLibrary, std::string::npos) << r.m_err;
    // Standard error must begin with the library's line or with the tool's own note; other text in
    // front of it fails.
    EXPECT_TRUE(l_uLibrary == 0 || r.m_err.rfind("pre-segmenting ", 0) == 0) << r.m_err;

    const offline_test::Pnm l_contours = readPnm("pictures/contours.ppm");
    EXPECT_EQ(l_contours.m_magic, "P2");
    EXPECT_EQ(l_contours.m_iWidth, ROWS);  // the engine's x, the photo's row, runs across
    EXPECT_EQ(l_contours.m_iHeight, COLUMNS);
    ASSERT_EQ(l_contours.m_samples.size(), static_cast<std::size_t>(ROWS * COLUMNS));
    // An entirely black picture would pass the size checks, so at least one sample has to be
    // brighter.
    EXPECT_GT(*std::max_element(l_contours.m_samples.begin(), l_contours.m_samples.end()), 0);
    expectPngCopy("pictures/contours.png", l_contours, 1);

    // Six bands of 6 + 1200 / 12 rows and a black row each.
    const offline_test::Pnm l_shades = readPnm("pictures/shades.ppm");
    EXPECT_EQ(l_shades.m_magic, "P3");
    EXPECT_EQ(l_shades.m_iWidth, 1200);
    // A band is 6 + 100 rows and one black row, 107 together; six regions make 642 rows.
    ASSERT_EQ(l_shades.m_iHeight, 6 * 107);
    ASSERT_EQ(l_shades.m_samples.size(), 3u * 1200 * 6 * 107);
    expectPngCopy("pictures/shades.png", l_shades, 3);

    // The PNG holds the same pixels as the PPM used above, so a difference in the pictures comes
    // from --blur and not from the photo.
    r = tune("dump photo.png --regions 6 --out blurred --blur");
    ASSERT_EQ(r.m_iCode, 0) << r.m_err;
    EXPECT_NE(r.m_out.find("not the default pre-segmentation"), std::string::npos);
    EXPECT_NE(readFile("blurred/shades.ppm"), readFile("pictures/shades.ppm"));
}

TEST_F(BptTune, DumpCommandLineErrors) {
    // A count just below and just above what dump accepts, and a word in place of a number.
    for (const char* l_pRegions : {"1", "101", "many"}) {
        SCOPED_TRACE(l_pRegions);
        const ToolRun r = tune(std::string("dump photo.ppm --out pictures --regions ") + l_pRegions);
        EXPECT_EQ(r.m_iCode, 2);
        EXPECT_TRUE(isOneLine(r.m_err)) << r.m_err;
    }
    // --regions is left out and the complaint is still about the photo, with code 1, so dump does
    // not insist on the option.
    const ToolRun r = tune("dump missing.ppm --out pictures");
    EXPECT_EQ(r.m_iCode, 1);
    EXPECT_TRUE(isOneLine(r.m_err)) << r.m_err;
    EXPECT_FALSE(exists("pictures/shades.ppm"));
}

TEST_F(BptTune, RegionsAndMeasuresSmoothOnlyWhenAskedAndSaySo) {
    const std::string l_note =
        "note: --blur smooths the L*u*v* planes before the region graph: this is not the "
        "default pre-segmentation\n";
    for (const char* l_pCommand : {"regions photo.ppm --out curves", "measures photo.ppm --regions 40,5"}) {
        SCOPED_TRACE(l_pCommand);
        const ToolRun l_default = tune(l_pCommand);
        const ToolRun l_blurred = tune(std::string(l_pCommand) + " --blur");
        ASSERT_EQ(l_default.m_iCode, 0) << l_default.m_err;
        ASSERT_EQ(l_blurred.m_iCode, 0) << l_blurred.m_err;
        EXPECT_EQ(l_default.m_out.find("--blur"), std::string::npos);
        // The note must be the very first output, ahead of the counts or the table header.
        EXPECT_EQ(l_blurred.m_out.rfind(l_note, 0), 0u) << l_blurred.m_out;
    }
    const ToolRun l_default = tune("measures photo.ppm --regions 40,5");
    const ToolRun l_blurred = tune("measures photo.ppm --regions 40,5 --blur");
    // The note is cut off first; with it in place the outputs would differ even if the smoothing
    // had no effect on the measures.
    EXPECT_NE(l_blurred.m_out.substr(l_note.size()), l_default.m_out);
}

TEST(BptTuneCommandLine, OptionsAndNumbers) {
    // Two values follow --range, and a flag stands between the positional arguments, so options
    // and positionals may be mixed.
    bpt_tune::CommandLine l_cl({"--range", "-2", "3.5", "a", "--plot", "-7"}, "x", "A B", "About.");
    l_cl.addOption("--range", 2, "MIN MAX", "range");
    l_cl.addFlag("--plot", "plot");
    l_cl.addOption("--out", 1, "DIR", "folder");
    // Both limits are 2, so exactly the two positional arguments a and -7 are accepted.
    ASSERT_TRUE(l_cl.parse(2, 2));
    EXPECT_EQ(l_cl.positional(), (std::vector<std::string>{"a", "-7"}));  // negative numbers are values
    EXPECT_EQ(l_cl.values("--range"), (std::vector<std::string>{"-2", "3.5"}));
    EXPECT_TRUE(l_cl.has("--plot"));
    // An option that is declared but not given is reported as absent, and value returns the
    // fallback passed to it.
    EXPECT_FALSE(l_cl.has("--out"));
    EXPECT_EQ(l_cl.value("--out", "."), ".");
    EXPECT_EQ(bpt_tune::parseIntList("50,20,5", "k"), (std::vector<int>{50, 20, 5}));
    EXPECT_EQ(bpt_tune::parseDouble("-2.5e3", "d"), -2500.0);
    // Empty text, trailing characters, a number above the int range and a fraction: none is cut
    // down to the part that would parse.
    for (const char* bad : {"", "5x", "1e99999", "9999999999", "2.5"})
        EXPECT_THROW(bpt_tune::parseInt(bad, "k"), bpt_tune::UsageError) << bad;
    // nan and inf are refused although the standard conversion functions read them, and 1e999 is
    // beyond the range of a double.
    for (const char* bad : {"", "nan", "inf", "1e999", "3,5"})
        EXPECT_THROW(bpt_tune::parseDouble(bad, "d"), bpt_tune::UsageError) << bad;
    // The option needs two values and the arguments end after one, so parse must throw instead of
    // reading past the end.
    bpt_tune::CommandLine l_short({"--range", "1"}, "x", "", "");
    l_short.addOption("--range", 2, "MIN MAX", "range");
    EXPECT_THROW(l_short.parse(0, 0), bpt_tune::UsageError);
}

}  // namespace
