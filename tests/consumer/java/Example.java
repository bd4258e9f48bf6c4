import tarvo.segment.algorithm.BptSegmenter;

public class Example {
    public static void main(String[] args) {
        int width = 64, height = 48;
        byte[] rgb = new byte[3 * width * height];             // R, G, B a pixel, row after row
        for (int i = 0; i < width * height; i++) rgb[3 * i] = (byte) (i % width < 32 ? 0 : 200);
        byte[] scribbles = new byte[width * height];           // 0 = no scribble
        scribbles[24 * width + 50] = BptSegmenter.FOREGROUND;  // row 24, column 50
        scribbles[24 * width + 10] = BptSegmenter.BACKGROUND;
        byte[] result = new byte[width * height];              // FOREGROUND, BACKGROUND or UNDECIDED
        try (BptSegmenter segmenter = new BptSegmenter()) {
            segmenter.init(rgb, width, height);                // pre-segments once
            segmenter.segment(scribbles, result);              // again whenever the scribbles change
            // or segmenter.segmentRefined(scribbles, result) for the refined mode
        }
        System.out.println(result[10 * width + 40] == BptSegmenter.FOREGROUND);  // true: the red half
    }
}
