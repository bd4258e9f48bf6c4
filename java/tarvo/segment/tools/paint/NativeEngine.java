package tarvo.segment.tools.paint;

import java.awt.image.BufferedImage;
import java.nio.file.Path;

import tarvo.segment.algorithm.PresegmentationException;
import tarvo.segment.image.ImageSegmenter;
import tarvo.segment.image.Mask;
import tarvo.segment.image.PreviewListener;

/**
 * The engine of the library's image API. A large photo gets a preview first, so that strokes
 * can start at once; the full pre-segmentation goes on in the background.
 */
final class NativeEngine implements Engine {
    private final ImageSegmenter segmenter;

    /** @throws LinkageError when the native library cannot be loaded */
    NativeEngine() {
        segmenter = new ImageSegmenter();
    }

    /** An engine whose previews have about {@code previewPixels} pixels. */
    NativeEngine(int previewPixels) {
        segmenter = new ImageSegmenter();
        segmenter.setPreviewPixels(previewPixels);
    }

    @Override
    public void init(BufferedImage photo, Progress progress) {
        segmenter.initPreview(photo, new PreviewListener() {
            @Override
            public boolean progress(double fraction) {
                progress.report(fraction);
                return !progress.cancelled();
            }

            @Override
            public void fullReady() {
                progress.fullReady();
            }

            @Override
            public void fullFailed(Throwable failure) {
                progress.fullFailed(failure);
            }
        });
    }

    @Override
    public boolean previewing() {
        return segmenter.isPreviewing();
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
