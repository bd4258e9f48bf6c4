package tarvo.segment.image;

import java.awt.image.BufferedImage;
import java.lang.invoke.MethodHandles;
import java.lang.invoke.VarHandle;
import java.nio.ByteOrder;
import java.util.Arrays;

import tarvo.segment.algorithm.BptSegmenter;

/**
 * The scaled copy of a photo that a preview pre-segments, and the ways between the two. Each
 * preview pixel stands for a box of photo pixels; the boxes tile the photo in bands of whole rows
 * and columns, and their sides differ by at most one pixel. A preview pixel has the mean colour of
 * its box and the scribble that is the more frequent one in it; every photo pixel takes the mask
 * code of its box.
 */
final class PreviewScale {
    /**
     * A preview is made only when the photo has more than this many times the preview's pixels:
     * below that the full pre-segmentation takes little longer than the preview's would.
     */
    static final double MIN_REDUCTION = 1.25;
    /** A preview narrower or lower than this would say too little; the photo gets none. */
    static final int MIN_EXTENT = 16;

    final int width;
    final int height;
    final int previewWidth;
    final int previewHeight;
    /** Preview column of every photo column, preview row of every photo row. */
    private final int[] columnBox;
    private final int[] rowBox;
    /** First photo column (row) of every preview column (row), and the extent at the end. */
    private final int[] columnStart;
    private final int[] rowStart;

    PreviewScale(int width, int height, int previewWidth, int previewHeight) {
        this.width = width;
        this.height = height;
        this.previewWidth = previewWidth;
        this.previewHeight = previewHeight;
        columnStart = starts(width, previewWidth);
        rowStart = starts(height, previewHeight);
        columnBox = boxes(columnStart, width);
        rowBox = boxes(rowStart, height);
    }

    /**
     * The scale of a preview of about {@code previewPixels} pixels with the photo's proportions,
     * or null when the photo gets no preview: it has at most {@link #MIN_REDUCTION} times that
     * many pixels, or its preview would be narrower or lower than {@link #MIN_EXTENT}.
     */
    static PreviewScale of(int width, int height, int previewPixels) {
        final double pixels = (double) width * height;
        if (pixels <= MIN_REDUCTION * previewPixels) return null;
        final double factor = Math.sqrt(pixels / previewPixels);
        final int w = (int) Math.min(width, Math.max(1, Math.round(width / factor)));
        final int h = (int) Math.min(height, Math.max(1, Math.round(height / factor)));
        if (w < MIN_EXTENT || h < MIN_EXTENT) return null;
        return new PreviewScale(width, height, w, h);
    }

    private static int[] starts(int extent, int boxes) {
        final int[] start = new int[boxes + 1];
        for (int i = 0; i <= boxes; ++i) start[i] = (int) ((long) i * extent / boxes);
        return start;
    }

    private static int[] boxes(int[] start, int extent) {
        final int[] box = new int[extent];
        for (int i = 0; i + 1 < start.length; ++i) {
            for (int p = start[i]; p < start[i + 1]; ++p) box[p] = i;
        }
        return box;
    }

    /** The preview's pixels: three bytes a pixel, each the rounded mean of its box's. */
    byte[] scaleDown(byte[] rgb) {
        final byte[] small = new byte[3 * previewWidth * previewHeight];
        final int[] sums = new int[3 * previewWidth];
        for (int pr = 0; pr < previewHeight; ++pr) {
            Arrays.fill(sums, 0);
            for (int r = rowStart[pr]; r < rowStart[pr + 1]; ++r) {
                int at = 3 * r * width;
                for (int c = 0; c < width; ++c, at += 3) {
                    final int s = 3 * columnBox[c];
                    sums[s] += rgb[at] & 0xFF;
                    sums[s + 1] += rgb[at + 1] & 0xFF;
                    sums[s + 2] += rgb[at + 2] & 0xFF;
                }
            }
            final int rows = rowStart[pr + 1] - rowStart[pr];
            for (int pc = 0; pc < previewWidth; ++pc) {
                final int count = rows * (columnStart[pc + 1] - columnStart[pc]);
                final int to = 3 * (pr * previewWidth + pc);
                for (int k = 0; k < 3; ++k) small[to + k] = (byte) ((sums[3 * pc + k] + count / 2) / count);
            }
        }
        return small;
    }

    /**
     * Whether {@link #read} makes the preview's pixels while the photo's bytes are read, from
     * each row while it is in the cache (the fast route, the same bytes as {@link #scaleDown});
     * the system property {@code bptsegment.plainPreviewCopy=true} switches it off.
     */
    static final boolean COPY_WHILE_READING = !Boolean.getBoolean("bptsegment.plainPreviewCopy");

    /** The photo's bytes ({@link Images#rgbBytes}) and the preview's ({@link #scaleDown} of them). */
    record Read(byte[] rgb, byte[] small) {}

    /** Reads the photo's bytes and makes the preview's pixels of them. */
    Read read(BufferedImage photo) {
        if (COPY_WHILE_READING && Images.RASTER_RGB_BYTES) {
            final RowSums sums = new RowSums();
            final byte[] rgb = Images.rgbBytesFromRaster(photo, sums);
            if (rgb != null) return new Read(rgb, sums.small);
        }
        final byte[] rgb = Images.rgbBytes(photo);
        return new Read(rgb, scaleDown(rgb));
    }

    /** The fast route of {@link #read}: the sums of {@link #scaleDown}, one photo row at a time. */
    private final class RowSums implements Images.RowSink {
        final byte[] small = new byte[3 * previewWidth * previewHeight];
        private final int[] sums = new int[3 * previewWidth];

        @Override
        public void row(byte[] rgb, int y) {
            int at = 3 * y * width;
            for (int pc = 0; pc < previewWidth; ++pc) {
                int red = 0;
                int green = 0;
                int blue = 0;
                for (int c = columnStart[pc]; c < columnStart[pc + 1]; ++c, at += 3) {
                    red += rgb[at] & 0xFF;
                    green += rgb[at + 1] & 0xFF;
                    blue += rgb[at + 2] & 0xFF;
                }
                sums[3 * pc] += red;
                sums[3 * pc + 1] += green;
                sums[3 * pc + 2] += blue;
            }
            final int pr = rowBox[y];
            if (y + 1 != rowStart[pr + 1]) return;
            final int rows = rowStart[pr + 1] - rowStart[pr];
            for (int pc = 0; pc < previewWidth; ++pc) {
                final int count = rows * (columnStart[pc + 1] - columnStart[pc]);
                final int to = 3 * (pr * previewWidth + pc);
                for (int k = 0; k < 3; ++k) small[to + k] = (byte) ((sums[3 * pc + k] + count / 2) / count);
            }
            Arrays.fill(sums, 0);
        }
    }

    /**
     * The preview's scribbles: in each box the kind of scribble with more pixels there, none where
     * neither kind has more.
     */
    byte[] scaleDownScribbles(byte[] codes) {
        final int[] foreground = new int[previewWidth * previewHeight];
        final int[] background = new int[previewWidth * previewHeight];
        for (int r = 0; r < height; ++r) {
            final int row = rowBox[r] * previewWidth;
            final int first = r * width;
            // Most pixels carry no scribble: eight of them are passed over at once when all are 0.
            int c = 0;
            for (; c + Long.BYTES <= width; c += Long.BYTES) {
                if ((long) EIGHT_CODES.get(codes, first + c) == 0) continue;
                for (int k = c; k < c + Long.BYTES; ++k) count(codes[first + k], row + columnBox[k], foreground, background);
            }
            for (; c < width; ++c) count(codes[first + c], row + columnBox[c], foreground, background);
        }
        final byte[] small = new byte[foreground.length];
        for (int i = 0; i < small.length; ++i) {
            if (foreground[i] > background[i]) small[i] = BptSegmenter.FOREGROUND;
            if (background[i] > foreground[i]) small[i] = BptSegmenter.BACKGROUND;
        }
        return small;
    }

    private static void count(byte code, int box, int[] foreground, int[] background) {
        if (code == BptSegmenter.FOREGROUND) ++foreground[box];
        if (code == BptSegmenter.BACKGROUND) ++background[box];
    }

    /** Eight bytes of a byte array as one long, at any offset. */
    private static final VarHandle EIGHT_CODES = MethodHandles.byteArrayViewVarHandle(long[].class, ByteOrder.LITTLE_ENDIAN);

    /** Gives every pixel scribbled foreground or background that code in {@code codes}. */
    static void keepScribbles(byte[] codes, byte[] scribbles) {
        int i = 0;
        for (; i + Long.BYTES <= scribbles.length; i += Long.BYTES) {
            if ((long) EIGHT_CODES.get(scribbles, i) == 0) continue;
            for (int k = i; k < i + Long.BYTES; ++k) keep(codes, scribbles, k);
        }
        for (; i < scribbles.length; ++i) keep(codes, scribbles, i);
    }

    private static void keep(byte[] codes, byte[] scribbles, int i) {
        if (scribbles[i] == BptSegmenter.FOREGROUND || scribbles[i] == BptSegmenter.BACKGROUND) codes[i] = scribbles[i];
    }

    /**
     * Decides the photo's pixels along the cut of a fully decided preview mask (already scaled up
     * into {@code codes}) by their own colours: a box with a neighbour box of the other code is on
     * the cut, and each of its pixels takes the code of the nearest in colour (squared RGB
     * distance, ties keep the code) among the boxes off the cut within two boxes of it, which have
     * the mean colours of the preview. A pixel that has no such box of both codes keeps its code.
     */
    void decideAlongTheCut(byte[] codes, byte[] previewCodes, byte[] previewRgb, byte[] rgb) {
        final int pw = previewWidth;
        final int ph = previewHeight;
        final boolean[] onCut = new boolean[pw * ph];
        for (int pr = 0; pr < ph; ++pr) {
            for (int pc = 0; pc < pw; ++pc) {
                final byte code = previewCodes[pr * pw + pc];
                for (int dr = -1; dr <= 1 && !onCut[pr * pw + pc]; ++dr) {
                    for (int dc = -1; dc <= 1; ++dc) {
                        final int r = pr + dr;
                        final int c = pc + dc;
                        if (r >= 0 && r < ph && c >= 0 && c < pw && previewCodes[r * pw + c] != code) {
                            onCut[pr * pw + pc] = true;
                            break;
                        }
                    }
                }
            }
        }
        final int[] colours = new int[25];
        final byte[] labels = new byte[25];
        for (int pr = 0; pr < ph; ++pr) {
            for (int pc = 0; pc < pw; ++pc) {
                if (!onCut[pr * pw + pc]) continue;
                int n = 0;
                boolean foreground = false;
                boolean background = false;
                for (int r = Math.max(0, pr - 2); r <= Math.min(ph - 1, pr + 2); ++r) {
                    for (int c = Math.max(0, pc - 2); c <= Math.min(pw - 1, pc + 2); ++c) {
                        final int b = r * pw + c;
                        if (onCut[b]) continue;
                        colours[n] = b;
                        labels[n] = previewCodes[b];
                        foreground |= labels[n] == BptSegmenter.FOREGROUND;
                        background |= labels[n] == BptSegmenter.BACKGROUND;
                        ++n;
                    }
                }
                if (!foreground || !background) continue;
                for (int y = rowStart[pr]; y < rowStart[pr + 1]; ++y) {
                    for (int x = columnStart[pc]; x < columnStart[pc + 1]; ++x) {
                        final int at = y * width + x;
                        final int red = rgb[3 * at] & 0xFF;
                        final int green = rgb[3 * at + 1] & 0xFF;
                        final int blue = rgb[3 * at + 2] & 0xFF;
                        int best = Integer.MAX_VALUE;
                        byte chosen = codes[at];
                        for (int k = 0; k < n; ++k) {
                            final int b = colours[k];
                            final int d0 = red - (previewRgb[3 * b] & 0xFF);
                            final int d1 = green - (previewRgb[3 * b + 1] & 0xFF);
                            final int d2 = blue - (previewRgb[3 * b + 2] & 0xFF);
                            final int d = d0 * d0 + d1 * d1 + d2 * d2;
                            if (d < best) {
                                best = d;
                                chosen = labels[k];
                            } else if (d == best && labels[k] != chosen) {
                                chosen = codes[at];
                            }
                        }
                        codes[at] = chosen;
                    }
                }
            }
        }
    }

    /** A mask of the photo's size: every pixel the code of its box in the preview's mask. */
    byte[] scaleUp(byte[] previewCodes) {
        final byte[] codes = new byte[width * height];
        for (int pr = 0; pr < previewHeight; ++pr) {
            final int first = rowStart[pr];
            for (int pc = 0; pc < previewWidth; ++pc) {
                Arrays.fill(codes, first * width + columnStart[pc], first * width + columnStart[pc + 1],
                    previewCodes[pr * previewWidth + pc]);
            }
            for (int r = first + 1; r < rowStart[pr + 1]; ++r) System.arraycopy(codes, first * width, codes, r * width, width);
        }
        return codes;
    }
}
