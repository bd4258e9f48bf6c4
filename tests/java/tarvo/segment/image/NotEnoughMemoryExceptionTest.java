package tarvo.segment.image;

import static org.junit.jupiter.api.Assertions.assertEquals;

import java.util.concurrent.CancellationException;

import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

import tarvo.segment.algorithm.BptSegmenter;

/** Which failures of the natives the image API tells as memory running out, and how. */
class NotEnoughMemoryExceptionTest {
    @ParameterizedTest
    @CsvSource(delimiter = '|', value = {
        "T_array::allocateArray( short int width, short int heigth ), Memory allocation error! | true",
        "M_RSST::rsst_emalloc(n) -> memory allocation error. | true",
        "M_RSST::rsst_emalloc(n) -> Wrong size: the request does not fit in memory! | true",
        "out of native memory (std::bad_alloc) | true",
        "BptSegmenter::init(...) -> Not enough memory: a 9 x 9 image needs about 1.0 MB | true",
        "neighbourhoods_ExtractReg -> TOO MANY REGIONS! | false",
        "M_RSST::rsst_emalloc(n) -> Wrong size: <= 0! | false"})
    void libraryMessagesOfMemoryAreRecognised(String message, boolean memory) {
        assertEquals(memory, NotEnoughMemoryException.isMemoryFailure(new RuntimeException(message)), message);
    }

    // Only the natives' own plain RuntimeException counts: a listener's exception passes as it is.
    @Test
    void otherClassesAreNotTheLibrarys() {
        assertEquals(false, NotEnoughMemoryException.isMemoryFailure(new IllegalStateException("out of native memory")));
        assertEquals(false, NotEnoughMemoryException.isMemoryFailure(new CancellationException("not enough memory")));
        assertEquals(false, NotEnoughMemoryException.isMemoryFailure(new RuntimeException((String) null)));
    }

    @Test
    void theMessageSaysWhatRanOutAndHowMuchTheImageNeeds() {
        final RuntimeException library = new RuntimeException("M_RSST::rsst_emalloc(n) -> memory allocation error.");
        final NotEnoughMemoryException e = new NotEnoughMemoryException("pre-segment", 2560, 1600, library);
        assertEquals(BptSegmenter.memoryEstimate(2560, 1600), e.bytesNeeded());
        assertEquals("not enough memory to pre-segment a 2560 x 1600 image, which needs about "
            + NotEnoughMemoryException.sizeText(e.bytesNeeded()) + " of native memory (M_RSST::rsst_emalloc(n) -> memory "
            + "allocation error.)", e.getMessage());
        assertEquals(library.getMessage(), e.libraryMessage());
        assertEquals("848.0 MB", NotEnoughMemoryException.sizeText(848L << 20));
        assertEquals("80.0 GB", NotEnoughMemoryException.sizeText(80L << 30));
    }
}
