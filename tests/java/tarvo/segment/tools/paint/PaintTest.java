package tarvo.segment.tools.paint;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.file.Paths;

import org.junit.jupiter.api.Test;

/** The paint tool's command line. */
class PaintTest {
    @Test
    void withoutOptionsTheWindowOpensInTheRefinedModeOnTheBundledPhoto() {
        final Paint.Options options = Paint.parse(new String[0]);
        assertNull(options.photo());
        assertFalse(options.exact());
        assertFalse(options.help());
    }

    @Test
    void exactChoosesTheExactModeBeforeOrAfterThePhoto() {
        for (String[] args : new String[][] {{"--exact", "cup.png"}, {"cup.png", "--exact"}}) {
            final Paint.Options options = Paint.parse(args);
            assertEquals(Paths.get("cup.png"), options.photo(), String.join(" ", args));
            assertTrue(options.exact(), String.join(" ", args));
        }
        final Paint.Options photoOnly = Paint.parse(new String[] {"cup.png"});
        assertEquals(Paths.get("cup.png"), photoOnly.photo());
        assertFalse(photoOnly.exact());
    }

    @Test
    void helpIsRecognisedAndTheUsageNamesTheOption() {
        assertTrue(Paint.parse(new String[] {"--help"}).help());
        assertTrue(Paint.parse(new String[] {"-h"}).help());
        assertTrue(Paint.USAGE.startsWith("Usage: java -jar bptsegment-tools.jar --paint [--exact] [PHOTO]"), Paint.USAGE);
        assertTrue(Paint.USAGE.contains("--exact   open in the exact mode instead"), Paint.USAGE);
    }

    @Test
    void unknownOptionsAndASecondPhotoAreRefused() {
        assertEquals("unknown option --refind",
            assertThrows(IllegalArgumentException.class, () -> Paint.parse(new String[] {"--refind"})).getMessage());
        assertEquals("more than one photo",
            assertThrows(IllegalArgumentException.class, () -> Paint.parse(new String[] {"a.png", "b.png"})).getMessage());
    }
}
