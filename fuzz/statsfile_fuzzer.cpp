// libFuzzer target for the readers of statistics files: the input is the file. bpt-tune's check
// (bpt_tune::parseValues) either refuses it with one line naming the file and a line of it, or
// accepts it; an accepted file is then read by the library's routines, and there:
//  - the library's median of the file equals the median of the values the check read, bit for
//    bit, and is finite (the check and the routines read the same numbers);
//  - the per-example averages of avgMinMax are finite when an example holds a value;
//  - the histogram of calcStat4File over the range of the values counts every value that is not
//    a separator once;
//  - calcStat runs to its end (its report is not checked).
// The library's reports on standard error are sent to /dev/null during the calls.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "commandline.h"
#include "inputfiles.h"
#include "rsst/m_rsst.h"
#include "rsst/offline/crsstmapping.h"

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stdout, "statsfile_fuzzer: %s\n", what);
    std::fflush(stdout);
    std::abort();
}

std::string g_path;

void removeFile() { ::unlink(g_path.c_str()); }

bool isSeparator(float v) { return v <= -1e9f; }

// The library's reports go nowhere while it runs; libFuzzer and the sanitizers keep theirs.
class Quiet {
public:
    Quiet() : m_pSaved(stderr) {
        static std::FILE* const s_pNull = std::fopen("/dev/null", "w");
        if (s_pNull != nullptr) stderr = s_pNull;
    }
    ~Quiet() { stderr = m_pSaved; }
    Quiet(const Quiet&) = delete;
    Quiet& operator=(const Quiet&) = delete;

private:
    std::FILE* m_pSaved;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char l_acTemplate[] = "/tmp/statsfile_fuzzer-XXXXXX";
    const int l_iFd = ::mkstemp(l_acTemplate);
    if (l_iFd < 0) fail("no temporary file");
    ::close(l_iFd);
    g_path = l_acTemplate;
    std::atexit(removeFile);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<float> l_values;
    try {
        l_values = bpt_tune::parseValues(reinterpret_cast<const char*>(data), size, "input");
    } catch (const bpt_tune::FileError& e) {
        const std::string l_message = e.what();
        if (l_message.rfind("input, line ", 0) != 0 || l_message.find('\n') != std::string::npos)
            fail("a refusal that does not name the file and line on one line");
        return 0;
    }
    std::vector<float> l_plain;
    for (const float v : l_values) {
        if (!std::isfinite(v)) fail("an accepted value that is not finite");
        if (!isSeparator(v)) l_plain.push_back(v);
    }
    std::FILE* l_pFile = std::fopen(g_path.c_str(), "wb");
    if (l_pFile == nullptr || std::fwrite(data, 1, size, l_pFile) != size || std::fclose(l_pFile) != 0)
        fail("cannot write the temporary file");

    const Quiet l_quiet;
    const auto l_pMapping = std::make_unique<CRSSTMapping>();
    if (l_plain.size() >= 3) {
        const float l_fFile = l_pMapping->median(g_path.c_str());
        const float l_fValues = l_pMapping->median(l_values.data(), static_cast<int>(l_values.size()));
        if (!std::isfinite(l_fFile)) fail("median of an accepted file is not finite");
        if (std::memcmp(&l_fFile, &l_fValues, sizeof(float)) != 0)
            fail("the library's median of the file differs from the median of the values read");
    }
    bool l_bValue = false, l_bExample = false;
    for (const float v : l_values) {
        if (isSeparator(v)) l_bExample = l_bExample || l_bValue;
        l_bValue = !isSeparator(v);
    }
    if (l_bExample) {
        float l_fAvgMin = 0, l_fMedMin = 0, l_fAvgMax = 0, l_fMedMax = 0;
        l_pMapping->avgMinMax(g_path.c_str(), l_fAvgMin, l_fMedMin, l_fAvgMax, l_fMedMax);
        if (!std::isfinite(l_fAvgMin) || !std::isfinite(l_fAvgMax)) fail("avgMinMax of an example is not finite");
    }
    if (!l_plain.empty()) {
        float l_fMin = l_plain.front(), l_fMax = l_plain.front();
        for (const float v : l_plain) {
            if (v < l_fMin) l_fMin = v;
            if (v > l_fMax) l_fMax = v;
        }
        CRSSTMapping& M = *l_pMapping;
        M.m_fMin = l_fMin;
        M.m_fMax = l_fMax;
        M.m_fScale = l_fMax > l_fMin && std::isfinite(l_fMax - l_fMin) ? 19999 / (l_fMax - l_fMin) : 1;
        M.calcStat4File(g_path.c_str(), M.m_auiGoodCount);
        std::size_t l_uiCounted = 0;
        for (int i = 0; i < MAPPING_BINS; ++i) l_uiCounted += M.m_auiGoodCount[i];
        if (l_uiCounted != l_plain.size()) fail("calcStat4File did not count every value once");
    }
    if (!l_values.empty()) {
        M_RSST l_engine;
        l_engine.calcStat(g_path.c_str(), "/dev/null");
    }
    return 0;
}
