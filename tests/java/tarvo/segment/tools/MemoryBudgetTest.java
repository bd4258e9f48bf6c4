package tarvo.segment.tools;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;

import java.util.List;

import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.params.provider.ValueSource;
import org.junit.jupiter.api.Test;

/** The memory budget's sizes, its default and what it reads of /proc. */
class MemoryBudgetTest {
    @ParameterizedTest
    @CsvSource({"4G, 4294967296", "512M, 536870912", "1.5g, 1610612736", "800MB, 838860800", "2GiB, 2147483648",
        "100, 100", "64k, 65536", "1T, 1099511627776", "' 3 G ', 3221225472"})
    void sizesAreReadInPowersOf1024(String text, long bytes) {
        assertEquals(bytes, MemoryBudget.parseSize(text));
    }

    @ParameterizedTest
    @ValueSource(strings = {"", "lots", "-1G", "0", "0.2", "4X", "4 G B", "1e3", "99999999999T"})
    void otherSizesAreRefused(String text) {
        assertThrows(IllegalArgumentException.class, () -> MemoryBudget.parseSize(text));
    }

    @ParameterizedTest
    @CsvSource({
        "16000, -1, 12000, 3/4 of the physical memory",
        "16000, 8000, 6000, 3/4 of the address space left under ulimit -v",
        "16000, 40000, 12000, 3/4 of the physical memory",
        "-1, 4000, 3000, 3/4 of the address space left under ulimit -v",
        "16000, 0, 0, 3/4 of the address space left under ulimit -v"})
    void theDefaultIsTheSmallerShare(long physical, long left, long bytes, String source) {
        assertEquals(new MemoryBudget.Budget(bytes, source), MemoryBudget.byDefault(physical, left));
    }

    @Test
    void withoutAnyLimitKnownTheDefaultIsNoLimit() {
        assertEquals(Long.MAX_VALUE, MemoryBudget.byDefault(-1, -1).bytes());
    }

    @Test
    void theAddressSpaceLimitIsReadFromProcLimits() {
        final String header = "Limit                     Soft Limit           Hard Limit           Units     ";
        assertEquals(-1, MemoryBudget.addressSpaceLimit(List.of(header,
            "Max address space         unlimited            unlimited            bytes     ")));
        assertEquals(4096000000L, MemoryBudget.addressSpaceLimit(List.of(header,
            "Max processes             63568                63568                processes ",
            "Max address space         4096000000           unlimited            bytes     ")));
        assertEquals(-1, MemoryBudget.addressSpaceLimit(List.of(header)));
        assertEquals(123 * 1024L, MemoryBudget.mappedBytes(List.of("Name:\tjava", "VmPeak:\t  999 kB", "VmSize:\t  123 kB")));
    }

    @Test
    void theNeedCountsTheDecodedImageTheBytesTheCodesAndTheLibrary() {
        final long pixels = 1000L * 800;
        assertEquals(4 * pixels + 3 * pixels + 2 * pixels + tarvo.segment.algorithm.BptSegmenter.memoryEstimate(1000, 800),
            MemoryBudget.need(1000, 800, 4, 2));
    }
}
