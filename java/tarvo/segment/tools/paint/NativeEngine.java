package tarvo.segment.tools.paint;

import java.awt.image.BufferedImage;
import java.nio.file.Path;

import tarvo.segment.algorithm.PresegmentationException;
import tarvo.segment.image.ImageSegmenter;
import tarvo.segment.image.Mask;

/** The engine of the library's image API. */
final class NativeEngine implements Engine {
    private final ImageSegmenter segmenter;

    /** @throws LinkageError when the native library cannot be loaded */
    NativeEngine() {
        segmenter = new ImageSegmenter();
    }

    @Override
    public void init(BufferedImage photo, Progress progress) {
        segmenter.init(photo, fraction -> {
            progress.report(fraction);
            return !progress.cancelled();
        });
    }

    @Override
    public boolean initFromPresegmentation(BufferedImage photo, Path file) {
        try {
            segmenter.initFromPresegmentation(photo, file);
            return true;
        } catch (PresegmentationException e) {
            return false;
        }
    }

    @Override
    public Mask segment(byte[] strokes, ImageSegmenter.Mode mode) {
        return segmenter.segment(strokes, mode);
    }

    @Override
    public void close() {
        segmenter.close();
    }
}
