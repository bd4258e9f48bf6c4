package tarvo.segment.tools.paint;

import java.awt.image.BufferedImage;
import java.util.concurrent.CancellationException;

import tarvo.segment.algorithm.BptSegmenter;
import tarvo.segment.tools.Images;

/**
 * The engine of the native library. Its pre-segmentation cannot be stopped once started, so a
 * cancel takes effect when it returns: the photo is then released and the call reports the cancel.
 */
final class NativeEngine implements Engine {
    private final BptSegmenter segmenter;

    /** @throws LinkageError when the native library cannot be loaded */
    NativeEngine() {
        segmenter = new BptSegmenter();
    }

    @Override
    public void init(BufferedImage photo, Progress progress) {
        progress.report(-1);
        segmenter.init(Images.rgbBytes(photo), photo.getWidth(), photo.getHeight());
        if (progress.cancelled()) {
            segmenter.finish();
            throw new CancellationException("pre-segmentation cancelled");
        }
        progress.report(1);
    }

    @Override
    public void segment(byte[] strokes, byte[] result, boolean refined) {
        if (refined) {
            segmenter.segmentRefined(strokes, result);
        } else {
            segmenter.segment(strokes, result);
        }
    }

    @Override
    public void close() {
        segmenter.finish();
    }
}
