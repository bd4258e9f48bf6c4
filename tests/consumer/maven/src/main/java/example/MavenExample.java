package example;

import tarvo.segment.algorithm.BptSegmenter;
import tarvo.segment.algorithm.NativeLibrary;

/** Segments a two-colour image and prints whether the red half came out as foreground. */
public class MavenExample {
    public static void main(String[] args) {
        int width = 64, height = 48;
        byte[] rgb = new byte[3 * width * height];
        for (int i = 0; i < width * height; i++) rgb[3 * i] = (byte) (i % width < 32 ? 0 : 200);
        byte[] scribbles = new byte[width * height];
        scribbles[24 * width + 50] = BptSegmenter.FOREGROUND;
        scribbles[24 * width + 10] = BptSegmenter.BACKGROUND;
        byte[] result = new byte[width * height];
        try (BptSegmenter segmenter = new BptSegmenter()) {
            segmenter.init(rgb, width, height);
            segmenter.segment(scribbles, result);
        }
        System.out.println(NativeLibrary.version() + " " + (result[10 * width + 40] == BptSegmenter.FOREGROUND));
    }
}
