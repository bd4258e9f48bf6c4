package tarvo.segment.tools;

import java.io.IOException;
import java.lang.management.ManagementFactory;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.List;
import java.util.Locale;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

import tarvo.segment.algorithm.BptSegmenter;

/**
 * How much memory the tool lets one photo take, and how much a photo needs: the decoded image,
 * its pixels as bytes, the scribble codes and the library's session. The budget is a setting
 * ({@code --memory-budget}, else the system property {@value #PROPERTY}); by default it is 3/4
 * of the physical memory and 3/4 of the address space that {@code ulimit -v} leaves, whichever
 * is smaller.
 */
final class MemoryBudget {
    /** The system property that sets the budget when the command line does not. */
    static final String PROPERTY = "bptsegment.memoryBudget";

    /** A budget in bytes and where it comes from, in words for the message. */
    record Budget(long bytes, String source) {}

    private static final Pattern SIZE = Pattern.compile("(\\d+(?:\\.\\d+)?)\\s*([kmgt]?)(?:i?b)?", Pattern.CASE_INSENSITIVE);

    private MemoryBudget() {}

    /**
     * The budget: the option's size when given, else the property's, else the default.
     *
     * @throws IllegalArgumentException when a given size cannot be read
     */
    static Budget of(String option) {
        if (option != null) return new Budget(parseSize(option), "set by --memory-budget");
        final String property = System.getProperty(PROPERTY);
        if (property != null) return new Budget(parseSize(property), "set by " + PROPERTY);
        return byDefault(physicalMemory(), addressSpaceLeft());
    }

    /** 3/4 of the physical memory and of the address space left, the smaller; each may be unknown (-1). */
    static Budget byDefault(long physical, long addressSpaceLeft) {
        Budget budget = new Budget(Long.MAX_VALUE, "no limit known");
        if (physical > 0) budget = new Budget(physical / 4 * 3, "3/4 of the physical memory");
        if (addressSpaceLeft >= 0 && addressSpaceLeft / 4 * 3 < budget.bytes()) {
            budget = new Budget(addressSpaceLeft / 4 * 3, "3/4 of the address space left under ulimit -v");
        }
        return budget;
    }

    /**
     * A size such as "4G", "512M", "1.5g", "800MB", "2GiB" or a number of bytes; K, M, G and T are
     * powers of 1024.
     *
     * @throws IllegalArgumentException when it is none of those, or is 0
     */
    static long parseSize(String text) {
        final Matcher matcher = SIZE.matcher(text.strip());
        if (!matcher.matches()) throw new IllegalArgumentException("not a size: " + text + " (try 4G or 512M)");
        final int shift = switch (matcher.group(2).toLowerCase(Locale.ROOT)) {
            case "k" -> 10;
            case "m" -> 20;
            case "g" -> 30;
            case "t" -> 40;
            default -> 0;
        };
        final double bytes = Double.parseDouble(matcher.group(1)) * Math.pow(2, shift);
        if (!(bytes >= 1) || bytes >= 0x1p62) throw new IllegalArgumentException("not a usable size: " + text);
        return (long) bytes;
    }

    /**
     * The bytes a photo of this size needs at the peak of its pre-segmentation: the decoded
     * image (decodedBytesPerPixel a pixel), its pixels as 3 bytes a pixel, one byte a pixel for
     * the codes of each scribble image, and the library's estimate.
     */
    static long need(int width, int height, double decodedBytesPerPixel, int scribbleImages) {
        final long pixels = (long) width * height;
        return (long) Math.ceil(pixels * decodedBytesPerPixel) + 3 * pixels + (long) scribbleImages * pixels
            + BptSegmenter.memoryEstimate(width, height);
    }

    /** The physical memory (a container's limit, where the JVM sees one), or -1. */
    static long physicalMemory() {
        if (ManagementFactory.getOperatingSystemMXBean() instanceof com.sun.management.OperatingSystemMXBean os) {
            return os.getTotalMemorySize();
        }
        return -1;
    }

    /** What RLIMIT_AS leaves beside what the process has mapped, or -1 when there is no limit. */
    static long addressSpaceLeft() {
        try {
            final long limit = addressSpaceLimit(Files.readAllLines(Paths.get("/proc/self/limits")));
            if (limit < 0) return -1;
            return Math.max(0, limit - mappedBytes(Files.readAllLines(Paths.get("/proc/self/status"))));
        } catch (IOException | RuntimeException e) {
            return -1;  // not Linux, or no /proc: no limit known
        }
    }

    /** The soft limit of the "Max address space" line of /proc/self/limits in bytes, or -1 for none. */
    static long addressSpaceLimit(List<String> limits) {
        for (String line : limits) {
            if (!line.startsWith("Max address space")) continue;
            final String[] words = line.substring("Max address space".length()).trim().split("\\s+");
            if (words.length == 0 || words[0].equals("unlimited")) return -1;
            return Long.parseLong(words[0]);
        }
        return -1;
    }

    /** The VmSize line of /proc/self/status in bytes, 0 when missing. */
    static long mappedBytes(List<String> status) {
        for (String line : status) {
            if (line.startsWith("VmSize:")) return Long.parseLong(line.replaceAll("[^0-9]", "")) * 1024;
        }
        return 0;
    }

    /** Bytes in the unit that reads best: "812.3 MB", "80.0 GB". */
    static String sizeText(long bytes) {
        final double megabytes = bytes / 1048576.0;
        return megabytes < 1024 ? String.format(Locale.ROOT, "%.1f MB", megabytes)
            : String.format(Locale.ROOT, "%.1f GB", megabytes / 1024);
    }
}
